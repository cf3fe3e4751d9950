#pragma once

#include <QByteArray>
#include <QCryptographicHash>

namespace transferpattern {

// Bytes that differ from chunk to chunk, so that a chunk out of place changes
// the digest.
inline QByteArray make(int size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + (i >> 20) * 17 + seed) & 0xFF);
    return bytes;
}

inline QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace transferpattern
