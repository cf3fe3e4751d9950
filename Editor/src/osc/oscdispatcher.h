#pragma once

#include <QDateTime>
#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QVector>

class OSCListener;
class OSCMessage;
class OSCPacket;

// The OSC port's table of listeners by address prefix. A message goes to the
// listener under every prefix that its address starts with; one listener per
// prefix (a later registration replaces the earlier one), and one listener may
// stand under several prefixes.
//
// The table is written on the GUI thread while the OSC thread delivers. A
// recursive mutex guards it and is held for the whole of a delivery, so once
// removeListener has returned, that listener is not being called and will not
// be; the price is that handlers must never wait for the GUI thread (post work
// to it, do not block on it). Being recursive, it lets a handler register or
// remove listeners on the OSC thread.
class OSCDispatcher
{
public:
    void addListener(const QString &prefix, OSCListener *listener);
    void removeListener(OSCListener *listener);
    QHash<QString, OSCListener *> listeners() const;

    // A bundle is delivered message by message, in order, with its time; a
    // message with the time given (null when none).
    void dispatch(OSCPacket *packet, const QDateTime &time = QDateTime());
    void deliver(OSCMessage *message, const QDateTime &time);

private:
    struct Entry
    {
        QString prefix;
        OSCListener *listener;
    };

    void tableChanged();

    mutable QRecursiveMutex m_mutex;
    QHash<QString, OSCListener *> m_listeners;
    // The same table as a flat list, rebuilt on each change, for deliveries to
    // walk. A list replaced while a delivery walks it (a handler changed the
    // table) is kept in m_retired until the outermost delivery ends.
    QVector<Entry> m_entries;
    QVector<QVector<Entry>> m_retired;
    int m_deliveries = 0;
    // Counts changes, so that a delivery notices when a handler made one.
    quint64 m_changes = 0;
};
