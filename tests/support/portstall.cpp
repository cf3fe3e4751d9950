/*
 * Lets a test hold a fake port's calls. While stalled, each pass() counts itself, wakes waiters
 * and blocks until release() or until limitMs runs out. waitForStalledCall lets the test wait for
 * a call to be held. One mutex and one wait condition guard the flag and both counters.
 */
#include "portstall.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

namespace orbeltest {

void PortStall::stall()
{
    QMutexLocker locker(&m_lock);
    m_stalled = true;
}

void PortStall::release()
{
    QMutexLocker locker(&m_lock);
    m_stalled = false;
    m_changed.wakeAll();
}

bool PortStall::waitForStalledCall(int ms)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(ms);
    // The loop absorbs wakes from release or from other calls; the one deadline bounds the total
    // wait to ms.
    while (m_stalledCalls == 0) {
        if (!m_changed.wait(&m_lock, deadline))
            return false;
    }
    return true;
}

int PortStall::stalledCalls() const
{
    QMutexLocker locker(&m_lock);
    return m_stalledCalls;
}

int PortStall::outlived() const
{
    QMutexLocker locker(&m_lock);
    return m_outlived;
}

void PortStall::pass()
{
    QMutexLocker locker(&m_lock);
    // Without a stall, a call passes at once and is not counted.
    if (!m_stalled)
        return;
    ++m_stalledCalls;
    m_changed.wakeAll();
    QDeadlineTimer deadline(limitMs);
    while (m_stalled) {
        // A timeout clears the stall for every held call, not just this one, and counts it in
        // m_outlived.
        if (!m_changed.wait(&m_lock, deadline)) {
            ++m_outlived;
            m_stalled = false;
            qWarning() << "Fake port: a stall outlived its" << limitMs << "ms: someone waited for the port";
        }
    }
    --m_stalledCalls;
    m_changed.wakeAll();
}

} // namespace orbeltest
