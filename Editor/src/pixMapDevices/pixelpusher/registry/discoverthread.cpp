#include "pixMapDevices/pixelpusher/registry/discoverthread.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"

#include <QDebug>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>

namespace {

// Missed datagrams above which the controller is paced slower, and the
// steps of that pacing in milliseconds.
constexpr qint64 ThrottleThreshold = 3;
constexpr qint64 ThrottleUp = 5;
constexpr qint64 ThrottleDown = 1;

} // namespace

DiscoverThread::DiscoverThread(DeviceRegistry *registry, const QHostAddress &bindAddress, quint16 port)
    : m_registry(registry)
    , m_bindAddress(bindAddress)
    , m_port(port)
{
}

DiscoverThread::~DiscoverThread()
{
    quit();
    wait();
}

bool DiscoverThread::stop(int waitMs)
{
    // Remembered by the thread also when its loop has not begun yet.
    quit();
    return wait(QDeadlineTimer(qMax(0, waitMs)));
}

QDateTime DiscoverThread::now() const
{
    return QDateTime::currentDateTime().addSecs(m_clockOffset);
}

bool DiscoverThread::isExpired(const QDateTime &seen, const QDateTime &now)
{
    // An entry removed by an expiry that the registry has not acted on yet
    // counts as seen now.
    return seen.isValid() && seen.secsTo(now) > ExpirySeconds;
}

void DiscoverThread::run()
{
    QUdpSocket socket;
    connect(&socket, &QUdpSocket::readyRead, &socket, [this, &socket] { receive(socket); }, Qt::DirectConnection);
    if (socket.bind(m_bindAddress, m_port)) {
        m_boundPort = socket.localPort();
        if (!UdpDropCount::enable(socket.socketDescriptor()))
            qWarning().noquote() << QStringLiteral("PixelPusher discovery: announcements the system drops cannot be "
                                                   "counted: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        qWarning().noquote() << QStringLiteral("PixelPusher discovery cannot listen on UDP port %1: %2")
                                    .arg(m_port)
                                    .arg(socket.errorString());
    }
    QTimer expiry;
    connect(&expiry, &QTimer::timeout, &expiry, [this] { expiryTimerSlot(); }, Qt::DirectConnection);
    expiry.start(ExpiryTickMs);
    exec();
    expiry.stop();
    m_boundPort = 0;
}

void DiscoverThread::receive(QUdpSocket &socket)
{
    if (const quint64 dropped = m_systemDrops.takeFresh(socket.socketDescriptor()))
        m_registry->countSystemDrops(dropped);
    // A bounded share per turn of the thread's loop: under a flood the loop
    // still sees a stop, and the socket reports what is left at once.
    for (int n = 0; n < MaxDatagramsPerTurn && socket.hasPendingDatagrams(); ++n) {
        const qint64 size = socket.pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(0, size)), '\0');
        QHostAddress sender;
        const qint64 read = socket.readDatagram(datagram.data(), datagram.size(), &sender);
        if (read < 0)
            continue;
        datagram.truncate(int(read));
        handle(datagram, sender);
    }
}

void DiscoverThread::handle(const QByteArray &datagram, const QHostAddress &sender)
{
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(datagram);
    if (!header)
        return;
    const QString mac = header->macText;
    if (header->deviceType != DeviceHeader::PixelPusherType) {
        qDebug() << QStringLiteral("Ignoring non-PixelPusher discovery packet from %1").arg(header->toString());
        return;
    }
    bool isIPv4 = false;
    const quint32 source = sender.toIPv4Address(&isIPv4);
    if (!isIPv4 || source != header->ipAddress) {
        qWarning().noquote() << QStringLiteral("PixelPusher announcement of %1 refused: it names %2 but comes from %3")
                                    .arg(mac, header->ipText(), sender.toString());
        return;
    }
    const QByteArray devicePart = header->packetRemainder;
    if (const std::shared_ptr<PixelPusher> known = m_registry->pusher(mac)) {
        m_lastSeen.insert(mac, now());
        const std::shared_ptr<PixelPusher> fresh = PixelPusher::create(devicePart, std::move(header));
        if (!fresh)
            return;
        if (known->isSameDevice(fresh.get())) {
            known->updateVariables(*fresh);
            const qint64 missed = fresh->deltaSequence;
            if (missed > ThrottleThreshold)
                known->increaseExtraDelay(ThrottleUp);
            else if (missed == 0)
                known->decreaseExtraDelay(ThrottleDown);
        } else {
            known->copyFrom(*fresh);
        }
        m_registry->recomputePower();
        emit updateDevice(mac);
    } else {
        // A record holds its strips' pixels: none is made for a controller
        // the full table refuses (a flood of made-up ones would make and
        // free them by the thousand a second).
        if (!m_registry->hasRoomFor(mac))
            return;
        const std::shared_ptr<PixelPusher> record = PixelPusher::create(devicePart, std::move(header));
        if (!record || !m_registry->addNewPusher(mac, record))
            return;
        m_lastSeen.insert(mac, now());
        m_registry->recomputePower();
        emit newDevice(mac);
    }
}

void DiscoverThread::expiryTimerSlot()
{
    m_registry->reportRefusals();
    const QDateTime current = now();
    QStringList expired;
    for (const QString &mac : m_registry->macs()) {
        if (isExpired(m_lastSeen.value(mac), current))
            expired << mac;
    }
    for (const QString &mac : qAsConst(expired)) {
        m_lastSeen.remove(mac);
        emit expiredDevice(mac);
    }
}
