#pragma once

#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"
#include "utils/ratewindow.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class PusherStrip;

// One LED controller as its announcement describes it: where its pixel
// datagrams go, how they are paced, and its strips with their colours.
// Built per announcement by the discovery listener; the first record of a
// controller is shared by the registry, the controller's sender and the
// output controller, later ones only serve to compare and update it.
//
// The record lock (recursive) guards the header, the strips' colours and
// settings, and is held by the sender for a whole frame. The timing values
// are written under it and may be read without it. The changed flag is a
// single flag polled by the sender; a frame is ready while a request for
// one has not been served. Raising either wakes a sender that waits.
class PixelPusher
{
public:
    // Bounds of what an announcement may make us allocate and send.
    static constexpr int MaxStrips = 32;
    static constexpr int MaxPixelsPerStrip = 2048;
    static constexpr int MinDevicePartSize = 28;
    // The data port of an announcement too short to carry one.
    static constexpr int AnnouncedDefaultPort = 9798;
    // Where a sender sends when the announced port is below 1.
    static constexpr int SenderDefaultPort = 9897;

    // Null, with the failure logged, for a device part shorter than 28
    // bytes. Strip and pixel counts beyond the bounds above are cut to them.
    static std::shared_ptr<PixelPusher> create(const QByteArray &devicePart,
                                               std::unique_ptr<DeviceHeader> header);
    ~PixelPusher();

    PixelPusher(const PixelPusher &) = delete;
    PixelPusher &operator=(const PixelPusher &) = delete;

    QString macText() const { return m_macText; }
    // A copy of the header as it stands now.
    DeviceHeader header() const;
    quint32 ipAddress() const;

    // The strip list is fixed for the record's life.
    int stripCount() const { return m_strips.size(); }
    PusherStrip *strip(int index) const;
    int pixelsInStrip(int strip) const;

    // Same pixels per strip, strip count, address, Art-Net numbers and
    // effective port. True for the record itself, false for null.
    bool isSameDevice(const PixelPusher *other) const;
    // The timing values of a newer announcement.
    void updateVariables(const PixelPusher &other);
    // Everything of a newer announcement that may differ; raises changed.
    void copyFrom(const PixelPusher &other);
    // Only while autothrottle is on.
    void increaseExtraDelay(qint64 ms);
    // Never below 0.
    void decreaseExtraDelay(qint64 ms);

    bool isChanged() const { return m_changed; }
    void setChanged(bool changed);
    bool isFrameReady() const { return m_frameRequests.load() != m_framesServed.load(); }
    // true asks for a frame; false drops every request made so far.
    void setFrameReady(bool ready);
    // The sender's side: the requests made before it reads the strips, and
    // once the frame is out, those served. A request made meanwhile (the
    // black frame of a stop, asked for while the picture went out) stays
    // ready for the next frame. Wakes whoever waits for the frame.
    quint64 frameRequests() const { return m_frameRequests.load(); }
    void frameServed(quint64 requests);
    // Until no frame is ready, or the deadline; whether none is.
    bool waitFrameServed(QDeadlineTimer deadline) const;

    void invalidateCorrection();
    void setCorrectionEnabled(bool enabled);

    // The announced port, or 9897 when it is below 1.
    int effectivePort() const;
    QString description() const;

    QRecursiveMutex *lock() const { return &m_lock; }

    // The sender's waits: until woken by a raised flag or by wakeSenders,
    // or until the time is up.
    QMutex &signalMutex() const { return m_signalMutex; }
    QWaitCondition &signal() const { return m_signal; }
    void wakeSenders();

    std::atomic<qint64> extraDelay{0};
    std::atomic<bool> autoThrottle{false};
    std::atomic<int> maxStripsPerPacket{0};
    std::atomic<qint64> updatePeriod{0};
    std::atomic<qint64> powerTotal{0};
    std::atomic<qint64> deltaSequence{0};
    std::atomic<int> controllerOrdinal{0};
    std::atomic<int> groupOrdinal{0};
    std::atomic<int> artnetUniverse{0};
    std::atomic<int> artnetChannel{0};
    std::atomic<int> port{0};
    bool stripFlags[8] = {false, false, false, false, false, false, false, false};

    // A frame put datagrams on the wire (the sender's thread).
    void countSentFrame() { m_sentFrames.count(RateWindow::steadyMs()); }
    // Frames a second that went out in the last second: what reaches the
    // controller, not what was made ready.
    double sendFps() const { return m_sentFrames.rate(RateWindow::steadyMs()); }

private:
    explicit PixelPusher(std::unique_ptr<DeviceHeader> header);
    void readDevicePart(const QByteArray &part);

    const QString m_macText;
    std::unique_ptr<DeviceHeader> m_header;
    QList<PusherStrip *> m_strips;
    std::atomic<bool> m_changed{false};
    // Both only grow; served never passes the requests.
    std::atomic<quint64> m_frameRequests{0};
    std::atomic<quint64> m_framesServed{0};
    mutable QRecursiveMutex m_lock;
    mutable QMutex m_signalMutex;
    mutable QWaitCondition m_signal;
    RateWindow m_sentFrames;
};
