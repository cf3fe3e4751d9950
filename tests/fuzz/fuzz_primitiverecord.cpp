// Primitive records come from project files, undo snapshots, autosaves and
// the clipboard. The input is the format version (four bytes, big-endian),
// the object type (two bytes) and the record, as the project body carries
// them. Any bytes must be refused cleanly or give a primitive whose own
// record reads back; nothing may crash or run away.

#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/formatversion.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "primitives/primitiverecord.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/bernsteintable.h"
#include "utils/workcontext.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QtEndian>

#include <cstdlib>
#include <memory>

namespace {

// Reads one record of the kind, runs a geometry update on it and checks
// that what it writes reads back.
template<typename T>
void exercise(WorkContext *context, QDataStream &in, quint32 version)
{
    std::unique_ptr<T> primitive = PrimitiveRecord::read<T>(context, in, version);
    if (!primitive)
        return;
    primitive->updateGeometry();

    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        primitive->save(out);
    }
    QDataStream back(again);
    back.setVersion(QDataStream::Qt_5_3);
    if (!PrimitiveRecord::read<T>(context, back, FormatVersion::Current) || !back.atEnd())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    initBernsteinTable();
    MapPrimitive::initMeshIndices(false);
    Computer::registerProcessor(new PerspectiveCorrector);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const quint32 version = qFromBigEndian<quint32>(data);
    const qint16 objectType = qFromBigEndian<qint16>(data + 4);

    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    SourcesFactory factory(&context, nullptr);
    context.sources = &factory;

    const QByteArray record = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 6, int(size - 6));
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    // The oldest files hold slices only, without type codes.
    const int kind = version <= FormatVersion::OldSliceLayout ? int(MapPrimitive::ObjectArea) : objectType;
    switch (kind) {
    case MapPrimitive::ObjectArea:
        exercise<Area>(&context, in, version);
        break;
    case MapPrimitive::ObjectMatrixSensor:
        exercise<MatrixSensor>(&context, in, version);
        break;
    case MapPrimitive::ObjectAutoMapSensor:
        exercise<AutoMapSensor>(&context, in, version);
        break;
    case MapPrimitive::ObjectGroup:
        exercise<GroupPrimitives>(&context, in, version);
        break;
    default:
        break;
    }
    context.sources = nullptr;
    return 0;
}
