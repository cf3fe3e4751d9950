#include "oscport.h"

#include "osc/oscdatagram.h"
#include "osc/oscdispatcher.h"
#include "osc/oscpacket.h"
#include "osc/oscparser.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QUdpSocket>

OSCPort::OSCPort(const QHostAddress &bindAddress, const QHostAddress &sendAddress, quint16 port,
                 QObject *parent)
    : QThread(parent)
    , m_bindAddress(bindAddress)
    , m_sendAddress(sendAddress)
    , m_dispatcher(std::make_unique<OSCDispatcher>())
    , m_parser(std::make_unique<OSCParser>())
    , m_datagram(std::make_unique<OSCDatagram>())
    , m_port(port)
    , m_localPort(port)
{
}

OSCPort::~OSCPort()
{
    stopListening();
    // Destroying a running thread would abort the process: a handler that is
    // still busy is waited for.
    wait();
}

void OSCPort::startListening()
{
    if (m_started.exchange(true))
        return;
    {
        QMutexLocker lock(&m_socketMutex);
        m_bindPending = true;
    }
    start(QThread::InheritPriority);
}

void OSCPort::stopListening()
{
    m_started = false;
    quit();
    wait(2000);
}

bool OSCPort::waitUntilBound(int timeoutMs)
{
    QMutexLocker lock(&m_socketMutex);
    QDeadlineTimer deadline(timeoutMs);
    while (m_bindPending && !m_bound) {
        if (!m_bindSettled.wait(&m_socketMutex, deadline))
            break;
    }
    return m_bound;
}

void OSCPort::addListener(const QString &prefix, OSCListener *listener)
{
    m_dispatcher->addListener(prefix, listener);
}

void OSCPort::removeListener(OSCListener *listener)
{
    m_dispatcher->removeListener(listener);
}

QHash<QString, OSCListener *> OSCPort::listeners() const
{
    return m_dispatcher->listeners();
}

void OSCPort::run()
{
    auto *socket = new QUdpSocket;
    connect(socket, &QUdpSocket::readyRead, this, &OSCPort::readyData, Qt::DirectConnection);
    m_buffer.resize(MaxDatagramSize);

    if (!socket->bind(m_bindAddress, m_localPort)) {
        qWarning().noquote() << "OSC port could not bind to" << m_bindAddress.toString()
                             << "port" << m_localPort << ":" << socket->errorString()
                             << "- OSC input is off";
        delete socket;
        m_started = false;
        QMutexLocker lock(&m_socketMutex);
        m_bindPending = false;
        m_bindSettled.wakeAll();
        return;
    }
    {
        QMutexLocker lock(&m_socketMutex);
        m_socket = socket;
        m_bound = true;
        m_bindPending = false;
        m_bindSettled.wakeAll();
    }
    qDebug() << "OSC listening is started on " << m_port << " port";

    exec();

    m_bound = false;
    qDebug() << "OSC listening is stopped";
    {
        QMutexLocker lock(&m_socketMutex);
        m_socket = nullptr;
    }
    socket->close();
    delete socket;
}

void OSCPort::readyData()
{
    QUdpSocket *socket = m_socket;
    if (!socket)
        return;
    // A bounded share per turn of the thread's loop: under a flood the loop
    // still sees a stop, and the socket reports what is left at once.
    for (int n = 0; n < MaxDatagramsPerTurn && socket->hasPendingDatagrams(); ++n) {
        const qint64 pendingSize = socket->pendingDatagramSize();
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = socket->readDatagram(m_buffer.data(), MaxDatagramSize, &sender,
                                                 &senderPort);
        if (size < 0) {
            // A failing read would fail again: leave the rest for the next
            // readyRead rather than spin.
            qWarning().noquote() << "OSC port could not read a datagram:" << socket->errorString();
            return;
        }
        handleDatagram(pendingSize, size, sender, senderPort);
    }
}

void OSCPort::handleDatagram(qint64 pendingSize, qint64 size, const QHostAddress &sender,
                             quint16 senderPort)
{
    const auto dropped = [&](const QString &why) {
        qWarning().noquote() << "OSC datagram of" << pendingSize << "bytes from"
                             << sender.toString() + QLatin1Char(':') + QString::number(senderPort)
                             << "dropped:" << why;
    };
    if (pendingSize > MaxDatagramSize) {
        dropped(QStringLiteral("longer than %1 bytes").arg(MaxDatagramSize));
        return;
    }
    QString problem;
    if (!m_parser->parse(m_buffer, int(size), *m_datagram, &problem)) {
        if (!problem.isEmpty())
            dropped(problem);
        return;
    }
    m_dispatcher->dispatch(*m_datagram);
    // The views point into the buffer that the next read overwrites.
    m_datagram->clear();
}

void OSCPort::stateChanged(QAbstractSocket::SocketState state)
{
    qDebug() << "stateChanged:" << state;
}

void OSCPort::send(OSCPacket *packet)
{
    if (!packet)
        return;
    const QByteArray bytes = packet->encoded();
    QMutexLocker lock(&m_socketMutex);
    QUdpSocket *socket = m_socket;
    if (!socket)
        return;
    if (QThread::currentThread() == this) {
        socket->writeDatagram(bytes, m_sendAddress, m_port);
        return;
    }
    const QHostAddress address = m_sendAddress;
    const quint16 port = m_port;
    // Queued to the socket: should the socket go first, the call goes with it.
    QMetaObject::invokeMethod(
        socket, [socket, bytes, address, port] { socket->writeDatagram(bytes, address, port); },
        Qt::QueuedConnection);
}
