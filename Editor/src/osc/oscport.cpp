/*
 * Runs a UDP OSC endpoint on its own thread. run() binds a socket, retrying on a timer when the
 * bind fails, then spins the thread's event loop. There, readyRead calls readyData directly to
 * read datagrams into one reused buffer, parse them into views and dispatch them. m_socketMutex
 * guards the socket pointer, the off reason and the bind flags that waitUntilBound, offReason and
 * send read from other threads, and m_bindSettled wakes waiters when a bind attempt ends. When the
 * loop ends, the socket is closed and deleted on the worker thread.
 */
#include "oscport.h"

#include "osc/oscdatagram.h"
#include "osc/oscdispatcher.h"
#include "osc/oscpacket.h"
#include "osc/oscparser.h"

#include "editorsettings.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

const char *const OSCPort::ReceiveBufferKey = "OscReceiveBufferBytes";

// Binding uses m_localPort and sending uses m_port; both start as the given port.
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
    // A second call is ignored while m_started is set; run() and stopListening clear it.
    if (m_started.exchange(true))
        return;
    {
        QMutexLocker lock(&m_socketMutex);
        // Set before the thread starts, so a waitUntilBound right after this call waits for the
        // first attempt instead of seeing neither flag and returning false.
        m_bindPending = true;
    }
    start(QThread::InheritPriority);
}

void OSCPort::stopListening()
{
    m_started = false;
    // quit() ends exec(). The wait is bounded here, but the destructor waits without limit.
    quit();
    wait(2000);
}

bool OSCPort::waitUntilBound(int timeoutMs)
{
    QMutexLocker lock(&m_socketMutex);
    QDeadlineTimer deadline(timeoutMs);
    // The loop also absorbs spurious wakeups. A failed bind clears m_bindPending, so the waiter
    // returns false at once even while retries go on.
    while (m_bindPending && !m_bound) {
        if (!m_bindSettled.wait(&m_socketMutex, deadline))
            break;
    }
    return m_bound;
}

void OSCPort::setReceiveBufferBytes(int bytes)
{
    // Clamped rather than rejected; applyReceiveBuffer reads the value at the next successful
    // bind.
    m_receiveBufferBytes = qBound(MinReceiveBufferBytes, bytes, MaxReceiveBufferBytes);
}

int OSCPort::receiveBufferSetting()
{
    const QVariant stored = editorSettings().value(QLatin1String(ReceiveBufferKey));
    if (!stored.isValid())
        return DefaultReceiveBufferBytes;
    bool number = false;
    // Read as 64-bit so an oversized setting is caught by the range check instead of wrapping in
    // an int.
    const qint64 bytes = stored.toLongLong(&number);
    if (!number || bytes < MinReceiveBufferBytes || bytes > MaxReceiveBufferBytes) {
        qWarning() << "OSC: the receive buffer setting" << stored.toString() << "is not" << MinReceiveBufferBytes
                   << "to" << MaxReceiveBufferBytes << "bytes;" << DefaultReceiveBufferBytes << "is used";
        return DefaultReceiveBufferBytes;
    }
    return int(bytes);
}

// The kernel caps SO_RCVBUF at net.core.rmem_max; SO_RCVBUFFORCE passes the
// cap, but only with CAP_NET_ADMIN. What it granted is logged, so that a
// capped buffer can be told from the one asked for.
void OSCPort::applyReceiveBuffer(qintptr descriptor)
{
    const int fd = int(descriptor);
    const int asked = m_receiveBufferBytes;
    // SO_RCVBUF is tried only when SO_RCVBUFFORCE fails, and the warning comes only when both
    // fail.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0
        && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked) != 0)
        qWarning() << "OSC: the receive buffer cannot be set:" << std::strerror(errno);
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        granted = 0;
    m_grantedReceiveBuffer = granted;
    // The kernel reports twice what it was asked for (its bookkeeping).
    if (granted < asked)
        qWarning() << "OSC: the receive buffer is" << granted << "bytes, not the" << asked
                   << "asked for: the system caps it (net.core.rmem_max)";
    else
        qDebug() << "OSC: receive buffer of" << granted << "bytes";

    if (!UdpDropCount::enable(descriptor))
        qWarning() << "OSC: datagrams the system drops cannot be counted:" << std::strerror(errno);
}

void OSCPort::readKernelDrops(qintptr descriptor)
{
    const quint64 fresh = m_kernelDrops.takeFresh(descriptor);
    // Only a nonzero count moves the totals and the logging.
    if (fresh == 0)
        return;
    m_kernelDroppedTotal += fresh;
    m_kernelUnlogged += fresh;
    // The first drop logs at once because the timer is still invalid. Within the interval, the
    // pause is started for the time left, e.g. DropLogIntervalMs minus 300 when the last log was
    // 300 ms ago. While the pause is already running, drops only accumulate. m_dropLogPause is
    // null outside run().
    if (!m_lastDropLog.isValid() || m_lastDropLog.elapsed() >= DropLogIntervalMs)
        logKernelDrops();
    else if (m_dropLogPause && !m_dropLogPause->isActive())
        m_dropLogPause->start(int(DropLogIntervalMs - m_lastDropLog.elapsed()));
}

