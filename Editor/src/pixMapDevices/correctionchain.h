#pragma once

#include "pixMapDevices/lookuptable.h"

#include <QList>
#include <QMutex>
#include <QVector>

#include <atomic>

// An ordered list of correction tables applied one after the other, the
// LAST table first: a value v leaves as t[0][t[1][... t[n-1][v] ...]]. The
// composition is cached in one combined table, so a value costs one look-up
// however many tables the chain lists.
//
// The chain does not own its tables. Whoever changes a listed table calls
// invalidate(); the next look-up, on the converting thread, composes again
// (each table read under its own lock). A change the owner does not
// announce keeps the old composition in use.
class CorrectionChain
{
public:
    CorrectionChain();

    // Lists the tables (in the order above); the chain is then stale.
    void setTables(const QList<LookupTable *> &tables);
    QList<LookupTable *> tables() const;
    bool isEmpty() const;

    // Marks the combined table stale. Any thread.
    void invalidate();
    bool isValid() const;

    // The value v (0 .. 255) through the chain; an empty chain returns it
    // unchanged.
    int lookup(int v);
    // The current composition (composed first when stale); empty for an
    // empty chain. Implicitly shared: a converter takes it once per run of
    // pixels.
    QVector<quint8> combinedTable();

private:
    QVector<quint8> composeLocked() const;

    mutable QMutex m_lock;
    QList<LookupTable *> m_tables;
    QVector<quint8> m_combined;
    // invalidate() bumps the generation; the combined table is valid while
    // it was composed at the current one, so a change made while a
    // composition is under way is never hidden by it.
    std::atomic<quint64> m_generation{1};
    quint64 m_composedGeneration = 0;
};
