/*
 * Reads a texture's pixels by attaching it to a temporary framebuffer object and calling
 * glReadPixels, then restores the framebuffer that was bound before. With no current context, a
 * zero texture or an empty size, or when the attachment is incomplete, the result is a null image.
 */
#include "glreadback.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace orbeltest {

QImage readTexture(unsigned int texture, QSize size)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !texture || size.isEmpty())
        return QImage();
    QOpenGLFunctions *gl = context->functions();
    GLint previous = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    QImage image;
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        image = QImage(size, QImage::Format_RGBA8888);
        // Alignment 4 suits RGBA8888 rows, which are 4 bytes a pixel with no padding.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    }
    // The previous binding is put back before the temporary framebuffer is deleted, so the
    // caller's binding is left as it was.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    return image;
}

} // namespace orbeltest
