/*
 * Builds byte correction curves in a vector of at least one entry. Each setter recomputes every
 * entry under the recursive lock. In a table larger than 256 entries, values are capped at 255.
 */
#include "pixMapDevices/lookuptable.h"

#include <QMutexLocker>

#include <cmath>

LookupTable::LookupTable(int size)
    : m_entries(qMax(1, size))
{
    setIdentity();
}

int LookupTable::size() const
{
    QMutexLocker locker(&m_lock);
    return m_entries.size();
}

int LookupTable::at(int index) const
{
    QMutexLocker locker(&m_lock);
    // An index outside the table is clamped to the nearest end, so -3 reads entry 0 and 1000 reads
    // the last entry.
    return m_entries.at(qBound(0, index, m_entries.size() - 1));
}

QVector<quint8> LookupTable::entries() const
{
    QMutexLocker locker(&m_lock);
    return m_entries;
}

void LookupTable::setIdentity()
{
    QMutexLocker locker(&m_lock);
    const int top = m_entries.size() - 1;
    for (int i = 0; i <= top; ++i)
        m_entries[i] = quint8(qMin(i, 255));
}

void LookupTable::setLevel(int level)
{
    QMutexLocker locker(&m_lock);
    const int top = m_entries.size() - 1;
    // A one-entry table has top 0, which the formula below would divide by; its single entry
    // becomes 0.
    if (top == 0) {
        m_entries[0] = 0;
        return;
    }
    const int l = qBound(0, level, top);
    // With 256 entries and level 128, entry 255 is 255 * 128 / 255 = 128 and entry 100 is 12800 /
    // 255 = 50 (integer division).
    for (int i = 0; i <= top; ++i)
        m_entries[i] = quint8(qMin(i * l / top, 255));
}

void LookupTable::setGamma(double g)
{
    // A NaN exponent gives the identity curve instead of passing NaN through the int conversion
    // below.
    if (std::isnan(g)) {
        setIdentity();
        return;
    }
    QMutexLocker locker(&m_lock);
    const int top = m_entries.size() - 1;
    if (top == 0) {
        m_entries[0] = 0;
        return;
    }
    for (int i = 0; i <= top; ++i) {
        const double v = std::pow(double(i) / top, g) * top;
        const int entry = v > top ? top : int(v);
        m_entries[i] = quint8(qMin(entry, 255));
    }
}

void LookupTable::setLogarithmic()
{
    QMutexLocker locker(&m_lock);
    const int top = m_entries.size() - 1;
    for (int i = 0; i <= top; ++i) {
        const double x = top == 0 ? 0.0 : double(i) / top;
        // With 256 entries, i = 0 gives 1 - 1 = 0, i = 255 gives 256 - 1 = 255, and i = 127 gives
        // round(15.83) - 1 = 15.
        const long entry = std::lround(std::pow(256.0, x)) - 1;
        m_entries[i] = quint8(qBound(0L, entry, 255L));
    }
}
