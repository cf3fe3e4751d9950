/*
 * Shares each rendered frame as a texture under a sender name built from the project caption.
 * start announces the sender at the target size and asks for a canvas update. Each canvas paint
 * then calls sendToDestination, which renders the project into a framebuffer kept at the current
 * target size and, while running, hands its texture to the sender. stop releases the sender and
 * drops the framebuffer, and the destructor does the same when still running.
 */
#include "destinations/spoutdestination.h"

#include "masterrender.h"
#include "project.h"
#include "utils/workcontext.h"

#include "textureshare/texturesharesender.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

namespace {

constexpr int MaxNameBytes = 255;

QSize targetSizeOf(const WorkContext *context)
{
    return context->project ? context->project->targetSize : QSize();
}

} // namespace

SpoutDestination::SpoutDestination(WorkContext *context)
    : AreaDestination(Spout, context)
    , m_size(targetSizeOf(context))
    , m_sender(std::make_unique<TextureShareSender>())
{
}

SpoutDestination::~SpoutDestination()
{
    if (m_running)
        stop();
    dropFramebuffer(m_framebuffer);
}

QString SpoutDestination::senderNameFor(const QString &caption)
{
    QString name = QStringLiteral("Orbel:") + caption;
    // Shortens one character at a time until the local 8-bit form fits; in a one-byte encoding, a
    // name of 260 characters loses five.
    while (name.toLocal8Bit().size() > MaxNameBytes) {
        name.chop(1);
        // Never leave half of a surrogate pair behind.
        if (!name.isEmpty() && name.at(name.size() - 1).isHighSurrogate())
            name.chop(1);
    }
    return name;
}

QString SpoutDestination::senderName() const
{
    return m_sender->name();
}

void SpoutDestination::start()
{
    m_running = true;
    WorkContext *context = workContext();
    m_size = targetSizeOf(context);
    // Without a project the name is the prefix alone and the size is empty, passed on as 0 by 0.
    const QString caption = context->project ? context->project->getCaption() : QString();
    // A name another live sender holds, or a size that cannot be shared,
    // leaves this output without a sender: each frame's send then fails
    // and says so.
    if (!m_sender->initSender(senderNameFor(caption), quint32(qMax(0, m_size.width())),
                              quint32(qMax(0, m_size.height()))))
        qWarning() << "Spout: the sender" << senderNameFor(caption) << "could not be announced";
    // Asks for a canvas paint so the first frame is sent without waiting for the picture to
    // change.
    context->updateCanvas();
}

void SpoutDestination::stop()
{
    m_running = false;
    m_sender->releaseSender();
    dropFramebuffer(m_framebuffer);
}

void SpoutDestination::ensureFramebuffer()
{
    // Reused while its size matches. A target size change replaces it, and an empty or zero size
    // leaves none, so sendToDestination returns before binding.
    if (m_framebuffer && m_framebuffer->size() == m_size)
        return;
    m_framebuffer.reset();
    if (m_size.width() <= 0 || m_size.height() <= 0)
        return;
    m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(m_size, QOpenGLFramebufferObject::NoAttachment,
                                                               GLenum(GL_TEXTURE_2D));
    const GLuint texture = m_framebuffer->texture();
    // Reached only after toCanvasGLContext, so the current context is the canvas one the
    // framebuffer was made in.
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void SpoutDestination::sendToDestination(AreaDestination *)
{
    WorkContext *context = workContext();
    if (!context->glReady || !context->masterRender)
        return;
    context->toCanvasGLContext();
    m_size = targetSizeOf(context);
    ensureFramebuffer();
    if (!m_framebuffer)
        return;
    m_framebuffer->bind();
    // What leaves the editor is the output frame alone: the mouse cross,
    // vertices and grid of the output overlay are the operator's aids.
    context->masterRender->render(m_size, m_framebuffer->handle(),
                                  MasterRender::TransparentClear | MasterRender::NoOverlay);
    m_framebuffer->release();
    // Rendering comes before this check, so a call while stopped still refreshes the framebuffer
    // that outputFramebuffer returns; only the send needs a running sender.
    if (!m_running)
        return;
    if (!m_sender->sendTexture(m_framebuffer->texture(), GL_TEXTURE_2D, quint32(m_size.width()),
                               quint32(m_size.height()), true))
        qDebug() << "Spout: sendtexture is failed";
}
