/*
 * Queues work posted from any thread under one mutex and runs it in a single queued drain on the
 * mailbox's thread. A sequence number fixes the run order, and a per-key index lets a later post
 * replace a waiting one. Drops are counted under the lock and handed over at drain time to a
 * one-second single-shot timer, which limits the log to one line a second.
 */
#include "coalescingmailbox.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <utility>

CoalescingMailbox::CoalescingMailbox(const QString &what, int capacity, QObject *parent)
    : QObject(parent)
    , m_what(what)
    , m_capacity(qMax(1, capacity))
    , m_logPause(this)
{
    // When the pause ends with drops still unlogged, the handler logs them and restarts the pause.
    // With none, the timer stays idle and the next drop logs at once.
    m_logPause.setSingleShot(true);
    m_logPause.setInterval(LogIntervalMs);
    connect(&m_logPause, &QTimer::timeout, this, [this] {
        if (m_unlogged > 0) {
            logDropped();
            m_logPause.start();
        }
    });
}

CoalescingMailbox::~CoalescingMailbox()
{
    // Drops counted during the last pause would otherwise never be logged.
    if (m_unlogged > 0)
        logDropped();
}

bool CoalescingMailbox::post(const QString &key, Work work)
{
    bool postDrain = false;
    {
        QMutexLocker lock(&m_mutex);
        // An empty key is never looked up, so every post without a key waits as its own entry.
        const auto known = key.isEmpty() ? m_sequenceOfKey.end() : m_sequenceOfKey.find(key);
        if (known != m_sequenceOfKey.end()) {
            // The older work is removed and the new one gets a fresh, higher sequence number, so
            // it moves to the end. A replacement skips the capacity check because the count does
            // not grow.
            m_waiting.erase(known.value());
        } else if (int(m_waiting.size()) >= m_capacity) {
            ++m_dropped;
            ++m_droppedTotal;
            return false;
        }
        const quint64 sequence = m_nextSequence++;
        m_waiting.emplace(sequence, Entry{key, std::move(work)});
        if (!key.isEmpty())
            m_sequenceOfKey.insert(key, sequence);
        // Only the first post since the last drain queues a drain call.
        postDrain = !m_drainPosted;
        m_drainPosted = true;
    }
    // Outside the lock: posting takes the receiver thread's event queue lock.
    // Bound to this object, so the call goes with it.
    if (postDrain)
        QMetaObject::invokeMethod(this, &CoalescingMailbox::drain, Qt::QueuedConnection);
    return true;
}

int CoalescingMailbox::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_waiting.size());
}

quint64 CoalescingMailbox::droppedTotal() const
{
    QMutexLocker lock(&m_mutex);
    return m_droppedTotal;
}

void CoalescingMailbox::drain()
{
    std::map<quint64, Entry> batch;
    quint64 dropped = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Work is taken out under the lock but run outside it. Posts made while it runs go into
        // the emptied map and queue the next drain.
        batch.swap(m_waiting);
        m_sequenceOfKey.clear();
        m_drainPosted = false;
        dropped = std::exchange(m_dropped, 0);
    }
    if (dropped > 0) {
        m_unlogged += dropped;
        if (!m_logPause.isActive()) {
            logDropped();
            m_logPause.start();
        }
    }
    // A work may delete the owner, and this mailbox with it.
    const QPointer<CoalescingMailbox> alive(this);
    // The map's key order is the sequence order, so work runs in the order it was last posted.
    for (auto &item : batch) {
        item.second.work();
        if (!alive)
            return;
    }
}

void CoalescingMailbox::logDropped()
{
    qWarning().noquote() << QStringLiteral("%1: %2 messages were dropped; %3 were waiting already for the editor")
                                .arg(m_what)
                                .arg(m_unlogged)
                                .arg(m_capacity);
    m_unlogged = 0;
}
