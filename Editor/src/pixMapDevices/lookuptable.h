#pragma once

#include <QRecursiveMutex>
#include <QVector>

// One correction curve of an LED output: a byte table applied to every
// channel value (white level, gamma, logarithmic curve). Every operation
// holds the table's own lock, so the GUI thread may refill it while a
// sender thread composes chains from it.
class LookupTable
{
public:
    // The identity of `size` entries (at least 1).
    explicit LookupTable(int size = 256);

    int size() const;
    int at(int index) const;
    QVector<quint8> entries() const;

    void setIdentity();
    // Entry i = i * L / (size - 1), L the level held to 0 .. size - 1.
    void setLevel(int level);
    // Entry i = (i / (size - 1))^g * (size - 1), truncated, saturating at
    // size - 1. A g that is not a number leaves the identity.
    void setGamma(double g);
    // Entry i = round(256^(i / 255)) - 1 on the 0 .. 255 scale.
    void setLogarithmic();

    QRecursiveMutex *lock() const { return &m_lock; }

private:
    QVector<quint8> m_entries;
    mutable QRecursiveMutex m_lock;
};
