#pragma once

#include <QDataStream>

#include <memory>

class WorkContext;

namespace PrimitiveRecord {

// Reads one record of kind T (a restore constructor taking the work
// context, the stream and the format version). A record that leaves the
// stream failed is damaged: the partly read object is deleted here and the
// result is null, so nothing half-built reaches the caller.
template<typename T>
std::unique_ptr<T> read(WorkContext *context, QDataStream &stream, quint32 version)
{
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    auto primitive = std::make_unique<T>(context, stream, version);
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    return primitive;
}

} // namespace PrimitiveRecord
