/*
 * Clamps values read from a file to the range a part of the document can use, and for each value
 * it changes, logs and notes a sentence through LoadReport::tell. The integer overloads clamp in
 * 64 bits, and the 32-bit one widens its arguments first. The double overload sends a value that
 * is not finite to the fallback rather than clamping it.
 */
#include "utils/loadedvalues.h"

#include "utils/loadreport.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Translations are looked up under the context "LoadedValues", the one the sentences below are
// listed under.
QString tr(const char *text)
{
    return QCoreApplication::translate("LoadedValues", text);
}

} // namespace

LoadedValues::LoadedValues(const QString &place)
    : m_place(place)
{
}

qint64 LoadedValues::held(const QString &what, qint64 value, qint64 low, qint64 high) const
{
    const qint64 bounded = qBound(low, value, high);
    // Only a changed value is told: held("volume", 150, 0, 100) returns 100 and tells "The volume
    // of the project in the file, 150, is outside 0 to 100; it is 100 now."
    if (bounded != value)
        tellOutside(what, QString::number(value), QString::number(low), QString::number(high),
                    QString::number(bounded));
    return bounded;
}

int LoadedValues::held(const QString &what, qint32 value, int low, int high) const
{
    return int(held(what, qint64(value), qint64(low), qint64(high)));
}

double LoadedValues::held(const QString &what, double value, double low, double high, double fallback) const
{
    // NaN and infinities are caught before qBound, so its comparisons never see them.
    if (!std::isfinite(value)) {
        tellNoNumber(what, value, number(fallback));
        return fallback;
    }
    const double bounded = qBound(low, value, high);
    if (bounded != value)
        tellOutside(what, number(value), number(low), number(high), number(bounded));
    return bounded;
}

void LoadedValues::tellOutside(const QString &what, const QString &given, const QString &low, const QString &high,
                               const QString &now) const
{
    LoadReport::tell(tr("The %1 of %2 in the file, %3, is outside %4 to %5; it is %6 now.")
                         .arg(what, m_place, given, low, high, now));
}

void LoadedValues::tellNoNumber(const QString &what, double given, const QString &now) const
{
    LoadReport::tell(tr("The %1 of %2 in the file is no finite number (%3); it is %4 now.")
                         .arg(what, m_place, number(given), now));
}

QString LoadedValues::number(double value)
{
    // Six significant digits, so 0.1234567 is shown as 0.123457.
    return QString::number(value, 'g', 6);
}
