/*
 * Runs the leader and follower sides of the LAN sync on the controller's own thread. startSync
 * takes a copy of the settings and starts a 5 ms timer. On its first tick, masterSend makes the
 * sockets and, on a leader, each tick broadcasts a sync datagram. Incoming datagrams go through
 * readPendingDatagrams and processPacket. A leader turns each answer into a follower's one-way
 * delay, and a follower takes the time stamp and its extra delay, answers, and emits any command.
 * The mutex guards only the settings and the peer table, which other threads read.
 */
#include "synclancontroller.h"

#include "editorsettings.h"
#include "osc/qsynclanprocessthread.h"
#include "osc/syncdatagram.h"

#include <QDebug>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>

namespace {

quint16 portSetting(const QSettings &settings, const QString &key, quint16 fallback)
{
    // A missing key yields the fallback; text that is not a number, 0, or anything above 65535,
    // such as "70000", is refused with a warning.
    bool ok = false;
    const int port = settings.value(key, fallback).toInt(&ok);
    if (ok && port > 0 && port <= 65535)
        return quint16(port);
    qWarning() << "LAN sync: setting" << key << "is no UDP port; using" << fallback;
    return fallback;
}

QHostAddress addressSetting(const QSettings &settings, const QString &key, const QHostAddress &fallback)
{
    const QString text = settings.value(key).toString().trimmed();
    // An empty or missing value gives the fallback without a warning; only text that does not
    // parse as an address is reported.
    if (text.isEmpty())
        return fallback;
    const QHostAddress address(text);
    if (address.isNull())
        qWarning() << "LAN sync: setting" << key << "is no address:" << text;
    return address.isNull() ? fallback : address;
}

// An IPv4 peer reached over a dual-stack socket shows as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

SyncLanSettings SyncLanSettings::fromSettings(const QSettings &settings)
{
    SyncLanSettings read;
    // Each fallback is the struct's default, except acceptedMaster, whose fallback is a null
    // address: a follower then takes datagrams from any sender.
    read.broadcastAddress = addressSetting(settings, QStringLiteral("lansync/broadcastAddress"), read.broadcastAddress);
    read.syncPort = portSetting(settings, QStringLiteral("lansync/syncPort"), read.syncPort);
    read.answerPort = portSetting(settings, QStringLiteral("lansync/answerPort"), read.answerPort);
    read.acceptedMaster = addressSetting(settings, QStringLiteral("lansync/acceptedMaster"), QHostAddress());
    return read;
}

SyncLanController::SyncLanController(QObject *parent)
    : SyncControllerBase(new QSyncLanProcessThread(this), parent)
    , m_uuid(QUuid::createUuid())
    , m_settings(SyncLanSettings::fromSettings(editorSettings()))
{
    qDebug() << "SyncLanController create in thread id=" << QThread::currentThreadId();
    // Made here and handed to the controller's thread, where it runs.
    m_timer = new QTimer;
    // The timer has no parent, so it is deleted explicitly in the destructor. It is moved to the
    // thread this object lives on so that its ticks, and masterSend, run there.
    m_timer->setInterval(TickMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->moveToThread(thread());
    connect(m_timer, &QTimer::timeout, this, &SyncLanController::masterSend);
}

SyncLanController::~SyncLanController()
{
    // The thread stops the timer and deletes the sockets on its way out.
    stop();
    if (thread()->isRunning())
        return; // stop() logged it; what runs there must stay.
    // Deleted only once its thread has ended, since the timer belongs to that thread.
    delete m_timer;
}

qint64 SyncLanController::clockMs()
{
    using namespace std::chrono;
    // Steady clock, so the difference of two readings is elapsed time even when the wall clock is
    // changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SyncLanController::setSettings(const SyncLanSettings &settings)
{
    QMutexLocker lock(&m_mutex);
    // m_active, the copy the controller's thread reads without the lock, changes only at the next
    // startSync.
    m_settings = settings;
}

SyncLanSettings SyncLanController::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

QHash<QUuid, int> SyncLanController::peers() const
{
    QMutexLocker lock(&m_mutex);
    return m_peers;
}

void SyncLanController::startSync(bool master)
{
    if (QThread::currentThread() != thread()) {
        // Waits, so that the role holds when this returns.
        QMetaObject::invokeMethod(this, [this, master] { startSync(master); }, Qt::BlockingQueuedConnection);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_active = m_settings;
        // Peers measured under a former role or settings are dropped, so the leader's delay is
        // built up again from fresh answers.
        m_peers.clear();
    }
    // Sockets are rebuilt on the next tick, because the role chooses the listening port and the
    // settings may have changed.
    m_socketsStale = true;
    this->master = master;
    delay = 0;
    // Starting an active timer restarts it.
    m_timer->start();
}

void SyncLanController::makeSockets()
{
    // Closing first lets a restart replace both sockets instead of leaking the old ones.
    closeSockets();
    m_sendSocket = new QUdpSocket(this);
    m_receiveSocket = new QUdpSocket(this);
    // The leader sends to the sync port that followers listen on, and hears their answers on the
    // answer port, so it never receives its own broadcasts.
    const quint16 port = master ? m_active.answerPort : m_active.syncPort;
    // ShareAddress and ReuseAddressHint let more than one process on the machine listen on the
    // same port.
    if (!m_receiveSocket->bind(QHostAddress(QHostAddress::AnyIPv4), port,
                               QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        qWarning() << "LAN sync: cannot listen on UDP port" << port << ":" << m_receiveSocket->errorString();
    connect(m_receiveSocket, &QUdpSocket::readyRead, this, &SyncLanController::readPendingDatagrams);
    m_socketsStale = false;
    // Marked ready even when bind failed: sending still works, only nothing arrives.
    m_socketsReady = true;
}

void SyncLanController::shutdown()
{
    m_timer->stop();
    closeSockets();
}

void SyncLanController::closeSockets()
{
    // Either pointer may be null before the first tick or after an earlier close; the sockets are
    // children of this, but they are deleted here at once.
    for (QUdpSocket *socket : {m_sendSocket, m_receiveSocket}) {
        if (!socket)
            continue;
        socket->close();
        delete socket;
    }
    m_sendSocket = nullptr;
    m_receiveSocket = nullptr;
    m_socketsReady = false;
}

void SyncLanController::masterSend()
{
    // Followers tick too: they only need their sockets made, and they answer from readyRead rather
    // than on the tick.
    if (m_socketsStale)
        makeSockets();
    if (master)
        sendSync();
}

QVector<SyncDatagram::PeerEntry> SyncLanController::peerEntriesFor(const QHash<QUuid, int> &peers, int *largest)
{
    int most = 0;
    // The largest starts at 0, so an empty table gives no entries and a largest delay of 0.
    for (int peerDelay : peers)
        most = qMax(most, peerDelay);
    QVector<SyncDatagram::PeerEntry> entries;
    entries.reserve(peers.size());
    for (auto it = peers.cbegin(); it != peers.cend(); ++it)
        entries.append({it.key(), most - it.value()});
    *largest = most;
    return entries;
}

QVector<SyncDatagram::PeerEntry> SyncLanController::peerEntries()
{
    QMutexLocker lock(&m_mutex);
    int largest = 0;
    const QVector<SyncDatagram::PeerEntry> entries = peerEntriesFor(m_peers, &largest);
    // The leader's own delay becomes the largest one-way time, so it waits as long as its slowest
    // follower's datagram takes to arrive.
    delay = largest;
    return entries;
}

void SyncLanController::broadcast(const SyncDatagram &datagram)
{
    QString error;
    const QByteArray bytes = datagram.encode(&error);
    // A successful encode is never empty, since its header alone is 48 bytes.
    if (bytes.isEmpty()) {
        qWarning() << "LAN sync: nothing sent:" << error;
        return;
    }
    // Callers check that the sockets are ready, so m_sendSocket is not null here.
    if (m_sendSocket->writeDatagram(bytes, m_active.broadcastAddress, m_active.syncPort) != bytes.size())
        qWarning() << "LAN sync: cannot send to" << m_active.broadcastAddress.toString() << ":"
                   << m_sendSocket->errorString();
}

void SyncLanController::sendSync()
{
    if (QThread::currentThread() != thread()) {
        // Queued, not blocking: the caller does not wait for the send.
        QMetaObject::invokeMethod(this, &SyncLanController::sendSync, Qt::QueuedConnection);
        return;
    }
    // Until the first tick after startSync has made the sockets, there is nothing to send on.
    if (!master || !m_socketsReady)
        return;
    SyncDatagram datagram;
    datagram.sender = m_uuid;
    datagram.kind = SyncDatagram::Sync;
    datagram.clock = clockMs();
    datagram.ts = currentTimeStamp();
    datagram.entries = peerEntries();
    broadcast(datagram);
}

void SyncLanController::sendCommand(SyncCommand::Type type, quint64 time, const QByteArray &text)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, type, time, text] { sendCommand(type, time, text); }, Qt::QueuedConnection);
        return;
    }
    if (!master)
        return;
    // A command between startSync and the first tick makes the sockets at once instead of being
    // lost; without a running timer, sync was never started.
    if (m_socketsStale || !m_socketsReady) {
        if (!m_timer->isActive()) {
            qWarning() << "LAN sync: command" << type << "not sent: the sync is not started";
            return;
        }
        makeSockets();
    }
    SyncDatagram datagram;
    datagram.sender = m_uuid;
    datagram.kind = SyncDatagram::Command;
    datagram.clock = clockMs();
    datagram.ts = currentTimeStamp();
    datagram.commandType = type;
    datagram.time = time;
    datagram.text = text;
    datagram.entries = peerEntries();
    qDebug() << "Send command:" << int(type) << " - time:" << datagram.clock << " ts:" << datagram.ts;
    broadcast(datagram);
}

void SyncLanController::readPendingDatagrams()
{
    // The socket is checked on every turn, and the loop stops at the first datagram the socket
    // cannot deliver.
    while (m_receiveSocket && m_receiveSocket->hasPendingDatagrams()) {
        const QNetworkDatagram received = m_receiveSocket->receiveDatagram(SyncDatagram::MaxSize);
        if (!received.isValid())
            break;
        SyncDatagram datagram;
        QString error;
        const QHostAddress sender = plain(received.senderAddress());
        // A malformed datagram is logged and skipped, and the loop goes on with the next one.
        if (!SyncDatagram::decode(received.data(), &datagram, &error)) {
            qWarning().noquote() << "LAN sync: datagram from" << sender.toString() << "dropped:" << error;
            continue;
        }
        processPacket(datagram, sender);
    }
}

void SyncLanController::processPacket(const SyncDatagram &datagram, const QHostAddress &sender)
{
    if (master)
        takeAnswer(datagram, sender);
    else
        follow(datagram, sender);
}

void SyncLanController::takeAnswer(const SyncDatagram &datagram, const QHostAddress &sender)
{
    // The whole 64-bit reading comes back, so the difference never wraps.
    const qint64 roundTrip = clockMs() - datagram.clock;
    if (roundTrip < 0 || roundTrip > MaxRoundTripMs) {
        qWarning().noquote() << "LAN sync: answer from" << sender.toString() << "dropped: its round trip of"
                             << roundTrip << "ms is no measurement";
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // A known follower is always updated, while a new one is refused once 256 are tracked.
        if (!m_peers.contains(datagram.sender) && m_peers.size() >= MaxPeers) {
            qWarning().noquote() << "LAN sync: answer from" << sender.toString() << "not counted: already"
                                 << MaxPeers << "followers";
            return;
        }
        m_peers.insert(datagram.sender, int(roundTrip / 2));
    }
    qDebug() << "Recieve sync answer from:" << sender.toString() << " ping:" << roundTrip;
}

void SyncLanController::follow(const SyncDatagram &datagram, const QHostAddress &sender)
{
    // A null acceptedMaster means every sender is followed.
    if (!m_active.acceptedMaster.isNull() && sender != m_active.acceptedMaster) {
        qWarning().noquote() << "LAN sync: datagram from" << sender.toString() << "ignored: the leader is"
                             << m_active.acceptedMaster.toString();
        return;
    }
    ts = datagram.ts;
    for (const SyncDatagram::PeerEntry &entry : datagram.entries) {
        // When the leader's entries do not list this follower yet, its delay keeps its former
        // value.
        if (entry.id == m_uuid) {
            delay = entry.extraDelay;
            break;
        }
    }
    // The answer is a plain 48-byte sync datagram with no entries. It echoes the leader's clock so
    // the leader can measure the round trip, and it is sent before any command is acted on.
    SyncDatagram answer;
    answer.sender = m_uuid;
    answer.clock = datagram.clock;
    answer.ts = datagram.ts;
    const QByteArray bytes = answer.encode();
    if (m_sendSocket->writeDatagram(bytes, sender, m_active.answerPort) != bytes.size())
        qWarning() << "LAN sync: cannot answer" << sender.toString() << ":" << m_sendSocket->errorString();
    qDebug() << "Recieve sync data from:" << sender.toString() << " ts:" << datagram.ts;
    if (!datagram.isCommand())
        return;
    qDebug() << "Recieve command:" << datagram.commandType;
    switch (datagram.commandType) {
    case SyncCommand::Open: emit open(datagram.text); break;
    // Only the low 32 bits of the command's time are passed on, as an int.
    case SyncCommand::Start: emit start(int(quint32(datagram.time))); break;
    case SyncCommand::Pause: emit pause(); break;
    case SyncCommand::Seek: emit seek(datagram.time); break;
    case SyncCommand::Next: emit next(); break;
    case SyncCommand::Prev: emit prev(); break;
    // Unknown command types are answered but otherwise ignored.
    default: break;
    }
}
