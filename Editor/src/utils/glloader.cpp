/*
 * Fills one process-wide table of OpenGL function pointers, once, and exposes it read-only through
 * glFunctions. A GLCapabilities value holds the GL version read from the current context plus its
 * set of extension names. Each entry is judged present from that value before any lookup is made.
 * The entry-list macros from the header expand into one Resolver call per entry, in table order.
 * Each call looks the name up through a GLProcResolver: Qt's current context when there is one,
 * otherwise the resolver stored by setNativeGLResolver.
 */
#include "utils/glloader.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

namespace {

// The only table the loader writes; glFunctions refers to it.
GLFunctionTable table;
// Becomes true when a resolve pass starts and is never reset.
bool loaded = false;
// Empty until setNativeGLResolver runs; consulted only when no Qt context is current.
GLProcResolver nativeResolver;

GLCapabilities capabilitiesFromStrings(const char *version, const QByteArray &extensions)
{
    GLCapabilities capabilities;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+)\\.(\\d+)")).match(QString::fromLatin1(version));
    if (match.hasMatch()) {
        capabilities.major = match.captured(1).toInt();
        capabilities.minor = match.captured(2).toInt();
    }
    // Consecutive or trailing spaces produce empty pieces, which are skipped.
    for (const QByteArray &name : extensions.split(' ')) {
        if (!name.isEmpty())
            capabilities.extensions.insert(name);
    }
    return capabilities;
}

using GLNeed = bool (*)(const GLCapabilities &);

bool needMultitexture(const GLCapabilities &c) { return c.atLeast(1, 3) || c.has("GL_ARB_multitexture"); }
bool needFramebuffer(const GLCapabilities &c) { return c.atLeast(3, 0) || c.has("GL_ARB_framebuffer_object"); }
bool needFramebufferExt(const GLCapabilities &c) { return c.has("GL_EXT_framebuffer_object"); }
bool needFramebufferBlitExt(const GLCapabilities &c) { return c.has("GL_EXT_framebuffer_blit"); }
bool needFramebufferMultisampleExt(const GLCapabilities &c) { return c.has("GL_EXT_framebuffer_multisample"); }
bool needBuffers(const GLCapabilities &c) { return c.atLeast(1, 5); }
bool needBlending(const GLCapabilities &c) { return c.atLeast(1, 4); }
bool needShaders(const GLCapabilities &c) { return c.atLeast(2, 0); }
bool needSync(const GLCapabilities &c) { return c.atLeast(3, 2) || c.has("GL_ARB_sync"); }
bool needTextureStorage(const GLCapabilities &c) { return c.atLeast(4, 2) || c.has("GL_ARB_texture_storage"); }
// Needs the DSA extension plus some texture storage: e.g. 4.2 with GL_EXT_direct_state_access is
// true, while 3.3 with that extension alone is false.
bool needTextureStorageDsa(const GLCapabilities &c)
{
    return c.has("GL_EXT_direct_state_access") && (needTextureStorage(c) || c.has("GL_EXT_texture_storage"));
}
bool needTexture3D(const GLCapabilities &c) { return c.atLeast(1, 2); }
bool needFragDataLocation(const GLCapabilities &c) { return c.atLeast(3, 0); }
bool needShaderObjects(const GLCapabilities &c) { return c.has("GL_ARB_shader_objects"); }

// Looks one entry up; a name the context does not offer leaves the entry null
// and is listed in missing.
class Resolver
{
public:
    Resolver(const GLCapabilities &capabilities, const GLProcResolver &resolve, QStringList &missing)
        : m_capabilities(capabilities), m_resolve(resolve), m_missing(missing)
    {
    }

    // F is the entry's own function-pointer type. The entry is cleared first, so a pass over an
    // already filled table cannot keep a stale pointer. The resolver is not even called for an
    // entry judged absent, so an address handed out for an unknown name is never stored.
    template <class F>
    void operator()(F &entry, const QByteArray &name, GLNeed need)
    {
        entry = nullptr;
        const QFunctionPointer address = need(m_capabilities) ? m_resolve(name.constData()) : nullptr;
        if (address)
            entry = reinterpret_cast<F>(address);
        else
            m_missing << QString::fromLatin1(name);
    }

private:
    // References into the arguments of resolveGLFunctions; the Resolver lives only inside that
    // call.
    const GLCapabilities &m_capabilities;
    const GLProcResolver &m_resolve;
    QStringList &m_missing;
};

} // namespace

