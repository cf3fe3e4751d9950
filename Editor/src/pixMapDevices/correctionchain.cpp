/*
 * Keeps a cached composition of a list of lookup tables, guarded by one mutex. setTables and
 * invalidate bump a generation counter; combinedTable composes again whenever the cached table's
 * generation differs from it, and lookup and the converters read only that result.
 */
#include "pixMapDevices/correctionchain.h"

#include <QMutexLocker>

// Starts as the identity, but its composed generation 0 lags the counter's 1, so it counts as
// stale.
CorrectionChain::CorrectionChain()
    : m_combined(256)
{
    for (int i = 0; i < m_combined.size(); ++i)
        m_combined[i] = quint8(i);
}

void CorrectionChain::setTables(const QList<LookupTable *> &tables)
{
    QMutexLocker locker(&m_lock);
    m_tables = tables;
    invalidate();
}

QList<LookupTable *> CorrectionChain::tables() const
{
    QMutexLocker locker(&m_lock);
    return m_tables;
}

bool CorrectionChain::isEmpty() const
{
    QMutexLocker locker(&m_lock);
    return m_tables.isEmpty();
}

void CorrectionChain::invalidate()
{
    m_generation.fetch_add(1);
}

bool CorrectionChain::isValid() const
{
    QMutexLocker locker(&m_lock);
    return !m_combined.isEmpty() && m_composedGeneration == m_generation.load();
}

int CorrectionChain::lookup(int v)
{
    const QVector<quint8> table = combinedTable();
    if (table.isEmpty())
        return v;
    return table.at(qBound(0, v, table.size() - 1));
}

QVector<quint8> CorrectionChain::combinedTable()
{
    QMutexLocker locker(&m_lock);
    if (m_tables.isEmpty())
        return QVector<quint8>();
    const quint64 generation = m_generation.load();
    if (m_combined.isEmpty() || m_composedGeneration != generation) {
        m_combined = composeLocked();
        m_composedGeneration = generation;
    }
    return m_combined;
}

QVector<quint8> CorrectionChain::composeLocked() const
{
    QVector<QVector<quint8>> snapshots;
    snapshots.reserve(m_tables.size());
    for (const LookupTable *table : m_tables)
        snapshots.append(table->entries());
    // Reached only with at least one table listed; the result takes the first table's length.
    QVector<quint8> combined(snapshots.first().size());
    for (int i = 0; i < combined.size(); ++i) {
        int v = i;
        // Last table first: with t1[3] = 5 and t0[5] = 9, the value 3 leaves as 9. qBound maps an
        // out-of-range value to a table's nearest end.
        for (int t = snapshots.size() - 1; t >= 0; --t) {
            const QVector<quint8> &entries = snapshots.at(t);
            v = entries.at(qBound(0, v, entries.size() - 1));
        }
        combined[i] = quint8(v);
    }
    return combined;
}
