// Arbitrary bytes as the outer stream of a project: read blocks, and a few
// typed fields inside each, until the stream refuses to go on.
#include "utils/storeblock.h"
#include "utils/variantreader.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace {

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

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
        readPlainVariant(block, value);
    }
    return 0;
}
