#pragma once

#include "sharedframesegment.h"
#include "textureshareregistry.h"

#include <QString>

#include <memory>
#include <optional>

typedef unsigned int GLuint;
typedef unsigned int GLenum;

// Publishes a GL texture to other programs under a sender name: the name
// and size go into the sender list, the pixels into the sender's frame
// segment, one frame per sendTexture. The size given to initSender is only
// the first one: a texture of another size makes a new frame segment, and
// receivers follow.
class TextureShareSender
{
public:
    TextureShareSender() = default;
    ~TextureShareSender();
    TextureShareSender(const TextureShareSender &) = delete;
    TextureShareSender &operator=(const TextureShareSender &) = delete;

    // Announces the sender. False when the name is empty, longer than 255
    // bytes or used by a live sender, or the size cannot be shared. A second
    // call releases the first sender.
    bool initSender(const QString &name, quint32 width, quint32 height);
    // Copies the texture (level 0, width x height, in the GL context that is
    // current) into the shared frame. With invert the texture holds its
    // picture the GL way up (bottom row first, as framebuffers render it),
    // and the rows are turned over into the shared top-down order.
    bool sendTexture(GLuint texture, GLenum target, quint32 width, quint32 height, bool invert = true);
    // Leaves the sender list; the frame segment goes with its last reader.
    void releaseSender();

    bool isInitialized() const { return m_sender.has_value(); }
    QString name() const { return m_sender ? m_sender->name : QString(); }
    quint32 width() const { return m_sender ? m_sender->width : 0; }
    quint32 height() const { return m_sender ? m_sender->height : 0; }

private:
    bool reallocate(quint32 width, quint32 height);

    TextureShareRegistry m_registry;
    std::unique_ptr<SharedFrameSegment> m_segment = std::make_unique<SharedFrameSegment>();
    std::optional<TextureShareRegistry::Sender> m_sender;
};
