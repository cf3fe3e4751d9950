#pragma once

#include "osc/syncdatagram.h"
#include "player/synccontrollerbase.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QUuid>

#include <functional>

class QSettings;
class QTimer;
class QUdpSocket;

// Where the LAN sync sends and listens, and whom a follower obeys. Read from
// the editor's settings ("lansync/..."); the defaults are the network's.
struct SyncLanSettings
{
    // Sync and command datagrams go here; a setting so that a show network
    // (or a test) can keep them to one subnet or to this machine.
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast);
    // Followers listen on the sync port, the leader on the answer port.
    quint16 syncPort = 23237;
    quint16 answerPort = 23238;
    // When set, a follower takes datagrams from this address only.
    QHostAddress acceptedMaster;

    static SyncLanSettings fromSettings(const QSettings &settings);
};

// Keeps playback on machines of a local network in step over UDP. The
// leader broadcasts a sync datagram every 5 ms and a command datagram for
// each playback command; followers answer every datagram, which lets the
// leader measure each one's round trip, and turn commands into the base's
// signals. The leader tells each follower the extra delay (in milliseconds)
// after which to act, so that all machines act together: its own delay is
// the largest one-way time of its followers, a follower's the difference.
//
// The controller, its sockets and its timer live on its own thread; calls
// from other threads are handed over to it.
class SyncLanController : public SyncControllerBase
{
    Q_OBJECT

public:
    explicit SyncLanController(QObject *parent = nullptr);
    ~SyncLanController() override;

    static constexpr int TickMs = 5;
    // Followers a leader keeps track of; answers of more are not counted.
    static constexpr int MaxPeers = 256;
    // A round trip longer than this is no measurement but a stale echo.
    static constexpr qint64 MaxRoundTripMs = 10000;

    QUuid uuid() const { return m_uuid; }
    // Read from the editor's settings at construction; used from the next
    // startSync on.
    void setSettings(const SyncLanSettings &settings);
    SyncLanSettings settings() const;
    // The leader's measured delays of its followers (any thread).
    QHash<QUuid, int> peers() const;

    // The entries a leader sends: each follower's extra delay, the largest
    // delay (at least 0, the leader's own) less its own.
    static QVector<SyncDatagram::PeerEntry> peerEntriesFor(const QHash<QUuid, int> &peers, int *largest);

    // Monotonic milliseconds, the same on every process of the machine.
    static qint64 clockMs();

public slots:
    void startSync(bool master) override;
    void sendSync() override;
    void sendCommand(SyncCommand::Type type, quint64 time, const QByteArray &text) override;
    void readPendingDatagrams();
    void masterSend();

private:
    friend class QSyncLanProcessThread;

    void makeSockets();
    void closeSockets();
    // On the controller's thread as it ends.
    void shutdown();
    QVector<SyncDatagram::PeerEntry> peerEntries();
    void broadcast(const SyncDatagram &datagram);
    void processPacket(const SyncDatagram &datagram, const QHostAddress &sender);
    void takeAnswer(const SyncDatagram &datagram, const QHostAddress &sender);
    void follow(const SyncDatagram &datagram, const QHostAddress &sender);

    const QUuid m_uuid;
    mutable QMutex m_mutex; // guards the settings and the peers
    SyncLanSettings m_settings;
    SyncLanSettings m_active;
    QHash<QUuid, int> m_peers;
    QUdpSocket *m_sendSocket = nullptr;
    QUdpSocket *m_receiveSocket = nullptr;
    bool m_socketsReady = false;
    bool m_socketsStale = false;
    QTimer *m_timer = nullptr;
};
