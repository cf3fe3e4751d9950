#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class OSCMessage;
class OSCPort;
class WorkContext;

// A handler runs on the OSC port's thread. The message is gone when the
// handler returns: copy what you keep. Work on the model or the user
// interface is posted to the GUI thread (a queued invocation), never waited
// for: removing a listener waits for the handlers running.
using OSCHandler = std::function<void(OSCMessage *)>;

// Mix-in base of every object that receives OSC. It stands at the port under
// address prefixes and keeps two handler tables: exact addresses, and
// prefixes. A message goes to the handler of its exact address or, when there
// is none, to every prefix handler whose prefix the address starts with, the
// greatest prefix first.
//
// Derived classes: call detachFromPort() first thing in your destructor, so
// that no handler runs on members already destroyed.
class OSCListener
{
public:
    // The listener stands at the context's OSC port, taken here or, when the
    // context has no port yet, at the first registration. Without a context
    // or a port, registrations at the port are skipped and the listener
    // receives nothing.
    explicit OSCListener(WorkContext *context);
    // For code without a context (tests, tools); a null port is allowed.
    explicit OSCListener(OSCPort *port);
    virtual ~OSCListener();

    virtual void dispatchOSC(const QDateTime &time, OSCMessage *message);

    // Registers this listener at the port under the prefix, without a handler.
    void registerAddress(const QString &prefix);
    // Registers at the port under the address and sets its exact handler.
    void addHandler(const QString &address, OSCHandler handler);
    // Sets the exact handler; the listener must already stand at the port under
    // a prefix of the address.
    void addLocalHandler(const QString &address, OSCHandler handler);
    // Registers at the port under the prefix and adds one more handler to it.
    void addPrefixHandler(const QString &prefix, OSCHandler handler);
    // Makes handler the only handler of the prefix; the port is not touched.
    void addLocalPrefixHandler(const QString &prefix, OSCHandler handler);
    // Empties both handler tables; the registrations at the port stay.
    void clearHandlers();

    QStringList helpLines() const;

    // Removes every registration at the port (if the port still exists).
    // Safe to call more than once.
    void detachFromPort();

    // Numbers from the network reach a model only through these. They accept
    // what QVariant converts to a number (bool, int, qlonglong, double, a
    // numeric string) and refuse anything else, NaN and the infinities. The
    // integer form rounds to the nearest and refuses values outside int.
    static bool finiteNumber(const QVariant &value, double *number);
    static bool intNumber(const QVariant &value, int *number);
    // A flag: a bool as it is, or a finite number (non-zero is true).
    static bool flagValue(const QVariant &value, bool *flag);
    // The one log line for a command that needs a value and carries none.
    static void refuseMissingValue(const QString &address);
    // The one log line for an address that no command answers.
    static void refuseUnknownAddress(const QString &address);
    // The one log line for a command refused for a reason of its own
    // ("slice 1 is locked").
    static void refuseCommand(const QString &address, const QString &reason);
    // A log line about a command that is taken in a way its sender may not
    // have meant ("the number is too large ...").
    static void tellTaken(const QString &address, const QString &what);
    // Tells, once per address while the editor runs, that a value was held
    // to the range of what it sets. Any thread.
    static void tellClamped(const QString &address, const QVariant &given, const QString &taken);

protected:
    WorkContext *context() const;
    OSCPort *port() const;
    void appendHelpLine(const QString &line);
    void clearHelpLines();

private:
    Q_DISABLE_COPY(OSCListener)

    class HandlerTable;
    using SharedHandler = std::shared_ptr<const OSCHandler>;

    void registerAtPort(const QString &prefix);
    // Replaces the table that deliveries read with one made from the
    // handlers as they now are. Call without m_mutex.
    void publishHandlers();

    WorkContext *const m_context = nullptr;
    // Held by the GUI thread (QPointer is not thread-safe): the port may be
    // deleted before its listeners, in which case there is nothing to detach.
    QPointer<OSCPort> m_port;
    // Guards the handlers as registered and the help lines; deliveries do
    // not take it. Not recursive: handlers run outside it.
    mutable QMutex m_mutex;
    QHash<QString, SharedHandler> m_handlers;
    QMap<QString, QVector<SharedHandler>> m_prefixHandlers;
    QStringList m_helpLines;
    // What deliveries read, replaced whole on every change; a delivery keeps
    // the one it began with alive, even if a handler deletes this listener.
    std::atomic<const HandlerTable *> m_table;
};
