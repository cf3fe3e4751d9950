/*
 * Receives camera frames on the thread that delivers them and copies each one into whichever of
 * two byte buffers is not the published one. It then zeroes every byte below the threshold,
 * switches the published index and emits haveNewFrame. Readers on other threads take a deep copy
 * through copyPicture under the same mutex, so they never see a buffer that present is still
 * filling. The frame counter advances for every frame offered, including dropped, unmappable and
 * oversized ones.
 */
#include "pixMapDevices/framebuffer.h"

#include <QDebug>

#include <cstring>

FrameBuffer::FrameBuffer(int threshold, QObject *parent)
    : QAbstractVideoSurface(parent)
    , m_threshold(threshold)
{
}

QList<QVideoFrame::PixelFormat> FrameBuffer::supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const
{
    qDebug() << "supportedPixelFormats:" << type;
    return {QVideoFrame::Format_RGB32,  QVideoFrame::Format_BGR32,
            QVideoFrame::Format_BGR24,  QVideoFrame::Format_RGB24,
            QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_BGRA32, QVideoFrame::Format_BGRA32_Premultiplied};
}

bool FrameBuffer::present(const QVideoFrame &frame)
{
    {
        QMutexLocker lock(&m_lock);
        // The counter is tested before it is incremented, so with half rate on, frame 0 is kept,
        // frame 1 is dropped, frame 2 is kept, and so on.
        const bool drop = m_halfRate && (m_frameNumber & 1);
        ++m_frameNumber;
        if (drop)
            return true;
        QVideoFrame mapped(frame);
        const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(mapped.pixelFormat());
        if (format == QImage::Format_Invalid || !mapped.map(QAbstractVideoBuffer::ReadOnly))
            return true;
        const int count = mapped.mappedBytes();
        // Writes go to the buffer that m_current does not name, so the published picture stays
        // whole until the index is switched at the end.
        const int next = 1 - m_current;
        QImage &picture = m_pictures[next];
        // A frame of another size or format gets a buffer of its own: the
        // bytes of the old one may be fewer.
        if (picture.isNull() || m_bytes[next].size() != count || picture.width() != mapped.width()
            || picture.height() != mapped.height() || picture.bytesPerLine() != mapped.bytesPerLine()
            || picture.format() != format) {
            m_bytes[next] = QByteArray(count, Qt::Uninitialized);
            picture = QImage(reinterpret_cast<uchar *>(m_bytes[next].data()), mapped.width(), mapped.height(),
                             mapped.bytesPerLine(), format);
        }
        // A frame whose rows would need more bytes than were mapped is skipped, and the previous
        // picture stays current.
        if (qint64(mapped.bytesPerLine()) * mapped.height() > count) {
            mapped.unmap();
            return true;
        }
        uchar *out = reinterpret_cast<uchar *>(m_bytes[next].data());
        std::memcpy(out, mapped.bits(), size_t(count));
        // setThreshold stores any int, so the threshold is clamped to 0 .. 255 here on each frame;
        // at 0 no byte changes.
        const uchar threshold = uchar(qBound(0, m_threshold.load(), 255));
        for (int i = 0; i < count; ++i) {
            if (out[i] < threshold)
                out[i] = 0;
        }
        mapped.unmap();
        m_current = next;
    }
    // The signal is emitted after the lock is released, so a directly connected slot can call
    // copyPicture without blocking on the mutex.
    emit haveNewFrame();
    return true;
}

int FrameBuffer::copyPicture(QImage *picture)
{
    QMutexLocker lock(&m_lock);
    const QImage &current = m_pictures[m_current];
    if (current.isNull())
        return -1;
    *picture = current.copy();
    // This is the number of frames offered so far, read under the same lock as the copy.
    return m_frameNumber;
}

int FrameBuffer::frameNumber() const
{
    QMutexLocker lock(&m_lock);
    return m_frameNumber;
}
