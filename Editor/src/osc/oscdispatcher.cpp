#include "oscdispatcher.h"

#include "osc/oscbundle.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"

#include <QMutexLocker>

void OSCDispatcher::addListener(const QString &prefix, OSCListener *listener)
{
    QMutexLocker lock(&m_mutex);
    m_listeners.insert(prefix, listener);
    tableChanged();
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
    tableChanged();
}

void OSCDispatcher::tableChanged()
{
    if (m_deliveries > 0)
        m_retired.append(m_entries);
    m_entries = QVector<Entry>();
    m_entries.reserve(m_listeners.size());
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it)
        m_entries.append({it.key(), it.value()});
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
    // One lock for the whole bundle; deliver takes it again recursively.
    QMutexLocker lock(&m_mutex);
    const auto *bundle = static_cast<const OSCBundle *>(packet);
    for (OSCPacket *element : bundle->packets())
        dispatch(element, bundle->time());
}

void OSCDispatcher::deliver(OSCMessage *message, const QDateTime &time)
{
    if (message->address().isEmpty())
        return;

    QMutexLocker lock(&m_mutex);
    ++m_deliveries;
    const quint64 changes = m_changes;
    for (const Entry *entry = m_entries.cbegin(), *end = m_entries.cend(); entry != end; ++entry) {
        if (!message->addressStartsWith(entry->prefix))
            continue;
        // A listener removed by an earlier handler of this delivery may be gone.
        if (m_changes != changes && m_listeners.value(entry->prefix) != entry->listener)
            continue;
        entry->listener->dispatchOSC(time, message);
    }
    if (--m_deliveries == 0)
        m_retired.clear();
}
