/*
 * Copies 8-bit RGBA pixels between client memory and level 0 of a 2D or rectangle texture in the
 * current GL context, and leaves that context's state as it found it. Reads attach the texture to
 * a temporary framebuffer and call glReadPixels. Writes call glTexImage2D or glTexSubImage2D. Both
 * run usable() first. The guard classes PixelStore and BoundTexture save state in their
 * constructors and restore it in their destructors, so each guard's scope marks where the state is
 * changed. Errors queued before a copy are drained first, so the glGetError after the copy reports
 * only that copy.
 */
#include "glpixeltransfer.h"

#include <QDebug>
#include <QSize>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

#include <cstring>
#include <vector>

namespace glpixeltransfer {

namespace {

bool versionAtLeast(const QOpenGLContext *context, int major, int minor)
{
    // QPair compares major first, then minor: a 2.1 context checked against 3.0 is (2,1) < (3,0),
    // so false, while 3.2 checked against 3.0 is true.
    return context->format().version() >= qMakePair(major, minor);
}

bool hasPixelBuffers(const QOpenGLContext *context)
{
    return versionAtLeast(context, 2, 1) || context->hasExtension("GL_ARB_pixel_buffer_object");
}

bool hasReadFramebufferBinding(const QOpenGLContext *context)
{
    // The separate read binding exists only with GL 3.0 or the ARB extension; the EXT extension
    // that canReadTextures also accepts has one shared binding.
    return versionAtLeast(context, 3, 0) || context->hasExtension("GL_ARB_framebuffer_object");
}

GLenum bindingOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_RECTANGLE:
        return GL_TEXTURE_BINDING_RECTANGLE;
    default:
        return 0;
    }
}

void clearErrors()
{
    // Drains queued error flags so that the glGetError after a copy sees only errors from that
    // copy; the bound of 16 ends the loop even if errors keep being reported.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The pixel store settings of one direction (pack or unpack) and its pixel
// buffer binding, set to tightly packed client memory while it lives.
class PixelStore
{
public:
    PixelStore(QOpenGLContext *context, bool pack)
        : m_functions(context->extraFunctions())
        , m_names(pack ? Names {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                                GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING}
                       : Names {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                GL_UNPACK_SKIP_PIXELS, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING})
        , m_buffers(hasPixelBuffers(context))
    {
        const GLenum settings[4] = {m_names.alignment, m_names.rowLength, m_names.skipRows, m_names.skipPixels};
        for (int i = 0; i < 4; ++i)
            glGetIntegerv(settings[i], &m_saved[i]);
        // Alignment 4 divides every row of width x 4 bytes, and zero row length and skips mean the
        // rows lie back to back, which is the tightly packed layout the callers' buffers have.
        glPixelStorei(m_names.alignment, 4);
        for (int i = 1; i < 4; ++i)
            glPixelStorei(settings[i], 0);
        if (m_buffers) {
            glGetIntegerv(m_names.bufferBinding, &m_buffer);
            // While a pack or unpack buffer is bound, the pixel pointer is taken as an offset into
            // that buffer; unbinding it makes GL use client memory. The destructor rebinds it only
            // when one was bound.
            if (m_buffer)
                m_functions->glBindBuffer(m_names.bufferTarget, 0);
        }
    }

    ~PixelStore()
    {
        const GLenum settings[4] = {m_names.alignment, m_names.rowLength, m_names.skipRows, m_names.skipPixels};
        for (int i = 0; i < 4; ++i)
            glPixelStorei(settings[i], m_saved[i]);
        if (m_buffers && m_buffer)
            m_functions->glBindBuffer(m_names.bufferTarget, GLuint(m_buffer));
    }

private:
    struct Names
    {
        GLenum alignment, rowLength, skipRows, skipPixels, bufferTarget, bufferBinding;
    };

    QOpenGLExtraFunctions *m_functions;
    Names m_names;
    bool m_buffers;
    GLint m_saved[4] = {4, 0, 0, 0};
    GLint m_buffer = 0;
};

// The size of the texture bound to target.
QSize boundTextureSize(GLenum target)
{
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
    return QSize(width, height);
}

// Binds the texture to its target while it lives, and puts the old one back.
class BoundTexture
{
public:
    BoundTexture(GLenum target, GLuint texture) : m_target(target)
    {
        glGetIntegerv(bindingOf(target), &m_saved);
        glBindTexture(target, texture);
    }
    ~BoundTexture() { glBindTexture(m_target, GLuint(m_saved)); }

private:
    GLenum m_target;
    GLint m_saved = 0;
};

bool usable(const QOpenGLContext *context, GLenum target, GLuint texture)
{
    if (!context)
        qWarning() << "Texture sharing: no GL context is current";
    else if (!bindingOf(target))
        qWarning() << "Texture sharing: textures of target" << Qt::hex << target << "are not shared";
    else if (texture == 0)
        qWarning() << "Texture sharing: no texture";
    else
        return true;
    return false;
}

} // namespace

