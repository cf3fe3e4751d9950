#pragma once

#include <QMutex>
#include <QVector>

// Counts events over the last second: how many frames an output really
// sent. Times are milliseconds of a steady clock the caller keeps. Any
// thread; its lock is the last of every order.
class RateWindow
{
public:
    static constexpr qint64 WindowMs = 1000;

    // Milliseconds of one steady clock for the whole program, started at
    // its first use: the clock the outputs count their frames by.
    static qint64 steadyMs();

    void count(qint64 nowMs);
    // Events a second in the window that ends at nowMs.
    double rate(qint64 nowMs) const;

private:
    mutable QMutex m_lock;
    // Oldest first; only the window is kept.
    QVector<qint64> m_times;
};