const GLFunctionTable &glFunctions = table;

GLCapabilities GLCapabilities::ofCurrentContext()
{
    GLCapabilities capabilities;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Without a Qt context the plain GL library is queried, and only when a native resolver has
    // been set.
    if (!context) {
        if (!nativeResolver)
            return capabilities;
        // A compatibility context still answers the whole extension string.
        const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
        // A null version means no native context is current; the empty result then makes
        // loadGLFunctions refuse.
        if (!version)
            return capabilities;
        return capabilitiesFromStrings(version, QByteArray(extensions ? extensions : ""));
    }

    const char *version = reinterpret_cast<const char *>(context->functions()->glGetString(GL_VERSION));
    // No extensions are parsed from a string here; the next line takes the set from Qt instead.
    capabilities = capabilitiesFromStrings(version, QByteArray());
    capabilities.extensions = context->extensions();
    return capabilities;
}

// For example, atLeast(3, 0) is false for 2.1 and true for both 3.0 and 4.0.
bool GLCapabilities::atLeast(int wantedMajor, int wantedMinor) const
{
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}

QStringList resolveGLFunctions(GLFunctionTable &target, bool useExt, const GLCapabilities &capabilities,
                               const GLProcResolver &resolve)
{
    QStringList missing;
    Resolver resolver(capabilities, resolve, missing);
// #name stringizes the field name, so each field is looked up under its own name, e.g.
// "glBindBuffer".
#define ORBEL_GL_RESOLVE(type, name, need) resolver(target.name, QByteArrayLiteral(#name), need);
// With useExt the literal becomes e.g. "glBindFramebufferEXT" and is judged by the extension
// requirement. The field keeps its core name, so callers do not change.
#define ORBEL_GL_RESOLVE_FRAMEBUFFER(type, name, need, extNeed)                                    \
    if (useExt)                                                                                    \
        resolver(target.name, QByteArrayLiteral(#name "EXT"), extNeed);                            \
    else                                                                                           \
        resolver(target.name, QByteArrayLiteral(#name), need);
    // Same order as the struct declaration, so missing names come out in table order.
    ORBEL_GL_MULTITEXTURE(ORBEL_GL_RESOLVE)
    ORBEL_GL_FRAMEBUFFER(ORBEL_GL_RESOLVE_FRAMEBUFFER)
    ORBEL_GL_BUFFERS(ORBEL_GL_RESOLVE)
    ORBEL_GL_BLENDING(ORBEL_GL_RESOLVE)
    ORBEL_GL_SHADERS(ORBEL_GL_RESOLVE)
    ORBEL_GL_SYNC(ORBEL_GL_RESOLVE)
    ORBEL_GL_TEXTURES_AND_OTHERS(ORBEL_GL_RESOLVE)
#undef ORBEL_GL_RESOLVE_FRAMEBUFFER
#undef ORBEL_GL_RESOLVE
    return missing;
}

void loadGLFunctions(bool useExt)
{
    if (loaded)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    GLProcResolver resolve = nativeResolver;
    // A current Qt context takes precedence over the native resolver.
    if (context)
        resolve = [context](const char *name) { return context->getProcAddress(name); };
    const GLCapabilities capabilities = GLCapabilities::ofCurrentContext();
    // Refuses when there is no resolver, or when the native path could not read a version. loaded
    // stays false in that case, so a later call can try again.
    if (!resolve || (!context && capabilities.major == 0)) {
        qWarning() << "OpenGL functions cannot be loaded without a current context";
        return;
    }
    // Set before resolving, so even a table with missing entries is final.
    loaded = true;
    const QStringList missing = resolveGLFunctions(table, useExt, capabilities, resolve);
    for (const QString &name : missing)
        qWarning().noquote() << "OpenGL function" << name << "is not available";
}

void setNativeGLResolver(const GLProcResolver &resolve)
{
    // Only affects later calls; after loading it changes nothing in the table.
    nativeResolver = resolve;
}

bool glFunctionsLoaded()
{
    return loaded;
}
