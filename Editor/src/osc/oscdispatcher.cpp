/*
 * Keeps the listeners by prefix in an immutable Table. Writers copy the table, change the copy,
 * publish it through an atomic pointer and retire the old one through OSCDeliveryGuard. Each
 * delivery opens a Section under this dispatcher's tag, reads the current table, and calls the
 * listener of every index match for the message's address. removeListener also waits for other
 * threads' deliveries, so a listener it removed is no longer being called once it returns.
 */
#include "oscdispatcher.h"

#include "osc/oscaddressindex.h"
#include "osc/oscbundle.h"
#include "osc/oscdatagram.h"
#include "osc/oscdeliveryguard.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"

#include <QMutexLocker>
#include <vector>

// Members are built in declaration order: entries from listeners, then index from entries, so
// index match n refers to entries[n].
class OSCDispatcher::Table : public OSCDeliveryGuard::Retired
{
public:
    struct Entry
    {
        QString prefix;
        OSCListener *listener;
    };

    explicit Table(QHash<QString, OSCListener *> byPrefix)
        : listeners(std::move(byPrefix))
        , entries(entriesOf(listeners))
        , index(keysOf(entries))
    {
    }

    const QHash<QString, OSCListener *> listeners;
    // In the order of the hash, which listeners are called in.
    const std::vector<Entry> entries;
    const OSCAddressIndex index;

private:
    static std::vector<Entry> entriesOf(const QHash<QString, OSCListener *> &listeners)
    {
        std::vector<Entry> entries;
        entries.reserve(size_t(listeners.size()));
        for (auto it = listeners.cbegin(); it != listeners.cend(); ++it)
            entries.push_back({it.key(), it.value()});
        return entries;
    }

    static QVector<OSCAddressIndex::Key> keysOf(const std::vector<Entry> &entries)
    {
        QVector<OSCAddressIndex::Key> keys;
        keys.reserve(int(entries.size()));
        for (const Entry &entry : entries)
            keys.append({entry.prefix, false});
        return keys;
    }
};

// Starts with an empty table, so a delivery never reads a null m_table.
OSCDispatcher::OSCDispatcher()
    : m_tag(OSCDeliveryGuard::newDispatcherTag())
    , m_table(new Table({}))
{
}

// The last table is retired instead of deleted, so a delivery on this thread that is still reading
// it keeps it until that delivery ends.
OSCDispatcher::~OSCDispatcher()
{
    OSCDeliveryGuard::retire(OSCDeliveryGuard::advance(), std::unique_ptr<OSCDeliveryGuard::Retired>(
                                                              const_cast<Table *>(m_table.load())));
}

// The mutex serialises writers, so no change is lost between the load and the store. The epoch
// advances after the store, and the old table is retired outside the mutex.
template<typename Change>
quint64 OSCDispatcher::replaceTable(Change change)
{
    const Table *old = nullptr;
    quint64 epoch = 0;
    {
        QMutexLocker lock(&m_writeMutex);
        old = m_table.load();
        QHash<QString, OSCListener *> listeners = old->listeners;
        change(listeners);
        m_table.store(new Table(std::move(listeners)));
        epoch = OSCDeliveryGuard::advance();
    }
    OSCDeliveryGuard::retire(epoch, std::unique_ptr<OSCDeliveryGuard::Retired>(const_cast<Table *>(old)));
    return epoch;
}

void OSCDispatcher::addListener(const QString &prefix, OSCListener *listener)
{
    replaceTable([&](QHash<QString, OSCListener *> &listeners) { listeners.insert(prefix, listener); });
}

void OSCDispatcher::removeListener(OSCListener *listener)
{
    const quint64 epoch = replaceTable([&](QHash<QString, OSCListener *> &listeners) {
        for (auto it = listeners.begin(); it != listeners.end();) {
            if (it.value() == listener)
                it = listeners.erase(it);
            else
                ++it;
        }
    });
    // Runs after publishing, so deliveries on other threads that began with the old table have
    // ended before this returns; deliveries on this thread are not waited for.
    OSCDeliveryGuard::waitForReaders(m_tag, epoch);
}

QHash<QString, OSCListener *> OSCDispatcher::listeners() const
{
    // The current table is only retired by a writer, which needs the mutex.
    QMutexLocker lock(&m_writeMutex);
    return m_table.load()->listeners;
}

// A packet that is not a bundle is taken as a message. Nested bundles recurse, and their sections
// nest under the outermost one. Each element gets its enclosing bundle's time, not the time
// argument.
void OSCDispatcher::dispatch(OSCPacket *packet, const QDateTime &time)
{
    if (!packet)
        return;
    OSCDeliveryGuard::Section section(m_tag);
    if (!packet->isBundle()) {
        deliverFrom(*m_table.load(), static_cast<OSCMessage *>(packet), time);
        return;
    }
    const auto *bundle = static_cast<const OSCBundle *>(packet);
    for (OSCPacket *element : bundle->packets())
        dispatch(element, bundle->time());
}

void OSCDispatcher::dispatch(const OSCDatagram &datagram)
{
    OSCDeliveryGuard::Section section(m_tag);
    // The parser keeps no time tags: a bundle's messages carry its
    // "immediately".
    static const QDateTime none;
    // The static default-constructed QDateTime is null, so a message outside a bundle carries no
    // time.
    const QDateTime &time = datagram.isBundle() ? OSCBundle::immediateTime() : none;
    for (int i = 0, count = datagram.messageCount(); i < count; ++i) {
        OSCMessage message = datagram.message(i);
        // Each message sees the listeners that earlier ones' handlers added.
        deliverFrom(*m_table.load(), &message, time);
    }
}

void OSCDispatcher::deliver(OSCMessage *message, const QDateTime &time)
{
    OSCDeliveryGuard::Section section(m_tag);
    deliverFrom(*m_table.load(), message, time);
}

void OSCDispatcher::deliverFrom(const Table &table, OSCMessage *message, const QDateTime &time)
{
    // An empty address returns here, so it is neither delivered nor logged as unknown.
    if (message->addressIsEmpty())
        return;
    table.index.forEachMatch(*message, [&](int match) {
        const Table::Entry &entry = table.entries[size_t(match)];
        // A handler (of this delivery, or of an earlier message of its
        // datagram) may have changed the table: a listener removed since is
        // not called, and may be gone.
        const Table *current = m_table.load();
        // If the table is still current, nothing can have been removed. Otherwise an entry is
        // called only when the current table still maps its prefix to the same listener: after a
        // handler calls removeListener(L), L's remaining matches are skipped.
        if (current != &table && current->listeners.value(entry.prefix) != entry.listener)
            return;
        entry.listener->dispatchOSC(time, message);
    });
    // The handler table sets wasTaken when it runs a handler; if no listener ran one, the address
    // is logged as unknown.
    if (!message->wasTaken())
        OSCListener::refuseUnknownAddress(message->address());
}
