/*
 * Supplies the placeholder picture for slices without a source: a 1024-pixel-square checkerboard
 * with diagonals that is uploaded once into a process-wide texture. Every default-family instance
 * that reaches initGL with a context points both texture entries at that texture and counts itself
 * as a holder. The last holder to be destroyed deletes the texture. Nothing is saved or restored
 * per instance.
 */
#include "sources/defaultsource.h"

#include "utils/imageconversion.h"

#include <QDebug>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

namespace {

constexpr int DefaultSide = 1024;

// 0 means no texture exists yet; generateDefTexture fills it and the last holder resets it.
GLuint s_sharedTexture = 0;
// Default-family sources that name the shared texture.
int s_sharedTextureHolders = 0;

} // namespace

DefaultSource::DefaultSource(WorkContext *context, const QString &key)
    : AreaSource(context, key, QString())
{
    m_frameSize = QSize(DefaultSide, DefaultSide);
}

DefaultSource::~DefaultSource()
{
    // Only holders decrement the count, because of the short-circuit. With three holders,
    // destroying one leaves two and returns here.
    if (!m_holdsSharedTexture || --s_sharedTextureHolders > 0)
        return;
    // The last holder frees it. Without a current context the share group
    // frees it with its last context; the name must not be handed out again.
    if (QOpenGLContext *current = QOpenGLContext::currentContext())
        current->functions()->glDeleteTextures(1, &s_sharedTexture);
    // Reset in either case, so a later initGL generates a new texture.
    s_sharedTexture = 0;
}

GLuint DefaultSource::sharedTexture()
{
    return s_sharedTexture;
}

int DefaultSource::type() const
{
    return IMAGE;
}

QString DefaultSource::displayName()
{
    return QStringLiteral("No source");
}

void DefaultSource::initGL(QOpenGLContext *context)
{
    // Without a context the source is ready but names no texture and does not become a holder.
    if (!context) {
        ready = true;
        return;
    }
    if (s_sharedTexture == 0) {
        generateDefTexture();
        // Later instances stay not ready, so slices keep pointing them at
        // the shared texture through initGL.
        ready = true;
    }
    // Counted once per instance, however often initGL runs.
    if (!m_holdsSharedTexture) {
        m_holdsSharedTexture = true;
        ++s_sharedTextureHolders;
    }
    m_textureTarget = GL_TEXTURE_2D;
    textures[0] = s_sharedTexture;
    textures[1] = s_sharedTexture;
    uploadOnSwap = false;
}

void DefaultSource::save(QDataStream &)
{
}

void DefaultSource::restore(QDataStream &, quint32)
{
}

void DefaultSource::generateDefTexture()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (s_sharedTexture != 0 || !context)
        return;
    qDebug() << "generate default area textures";

    QImage image(DefaultSide, DefaultSide, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // A semi-transparent dark grey base; the lighter cells are then blended over it in
        // SourceOver mode.
        painter.fillRect(image.rect(), QColor(33, 33, 33, 128));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // 1024 / 16 = 64-pixel cells. Cells where i + j is even get the lighter grey, starting
        // with the top-left cell at (1, 1).
        const int cell = image.width() / 16;
        for (int i = 1; i <= 16; ++i) {
            for (int j = 1; j <= 16; ++j) {
                if ((i + j) % 2 == 0)
                    painter.fillRect(QRect((j - 1) * cell, (i - 1) * cell, cell, cell), QColor(128, 128, 128, 128));
            }
        }
        painter.setPen(QPen(QColor(255, 255, 255, 255), 1));
        painter.drawLine(0, 0, image.width(), image.height());
        painter.drawLine(0, image.height(), image.width(), 0);
    }
    // GL rows run bottom-up: the image's top row lands at t = 1.
    const QImage rows = ImageConversion::converted(image.mirrored(), QImage::Format_RGBA8888_Premultiplied);

    QOpenGLFunctions *gl = context->functions();
    gl->glGenTextures(1, &s_sharedTexture);
    gl->glBindTexture(GL_TEXTURE_2D, s_sharedTexture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rows.width(), rows.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rows.constBits());
    // A non-mipmap minifying filter keeps this single-level texture complete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}
