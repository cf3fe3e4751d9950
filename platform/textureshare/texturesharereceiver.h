#pragma once

#include "sharedframesegment.h"
#include "textureshareregistry.h"

#include <QString>

typedef unsigned int GLuint;
typedef unsigned int GLenum;

// Receives the frames of one sender of other programs into GL textures of
// the caller. The sender is looked up by name on every frame, so a sender
// that starts later, changes its size or goes away is followed; a sender
// whose process has ended is gone, whatever its records still say.
class TextureShareReceiver
{
public:
    TextureShareReceiver() = default;
    TextureShareReceiver(const TextureShareReceiver &) = delete;
    TextureShareReceiver &operator=(const TextureShareReceiver &) = delete;

    // True when the sender exists; width and height then hold its size.
    bool initReceiver(const QString &name, quint32 &width, quint32 &height);
    // Copies the sender's current frame into the texture (in the GL context
    // that is current) when the sender exists and its size is width x
    // height. When its size differs, width and height take the new size and
    // nothing is copied. The texture's rows come out top-down: its first row
    // (t = 0) is the top of the picture.
    bool receiveTexture(const QString &name, GLuint texture, GLenum target, quint32 &width, quint32 &height);
    void releaseReceiver();

    // The senders that exist now, in list order.
    static int senderCount();
    // The name and size of the sender at index; false when there is none.
    static bool senderNameInfo(int index, QString *name, quint32 *width, quint32 *height);

private:
    // Logs each new reason for a frame that could not be taken once: a
    // refused frame as a warning, a missing sender as a note.
    void report(const QString &problem, bool refused);

    TextureShareRegistry m_registry;
    SharedFrameSegment m_segment;
    QString m_problem;
};
