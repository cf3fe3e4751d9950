/*
 * Counts events over a sliding window of WindowMs milliseconds under a mutex and reports them per
 * second. steadyMs gives one monotonic clock, started on its first call.
 */
#include "utils/ratewindow.h"

#include <QElapsedTimer>

qint64 RateWindow::steadyMs()
{
    static QElapsedTimer clock;
    static const bool started = (clock.start(), true);
    Q_UNUSED(started)
    return clock.elapsed();
}

void RateWindow::count(qint64 nowMs)
{
    QMutexLocker locker(&m_lock);
    m_times.append(nowMs);
    int old = 0;
    while (old < m_times.size() && m_times.at(old) <= nowMs - WindowMs)
        ++old;
    m_times.remove(0, old);
}

double RateWindow::rate(qint64 nowMs) const
{
    QMutexLocker locker(&m_lock);
    int count = 0;
    for (qint64 at : m_times) {
        // Events later than nowMs, or a full window old, are not counted.
        if (at > nowMs - WindowMs && at <= nowMs)
            ++count;
    }
    return count * 1000.0 / double(WindowMs);
}
