/*
 * Keeps the names whose code units, XORed with the key's and summed by popcount, differ in exactly
 * one bit. For example, 'a' (0x61) against 'c' (0x63) is one bit.
 */
#include "damagedname.h"

#include <QtGlobal>

QStringList DamagedName::oneBitFrom(const QString &key, const QStringList &names)
{
    QStringList damaged;
    for (const QString &name : names) {
        if (name.size() != key.size() || name == key)
            continue;
        int bits = 0;
        for (int i = 0; i < key.size(); ++i)
            bits += qPopulationCount(quint32(name.at(i).unicode() ^ key.at(i).unicode()));
        if (bits == 1)
            damaged << name;
    }
    return damaged;
}
