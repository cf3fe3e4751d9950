// Mask records come from project files, undo snapshots, autosaves and the
// clipboard. The input is the format version (four bytes, big-endian) and
// a primitive's mask list as its record carries it: from 0x20100 on the
// count and the typed records, before that the output and input counts and
// the image masks of the older layout. Any bytes must be refused cleanly or
// give masks whose own records read back to the same bytes; nothing may
// crash, run away or allocate from an unchecked size.

#include "primitives/formatversion.h"
#include "primitives/groupprimitives.h"
#include "primitives/maskbase.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QtEndian>

#include <cstdlib>

namespace {

QByteArray savedMasks(const MapPrimitive &primitive)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << qint32(primitive.masks.size());
    for (MaskBase *mask : primitive.masks) {
        out << qint32(mask->maskType);
        mask->save(out);
    }
    return bytes;
}

void readMasks(MapPrimitive &primitive, QDataStream &in, quint32 version)
{
    if (version >= FormatVersion::PrimitiveMasks) {
        qint32 count = 0;
        in >> count;
        if (in.status() == QDataStream::Ok)
            primitive.restoreMasks(in, version, count);
        return;
    }
    qint32 outputCount = 0;
    qint32 inputCount = 0;
    in >> outputCount >> inputCount;
    if (in.status() == QDataStream::Ok)
        primitive.restoreLegacyMasks(in, version, outputCount, inputCount);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const quint32 version = qFromBigEndian<quint32>(data);

    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    SourcesFactory factory(&context, nullptr);
    context.sources = &factory;

    const QByteArray record = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 4, int(size - 4));
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    GroupPrimitives first(&context);
    readMasks(first, in, version);
    if (in.status() == QDataStream::Ok) {
        for (MaskBase *mask : first.masks)
            mask->updateTransform();
        // What was read writes, reads back and writes the same bytes.
        const QByteArray saved = savedMasks(first);
        QDataStream back(saved);
        back.setVersion(QDataStream::Qt_5_3);
        GroupPrimitives second(&context);
        readMasks(second, back, FormatVersion::Current);
        if (back.status() != QDataStream::Ok || !back.atEnd() || savedMasks(second) != saved)
            std::abort();
    }
    context.sources = nullptr;
    return 0;
}
