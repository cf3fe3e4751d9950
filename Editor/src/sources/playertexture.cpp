/*
 * Creates, fills and frees the GL texture and the two pixel-unpack buffers that a player's
 * pictures pass through. create allocates an empty texture of the picture's size and two
 * zero-filled buffers of pitch × lines bytes. upload copies one of those buffers into the texture
 * by binding it as the unpack source. destroy deletes all three under the work context's GL mutex.
 * uploadFormat derives the GL format from the picture's alpha flag, so create and upload always
 * agree on it.
 */
#include "sources/playertexture.h"

#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace {

// libvlc writes RV24 and RGBA with the red byte first.
struct UploadFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int pixelBytes;
};

// With alpha a pixel is 4 bytes of RGBA, without it 3 bytes of RGB; upload divides the pitch by
// pixelBytes to get a row length in pixels.
UploadFormat uploadFormat(bool alpha)
{
    if (alpha)
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
    return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
}

} // namespace

bool PlayerTexture::create(const SyncPlayer::PictureFormat &picture)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const QSize size = picture.size;
    // The product is taken in 64 bits so a large pitch times many lines cannot overflow int; for
    // example a pitch of 7680 and 1080 lines gives 8294400 bytes.
    const qint64 bytes = qint64(picture.pitch) * picture.lines;
    if (!context || !glFunctions.glGenBuffers || size.width() <= 0 || size.height() <= 0 || bytes <= 0)
        return false;
    const UploadFormat f = uploadFormat(picture.alpha);
    QOpenGLFunctions *gl = context->functions();
    // The buffers start zeroed, so one copied before libvlc has written into it gives zero pixels
    // rather than undefined memory.
    const std::vector<char> zeros(size_t(bytes), 0);

    gl->glGenTextures(1, &m_texture);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer allocates storage only; the pixels arrive later from a buffer in upload.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, size.width(), size.height(), 0, f.format, f.type,
                     nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glFunctions.glGenBuffers(2, m_buffers);
    for (GLuint buffer : m_buffers) {
        glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glFunctions.glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), zeros.data(), GL_STREAM_DRAW);
    }
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return m_texture != 0;
}

void PlayerTexture::upload(const SyncPlayer::PictureFormat &picture, GLuint buffer) const
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !m_texture)
        return;
    const UploadFormat f = uploadFormat(picture.alpha);
    QOpenGLFunctions *gl = context->functions();
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length in pixels comes from the byte pitch so padding at row ends is skipped; for
    // example width 636 with an RGBA pitch of 2560 gives 640, and the last 4 pixels of each row
    // are ignored.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.pitch / f.pixelBytes);
    // With a pixel-unpack buffer bound, the null pointer means an offset of zero into that buffer.
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.size.width(), picture.size.height(), f.format, f.type,
                        nullptr);
    // Reset so that later uploads in this context read tightly packed rows.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void PlayerTexture::destroy(WorkContext *workContext)
{
    // Nothing was made: no lock is taken and no context is switched.
    if (!m_texture && !m_buffers[0] && !m_buffers[1])
        return;
    QMutexLocker lock(workContext->glMutex);
    if (!QOpenGLContext::currentContext())
        workContext->toCanvasGLContext();
    if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
        context->functions()->glDeleteTextures(1, &m_texture);
        if (glFunctions.glDeleteBuffers)
            glFunctions.glDeleteBuffers(2, m_buffers);
    } else {
        qWarning() << "No GL context to free a player's texture and buffers in";
    }
    // Zeroed even when no context was found, so a second call returns at the first check.
    m_texture = 0;
    m_buffers[0] = m_buffers[1] = 0;
}
