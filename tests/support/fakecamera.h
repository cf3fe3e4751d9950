#pragma once

#include "capture/camerabackend.h"

#include <QImage>
#include <QMutex>
#include <QVideoFrame>

#include <atomic>

namespace orbeltest {

// Cameras that present one fixed frame again and again (every 15 ms) on
// the thread that started them, as a camera presents to its viewfinder.
class FakeCameraBackend : public CameraBackend
{
public:
    explicit FakeCameraBackend(QList<Device> devices);

    QList<Device> devices() override;
    std::unique_ptr<CameraStream> open(const QByteArray &id) override;

    void setFrame(const QVideoFrame &frame);
    QVideoFrame frame();
    // Cameras started and not yet stopped.
    int running() const { return m_running.load(); }
    int opened() const { return m_opened.load(); }

    std::atomic<int> m_running {0};
    std::atomic<int> m_opened {0};

private:
    QList<Device> m_devices;
    QMutex m_mutex;
    QVideoFrame m_frame;
};

// A test pattern of the size: every pixel a colour of its own position.
QColor patternColour(int x, int y);
// The pattern as a frame of the format, with bytesPerLine bytes per row (at
// least the packed row) and its colours in the format's byte order.
QVideoFrame patternFrame(QVideoFrame::PixelFormat format, QSize size, int bytesPerLine);

} // namespace orbeltest
