#include "oscdispatcher.h"

#include "osc/oscbundle.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"

#include <QMutexLocker>
#include <QVarLengthArray>

void OSCDispatcher::addListener(const QString &prefix, OSCListener *listener)
{
    QMutexLocker lock(&m_mutex);
    m_listeners.insert(prefix, listener);
    ++m_changes;
}

void OSCDispatcher::removeListener(OSCListener *listener)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (it.value() == listener)
            it = m_listeners.erase(it);
        else
            ++it;
    }
    ++m_changes;
}

QHash<QString, OSCListener *> OSCDispatcher::listeners() const
{
    QMutexLocker lock(&m_mutex);
    return m_listeners;
}

void OSCDispatcher::dispatch(OSCPacket *packet, const QDateTime &time)
{
    if (!packet)
        return;
    if (!packet->isBundle()) {
        deliver(static_cast<OSCMessage *>(packet), time);
        return;
    }
    const auto *bundle = static_cast<const OSCBundle *>(packet);
    for (OSCPacket *element : bundle->packets())
        dispatch(element, bundle->time());
}

void OSCDispatcher::deliver(OSCMessage *message, const QDateTime &time)
{
    const QString address = message->address();
    if (address.isEmpty())
        return;

    QMutexLocker lock(&m_mutex);
    // Matches are collected first: a handler may change the table (on this
    // thread, through the recursive mutex) while the list is being served.
    struct Match
    {
        QString prefix;
        OSCListener *listener;
    };
    QVarLengthArray<Match, 8> matches;
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
        if (address.startsWith(it.key()))
            matches.append({it.key(), it.value()});
    }
    const quint64 changes = m_changes;
    for (const Match &match : matches) {
        // A listener removed by an earlier handler of this delivery may be gone.
        if (m_changes != changes && m_listeners.value(match.prefix) != match.listener)
            continue;
        match.listener->dispatchOSC(time, message);
    }
}
