#pragma once

#include "utils/udpdropcount.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class OSCDatagram;
class OSCDispatcher;
class OSCListener;
class OSCPacket;
class OSCParser;
class QTimer;
class QUdpSocket;

// The editor's OSC input: a thread of its own that reads every datagram
// arriving on its UDP port, parses it and offers the messages to the
// listeners registered under matching address prefixes. Listeners' handlers
// run on this thread.
//
// The port object itself stays on the thread that made it (start and stop are
// called there); the socket lives on the OSC thread and reports to readyData
// directly on that thread.
class OSCPort : public QThread
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 7555;
    // Datagrams are read into a buffer of this size; longer ones are dropped.
    static constexpr int MaxDatagramSize = 1536;
    // Datagrams read before the thread's event loop has its turn again.
    static constexpr int MaxDatagramsPerTurn = 256;
    // The socket's receive buffer: what the kernel holds for the port while
    // the thread is busy. The default rides out bursts of tens of thousands
    // of messages; a setting of the editor may change it within the bounds.
    static constexpr int DefaultReceiveBufferBytes = 4 * 1024 * 1024;
    static constexpr int MinReceiveBufferBytes = 4096;
    static constexpr int MaxReceiveBufferBytes = 256 * 1024 * 1024;
    static const char *const ReceiveBufferKey;
    // The kernel's drops are told in one line at most this often.
    static constexpr int DropLogIntervalMs = 1000;
    // A port that cannot bind (another program holds it) tries again this
    // often until it binds or is stopped; one try each time, so the cost
    // stays bounded however long the port is held.
    static constexpr int DefaultBindRetryMs = 2000;

    OSCPort(const QHostAddress &bindAddress, const QHostAddress &sendAddress,
            quint16 port = DefaultPort, QObject *parent = nullptr);
    ~OSCPort() override;

    // Starts the thread once; a second call while started does nothing.
    void startListening();
    // Stops the thread and waits for it at most 2000 ms.
    void stopListening();
    // True while the socket is bound and reading.
    bool isBound() const { return m_bound; }
    // Why input is off while the port is started but not bound (empty
    // otherwise), in words for the user. Any thread.
    QString offReason() const;
    // Set before startListening; 0 gives up after the first try.
    void setBindRetryInterval(int ms) { m_bindRetryMs = ms; }
    int bindRetryInterval() const { return m_bindRetryMs; }
    // Binds tried since the start, failed or not. Any thread.
    int bindTries() const { return m_bindTries; }
    // Waits at most timeoutMs for the thread to bind (or to give up); true
    // when the socket is bound.
    bool waitUntilBound(int timeoutMs);
    quint16 port() const { return m_port; }
    // The local port to bind, when it is not the port sent to (0: any free
    // port). A port that only sends binds apart from its destination, so it
    // neither takes the port of a receiver on the same machine nor hears its
    // own datagrams. Set before startListening.
    void setLocalPort(quint16 port) { m_localPort = port; }
    quint16 localPort() const { return m_localPort; }
    // The receive buffer asked of the kernel at the next start, held to the
    // bounds above; receiveBufferSetting() is the editor's setting.
    void setReceiveBufferBytes(int bytes);
    int receiveBufferBytes() const { return m_receiveBufferBytes; }
    static int receiveBufferSetting();
    // What the kernel granted at the last bind (0 before one).
    int grantedReceiveBufferBytes() const { return m_grantedReceiveBuffer; }
    // Datagrams the kernel dropped because the receive buffer was full,
    // since the start, as far as the port has learnt of them. Any thread.
    quint64 kernelDroppedTotal() const { return m_kernelDroppedTotal; }

    void addListener(const QString &prefix, OSCListener *listener);
    void removeListener(OSCListener *listener);
    // A copy of the table, prefix to listener.
    QHash<QString, OSCListener *> listeners() const;
    OSCDispatcher *dispatcher() const { return m_dispatcher.get(); }

    // Writes the packet's encoding as one datagram to the send address at the
    // port; from another thread the bytes are handed to the OSC thread. Does
    // nothing while the port is not listening.
    void send(OSCPacket *packet);

signals:
    // From the OSC thread: input has started (on) or cannot start, with the
    // reason; told at each change, not at each try.
    void inputStateChanged(bool on, const QString &reason);

public slots:
    void readyData();
    void stateChanged(QAbstractSocket::SocketState state);

protected:
    void run() override;

private:
    // On the OSC thread: one try to bind; true when the socket is bound.
    bool tryBind();
    void handleDatagram(qint64 pendingSize, qint64 size, const QHostAddress &sender,
                        quint16 senderPort);
    // On the OSC thread.
    void applyReceiveBuffer(qintptr descriptor);
    void readKernelDrops(qintptr descriptor);
    void logKernelDrops();

    const QHostAddress m_bindAddress;
    const QHostAddress m_sendAddress;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_bound{false};
    std::unique_ptr<OSCDispatcher> m_dispatcher;
    std::unique_ptr<OSCParser> m_parser;
    // Where the messages of the datagram being delivered lie in m_buffer.
    std::unique_ptr<OSCDatagram> m_datagram;
    // Created and deleted by run(); guarded for send() from other threads.
    mutable QMutex m_socketMutex;
    QWaitCondition m_bindSettled;
    bool m_bindPending = false;
    QUdpSocket *m_socket = nullptr;
    // The datagram buffer, reused for every read on the OSC thread.
    QByteArray m_buffer;
    int m_receiveBufferBytes = DefaultReceiveBufferBytes;
    std::atomic<int> m_grantedReceiveBuffer{0};
    // On the OSC thread: the system's drops on the socket, those not logged
    // yet, the pause between two lines.
    UdpDropCount m_kernelDrops;
    quint64 m_kernelUnlogged = 0;
    QElapsedTimer m_lastDropLog;
    QTimer *m_dropLogPause = nullptr;
    std::atomic<quint64> m_kernelDroppedTotal{0};
    const quint16 m_port;
    quint16 m_localPort;
    int m_bindRetryMs = DefaultBindRetryMs;
    std::atomic<int> m_bindTries{0};
    // Guarded by m_socketMutex.
    QString m_offReason;
};
