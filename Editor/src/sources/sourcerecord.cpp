/*
 * Guards the reading of parameter values. Before each Parameter::restore, it peeks at the
 * four-byte type id that opens the next QVariant without consuming it, and lets through only the
 * kinds listed in isPlainValueType.
 */
#include "sources/sourcerecord.h"

#include "processors/parameter.h"

#include <QDebug>
#include <QIODevice>
#include <QMetaType>
#include <QtEndian>

namespace {

bool isPlainValueType(quint32 type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

// The type id that starts the next QVariant; a short stream is left for the
// read itself to report.
bool nextValueIsPlain(QDataStream &stream)
{
    const QByteArray head = stream.device()->peek(4);
    if (head.size() < 4)
        return true;
    // The id is decoded in the stream's own byte order, the order QDataStream wrote it in.
    const quint32 type = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(head.constData())
                                                                       : qFromLittleEndian<quint32>(head.constData());
    return isPlainValueType(type);
}

} // namespace

bool restoreParameterValues(QDataStream &stream, quint32 version, const QList<Parameter *> &parameters)
{
    for (Parameter *parameter : parameters) {
        // A failure in the previous parameter's restore ends the loop here, before the next peek.
        if (stream.status() != QDataStream::Ok)
            return false;
        if (!nextValueIsPlain(stream)) {
            qWarning() << "Parameter" << parameter->name() << "has a saved value of an unexpected kind";
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        parameter->restore(stream, version);
    }
    // This also checks the read of the last parameter.
    return stream.status() == QDataStream::Ok;
}
