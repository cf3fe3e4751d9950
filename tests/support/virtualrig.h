#pragma once

#include "pixMapDevices/framesource.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPoint>
#include <QSize>
#include <QThread>

#include <atomic>

namespace orbeltest {

class RecordingController;

// A camera looking at LEDs that stands in for real hardware: it delivers
// frames of a dark picture with a bright blob wherever a recording
// controller has lit an LED of a known layout, as the controller's state
// was `latency` ms before the frame, with some noise. Frames come from a
// thread of its own, one every frame interval, until stop().
class VirtualRig : public FrameSource
{
    Q_OBJECT

public:
    static const QString Description;

    explicit VirtualRig(RecordingController *controller);
    ~VirtualRig() override;

    // Where LED led of the element with the key sits in the picture.
    void place(uint key, int led, QPoint position) { m_layout.insert(qMakePair(key, led), position); }
    void setLatencyMs(int ms) { m_latencyMs = ms; }
    void setNoise(int amplitude) { m_noise = amplitude; }
    void setBlobRadius(int radius) { m_radius = radius; }
    // Takes effect with the next frame.
    void setFrameSize(QSize size);
    int framesDelivered() const { return m_delivered; }

    QMap<QString, QByteArray> devices() override;
    bool start(const QByteArray &device, QAbstractVideoSurface *surface) override;
    void stop() override;

    // The picture of the LEDs lit now (no latency).
    QImage render(const QHash<QPair<uint, int>, QRgb> &lit, quint32 seed) const;

private:
    void deliver();

    RecordingController *m_controller;
    QHash<QPair<uint, int>, QPoint> m_layout;
    std::atomic<int> m_latencyMs{40};
    std::atomic<int> m_noise{6};
    std::atomic<int> m_radius{5};
    int m_intervalMs = 10;
    mutable QMutex m_sizeLock;
    QSize m_size{320, 240};
    QThread *m_thread = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_delivered{0};
    QAbstractVideoSurface *m_surface = nullptr;
};

} // namespace orbeltest
