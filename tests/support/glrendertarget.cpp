/*
 * Wraps a QOpenGLFramebufferObject for tests that draw with fixed-function GL and read pixels
 * back; every call needs a current context. clear, drawing and pixel act on whatever framebuffer
 * is bound, so bind comes first, and release leaves the target. uploadTexture and drawClipQuad are
 * the input side: an image becomes a texture, and the quad shows it over the whole target.
 */
#include "glrendertarget.h"

#include "utils/imageconversion.h"

namespace orbeltest {

GLRenderTarget::GLRenderTarget(QSize size)
    : m_size(size)
{
    QOpenGLFramebufferObjectFormat format;
    // An 8-bit RGBA store, so a byte read back equals the value drawn.
    format.setInternalTextureFormat(GL_RGBA8);
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
}

GLRenderTarget::~GLRenderTarget() = default;

bool GLRenderTarget::isValid() const
{
    return m_fbo && m_fbo->isValid();
}

GLuint GLRenderTarget::texture() const
{
    return m_fbo ? m_fbo->texture() : 0;
}

GLuint GLRenderTarget::framebufferId() const
{
    return m_fbo ? m_fbo->handle() : 0;
}

void GLRenderTarget::bind()
{
    // The constructor always creates m_fbo, so it is not null here; isValid tells whether it can
    // be drawn to.
    m_fbo->bind();
    glViewport(0, 0, m_size.width(), m_size.height());
    // Identity projection and modelview make clip space the drawing space: (-1, -1) is the
    // target's bottom-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

void GLRenderTarget::release()
{
    m_fbo->release();
}

void GLRenderTarget::clear(const QColor &colour)
{
    glClearColor(GLfloat(colour.redF()), GLfloat(colour.greenF()), GLfloat(colour.blueF()), GLfloat(colour.alphaF()));
    glClear(GL_COLOR_BUFFER_BIT);
}

QColor GLRenderTarget::pixel(int x, int y)
{
    uchar rgba[4] = { 0, 0, 0, 0 };
    // Alignment 1 for a single 4-byte read. The pixel comes from the bound framebuffer, so bind
    // first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

GLuint uploadTexture(const QImage &image, GLenum filter)
{
    // Converted to RGBA8888 so the bytes match GL_RGBA / GL_UNSIGNED_BYTE. Image row 0 is uploaded
    // first, and GL takes it as t = 0.
    const QImage rgba = ImageConversion::converted(image, QImage::Format_RGBA8888);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.constBits());
    // Unbound so that later texture calls in the test cannot change this texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void drawClipQuad(bool mirrorS)
{
    // Mirroring swaps the s coordinates of the left and right edges, flipping the picture left to
    // right; t still runs from 0 at the bottom to 1 at the top.
    const GLfloat s0 = mirrorS ? 1.f : 0.f;
    const GLfloat s1 = mirrorS ? 0.f : 1.f;
    glBegin(GL_QUADS);
    glTexCoord2f(s0, 0.f);
    glVertex2f(-1.f, -1.f);
    glTexCoord2f(s1, 0.f);
    glVertex2f(1.f, -1.f);
    glTexCoord2f(s1, 1.f);
    glVertex2f(1.f, 1.f);
    glTexCoord2f(s0, 1.f);
    glVertex2f(-1.f, 1.f);
    glEnd();
}

} // namespace orbeltest
