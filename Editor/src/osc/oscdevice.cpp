/*
 * Keeps one OSC device's settings under a single mutex and turns each change of server or port
 * into a new outgoing OSC port. The setters store a value under the lock and release it before
 * initPort runs and before the change signal is emitted. initPort takes an address literal or
 * "localhost" directly, and otherwise starts an asynchronous host lookup whose result reaches
 * hostFound. openPort then closes any old port and makes the new one. send parses a textual
 * command into a message for sendPacket, which starts the port, waits for it to bind and sends,
 * all under the same lock.
 */
#include "oscdevice.h"

#include "osc/oscmessage.h"
#include "osc/oscport.h"

#include <QDebug>
#include <QHostInfo>
#include <QMutexLocker>

#include <atomic>

namespace {

// Shared by every device; the atomic post-increment gives each new device a distinct id, starting
// at 1, even when devices are made on different threads.
std::atomic<int> nextDeviceId {1};

// Returns the blank-separated words after the first blank; a command without a blank has no
// arguments. "/mix 1  0.5" yields ["1", "0.5"], and the double blank adds no empty token.
QStringList commandTokens(const QString &command)
{
    const int blank = command.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {};
    return command.mid(blank + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Only a token with neither '.' nor ',' is tried as a decimal int, so "12" becomes int 12 and
// "1.5" becomes float 1.5. A token that fails its parse, such as "abc", stays the original string.
QVariant tokenValue(const QString &token)
{
    bool ok = false;
    if (!token.contains(QLatin1Char('.')) && !token.contains(QLatin1Char(','))) {
        const int value = token.toInt(&ok, 10);
        return ok ? QVariant(value) : QVariant(token);
    }
    const float value = token.toFloat(&ok);
    return ok ? QVariant(value) : QVariant(token);
}

// A port that only sends binds where its datagrams can leave from: the
// loopback address for this machine, any address for others.
QHostAddress bindAddressFor(const QHostAddress &destination)
{
    if (destination.isLoopback())
        return destination.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                                       : QHostAddress(QHostAddress::LocalHost);
    return destination.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                   : QHostAddress(QHostAddress::AnyIPv4);
}

} // namespace

OSCDevice::OSCDevice(QObject *parent)
    : QObject(parent)
    , m_id(nextDeviceId++)
{
}

// Aborts a lookup that is still running, then closes the port while holding the lock that
// sendPacket also takes.
OSCDevice::~OSCDevice()
{
    QMutexLocker lock(&m_mutex);
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    m_oscPort.reset();
}

QString OSCDevice::name() const
{
    QMutexLocker lock(&m_mutex);
    return m_name;
}

QString OSCDevice::description() const
{
    QMutexLocker lock(&m_mutex);
    return m_description;
}

QString OSCDevice::server() const
{
    QMutexLocker lock(&m_mutex);
    return m_server;
}

int OSCDevice::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

QHostAddress OSCDevice::destination() const
{
    QMutexLocker lock(&m_mutex);
    return m_destination;
}

// The signal is emitted after the lock is released, so a slot connected to it can read this device
// without waiting on the non-recursive mutex.
void OSCDevice::setName(const QString &name)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_name == name)
            return;
        m_name = name;
    }
    emit nameChanged(name);
}

void OSCDevice::setDescription(const QString &description)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_description == description)
            return;
        m_description = description;
    }
    emit descriptionChanged(description);
}

// An unchanged value returns early, so no new port is made and no signal is sent. A change
// rebuilds the port before serverChanged is emitted.
void OSCDevice::setServer(const QString &server)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_server == server)
            return;
        m_server = server;
    }
    initPort();
    emit serverChanged(server);
}

void OSCDevice::setPort(int port)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_port == port)
            return;
        m_port = port;
    }
    initPort();
    emit portChanged(port);
}

