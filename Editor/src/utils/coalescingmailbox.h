#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

// Work that input threads (OSC, device discovery) hand to the thread this
// object lives on, gathered so that no flood of input can grow the event
// queue or keep that thread from its other events:
// - work posted under a key replaces the work of that key that has not run
//   yet, and takes its place at the end (the latest value of an address
//   wins); an empty key is never replaced (steps such as "next");
// - at most `capacity` works wait; what comes beyond is dropped and counted,
//   and the count is logged in one line, at most one line a second;
// - one queued call runs all that waits, once per turn of the event loop.
//
// The owner holds the mailbox as a member or child, so that work bound to
// the owner goes with it; it stops every poster before it goes.
class CoalescingMailbox : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void()>;

    static constexpr int DefaultCapacity = 4096;
    static constexpr int LogIntervalMs = 1000;

    // what names the input in the log line ("OSC", ...).
    explicit CoalescingMailbox(const QString &what, int capacity = DefaultCapacity, QObject *parent = nullptr);
    ~CoalescingMailbox() override;

    // Any thread. False when the work was dropped (the mailbox was full).
    bool post(const QString &key, Work work);

    // How many works wait now; how many were dropped since the start. Any
    // thread.
    int waiting() const;
    quint64 droppedTotal() const;

private:
    struct Entry
    {
        QString key;
        Work work;
    };

    // On the mailbox's thread.
    void drain();
    void logDropped();

    const QString m_what;
    const int m_capacity;
    // A leaf lock: no work runs and nothing is posted under it.
    mutable QMutex m_mutex;
    // In the order the works are to run, by their sequence number.
    std::map<quint64, Entry> m_waiting;
    QHash<QString, quint64> m_sequenceOfKey;
    quint64 m_nextSequence = 0;
    bool m_drainPosted = false;
    quint64 m_dropped = 0;
    quint64 m_droppedTotal = 0;
    // On the mailbox's thread: the drops not logged yet, and the pause
    // between two lines.
    quint64 m_unlogged = 0;
    QTimer m_logPause;
};
