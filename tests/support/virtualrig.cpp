/*
 * Simulates a camera watching LEDs. start runs deliver on a new QThread, which repeatedly samples
 * the controller's lit LEDs, draws each placed LED as a bright disk on a noisy dark picture and
 * presents the frames to the surface. stop clears m_running and joins the thread. Latency, noise,
 * radius and the frame count are atomics and the frame size is mutex-guarded, so a test can change
 * them while frames flow. The layout is read by the thread without a lock, so it is filled before
 * start.
 */
#include "virtualrig.h"

#include "recordingcontroller.h"

#include <QAbstractVideoSurface>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <deque>

namespace orbeltest {

const QString VirtualRig::Description = QStringLiteral("Virtual rig");

VirtualRig::VirtualRig(RecordingController *controller)
    : m_controller(controller)
{
}

VirtualRig::~VirtualRig()
{
    stop();
}

void VirtualRig::setFrameSize(QSize size)
{
    QMutexLocker lock(&m_sizeLock);
    m_size = size;
}

QMap<QString, QByteArray> VirtualRig::devices()
{
    return {{Description, QByteArrayLiteral("rig")}};
}

bool VirtualRig::start(const QByteArray &, QAbstractVideoSurface *surface)
{
    // Any earlier thread is stopped first, so each rig runs one delivery loop.
    stop();
    m_surface = surface;
    m_running = true;
    m_thread = QThread::create([this] { deliver(); });
    m_thread->start();
    return true;
}

void VirtualRig::stop()
{
    if (!m_thread)
        return;
    m_running = false;
    // The loop sees m_running only at its next check, so the join can last one frame's rendering
    // and sleep.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_surface = nullptr;
}

QImage VirtualRig::render(const QHash<QPair<uint, int>, QRgb> &lit, quint32 seed) const
{
    QSize size;
    {
        QMutexLocker lock(&m_sizeLock);
        // The size is copied under the lock; a change from another thread shows in the next
        // render.
        size = m_size;
    }
    QImage picture(size, QImage::Format_RGB32);
    QRandomGenerator noise(seed);
    const int amplitude = m_noise;
    const int radius = m_radius;
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Background is 20 plus uniform noise in [-amplitude, amplitude], clamped to 0..255.
            // An amplitude of 6 gives levels 14 to 26.
            const int v = qBound(0, 20 + int(noise.bounded(2 * amplitude + 1)) - amplitude, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    for (auto it = lit.cbegin(); it != lit.cend(); ++it) {
        const auto place = m_layout.constFind(it.key());
        // LEDs with no place in the layout, or lit with the value 0, are skipped.
        if (place == m_layout.constEnd() || !it.value())
            continue;
        const QPoint c = place.value();
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = c + QPoint(dx, dy);
                // Keeps pixels inside the disk and the picture. With radius 5, offset (3, 4) is
                // kept (25 <= 25) and (4, 4) is dropped.
                if (dx * dx + dy * dy > radius * radius || !picture.rect().contains(p))
                    continue;
                // An LED overexposes the camera whatever its level.
                const int v = 255 - int(noise.bounded(amplitude + 1));
                picture.setPixel(p, qRgb(v, v, v));
            }
        }
    }
    return picture;
}

void VirtualRig::deliver()
{
    QElapsedTimer clock;
    clock.start();
    // The controller's states with the time they were first seen.
    std::deque<QPair<qint64, QHash<QPair<uint, int>, QRgb>>> seen;
    const auto observe = [&] {
        const auto lit = m_controller->litLeds();
        // Only changes are recorded, so each entry marks when a state began.
        if (seen.empty() || seen.back().second != lit)
            seen.emplace_back(clock.elapsed(), lit);
    };
    // What the camera shows at time t: the state of latency ms before.
    const auto shownAt = [&](qint64 t) {
        // Drops states superseded before t - latency, always keeping one. With latency 40 and
        // states at 0 and 100, the first stays at t = 130 (100 > 90) and goes at t = 140.
        while (seen.size() > 1 && seen[1].first <= t - m_latencyMs)
            seen.pop_front();
        return seen.front().second;
    };
    QSize formatSize;
    // The seed grows with each render, so the noise differs from frame to frame yet repeats from
    // run to run.
    quint32 seed = 1;
    while (m_running) {
        observe();
        auto state = shownAt(clock.elapsed());
        QImage picture = render(state, seed++);
        // Making the picture may take long on a busy machine: it shows the
        // state of its delivery time, made again when that changed meanwhile.
        for (;;) {
            observe();
            const auto now = shownAt(clock.elapsed());
            if (now == state)
                break;
            state = now;
            picture = render(state, seed++);
        }
        // The surface is restarted with a new format whenever the size changes, including at the
        // first frame, where formatSize is still empty.
        if (picture.size() != formatSize) {
            if (m_surface->isActive())
                m_surface->stop();
            m_surface->start(QVideoSurfaceFormat(picture.size(), QVideoFrame::Format_RGB32));
            formatSize = picture.size();
        }
        m_surface->present(QVideoFrame(picture));
        ++m_delivered;
        // Sleeping after each frame limits the rate: with 10 ms, at most about 100 frames a
        // second.
        QThread::msleep(ulong(m_intervalMs));
    }
    if (m_surface->isActive())
        m_surface->stop();
}

} // namespace orbeltest
