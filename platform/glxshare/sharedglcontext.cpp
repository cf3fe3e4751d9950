/*
 * Creates a second GLX context that shares objects with the context current on the calling thread.
 * It uses the same display, screen and framebuffer configuration, and the private Native struct
 * holds these GLX handles. shareCurrent must run while the host context is current. The new
 * context is then made current, on any thread, on a one-pixel pbuffer of its own, or on the host's
 * drawable when the configuration supports no pbuffers. Destruction releases the context first if
 * it is current on the destroying thread.
 */
#include "sharedglcontext.h"

#include <GL/glx.h>

struct SharedGLContext::Native
{
    Display *display = nullptr;
    GLXContext context = nullptr;
    GLXDrawable drawable = 0;
    GLXPbuffer pbuffer = 0;
};

SharedGLContext::~SharedGLContext()
{
    if (!m_native)
        return;
    // Releasing the context first avoids destroying a context that is still current on this
    // thread; a context current on another thread is not detected here.
    if (glXGetCurrentContext() == m_native->context)
        glXMakeContextCurrent(m_native->display, None, None, nullptr);
    if (m_native->pbuffer)
        glXDestroyPbuffer(m_native->display, m_native->pbuffer);
    if (m_native->context)
        glXDestroyContext(m_native->display, m_native->context);
}

std::unique_ptr<SharedGLContext> SharedGLContext::shareCurrent(QString *error)
{
    const auto fail = [error](const char *reason) {
        if (error)
            *error = QString::fromLatin1(reason);
        // When a failure happens after the object exists, returning an empty pointer destroys that
        // object, and the destructor skips the handles that are still null or zero.
        return std::unique_ptr<SharedGLContext>();
    };
    Display *display = glXGetCurrentDisplay();
    GLXContext host = glXGetCurrentContext();
    if (!display || !host)
        return fail("no GLX context is current");

    int configId = 0;
    int screen = 0;
    if (glXQueryContext(display, host, GLX_FBCONFIG_ID, &configId) != Success ||
        glXQueryContext(display, host, GLX_SCREEN, &screen) != Success)
        return fail("the host context cannot be queried");
    // Asking for exactly the host's configuration ID yields the host's own configuration, which
    // keeps the new context compatible for sharing.
    const int wanted[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, wanted, &count);
    if (!configs || count < 1) {
        if (configs)
            XFree(configs);
        return fail("the host's framebuffer configuration is not available");
    }
    const GLXFBConfig config = configs[0];
    XFree(configs);

    std::unique_ptr<SharedGLContext> shared(new SharedGLContext);
    shared->m_native = std::make_unique<Native>();
    Native &n = *shared->m_native;
    n.display = display;
    // The host context is passed as the share list, and the new context copies the host's direct
    // or indirect rendering so both match.
    n.context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, host, glXIsDirect(display, host));
    if (!n.context)
        return fail("the shared context cannot be created");

    int drawableTypes = 0;
    glXGetFBConfigAttrib(display, config, GLX_DRAWABLE_TYPE, &drawableTypes);
    if (drawableTypes & GLX_PBUFFER_BIT) {
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        n.pbuffer = glXCreatePbuffer(display, config, size);
    }
    // Without a pbuffer the context draws on whatever drawable is current at creation time, which
    // must still exist whenever makeCurrent is called.
    n.drawable = n.pbuffer ? n.pbuffer : glXGetCurrentDrawable();
    return shared;
}

bool SharedGLContext::makeCurrent()
{
    // Fails when the object has no native part, or when GLX refuses the context or the drawable.
    return m_native && glXMakeContextCurrent(m_native->display, m_native->drawable, m_native->drawable,
                                             m_native->context);
}

void SharedGLContext::doneCurrent()
{
    if (m_native)
        glXMakeContextCurrent(m_native->display, None, None, nullptr);
}

void *SharedGLContext::currentNativeContext()
{
    return glXGetCurrentContext();
}

void (*SharedGLContext::procAddress(const char *name))()
{
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name));
}
