#pragma once

#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "primitives/primitiverecord.h"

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

// Where two records part, for the failure message.
inline QByteArray difference(const QByteArray &a, const QByteArray &b)
{
    int i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return QByteArray();
    return QByteArray::number(i) + " of " + QByteArray::number(a.size()) + "/" + QByteArray::number(b.size()) + ": "
           + a.mid(i, 16).toHex() + " / " + b.mid(i, 16).toHex();
}

// The record of a copy with the original's identity put back: equal bytes
// mean the copy holds the same geometry, masks, chain and values.
inline QByteArray recordAs(MapPrimitive *copy, const MapPrimitive *original)
{
    const int id = copy->id();
    const int group = copy->groupId();
    const QList<int> children = copy->childIds();
    const int order = copy->order;
    const QString name = copy->name;
    Area *slice = qobject_cast<Area *>(copy);
    const int sliceIndex = slice ? slice->sliceIndex : -1;
    copy->setId(original->id());
    // Slices are named and numbered by their place in the draw order.
    copy->name = original->name;
    if (slice)
        slice->sliceIndex = qobject_cast<const Area *>(original)->sliceIndex;
    copy->setGroupId(original->groupId());
    copy->setChildIds(original->childIds());
    copy->order = original->order;
    const QByteArray bytes = savedRecord(*copy);
    copy->setId(id);
    copy->setGroupId(group);
    copy->setChildIds(children);
    copy->order = order;
    copy->name = name;
    if (slice)
        slice->sliceIndex = sliceIndex;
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

// The length of the first prefix of bytes that reads as a whole record of
// kind T, or -1 when every prefix shorter than bytes is refused. Messages of
// the refused reads are not shown.
template<typename T>
int firstAcceptedPrefix(WorkContext *context, const QByteArray &bytes, quint32 version)
{
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    int accepted = -1;
    for (int length = 0; length < bytes.size() && accepted < 0; ++length) {
        QDataStream in(bytes.left(length));
        in.setVersion(QDataStream::Qt_5_3);
        if (PrimitiveRecord::read<T>(context, in, version))
            accepted = length;
    }
    qInstallMessageHandler(previous);
    return accepted;
}

} // namespace orbeltest
