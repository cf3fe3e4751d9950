// Arbitrary bytes as the outer stream of a project: read blocks, and a few
// typed fields inside each, until the stream refuses to go on.
#include "utils/storeblock.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// Qt 5's own QVariant reader reserves list and vector sizes from an unchecked
// count, and some types need a GUI application. So only the value types that
// saved parameters hold are read as variants here; the rest is not ours to fuzz.
bool nextVariantIsPlainValue(QDataStream &block)
{
    const QByteArray type = block.device()->peek(sizeof(quint32));
    if (type.size() != int(sizeof(quint32)))
        return true; // reads as an invalid variant
    switch (qFromBigEndian<quint32>(type.constData())) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QDataStream outer(bytes);
    outer.setVersion(QDataStream::Qt_5_3);
    // Every pass either takes at least the marker word or fails the stream.
    while (outer.status() == QDataStream::Ok && !outer.atEnd()) {
        StoreBlock block(&outer, 0x20102);
        qint32 number = 0;
        QString text;
        QByteArray raw;
        QVariant value;
        block >> number >> text >> raw;
        if (nextVariantIsPlainValue(block))
            block >> value;
    }
    return 0;
}