bool canReadTextures()
{
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    return context
        && (versionAtLeast(context, 3, 0) || context->hasExtension("GL_ARB_framebuffer_object")
            || context->hasExtension("GL_EXT_framebuffer_object"));
}

bool readTexture(GLuint texture, GLenum target, quint32 width, quint32 height, uchar *pixels)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!usable(context, target, texture))
        return false;
    if (!canReadTextures()) {
        qWarning() << "Texture sharing: the GL context cannot read textures back (no framebuffer objects)";
        return false;
    }
    {
        // The texture stays bound only for the size check; the scope ends, and restores the old
        // binding, before any framebuffer work starts.
        BoundTexture bound(target, texture);
        const QSize size = boundTextureSize(target);
        // A texture larger than the frame is accepted, and the read covers the width x height
        // block at its origin. For a 1920 x 1080 read, a 2048 x 2048 texture passes and a 1280 x
        // 720 one is refused.
        if (quint32(size.width()) < width || quint32(size.height()) < height) {
            qWarning() << "Texture sharing: texture" << texture << "of" << size << "holds no" << width << "x"
                       << height << "frame";
            return false;
        }
    }
    clearErrors();
    QOpenGLFunctions *f = context->functions();
    QOpenGLExtraFunctions *extra = context->extraFunctions();
    const bool separateRead = hasReadFramebufferBinding(context);
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    // GL_FRAMEBUFFER_BINDING is the draw binding; the read binding is saved separately only where
    // it can differ from it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawFramebuffer);
    if (separateRead)
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);

    GLuint framebuffer = 0;
    f->glGenFramebuffers(1, &framebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    // An incomplete framebuffer skips the read but still goes through the restore and delete steps
    // below before the call fails.
    const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        PixelStore store(context, true);
        // The read starts at the bottom-left origin, so pixels receive the bottom row first, in GL
        // row order; flipRows can turn them top-down.
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Binding GL_FRAMEBUFFER sets both the read and the draw binding to the saved draw one, so the
    // read binding has to be restored after it, not before.
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(drawFramebuffer));
    if (separateRead)
        extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    f->glDeleteFramebuffers(1, &framebuffer);
    const GLenum error = glGetError();
    if (!complete || error != GL_NO_ERROR) {
        qWarning() << "Texture sharing: texture" << texture << "could not be read back; GL error" << error;
        return false;
    }
    return true;
}

bool writeTexture(GLuint texture, GLenum target, quint32 width, quint32 height, const uchar *pixels)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!usable(context, target, texture))
        return false;
    clearErrors();
    {
        BoundTexture bound(target, texture);
        PixelStore store(context, false);
        // When the size differs, level 0 is reallocated as GL_RGBA8 at the frame's size; otherwise
        // the existing storage is overwritten in place.
        if (boundTextureSize(target) != QSize(int(width), int(height)))
            glTexImage2D(target, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        else
            glTexSubImage2D(target, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        qWarning() << "Texture sharing: texture" << texture << "could not be written; GL error" << error;
        return false;
    }
    return true;
}

void flipRows(uchar *pixels, quint32 width, quint32 height)
{
    const size_t row = size_t(width) * 4;
    std::vector<uchar> spare(row);
    // bottom starts at height - 1, or at 0 for an empty image so that the loop never runs. Rows
    // swap in pairs towards the middle: for height 5 the pairs are (0,4) and (1,3) and row 2
    // stays; for height 1 nothing moves.
    for (quint32 top = 0, bottom = height ? height - 1 : 0; top < bottom; ++top, --bottom) {
        uchar *a = pixels + top * row;
        uchar *b = pixels + bottom * row;
        std::memcpy(spare.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare.data(), row);
    }
}

} // namespace glpixeltransfer