// Aborting the earlier lookup first means a result from an older server setting cannot open a port
// after this call.
void OSCDevice::initPort()
{
    QString server;
    int port = 0;
    {
        QMutexLocker lock(&m_mutex);
        server = m_server.trimmed();
        port = m_port;
        if (m_lookup >= 0) {
            QHostInfo::abortHostLookup(m_lookup);
            m_lookup = -1;
        }
    }
    if (server.isEmpty())
        return;
    // A port such as 0 or 70000 closes the current port and leaves the destination null, so send
    // does nothing until a valid port is set.
    if (port < 1 || port > 65535) {
        qWarning() << "OSC device" << name() << ": port" << port << "is out of range; it sends nothing";
        openPort(QHostAddress(), 0);
        return;
    }
    QHostAddress address;
    if (server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else
        address.setAddress(server);
    if (!address.isNull()) {
        openPort(address, quint16(port));
        return;
    }
    // A host name: the port opens once the name is found, without holding up
    // the caller meanwhile.
    openPort(QHostAddress(), 0);
    // The lookup id is stored under the lock so that hostFound can tell whether this lookup is
    // still the one wanted.
    QMutexLocker lock(&m_mutex);
    // Runs in this object's thread, because this object is the context. It keeps the first IPv4
    // address, or else the first address of any protocol: for [v6a, v4b, v4c], found is first v6a,
    // then v4b, and the loop stops.
    m_lookup = QHostInfo::lookupHost(server, this, [this](const QHostInfo &info) {
        QHostAddress found;
        for (const QHostAddress &candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol || found.isNull())
                found = candidate;
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
                break;
        }
        if (found.isNull())
            qWarning() << "OSC device" << name() << ": server" << info.hostName() << "not found:" << info.errorString();
        hostFound(info.lookupId(), found);
    });
}

// A result whose id differs from m_lookup comes from a lookup that a later change replaced, and it
// is dropped. A null address leaves the device without a port, because initPort already closed it.
void OSCDevice::hostFound(int lookup, const QHostAddress &address)
{
    int port = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (lookup != m_lookup)
            return;
        m_lookup = -1;
        port = m_port;
    }
    if (!address.isNull())
        openPort(address, quint16(port));
}

// Always closes the old port first. A null destination leaves no port, which send and sendPacket
// treat as nothing to do. The new port is not started here; sendPacket starts it.
void OSCDevice::openPort(const QHostAddress &destination, quint16 port)
{
    QMutexLocker lock(&m_mutex);
    if (m_oscPort) {
        qDebug() << "Close port - " << m_oscPort.get();
        m_oscPort.reset();
    }
    m_destination = destination;
    if (destination.isNull())
        return;
    m_oscPort = std::make_unique<OSCPort>(bindAddressFor(destination), destination, port);
    m_oscPort->setLocalPort(0);
    qDebug().noquote() << "Opened osc port - " << destination.toString() << ":" << port;
}

// Everything before the first blank: "/a/b 1 2" gives "/a/b", and a command without blanks is its
// own address.
QString OSCDevice::commandAddress(const QString &command)
{
    const int blank = command.indexOf(QLatin1Char(' '));
    return blank < 0 ? command : command.left(blank);
}

QList<QVariant> OSCDevice::commandArguments(const QString &command)
{
    QList<QVariant> arguments;
    for (const QString &token : commandTokens(command))
        arguments.append(tokenValue(token));
    return arguments;
}

// The early check spares parsing when there is no port. The lock is released before parsing, and
// sendPacket checks again under it because the port may have been replaced in between.
void OSCDevice::send(const QString &command)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_oscPort)
            return;
    }
    OSCMessage message(commandAddress(command), commandArguments(command));
    qDebug() << "Send osc:" << message.address() << " args:" << message.arguments();
    sendPacket(&message);
}

// The whole send holds the lock, so a setter on another thread cannot replace the port partway
// through. The first send on a new port can therefore block this thread, and any thread waiting on
// the lock, for up to BindWaitMs.
void OSCDevice::sendPacket(OSCPacket *packet)
{
    QMutexLocker lock(&m_mutex);
    if (!m_oscPort || !packet)
        return;
    m_oscPort->startListening();
    if (!m_oscPort->waitUntilBound(BindWaitMs)) {
        qWarning() << "OSC device" << m_name << "could not open its port; the message is dropped";
        return;
    }
    m_oscPort->send(packet);
}
