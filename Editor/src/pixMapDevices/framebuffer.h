#pragma once

#include <QAbstractVideoSurface>
#include <QByteArray>
#include <QImage>
#include <QMutex>

#include <atomic>

// The auto-mapping screen's camera surface: keeps the two newest frames,
// thresholded (every byte below the threshold becomes 0), and counts every
// frame offered. While half rate is on, every second frame is dropped.
// present() runs on the thread that delivers the frames.
class FrameBuffer : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    explicit FrameBuffer(int threshold, QObject *parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    bool present(const QVideoFrame &frame) override;

    // A deep copy of the newest picture and its frame number; -1 (picture
    // untouched) before the first frame.
    int copyPicture(QImage *picture);
    int frameNumber() const;
    void setThreshold(int threshold) { m_threshold = threshold; }
    void setHalfRate(bool on) { m_halfRate = on; }
    bool halfRate() const { return m_halfRate; }

signals:
    void haveNewFrame();

private:
    mutable QMutex m_lock;
    QByteArray m_bytes[2];
    QImage m_pictures[2];
    int m_current = 0;
    int m_frameNumber = 0;
    std::atomic<bool> m_halfRate{true};
    std::atomic<int> m_threshold;
};
