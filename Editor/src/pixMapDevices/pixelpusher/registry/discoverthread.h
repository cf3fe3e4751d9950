#pragma once

#include "utils/udpdropcount.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QThread>

#include <atomic>

class DeviceRegistry;
class QUdpSocket;

// Listens for the controllers' announcements: parses each datagram,
// registers controllers it has not seen, refreshes known ones, keeps the
// registry's power scale in line with the announced power totals, and
// reports controllers that have been silent for more than 20 seconds.
//
// An announcement is believed only when it comes from the address it
// names: the pixel datagrams go there, and nobody else may send them
// elsewhere. The socket and the expiry timer live on the listener's own
// thread; its signals reach the registry queued.
class DiscoverThread : public QThread
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 7331;
    static constexpr int ExpirySeconds = 20;
    static constexpr int ExpiryTickMs = 1000;
    // Datagrams read before the thread's event loop has its turn again.
    static constexpr int MaxDatagramsPerTurn = 256;

    // port 0 takes any free port (see boundPort).
    DiscoverThread(DeviceRegistry *registry, const QHostAddress &bindAddress, quint16 port);
    ~DiscoverThread() override;

    // Ends the listener's loop and waits up to waitMs for it.
    bool stop(int waitMs);
    // The port the socket is bound to; 0 before, or when binding failed.
    quint16 boundPort() const { return m_boundPort; }
    // Moves the listener's clock (last-seen times and expiry) ahead of the
    // local time; tests age controllers with it. Any thread.
    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; }
    // Whether a controller last seen at `seen` has been silent too long at
    // `now`; a controller without a time is not.
    static bool isExpired(const QDateTime &seen, const QDateTime &now);

signals:
    void updateDevice(QString mac);
    void expiredDevice(QString mac);
    void newDevice(QString mac);

protected:
    void run() override;

private:
    void receive(QUdpSocket &socket);
    void handle(const QByteArray &datagram, const QHostAddress &sender);
    void expiryTimerSlot();
    QDateTime now() const;

    DeviceRegistry *const m_registry;
    // Touched only on the listener's thread.
    QHash<QString, QDateTime> m_lastSeen;
    UdpDropCount m_systemDrops;
    const QHostAddress m_bindAddress;
    const quint16 m_port;
    std::atomic<quint16> m_boundPort{0};
    std::atomic<qint64> m_clockOffset{0};
};
