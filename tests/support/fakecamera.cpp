/*
 * A CameraBackend for tests: each stream it opens presents the backend's current frame to its
 * video surface on a 15 ms timer. setFrame and frame share m_frame under a mutex, so a test may
 * swap the frame while streams read it. m_opened counts open calls, and m_running counts streams
 * between start and stop. patternFrame fills a frame with colours computed from pixel position, so
 * a test can tell where each pixel came from.
 */
#include "fakecamera.h"

#include <QAbstractVideoSurface>
#include <QTimer>
#include <QVideoSurfaceFormat>

#include <cstring>

namespace orbeltest {

namespace {

class FakeCameraStream : public CameraStream
{
public:
    explicit FakeCameraStream(FakeCameraBackend *backend)
        : m_backend(backend)
    {
    }

    ~FakeCameraStream() override { stop(); }

    void start(QAbstractVideoSurface *surface) override
    {
        m_surface = surface;
        ++m_backend->m_running;
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const QVideoFrame frame = m_backend->frame();
            // An invalid frame is skipped rather than presented, such as the one before any
            // setFrame or a patternFrame that failed to map.
            if (frame.isValid())
                m_surface->present(frame);
        });
        m_timer.start();
    }

    void stop() override
    {
        // A null surface means the stream was never started or is already stopped. Without this
        // check, the destructor's call after an explicit stop would lower the running count twice.
        if (!m_surface)
            return;
        m_timer.stop();
        m_surface = nullptr;
        --m_backend->m_running;
    }

private:
    FakeCameraBackend *m_backend;
    QAbstractVideoSurface *m_surface = nullptr;
    QTimer m_timer;
};

} // namespace

FakeCameraBackend::FakeCameraBackend(QList<Device> devices)
    : m_devices(std::move(devices))
{
}

QList<CameraBackend::Device> FakeCameraBackend::devices()
{
    return m_devices;
}

std::unique_ptr<CameraStream> FakeCameraBackend::open(const QByteArray &)
{
    ++m_opened;
    return std::make_unique<FakeCameraStream>(this);
}

void FakeCameraBackend::setFrame(const QVideoFrame &frame)
{
    QMutexLocker lock(&m_mutex);
    m_frame = frame;
}

QVideoFrame FakeCameraBackend::frame()
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

QColor patternColour(int x, int y)
{
    // Each channel is a different linear mix of x and y, taken mod 256. For (1, 0) it gives (37,
    // 7, 105).
    return QColor((x * 37 + y * 11) % 256, (y * 53 + 7) % 256, (x * 5 + y * 97 + 100) % 256);
}

QVideoFrame patternFrame(QVideoFrame::PixelFormat format, QSize size, int bytesPerLine)
{
    const int rows = size.height();
    QVideoFrame frame(bytesPerLine * rows, size, bytesPerLine, format);
    if (!frame.map(QAbstractVideoBuffer::WriteOnly))
        return QVideoFrame();
    uchar *bits = frame.bits();
    // Bytes past each row's pixels, in the padding up to bytesPerLine, keep this fill value.
    std::memset(bits, 0xEE, size_t(bytesPerLine) * size_t(rows));
    for (int y = 0; y < rows; ++y) {
        uchar *row = bits + y * bytesPerLine;
        for (int x = 0; x < size.width(); ++x) {
            const QColor c = patternColour(x, y);
            const uchar r = uchar(c.red()), g = uchar(c.green()), b = uchar(c.blue());
            switch (format) {
            case QVideoFrame::Format_RGB24:
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
                break;
            case QVideoFrame::Format_BGR24:
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
                break;
            case QVideoFrame::Format_RGB32:
            case QVideoFrame::Format_ARGB32:
            case QVideoFrame::Format_ARGB32_Premultiplied: {
                // Read as a native 32-bit word the value is 0xAARRGGBB; its byte order in memory
                // follows the machine's.
                const quint32 value = 0xff000000u | quint32(r) << 16 | quint32(g) << 8 | b;
                std::memcpy(row + 4 * x, &value, 4);
                break;
            }
            default: { // BGR32 and BGRA32: 0xBBGGRRAA
                const quint32 value = quint32(b) << 24 | quint32(g) << 16 | quint32(r) << 8 | 0xffu;
                std::memcpy(row + 4 * x, &value, 4);
                break;
            }
            }
        }
    }
    frame.unmap();
    return frame;
}

} // namespace orbeltest
