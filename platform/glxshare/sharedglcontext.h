#pragma once

#include <QString>

#include <memory>

// A GL context of our own that shares its objects with a host's context,
// for a second thread that builds textures and buffers the host then draws
// with. It is made while the host's context is current on the calling
// thread, on the host's display and with the host's framebuffer
// configuration; it is made current on a one-pixel pbuffer of its own (or,
// where the configuration has no pbuffers, on the host's drawable).
class SharedGLContext
{
public:
    ~SharedGLContext();
    SharedGLContext(const SharedGLContext &) = delete;
    SharedGLContext &operator=(const SharedGLContext &) = delete;

    // Null, with the reason in *error, when no GLX context is current or the
    // new context cannot be made or cannot share.
    static std::unique_ptr<SharedGLContext> shareCurrent(QString *error);

    // Current on the calling thread; false when GLX refuses.
    bool makeCurrent();
    void doneCurrent();

    // The native context current on the calling thread (a GLXContext), or
    // null; identifies in which context a GL object was made.
    static void *currentNativeContext();
    // Entry points of the GL library, for code that has no Qt context.
    static void (*procAddress(const char *name))();

private:
    SharedGLContext() = default;
    struct Native;
    std::unique_ptr<Native> m_native;
};
