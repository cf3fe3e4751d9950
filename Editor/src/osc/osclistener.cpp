#include "osclistener.h"

#include "osc/oscaddressindex.h"
#include "osc/oscdeliveryguard.h"
#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Addresses come from the network: a log line shows no more of one.
constexpr int MaxLoggedAddress = 200;
// The addresses whose clamping was told; beyond this many, no more are told.
constexpr int MaxClampTold = 4096;

QMutex clampToldMutex;
QSet<QString> clampTold;

QString shownValue(const QVariant &value)
{
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 6);
    return value.toString().left(40);
}

} // namespace

class OSCListener::HandlerTable : public OSCDeliveryGuard::Retired
{
public:
    HandlerTable() = default;
    HandlerTable(const QHash<QString, SharedHandler> &exact, const QMap<QString, QVector<SharedHandler>> &prefixed)
        : m_exactCount(exact.size())
    {
        QVector<OSCAddressIndex::Key> keys;
        keys.reserve(exact.size() + prefixed.size());
        m_handlers.reserve(size_t(exact.size() + prefixed.size()));
        // Exact keys come first, so that one that matches (at most one can)
        // is the first match.
        for (auto it = exact.cbegin(); it != exact.cend(); ++it) {
            keys.append({it.key(), true});
            m_handlers.push_back({it.value()});
        }
        // Greatest prefix first.
        for (auto it = prefixed.cend(); it != prefixed.cbegin();) {
            --it;
            keys.append({it.key(), false});
            m_handlers.push_back(it.value());
        }
        m_index = OSCAddressIndex(keys);
    }

    void deliver(OSCMessage *message) const
    {
        // Matches come in key order: an exact one comes first and is
        // the only one called.
        bool exact = false;
        m_index.forEachMatch(*message, [&](int match) {
            if (exact)
                return;
            exact = match < m_exactCount;
            for (const SharedHandler &handler : m_handlers[size_t(match)])
                call(handler, message);
        });
    }

private:
    static void call(const SharedHandler &handler, OSCMessage *message)
    {
        if (handler && *handler) {
            message->markTaken();
            (*handler)(message);
        }
    }

    OSCAddressIndex m_index;
    // The exact keys' handlers (one each), then the prefixes'.
    int m_exactCount = 0;
    std::vector<QVector<SharedHandler>> m_handlers;
};

OSCListener::OSCListener(WorkContext *context)
    : m_context(context)
    , m_port(context ? context->oscPort : nullptr)
    , m_table(new HandlerTable)
{
}

OSCListener::OSCListener(OSCPort *port)
    : m_port(port)
    , m_table(new HandlerTable)
{
}

OSCListener::~OSCListener()
{
    detachFromPort();
    // A handler running on this thread may have deleted this listener: the
    // table it runs from goes when its delivery ends.
    OSCDeliveryGuard::retire(OSCDeliveryGuard::advance(), std::unique_ptr<OSCDeliveryGuard::Retired>(
                                                              const_cast<HandlerTable *>(m_table.load())));
}

void OSCListener::dispatchOSC(const QDateTime &, OSCMessage *message)
{
    // Nothing of this object is touched after the table is read: a handler
    // may delete it, and the table outlives it until this delivery ends.
    OSCDeliveryGuard::Section section;
    m_table.load()->deliver(message);
}

void OSCListener::publishHandlers()
{
    const HandlerTable *old = nullptr;
    quint64 epoch = 0;
    {
        QMutexLocker lock(&m_mutex);
        old = m_table.exchange(new HandlerTable(m_handlers, m_prefixHandlers));
        epoch = OSCDeliveryGuard::advance();
    }
    // Outside the mutex: handlers freed here may own anything.
    OSCDeliveryGuard::retire(epoch, std::unique_ptr<OSCDeliveryGuard::Retired>(const_cast<HandlerTable *>(old)));
}

WorkContext *OSCListener::context() const
{
    return m_context;
}

OSCPort *OSCListener::port() const
{
    return m_port;
}

void OSCListener::registerAtPort(const QString &prefix)
{
    // A listener made before the context had its port (the main window is
    // one) finds the port at its first registration.
    if (!m_port && m_context)
        m_port = m_context->oscPort;
    if (m_port)
        m_port->addListener(prefix, this);
}

