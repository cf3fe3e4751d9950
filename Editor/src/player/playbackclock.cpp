/*
 * Keeps a base time and the monotonic stamp it was taken at; while running, the time is the base
 * plus what has elapsed since that stamp, capped at MaxLead. Each accepted report or seek replaces
 * base and stamp, and after a seek only reports near its target are taken until the window lapses.
 * One mutex guards all state.
 */
#include "player/playbackclock.h"

#include <QElapsedTimer>

PlaybackClock::PlaybackClock(Now now)
    : m_now(std::move(now))
{
    // Without a given source, the time counts from this clock's construction.
    if (!m_now) {
        QElapsedTimer origin;
        origin.start();
        m_now = [origin] { return origin.nsecsElapsed() / 1000; };
    }
}

void PlaybackClock::reset()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_base = 0;
    m_baseStamp = m_now();
    m_lastReport = -1;
    m_seekPending = false;
}

void PlaybackClock::setRunning(bool running)
{
    QMutexLocker lock(&m_mutex);
    if (running == m_running)
        return;
    const qint64 now = m_now();
    // E.g. stopping 200 ms after a base of 1 s stores 1.2 s, frozen there.
    m_base = timeLocked(now);
    m_baseStamp = now;
    m_running = running;
}

bool PlaybackClock::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

bool PlaybackClock::report(qint64 time)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_now();
    if (m_seekPending) {
        const bool expired = now - m_seekStamp > SeekWindow;
        // A seek to 10 s takes reports from 9.9 s to 11.5 s.
        const bool nearTarget = time >= m_seekTarget - WrapTolerance && time <= m_seekTarget + SeekTolerance;
        if (!expired && !nearTarget)
            return false;
        m_seekPending = false;
        m_lastReport = time;
        m_base = time;
        m_baseStamp = now;
        // A report that ends a seek never counts as a wrap.
        return false;
    }
    // After a report of 5 s, 4.85 s is a wrap; 4.95 s is jitter.
    const bool wrapped = m_running && m_lastReport >= 0 && time < m_lastReport - WrapTolerance;
    m_lastReport = time;
    m_base = time;
    m_baseStamp = now;
    return wrapped;
}

void PlaybackClock::seeked(qint64 target)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_now();
    m_seekPending = true;
    m_seekTarget = target;
    m_seekStamp = now;
    m_base = target;
    m_baseStamp = now;
    m_lastReport = target;
}

bool PlaybackClock::isSeekPending() const
{
    QMutexLocker lock(&m_mutex);
    return m_seekPending && m_now() - m_seekStamp <= SeekWindow;
}

qint64 PlaybackClock::time() const
{
    QMutexLocker lock(&m_mutex);
    return timeLocked(m_now());
}

qint64 PlaybackClock::timeLocked(qint64 now) const
{
    if (!m_running)
        return m_base;
    // Clamped at 0, so an earlier now never moves the time back.
    return m_base + qBound<qint64>(0, now - m_baseStamp, MaxLead);
}