void OSCPort::logKernelDrops()
{
    if (m_kernelUnlogged == 0)
        return;
    qWarning().noquote() << QStringLiteral("OSC: %1 messages were dropped by the system before the editor could "
                                           "read them; its receive buffer holds %2 bytes")
                                .arg(m_kernelUnlogged)
                                .arg(m_grantedReceiveBuffer.load());
    m_kernelUnlogged = 0;
    // Restarts the interval that readKernelDrops measures against.
    m_lastDropLog.start();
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

QString OSCPort::offReason() const
{
    QMutexLocker lock(&m_socketMutex);
    return m_offReason;
}

bool OSCPort::tryBind()
{
    ++m_bindTries;
    auto *socket = new QUdpSocket;
    // Direct, because the socket is made on the worker thread while this object may live
    // elsewhere: a queued call would run readyData on the other thread.
    connect(socket, &QUdpSocket::readyRead, this, &OSCPort::readyData, Qt::DirectConnection);
    if (!socket->bind(m_bindAddress, m_localPort)) {
        const QString reason = socket->error() == QAbstractSocket::AddressInUseError
                                   ? QStringLiteral("UDP port %1 is in use by another program (another editor?)")
                                         .arg(m_localPort)
                                   : QStringLiteral("UDP port %1 cannot be opened: %2")
                                         .arg(m_localPort)
                                         .arg(socket->errorString());
        delete socket;
        bool changed = false;
        {
            QMutexLocker lock(&m_socketMutex);
            // Repeated retries that fail for the same reason log and emit only once.
            changed = reason != m_offReason;
            m_offReason = reason;
            // Waiters are woken on failure too, so waitUntilBound returns without using its whole
            // timeout.
            m_bindPending = false;
            m_bindSettled.wakeAll();
        }
        if (changed) {
            qWarning().noquote() << QStringLiteral("OSC port could not bind to %1 port %2 - %3 - OSC input is off%4")
                                        .arg(m_bindAddress.toString())
                                        .arg(m_localPort)
                                        .arg(reason,
                                             m_bindRetryMs > 0 ? QStringLiteral("; trying again every %1 s")
                                                                     .arg(m_bindRetryMs / 1000.0)
                                                               : QString());
            emit inputStateChanged(false, reason);
        }
        return false;
    }
    // The buffer and drop counting are set up before the socket is published under the mutex.
    applyReceiveBuffer(socket->socketDescriptor());
    // A new socket counts from 0.
    m_kernelDrops = UdpDropCount();
    bool wasOff = false;
    {
        QMutexLocker lock(&m_socketMutex);
        // A non-empty reason means an earlier attempt failed, so a recovery is logged.
        wasOff = !m_offReason.isEmpty();
        m_offReason.clear();
        m_socket = socket;
        m_bound = true;
        m_bindPending = false;
        m_bindSettled.wakeAll();
    }
    qDebug() << "OSC listening is started on " << m_port << " port";
    if (wasOff)
        qWarning().noquote() << "OSC input is on again: UDP port" << m_localPort << "came free";
    emit inputStateChanged(true, QString());
    return true;
}

void OSCPort::run()
{
    // Sized once; every read reuses this buffer, so the views of the previous datagram must be
    // gone before the next read.
    m_buffer.resize(MaxDatagramSize);
    // These timers live on run's stack in the worker thread, so their timeouts fire in this loop;
    // m_dropLogPause is cleared before they are destroyed.
    QTimer dropLogPause;
    dropLogPause.setSingleShot(true);
    connect(&dropLogPause, &QTimer::timeout, &dropLogPause, [this] { logKernelDrops(); }, Qt::DirectConnection);
    m_dropLogPause = &dropLogPause;

    QTimer retry;
    // qMax keeps the interval at least 1 ms; with retries off, the timer is never started.
    retry.setInterval(qMax(1, m_bindRetryMs));
    connect(&retry, &QTimer::timeout, &retry, [this, &retry] {
        if (tryBind())
            retry.stop();
    }, Qt::DirectConnection);
    if (!tryBind()) {
        if (m_bindRetryMs <= 0) {
            m_dropLogPause = nullptr;
            // Clearing the flag lets startListening start the thread again after a failed bind
            // with no retries.
            m_started = false;
            return;
        }
        retry.start();
    }

    exec();
    retry.stop();
    // Counts still held back by the pause are logged before the timer goes away.
    logKernelDrops();
    m_dropLogPause = nullptr;

    QUdpSocket *socket = nullptr;
    {
        QMutexLocker lock(&m_socketMutex);
        socket = m_socket;
        // Taken under the mutex so that send stops finding the socket before it is deleted.
        m_socket = nullptr;
        m_offReason.clear();
        m_bindPending = false;
    }
    const bool wasBound = m_bound.exchange(false);
    if (wasBound)
        qDebug() << "OSC listening is stopped";
    if (socket) {
        socket->close();
        delete socket;
    }
}

void OSCPort::readyData()
{
    // m_socket is set and cleared on the worker thread, where this runs.
    QUdpSocket *socket = m_socket;
    if (!socket)
        return;
    readKernelDrops(socket->socketDescriptor());
    // A bounded share per turn of the thread's loop: under a flood the loop
    // still sees a stop, and the socket reports what is left at once.
    for (int n = 0; n < MaxDatagramsPerTurn && socket->hasPendingDatagrams(); ++n) {
        // Read before the datagram so that an oversized one can be told apart after readDatagram
        // cuts it to MaxDatagramSize.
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
    // A truncated datagram is dropped whole rather than parsed.
    if (pendingSize > MaxDatagramSize) {
        dropped(QStringLiteral("longer than %1 bytes").arg(MaxDatagramSize));
        return;
    }
    QString problem;
    if (!m_parser->parse(m_buffer, int(size), *m_datagram, &problem)) {
        // An empty problem means the datagram was sound but held nothing to deliver, so nothing is
        // logged.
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
    // Encoded outside the lock; the local copy is what the queued call carries.
    const QByteArray bytes = packet->encoded();
    QMutexLocker lock(&m_socketMutex);
    QUdpSocket *socket = m_socket;
    if (!socket)
        return;
    // On the worker thread the socket is written at once. From any other thread the write is
    // queued to the socket's thread.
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