void OSCListener::registerAddress(const QString &prefix)
{
    registerAtPort(prefix);
}

void OSCListener::addHandler(const QString &address, OSCHandler handler)
{
    registerAtPort(address);
    addLocalHandler(address, std::move(handler));
}

void OSCListener::addLocalHandler(const QString &address, OSCHandler handler)
{
    {
        QMutexLocker lock(&m_mutex);
        m_handlers.insert(address, std::make_shared<const OSCHandler>(std::move(handler)));
    }
    publishHandlers();
}

void OSCListener::addPrefixHandler(const QString &prefix, OSCHandler handler)
{
    registerAtPort(prefix);
    {
        QMutexLocker lock(&m_mutex);
        m_prefixHandlers[prefix].append(std::make_shared<const OSCHandler>(std::move(handler)));
    }
    publishHandlers();
}

void OSCListener::addLocalPrefixHandler(const QString &prefix, OSCHandler handler)
{
    {
        QMutexLocker lock(&m_mutex);
        m_prefixHandlers.insert(prefix, {std::make_shared<const OSCHandler>(std::move(handler))});
    }
    publishHandlers();
}

void OSCListener::clearHandlers()
{
    {
        QMutexLocker lock(&m_mutex);
        m_handlers.clear();
        m_prefixHandlers.clear();
    }
    publishHandlers();
}

QStringList OSCListener::helpLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_helpLines;
}

void OSCListener::appendHelpLine(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_helpLines.append(line);
}

void OSCListener::clearHelpLines()
{
    QMutexLocker lock(&m_mutex);
    m_helpLines.clear();
}

void OSCListener::detachFromPort()
{
    if (m_port)
        m_port->removeListener(this);
    m_port.clear();
    clearHandlers();
}

bool OSCListener::finiteNumber(const QVariant &value, double *number)
{
    bool ok = false;
    const double converted = value.toDouble(&ok);
    if (!ok || !std::isfinite(converted))
        return false;
    *number = converted;
    return true;
}

bool OSCListener::intNumber(const QVariant &value, int *number)
{
    double converted = 0;
    if (!finiteNumber(value, &converted))
        return false;
    const double rounded = std::round(converted);
    if (rounded < double(INT_MIN) || rounded > double(INT_MAX))
        return false;
    *number = int(rounded);
    return true;
}

bool OSCListener::flagValue(const QVariant &value, bool *flag)
{
    if (value.userType() == QMetaType::Bool) {
        *flag = value.toBool();
        return true;
    }
    double number = 0;
    if (!finiteNumber(value, &number))
        return false;
    *flag = number != 0.0;
    return true;
}

void OSCListener::refuseMissingValue(const QString &address)
{
    qWarning().nospace().noquote() << "OSC " << address.left(MaxLoggedAddress)
                                   << ": the command carries no value and is refused";
}

void OSCListener::refuseUnknownAddress(const QString &address)
{
    qWarning().nospace().noquote() << "OSC " << address.left(MaxLoggedAddress)
                                   << ": no command has this address (addresses are matched exactly, capitals "
                                      "included; Help > Hints lists them)";
}

void OSCListener::refuseCommand(const QString &address, const QString &reason)
{
    qWarning().nospace().noquote() << "OSC " << address.left(MaxLoggedAddress) << ": " << reason;
}

void OSCListener::tellTaken(const QString &address, const QString &what)
{
    qWarning().nospace().noquote() << "OSC " << address.left(MaxLoggedAddress) << ": " << what;
}

void OSCListener::tellClamped(const QString &address, const QVariant &given, const QString &taken)
{
    {
        // Lock order: this mutex alone; nothing is called while it is held.
        QMutexLocker lock(&clampToldMutex);
        if (clampTold.size() >= MaxClampTold || clampTold.contains(address))
            return;
        clampTold.insert(address);
    }
    qWarning().nospace().noquote() << "OSC " << address.left(MaxLoggedAddress) << ": the value " << shownValue(given)
                                   << " is out of range and was taken as " << taken
                                   << " (told once for each address)";
}
