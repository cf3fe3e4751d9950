/*
 * Ties the sender list to one frame segment. Each call looks the sender up again, attaches to the
 * segment named by the sender's owner and generation, and copies the pixels into the caller's
 * texture under the segment's lock. report keeps repeated failures from flooding the log.
 */
#include "texturesharereceiver.h"

#include "glpixeltransfer.h"

#include <QDebug>

bool TextureShareReceiver::initReceiver(const QString &name, quint32 &width, quint32 &height)
{
    const std::optional<TextureShareRegistry::Sender> sender = m_registry.find(name);
    if (!sender)
        return false;
    width = sender->width;
    height = sender->height;
    return m_segment.attach(TextureShareRegistry::segmentKey(*sender));
}

bool TextureShareReceiver::receiveTexture(const QString &name, GLuint texture, GLenum target, quint32 &width,
                                          quint32 &height)
{
    const std::optional<TextureShareRegistry::Sender> sender = m_registry.find(name);
    if (!sender) {
        // Holding on to a dead sender's frame would keep it in memory.
        m_segment.detach();
        report(QStringLiteral("there is no sender named \"%1\"").arg(name), false);
        return false;
    }
    // Nothing is attached or locked here; the caller learns the new size and can call again with a
    // texture of that size.
    if (sender->width != width || sender->height != height) {
        width = sender->width;
        height = sender->height;
        return false;
    }
    if (!m_segment.attach(TextureShareRegistry::segmentKey(*sender)) || !m_segment.lock())
        return false;
    QString problem;
    const uchar *pixels = m_segment.checkedPixels(*sender, &problem);
    // The texture is written while the lock is held, so the sender cannot overwrite the pixels
    // during the copy.
    const bool written = pixels && glpixeltransfer::writeTexture(texture, target, width, height, pixels);
    m_segment.unlock();
    if (!pixels) {
        report(QStringLiteral("the frame of \"%1\" is refused: %2").arg(name, problem), true);
        return false;
    }
    // Clearing the last problem after a success means the same problem is logged again if it comes
    // back.
    if (written)
        m_problem.clear();
    return written;
}

void TextureShareReceiver::releaseReceiver()
{
    m_segment.detach();
}

void TextureShareReceiver::report(const QString &problem, bool refused)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    if (refused)
        qWarning().noquote() << "Texture sharing:" << problem;
    else
        qDebug().noquote() << "Texture sharing:" << problem;
}

int TextureShareReceiver::senderCount()
{
    // These calls are static, so each one builds a fresh registry that attaches, reads and
    // detaches again.
    TextureShareRegistry registry;
    return registry.senders().size();
}

bool TextureShareReceiver::senderNameInfo(int index, QString *name, quint32 *width, quint32 *height)
{
    TextureShareRegistry registry;
    const QList<TextureShareRegistry::Sender> senders = registry.senders();
    if (index < 0 || index >= senders.size())
        return false;
    const TextureShareRegistry::Sender &sender = senders.at(index);
    if (name)
        *name = sender.name;
    if (width)
        *width = sender.width;
    if (height)
        *height = sender.height;
    return true;
}
