#include "variantreader.h"

#include <QDebug>

namespace {

template<typename T>
bool readAs(QDataStream &stream, QVariant &value)
{
    T v{};
    stream >> v;
    if (stream.status() != QDataStream::Ok)
        return false;
    value = QVariant::fromValue(v);
    return true;
}

} // namespace

bool readPlainVariant(QDataStream &stream, QVariant &value)
{
    quint32 typeId = 0;
    qint8 isNull = 0;
    stream >> typeId >> isNull;
    if (stream.status() != QDataStream::Ok)
        return false;

    switch (typeId) {
    case QMetaType::UnknownType:
        value = QVariant();
        return true;
    case QMetaType::Bool: return readAs<bool>(stream, value);
    case QMetaType::Int: return readAs<qint32>(stream, value);
    case QMetaType::UInt: return readAs<quint32>(stream, value);
    case QMetaType::LongLong: return readAs<qint64>(stream, value);
    case QMetaType::ULongLong: return readAs<quint64>(stream, value);
    case QMetaType::Double: return readAs<double>(stream, value);
    case QMetaType::Float: return readAs<float>(stream, value);
    case QMetaType::QString: return readAs<QString>(stream, value);
    case QMetaType::QByteArray: return readAs<QByteArray>(stream, value);
    default:
        qWarning() << "Saved value of type" << typeId << "is not a plain value; the data is refused";
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
}
