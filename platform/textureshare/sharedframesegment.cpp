/*
 * Manages one frame segment: a 64-byte FrameHeader followed by width x height x 4 bytes of pixels.
 * The sender calls create, then for each frame lock, framePixels, publish and unlock. A receiver
 * calls attach, then lock, checkedPixels and unlock, and copies the pixels before unlocking.
 * QSharedMemory's own semaphore serves as the lock, and detach goes through detachShared so that
 * the last user also clears that semaphore.
 */
#include "sharedframesegment.h"

#include "sharedsegment.h"
#include "texturesharerecords.h"

#include <QDebug>

#include <cstring>

using namespace textureshare;

SharedFrameSegment::~SharedFrameSegment()
{
    detach();
}

quint64 SharedFrameSegment::pixelBytes(quint32 width, quint32 height)
{
    // A 1920 x 1080 frame gives 8,294,400 bytes. A 16384 x 16384 frame passes the side check, but
    // its 1,073,741,824 bytes exceed MaxFrameBytes, so the result is 0.
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide)
        return 0;
    const quint64 bytes = quint64(width) * height * 4;
    return bytes <= MaxFrameBytes ? bytes : 0;
}

bool SharedFrameSegment::create(const TextureShareRegistry::Sender &sender)
{
    detach();
    const quint64 bytes = pixelBytes(sender.width, sender.height);
    if (bytes == 0) {
        qWarning() << "Texture sharing: a frame of" << sender.width << "x" << sender.height << "cannot be shared";
        return false;
    }
    const qint64 total = qint64(sizeof(FrameHeader) + bytes);
    m_memory.setKey(TextureShareRegistry::segmentKey(sender));
    if (!m_memory.create(int(total))) {
        // Only this process makes segments of its own keys: one left from an
        // earlier run of the list is taken over when it is big enough.
        if (m_memory.error() != QSharedMemory::AlreadyExists || !m_memory.attach() || m_memory.size() < total) {
            qWarning() << "Texture sharing: the frame of" << sender.name
                       << "cannot be allocated:" << m_memory.errorString();
            detach();
            return false;
        }
    }
    if (!lock()) {
        detach();
        return false;
    }
    // The header and the pixels are rewritten under the lock, so a receiver attached to a segment
    // that is being taken over never reads a half-written header. frameCount starts at 0 because
    // of the memset.
    auto *header = static_cast<FrameHeader *>(m_memory.data());
    std::memset(header, 0, sizeof *header);
    header->magic = FrameMagic;
    header->headerSize = sizeof(FrameHeader);
    header->width = sender.width;
    header->height = sender.height;
    header->format = FormatRGBA8TopDown;
    header->ownerPid = sender.owner.pid;
    header->ownerStart = sender.owner.start;
    std::memset(framePixels(), 0, size_t(bytes));
    unlock();
    return true;
}

bool SharedFrameSegment::attach(const QString &key)
{
    // Staying attached to the same key means a receiver attaches once per generation rather than
    // once per frame.
    if (m_memory.isAttached() && m_memory.key() == key)
        return true;
    detach();
    m_memory.setKey(key);
    // Read-only, so a receiver never writes the sender's segment.
    if (m_memory.attach(QSharedMemory::ReadOnly))
        return true;
    qWarning() << "Texture sharing: the frame" << key << "cannot be opened:" << m_memory.errorString();
    return false;
}

void SharedFrameSegment::detach()
{
    detachShared(m_memory);
}

bool SharedFrameSegment::lock()
{
    if (m_memory.isAttached() && m_memory.lock())
        return true;
    qWarning() << "Texture sharing: the frame" << m_memory.key() << "cannot be locked:" << m_memory.errorString();
    return false;
}

void SharedFrameSegment::unlock()
{
    m_memory.unlock();
}

uchar *SharedFrameSegment::framePixels()
{
    return static_cast<uchar *>(m_memory.data()) + sizeof(FrameHeader);
}

void SharedFrameSegment::publish()
{
    // Bumped once per frame under the lock, wrapping around at 2^32.
    ++static_cast<FrameHeader *>(m_memory.data())->frameCount;
}

const uchar *SharedFrameSegment::checkedPixels(const TextureShareRegistry::Sender &expected, QString *problem) const
{
    const auto fail = [problem](const QString &reason) -> const uchar * {
        *problem = reason;
        return nullptr;
    };
    if (m_memory.size() < qint64(sizeof(FrameHeader)))
        return fail(QStringLiteral("the segment is smaller than its header"));
    FrameHeader header;
    // The header is copied once, and every check below reads that copy.
    std::memcpy(&header, m_memory.constData(), sizeof header);
    if (header.magic != FrameMagic || header.headerSize != sizeof(FrameHeader) || header.format != FormatRGBA8TopDown)
        return fail(QStringLiteral("the header has an unknown layout"));
    // Owner and size have to match the sender list, which ties the segment to the listed sender
    // and its current size.
    if (header.ownerPid != expected.owner.pid || header.ownerStart != expected.owner.start)
        return fail(QStringLiteral("the segment belongs to another process than the sender"));
    if (header.width != expected.width || header.height != expected.height)
        return fail(QStringLiteral("the header says %1 x %2, the sender list %3 x %4")
                        .arg(header.width).arg(header.height).arg(expected.width).arg(expected.height));
    const quint64 bytes = pixelBytes(header.width, header.height);
    // The first check guarantees at least 64 bytes, so the subtraction cannot wrap. A 1920 x 1080
    // frame needs 8,294,464 bytes in all.
    if (bytes == 0 || quint64(m_memory.size()) - sizeof(FrameHeader) < bytes)
        return fail(QStringLiteral("%1 x %2 pixels do not fit in a segment of %3 bytes")
                        .arg(header.width).arg(header.height).arg(m_memory.size()));
    return static_cast<const uchar *>(m_memory.constData()) + sizeof(FrameHeader);
}
