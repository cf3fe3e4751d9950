#pragma once

#include <QColor>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QSize>

#include <memory>

namespace orbeltest {

// An RGBA8 framebuffer object to draw into and read back, for tests that
// check what GL programs and draw helpers put on screen. While bound it has
// the whole viewport, identity matrices (clip space is the drawing space) and
// no blending or depth test.
class GLRenderTarget
{
public:
    explicit GLRenderTarget(QSize size);
    ~GLRenderTarget();

    bool isValid() const;
    QSize size() const { return m_size; }
    GLuint texture() const;
    GLuint framebufferId() const;

    void bind();
    void release();
    void clear(const QColor &colour);

    // The pixel at (x, y) with y counted from the bottom row, as GL reads it:
    // the stored bytes, alpha included.
    QColor pixel(int x, int y);

private:
    QSize m_size;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

// A texture of the current context holding the image's pixels as they lie:
// image row 0 is t = 0. Clamped to the edge, with the filter given.
GLuint uploadTexture(const QImage &image, GLenum filter);

// A quad over the whole clip space, texture coordinates 0..1 (s mirrored when
// asked), drawn in immediate mode.
void drawClipQuad(bool mirrorS = false);

} // namespace orbeltest
