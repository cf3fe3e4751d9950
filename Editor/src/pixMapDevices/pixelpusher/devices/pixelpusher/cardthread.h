#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <memory>

class DeviceRegistry;
class PixelPusher;
class QUdpSocket;

// The sender of one controller: whenever the output controller marks a
// frame ready, it sends the strips that were written as pixel datagrams (a
// 32-bit little-endian sequence number, then per strip its number and its
// bytes), at most a group of consecutive strips per datagram, with a pause
// after each datagram that paces the controller.
//
// It ends by itself when its record changes (the scene then starts a fresh
// sender) or when cancelled. Its waits and pauses end early on cancel, and
// it is never deleted while its thread runs: the destructor waits.
class CardThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int DefaultThreadSleep = 4;
    // The largest UDP payload over IPv4.
    static constexpr int MaxDatagramSize = 65507;
    static constexpr int CancelWaitMs = 4000;

    // portHint: the port used when the record announces none above 0.
    // registry: read for its power scale; null means a scale of 1.
    CardThread(std::shared_ptr<PixelPusher> record, int portHint, const DeviceRegistry *registry);
    ~CardThread() override;

    // Raises the cancel flag, wakes the thread and waits up to waitMs for it
    // to end. False when it still runs then.
    bool cancel(int waitMs = CancelWaitMs);

    void setExtraDelay(qint64 ms) { m_extraDelay = ms; }
    qint64 extraDelay() const { return m_extraDelay; }
    qint64 threadSleep() const { return m_threadSleep; }
    int port() const { return m_port; }
    QHostAddress address() const { return m_address; }
    const std::shared_ptr<PixelPusher> &record() const { return m_record; }
    // Frames the thread has begun to send (counted before it takes the
    // record lock).
    int framesBegun() const { return m_framesBegun; }

    // Consecutive strips per datagram: the announced number (0 counts as
    // 1), fewer where that many strips would not fit one datagram.
    static int stripsPerDatagram(const PixelPusher &record);
    // The pause after a datagram for an update period in microseconds.
    static qint64 threadSleepFor(qint64 updatePeriod);

protected:
    void run() override;

private:
    // Sends one frame; the bytes sent, 0 when cancelled.
    int sendFrame(QUdpSocket &socket);
    // False when cancelled before the time was up.
    bool pause(qint64 ms);
    void waitForFrame(int ms);

    std::atomic<qint64> m_threadSleep{DefaultThreadSleep};
    std::atomic<qint64> m_extraDelay{0};
    const std::shared_ptr<PixelPusher> m_record;
    QByteArray m_buffer;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_framesBegun{0};
    int m_port = 0;
    QHostAddress m_address;
    quint64 m_sequence = 0;
    const DeviceRegistry *const m_registry;
};
