// Start-up of the editor program: the time from starting the process to its
// first canvas frame (the log line the main window writes once the canvas
// has painted), with a new project and with a project of 100 slices. The
// time to the end of the start (project loaded, OSC listening) is shown
// beside it. Needs an X server: run it under xvfb-run.
#include "editorenvironment.h"
#include "processors/editorprocessors.h"
#include "project.h"
#include "sources/sourcesfactory.h"
#include "utils/bernsteintable.h"
#include "utils/workcontext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int TimeoutMs = 60000;
const QByteArray FirstPaintLine = "OpenGL version:";
const QByteArray StartCompleteLine = "Start complete";

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A 10 x 10 grid, written once with the editor's own library.
QString gridProject()
{
    static const QString path = [] {
        const QString file = folder().filePath(QStringLiteral("grid100.orb"));
        WorkContext context;
        Project project(&context, QString());
        SourcesFactory factory(&context, nullptr);
        context.project = &project;
        context.sources = &factory;
        project.newGrid(10, 10, 0);
        QFile out(file);
        const bool saved = project.saveProject(&out, false);
        project.clear();
        context.sources = nullptr;
        return saved ? file : QString();
    }();
    return path;
}

struct StartTimes
{
    double firstPaint = -1;
    double complete = -1;
};

// Starts the editor on the project file (absent: a new project) and reads
// its log until both lines came; -1 for a line that did not come in time.
// The editor is then terminated, which is all a measurement needs.
StartTimes startEditor(const QString &projectFile)
{
    QProcess editor;
    editor.setProcessEnvironment(orbeltest::editorEnvironment(folder().path()));
    editor.setProcessChannelMode(QProcess::MergedChannels);
    StartTimes times;
    QElapsedTimer clock;
    clock.start();
    editor.start(QStringLiteral(ORBEL_EDITOR_PROGRAM), {projectFile, QStringLiteral("--disablerestore")});
    while ((times.firstPaint < 0 || times.complete < 0) && editor.waitForReadyRead(TimeoutMs)) {
        while (editor.canReadLine()) {
            const QByteArray line = editor.readLine();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            if (times.firstPaint < 0 && line.contains(FirstPaintLine))
                times.firstPaint = seconds;
            if (times.complete < 0 && line.contains(StartCompleteLine))
                times.complete = seconds;
        }
    }
    editor.terminate();
    if (!editor.waitForFinished(TimeoutMs))
        editor.kill();
    editor.waitForFinished(TimeoutMs);
    return times;
}

void measureStart(benchmark::State &state, const QString &projectFile)
{
    if (projectFile.isEmpty()) {
        state.SkipWithError("the project file could not be written");
        return;
    }
    // Untimed: the first run fills the font and shader caches of the
    // benchmark's home folder.
    startEditor(projectFile);
    double completeTotal = 0;
    for (auto _ : state) {
        const StartTimes times = startEditor(projectFile);
        if (times.firstPaint < 0 || times.complete < 0) {
            state.SkipWithError("the editor did not paint or finish its start in time");
            return;
        }
        state.SetIterationTime(times.firstPaint);
        completeTotal += times.complete;
    }
    state.counters["start_complete_ms"] =
        benchmark::Counter(completeTotal * 1000.0 / double(state.iterations()));
}

void BM_StartNewProject(benchmark::State &state)
{
    measureStart(state, folder().filePath(QStringLiteral("absent.orb")));
}

void BM_StartGrid100(benchmark::State &state)
{
    measureStart(state, gridProject());
}

} // namespace

BENCHMARK(BM_StartNewProject)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartGrid100)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The benchmark's own application needs no window; the editor it starts
    // gets the real display through its environment.
    int appArgc = 3;
    char name[] = "bench_startup", option[] = "-platform", platform[] = "offscreen";
    char *appArgv[] = {name, option, platform, nullptr};
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(appArgc, appArgv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    initBernsteinTable();
    registerEditorProcessors();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
