#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>

// The play time of a player, in microseconds. libvlc reports the time of
// the picture on show only about every 300 ms; between two reports the time
// runs on from the last one while the media plays. The reports also show
// when the media has wrapped around its loop: the time falls back without a
// seek having asked for it. Any thread may ask; reports come from libvlc's
// event thread.
class PlaybackClock
{
public:
    // Monotonic microseconds.
    using Now = std::function<qint64()>;

    explicit PlaybackClock(Now now = Now());

    // No media: the time is 0 and nothing runs.
    void reset();
    // Playing or not; stopping freezes the time where it stands.
    void setRunning(bool running);
    bool isRunning() const;
    // A time report of libvlc. True when it shows a wrap around the loop.
    // Reports that still show the time before a seek are left out.
    bool report(qint64 time);
    // The media was asked to go to target.
    void seeked(qint64 target);
    // No report from the new place has come since the last seek yet.
    bool isSeekPending() const;
    qint64 time() const;

    // How far the time runs on past the last report at most: reports stop
    // while the decoder stalls, and so must the time.
    static constexpr qint64 MaxLead = 500000;
    // A report this far behind the last one is a wrap, not jitter.
    static constexpr qint64 WrapTolerance = 100000;
    // After a seek, reports are taken only near its target, for so long.
    static constexpr qint64 SeekWindow = 2000000;
    static constexpr qint64 SeekTolerance = 1500000;

private:
    qint64 timeLocked(qint64 now) const;

    Now m_now;
    mutable QMutex m_mutex;
    bool m_running = false;
    qint64 m_base = 0;
    qint64 m_baseStamp = 0;
    qint64 m_lastReport = -1;
    bool m_seekPending = false;
    qint64 m_seekTarget = 0;
    qint64 m_seekStamp = 0;
};
