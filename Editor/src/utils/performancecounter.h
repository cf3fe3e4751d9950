#pragma once

#include <QElapsedTimer>
#include <QString>

// Times one recurring piece of work (a paint, a render) and, when asked, how
// often it happens per second. Used on the GUI thread only.
struct PerformanceCounter
{
    PerformanceCounter(const QString &name, bool rateOn);

    // Restarts the interval timer.
    void start();
    // Ends the interval begun by start and adds it to the figures.
    void stop();

    // The figures' update for one interval of e nanoseconds, with the rate
    // window open for rateElapsed nanoseconds; stop feeds it from the timers.
    // Restarts the rate timer when the window closes.
    void addInterval(qint64 e, qint64 rateElapsed);

    // Average interval in milliseconds, 0 before the first one.
    double averageMs() const;

    // The line printed for one interval when print is set.
    static QString printLine(const QString &name, qint64 e);

    QElapsedTimer timer;
    quint32 count = 0;
    quint32 maximum = 0;
    quint32 minimum = 2147483647;
    quint64 total = 0;
    QString name;
    bool print = false;
    bool rateOn = false;
    QElapsedTimer rateTimer;
    quint32 rateCount = 0;
    qint32 window = 500000000;
    double rate = 0.0;
};
