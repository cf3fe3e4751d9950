#include "osclistener.h"

#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "utils/workcontext.h"

#include <QMutexLocker>
#include <QVarLengthArray>

#include <climits>
#include <cmath>

OSCListener::OSCListener(WorkContext *context)
    : m_context(context)
    , m_port(context ? context->oscPort : nullptr)
{
}

OSCListener::OSCListener(OSCPort *port)
    : m_port(port)
{
}

OSCListener::~OSCListener()
{
    detachFromPort();
}

void OSCListener::dispatchOSC(const QDateTime &, OSCMessage *message)
{
    const QString &address = message->address();
    // The chosen handlers are copied and called without the lock, so that a
    // handler may change this listener's tables.
    QVarLengthArray<OSCHandler, 4> chosen;
    {
        QMutexLocker lock(&m_mutex);
        const auto exact = m_handlers.constFind(address);
        if (exact != m_handlers.cend()) {
            chosen.append(exact.value());
        } else {
            for (auto it = m_prefixHandlers.cend(); it != m_prefixHandlers.cbegin();) {
                --it;
                if (message->addressStartsWith(it.key())) {
                    for (const OSCHandler &handler : it.value())
                        chosen.append(handler);
                }
            }
        }
    }
    // Nothing of this object is touched from here on: a handler may delete it.
    for (const OSCHandler &handler : chosen) {
        if (handler)
            handler(message);
    }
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
    QMutexLocker lock(&m_mutex);
    m_handlers.insert(address, std::move(handler));
}

void OSCListener::addPrefixHandler(const QString &prefix, OSCHandler handler)
{
    registerAtPort(prefix);
    QMutexLocker lock(&m_mutex);
    m_prefixHandlers[prefix].append(std::move(handler));
}

void OSCListener::addLocalPrefixHandler(const QString &prefix, OSCHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_prefixHandlers.insert(prefix, {std::move(handler)});
}

void OSCListener::clearHandlers()
{
    QMutexLocker lock(&m_mutex);
    m_handlers.clear();
    m_prefixHandlers.clear();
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
