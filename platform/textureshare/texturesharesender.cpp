/*
 * Runs a sender's life cycle over the registry and its frame segment. initSender takes a fresh
 * generation, creates the frame segment under it and only then enters the sender in the registry.
 * sendTexture moves to a new segment when the size changes, then copies the texture into the
 * locked segment. releaseSender undoes initSender, and a set m_sender is what marks a sender as
 * initialized.
 */
#include "texturesharesender.h"

#include "glpixeltransfer.h"

#include <QDebug>

TextureShareSender::~TextureShareSender()
{
    releaseSender();
}

bool TextureShareSender::initSender(const QString &name, quint32 width, quint32 height)
{
    releaseSender();
    if (TextureShareRegistry::encodedName(name).isEmpty()) {
        qWarning() << "Texture sharing: the sender name" << name.left(256) << "is empty or longer than 255 bytes";
        return false;
    }
    const std::optional<quint32> generation = m_registry.takeGeneration();
    if (!generation)
        return false;
    TextureShareRegistry::Sender sender;
    sender.name = name;
    sender.width = width;
    sender.height = height;
    sender.generation = *generation;
    sender.owner = ProcessIdentity::current();
    if (!m_segment->create(sender))
        return false;
    // When add fails (name held by a live sender, or the table is full), the segment just created
    // is detached so no unannounced segment is left behind.
    if (!m_registry.add(sender)) {
        m_segment->detach();
        return false;
    }
    m_sender = sender;
    return true;
}

bool TextureShareSender::reallocate(quint32 width, quint32 height)
{
    const std::optional<quint32> generation = m_registry.takeGeneration();
    if (!generation)
        return false;
    // The copy keeps name and owner; only size and generation change. Callers reach here only with
    // m_sender set, as sendTexture checks it first.
    TextureShareRegistry::Sender next = *m_sender;
    next.width = width;
    next.height = height;
    next.generation = *generation;
    auto segment = std::make_unique<SharedFrameSegment>();
    // On failure the old segment and size stay in force, so the next sendTexture with the new size
    // tries again.
    if (!segment->create(next))
        return false;
    if (!m_registry.update(next)) {
        qWarning() << "Texture sharing: the sender" << next.name << "is no longer in the sender list";
        return false;
    }
    // The old segment stays until its readers have moved to the new one.
    m_segment = std::move(segment);
    m_sender = next;
    return true;
}

bool TextureShareSender::sendTexture(GLuint texture, GLenum target, quint32 width, quint32 height, bool invert)
{
    if (!m_sender)
        return false;
    // A 640x480 sender given an 800x600 texture reallocates first; if that fails no pixels are
    // touched.
    if ((width != m_sender->width || height != m_sender->height) && !reallocate(width, height))
        return false;
    if (!m_segment->lock())
        return false;
    uchar *pixels = m_segment->framePixels();
    const bool read = glpixeltransfer::readTexture(texture, target, width, height, pixels);
    if (read) {
        if (invert)
            glpixeltransfer::flipRows(pixels, width, height);
        // Publishing only after a successful read means a failed read leaves the previous frame as
        // the published one; the unlock below runs on both paths.
        m_segment->publish();
    }
    m_segment->unlock();
    return read;
}

void TextureShareSender::releaseSender()
{
    if (!m_sender)
        return;
    m_registry.remove(m_sender->name);
    m_segment->detach();
    m_sender.reset();
}
