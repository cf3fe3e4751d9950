#pragma once

#include "primitives/mapprimitive.h"

#include <QByteArray>
#include <QDataStream>

namespace orbeltest {

// A primitive's processor chain as saved.
inline QByteArray savedChain(const MapPrimitive *p)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    p->chain.save(out);
    return bytes;
}

// Replaces the primitive's chain by a saved one, binds it and rebuilds the
// geometry, as a load does; returns what the chain reader reported.
inline bool restoreChain(MapPrimitive *p, const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    p->chain.clear();
    const bool ok = p->chain.restoreData(in, 0);
    p->bindChain();
    p->updateGeometry();
    return ok;
}

} // namespace orbeltest
