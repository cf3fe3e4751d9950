/*
 * Formats microseconds as a clock reading, each field padded to two digits by twoDigits.
 */
#include "utils/timecode.h"

QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Example: 3,725,000,000 µs gives hours 1, minutes 62 − 60 = 2 and seconds 3725 − 3720 = 5, so the
// result is "01:02:05".
QString timeCode(qint64 microseconds)
{
    const qint64 t = qMax<qint64>(0, microseconds);
    const qint64 hours = t / 3600000000LL;
    const qint64 minutes = t / 60000000LL - 60 * hours;
    const qint64 seconds = t / 1000000LL - 60 * (t / 60000000LL);
    return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds));
}
