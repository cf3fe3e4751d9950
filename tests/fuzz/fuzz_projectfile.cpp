// The project file as Project::loadProject reads it from disk. A load that
// is refused must leave the open document exactly as it was; one that is
// accepted must give a document that saves again.
//
// ORBEL_WRITE_PROJECT_SEEDS=<folder> writes the seed corpus (small valid
// projects of this version) into the folder and exits.
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/bernsteintable.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtEndian>

#include <cstdlib>

namespace {

// Includes the process id, so fuzzers running in parallel do not overwrite each other's input
// file.
QString inputPath;

// A document as the editor holds it, without history effects on disk.
struct Editor
{
    Editor()
        : project(&context, QString())
        , factory(&context, nullptr)
    {
        // The context points at the project and the factory before any project call is made.
        context.project = &project;
        context.sources = &factory;
        project.disableRestore = true;
        project.autosaveEnabled = false;
    }
    ~Editor()
    {
        // The project is cleared while the context still points at the factory, and only then is
        // the factory detached.
        project.clear();
        context.sources = nullptr;
    }

    WorkContext context;
    Project project;
    SourcesFactory factory;
};

void writeSeed(Project &project, const QString &path)
{
    QFile file(path);
    project.saveProject(&file, false);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Unlike writeSeed, a file that cannot be opened is skipped.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Files that load with values changed: output frames beyond the renders'
// bounds or of no size, an opacity beyond its range, a volume and opacity
// block with a name it does not hold.
void writeChangedValueSeeds(const QString &folder)
{
    Editor e;
    e.project.newProject();
    const QByteArray plain = e.project.fileBytes();
    // The frame's width and height in the file header.
    constexpr int SizeAt = 22 + 20;
    const struct
    {
        const char *name;
        qint32 width;
        qint32 height;
    } frames[] = {
        {"frame_40000x30000.orb", 40000, 30000}, {"frame_100000x10.orb", 100000, 10}, {"frame_0x-5.orb", 0, -5}};
    for (const auto &frame : frames) {
        QByteArray bytes = plain;
        qToLittleEndian<qint32>(frame.width, bytes.data() + SizeAt);
        qToLittleEndian<qint32>(frame.height, bytes.data() + SizeAt + 4);
        writeBytes(folder + "/" + frame.name, bytes);
    }
    // Builds big-endian UTF-16 for ASCII names, a zero byte before each character: "AB" becomes 00
    // 41 00 42.
    const auto utf16 = [](const char *name) {
        QByteArray bytes;
        for (const char *c = name; *c; ++c)
            bytes.append('\0').append(*c);
        return bytes;
    };
    // replace changes every occurrence of the name.
    writeBytes(folder + "/opacity_gopctz.orb", QByteArray(plain).replace(utf16("GOPCTY"), utf16("GOPCTZ")));
    // Sets an opacity just above 1, beyond its range.
    e.project.setGlobalOpacity(1.0039f);
    writeBytes(folder + "/opacity_1.0039.orb", e.project.fileBytes());
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    {
        Editor e;
        e.project.newProject();
        writeSeed(e.project, folder + "/one_slice.orb");
        // The autosave form: no named-block table.
        QFile autosave(folder + "/autosave.orb");
        autosave.open(QIODevice::WriteOnly);
        QDataStream out(&autosave);
        out.setVersion(QDataStream::Qt_5_3);
        // Magic and version come first, then the raw snapshot body.
        out << Project::FileMagic << qint32(Project::FileVersion);
        const QByteArray body = e.project.snapshot();
        out.writeRawData(body.constData(), body.size());
    }
    {
        Editor e;
        Project &p = e.project;
        p.newProject();
        Area *masked = p.createArea();
        VectorFigure figure;
        for (int i = 0; i < 3; ++i) {
            PathPoint point;
            // Three points, at (0.2, 0.2), (0.5, 0.8) and (0.8, 0.2), with handles equal to the
            // point; only the middle one is Bezier.
            point.x = point.inX = point.outX = 0.2 + 0.3 * i;
            point.y = point.inY = point.outY = i == 1 ? 0.8 : 0.2;
            point.type = i == 1 ? PathPoint::Bezier : PathPoint::Linear;
            figure.path.append(point);
        }
        masked->outFigures.append(figure);
        p.addPrimitive(masked);
        p.addPrimitive(p.createTriangleArea());
        auto *group = new GroupPrimitives(&e.context);
        Area *member = p.createArea();
        // Group and member point to each other before both are added in one call.
        member->setGroupId(group->id());
        group->setChildIds({member->id()});
        p.addPrimitives({group, member});
        p.addPrimitive(new MatrixSensor(&e.context));
        p.addPrimitive(new AutoMapSensor(&e.context));
        p.properties.insert(QStringLiteral("CURDST"), QByteArray("output"));
        p.setTargetSize(QSize(1920, 1080));
        writeSeed(p, folder + "/rich.orb");
    }
    {
        Editor e;
        e.project.newGrid(3, 2, 0);
        writeSeed(e.project, folder + "/grid.orb");
    }
    writeChangedValueSeeds(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    static QGuiApplication app(*argc, *argv);
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        // Every prompt is answered Ok.
        return QMessageBox::Ok;
    });
    initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
    const QString seeds = qEnvironmentVariable("ORBEL_WRITE_PROJECT_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    inputPath = QDir::tempPath() + QStringLiteral("/fuzz_projectfile_%1.orb").arg(QCoreApplication::applicationPid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        // The input is written to disk on each run, because loadProject reads from a path.
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    Editor e;
    e.project.newProject();
    e.project.addPrimitive(e.project.createArea());
    // Takes the order, file name and id counter before the load, to compare against if the load is
    // refused.
    const QList<MapPrimitive *> before = e.project.orderedPrimitives(false);
    const QString name = e.project.loadedFileName;
    const qint32 counter = e.project.idCounter;

    // An accepted load must save again to a buffer and must still hold primitives.
    if (e.project.loadProject(inputPath, false)) {
        QBuffer again;
        if (!e.project.saveProject(&again, false) || e.project.primitives.isEmpty())
            std::abort();
    } else if (e.project.orderedPrimitives(false) != before || e.project.loadedFileName != name
               || e.project.idCounter != counter || e.project.restoring) {
        std::abort();
    }
    return 0;
}
