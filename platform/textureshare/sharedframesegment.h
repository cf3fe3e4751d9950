#pragma once

#include "textureshareregistry.h"

#include <QSharedMemory>
#include <QString>

// One sender's frame in shared memory: a fixed header (size, format, frame
// count, owner) followed by the RGBA pixels, rows top-down. The sender
// creates it at its frame size and writes under the segment's semaphore;
// receivers attach and read under the same semaphore. A segment never grows:
// a sender whose size changes makes a new one (a new generation).
class SharedFrameSegment
{
public:
    ~SharedFrameSegment();

    // Bytes of the pixels of a frame; 0 when the size is outside the bounds
    // that senders and receivers accept.
    static quint64 pixelBytes(quint32 width, quint32 height);

    bool create(const TextureShareRegistry::Sender &sender);
    bool attach(const QString &key);
    void detach();
    bool isAttached() const { return m_memory.isAttached(); }
    QString key() const { return m_memory.key(); }
    qint64 size() const { return m_memory.size(); }

    bool lock();
    void unlock();

    // Sender, under the lock: where the next frame goes, and its release.
    uchar *framePixels();
    void publish();

    // Receiver, under the lock: the pixels when the header describes the
    // frame the sender list announced and the segment holds all of it;
    // otherwise null, with the reason. The header is the sender's to write,
    // so nothing in it is taken on trust.
    const uchar *checkedPixels(const TextureShareRegistry::Sender &expected, QString *problem) const;

private:
    QSharedMemory m_memory;
};
