#pragma once

#include "primitives/mapprimitive.h"

#include <QByteArray>
#include <QDataStream>

#include <memory>

namespace orbeltest {

// Bytes from hex text; spaces, '|' and line breaks only separate fields.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The record a primitive writes, as the project body carries it.
inline QByteArray savedRecord(MapPrimitive &primitive)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    primitive.save(out);
    return bytes;
}

// Reads one record of kind T from bytes. The stream stays open for checks
// on what follows the record.
template<typename T>
struct ReadRecord
{
    ReadRecord(WorkContext *context, const QByteArray &bytes, quint32 version)
        : data(bytes)
        , stream(&data, QIODevice::ReadOnly)
    {
        stream.setVersion(QDataStream::Qt_5_3);
        primitive = std::make_unique<T>(context, stream, version);
    }

    bool ok() const { return stream.status() == QDataStream::Ok; }
    bool atEnd() const { return stream.atEnd(); }

    QByteArray data;
    QDataStream stream;
    std::unique_ptr<T> primitive;
};

} // namespace orbeltest
