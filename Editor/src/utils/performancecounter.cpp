/*
 * Accumulates the count, total, shortest and longest of timed intervals, fed by start and stop or
 * directly through addInterval. It can print each interval and, when rateOn is set, turns the
 * intervals counted within each window into a per-second rate.
 */
#include "utils/performancecounter.h"

#include <cstdio>
#include <limits>

PerformanceCounter::PerformanceCounter(const QString &name, bool rateOn)
    : name(name)
    , rateOn(rateOn)
{
    rateTimer.start();
}

void PerformanceCounter::start()
{
    timer.restart();
}

void PerformanceCounter::stop()
{
    addInterval(timer.nsecsElapsed(), rateTimer.nsecsElapsed());
}

void PerformanceCounter::addInterval(qint64 e, qint64 rateElapsed)
{
    // A negative elapsed time counts as zero.
    const quint64 interval = e > 0 ? quint64(e) : 0;
    total += interval;
    ++count;

    constexpr quint64 largest = std::numeric_limits<quint32>::max();
    // An interval too long for 32 bits is the longest there is: keeping only
    // its low bits would show a short one.
    if (interval > largest)
        maximum = quint32(largest);
    else if (interval > maximum)
        maximum = quint32(interval);
    // An interval wider than 32 bits never lowers the minimum.
    if (interval <= largest && interval < minimum)
        minimum = quint32(interval);

    if (print) {
        std::fputs(printLine(name, e).toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }

    if (rateOn) {
        ++rateCount;
        // The rate changes only once the window has run out: 12 intervals over 0.6 s give 12 × 1e9
        // / 6e8 = 20 per second, and counting then starts afresh.
        if (rateElapsed > window) {
            rate = double(rateCount) * 1e9 / double(rateElapsed);
            rateCount = 0;
            rateTimer.restart();
        }
    }
}

double PerformanceCounter::averageMs() const
{
    return count ? double(total) / count / 1e6 : 0.0;
}

QString PerformanceCounter::printLine(const QString &name, qint64 e)
{
    return QStringLiteral("Performance for %1 = %2\n").arg(name).arg(double(e) / 1e6);
}
