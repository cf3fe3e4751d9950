#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class OSCDatagram;
class OSCListener;
class OSCMessage;
class OSCPacket;

// The OSC port's table of listeners by address prefix. A message goes to the
// listener under every prefix that its address starts with; one listener per
// prefix (a later registration replaces the earlier one), and one listener may
// stand under several prefixes.
//
// The table is written on the GUI thread while the OSC thread delivers, and a
// delivery takes no lock: the table is never changed in place but replaced
// whole, and the one a delivery started with stays alive until it ends
// (OSCDeliveryGuard). Once removeListener has returned, that listener is not
// being called from another thread and will not be; it waits for deliveries
// already running, so handlers must never wait for the GUI thread (post work
// to it, do not block on it). A handler may register or remove listeners: a
// listener it removes is not called again by the delivery running.
class OSCDispatcher
{
public:
    OSCDispatcher();
    ~OSCDispatcher();

    void addListener(const QString &prefix, OSCListener *listener);
    void removeListener(OSCListener *listener);
    QHash<QString, OSCListener *> listeners() const;

    // A bundle is delivered message by message, in order, with its time; a
    // message with the time given (null when none).
    void dispatch(OSCPacket *packet, const QDateTime &time = QDateTime());
    // What the port receives: every message of the datagram, in order.
    void dispatch(const OSCDatagram &datagram);
    void deliver(OSCMessage *message, const QDateTime &time);

private:
    Q_DISABLE_COPY(OSCDispatcher)

    class Table;

    void deliverFrom(const Table &table, OSCMessage *message, const QDateTime &time);
    // Builds the next table from the current one and publishes it; returns
    // the epoch of the change.
    template<typename Change>
    quint64 replaceTable(Change change);

    const quint16 m_tag;
    // Serialises writers; deliveries never take it.
    mutable QMutex m_writeMutex;
    std::atomic<const Table *> m_table;
};
