// Saving, loading and one undo point of projects of 1, 100 and 1,024 slices,
// beside the time of writing the same bytes with one QFile::write and with
// one atomic write: what the body's serialisation, the atomic save and the
// load's trial read cost.
#include "history.h"
#include "primitives/mapprimitive.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/atomicfile.h"
#include "utils/bernsteintable.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

struct Editor
{
    explicit Editor(int slices)
        : project(&context, QString())
        , factory(&context, nullptr)
    {
        context.project = &project;
        context.sources = &factory;
        // Every snapshot a separate undo point: no burst is thinned.
        project.history->setClock([this] { return clockMs += 1000; });
        const int columns = int(std::ceil(std::sqrt(double(slices))));
        project.newGrid(columns, (slices + columns - 1) / columns, 1);
        while (project.primitives.size() > slices)
            project.removePrimitive(project.slices(true).last()->id());
    }
    ~Editor()
    {
        project.clear();
        context.sources = nullptr;
    }

    WorkContext context;
    Project project;
    SourcesFactory factory;
    qint64 clockMs = 0;
};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_Save(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    const QString path = folder().filePath(QStringLiteral("save.orb"));
    for (auto _ : state) {
        QFile file(path);
        if (!editor.project.saveProject(&file, false))
            state.SkipWithError("save failed");
    }
    const qint64 bytes = QFileInfo(path).size();
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The floor: the same number of bytes, already in memory, in one write.
void BM_WriteSameBytes(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    const QString saved = folder().filePath(QStringLiteral("reference.orb"));
    QFile reference(saved);
    editor.project.saveProject(&reference, false);
    QFile in(saved);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const QString path = folder().filePath(QStringLiteral("plain.bin"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The floor of a safe save: the same bytes through one atomic write (a
// temporary file written and synced, then renamed over the target).
void BM_AtomicWriteSameBytes(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    const QByteArray bytes = editor.project.fileBytes();
    const QString path = folder().filePath(QStringLiteral("atomic.bin"));
    for (auto _ : state) {
        if (!AtomicFile::write(path, bytes))
            state.SkipWithError("atomic write failed");
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_Load(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("load.orb"));
    {
        Editor writer(int(state.range(0)));
        QFile file(path);
        writer.project.saveProject(&file, false);
    }
    Editor editor(1);
    editor.project.disableRestore = true;
    for (auto _ : state) {
        if (!editor.project.loadProject(path, false))
            state.SkipWithError("load failed");
    }
    state.counters["primitives"] = double(editor.project.primitives.size());
}

// Serialising the body in snapshot form.
void BM_Snapshot(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(editor.project.snapshot());
    state.counters["bytes"] = double(editor.project.snapshot().size());
}

// One whole undo point: serialise, store in the history (compressed, as a
// delta) and rewrite the autosave file.
void BM_UndoPoint(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor.project.setTargetSize(QSize(1024 + (++step % 2), 768));
        state.ResumeTiming();
        editor.project.addHistoryState();
    }
}


// Where the body's time goes: the records of all 1,024 slices (0) against
// the first slice's record written 1,024 times (1), whose objects stay in
// the cache. The difference is the cost of reaching each slice's objects.
void BM_SliceRecords(benchmark::State &state)
{
    Editor editor(1024);
    const QList<MapPrimitive *> all = editor.project.orderedPrimitives(false);
    const bool oneSlice = state.range(0) == 1;
    QByteArray bytes;
    bytes.reserve(1 << 21);
    for (auto _ : state) {
        bytes.resize(0);
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        for (MapPrimitive *primitive : all)
            (oneSlice ? all.first() : primitive)->save(out);
    }
    state.counters["bytes"] = double(bytes.size());
}

// The file image of a save alone: back to back (0), and after an atomic
// write of the same bytes (1, not timed), as it runs inside a save, where
// the write and the sync have pushed the document out of the caches.
void BM_FileImage(benchmark::State &state)
{
    Editor editor(1024);
    const QByteArray bytes = editor.project.fileBytes();
    const QString path = folder().filePath(QStringLiteral("image.bin"));
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            AtomicFile::write(path, bytes);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(editor.project.fileBytes());
    }
    state.counters["bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(BM_Save)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSameBytes)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtomicWriteSameBytes)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoPoint)->Arg(1)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_project"));
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
    Prompt::setMessageFunction([](Prompt::Kind, QWidget *, const QString &, const QString &,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return QMessageBox::Ok;
    });
    initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
