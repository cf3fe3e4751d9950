// Start-up of the editor program: the time from starting the process to its
// first canvas frame (the log line the main window writes once the canvas
// has painted), with a new project and with a project of 100 slices. The
// baseline is a bare Qt program that shows a main window with a GL widget
// and paints once (bench/bareqtwindow.cpp), started and read the same way;
// it runs alone, and once before each editor start, so that a busy machine
// slows both alike. The time to the end of the start (project loaded, OSC
// listening) is shown beside it. Needs an X server: run it under xvfb-run.
// ORBEL_STARTUP_EDITOR names another build of the editor to start instead of
// the one built with the benchmark, so two builds can be set side by side.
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

// Starts the program and reads its output until the first-paint line and,
// when asked for, the start-complete line came; -1 for a line that did not
// come in time. The program is then terminated, which is all a measurement
// needs.
StartTimes startProgram(const QString &program, const QStringList &arguments, bool waitForComplete)
{
    QProcess process;
    process.setProcessEnvironment(orbeltest::editorEnvironment(folder().path()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    StartTimes times;
    const auto waiting = [&] { return times.firstPaint < 0 || (waitForComplete && times.complete < 0); };
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    while (waiting() && process.waitForReadyRead(TimeoutMs)) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            if (times.firstPaint < 0 && line.contains(FirstPaintLine))
                times.firstPaint = seconds;
            if (times.complete < 0 && line.contains(StartCompleteLine))
                times.complete = seconds;
        }
    }
    process.terminate();
    if (!process.waitForFinished(TimeoutMs))
        process.kill();
    process.waitForFinished(TimeoutMs);
    return times;
}

// The editor on the project file (absent: a new project).
StartTimes startEditor(const QString &projectFile)
{
    static const QString program = [] {
        const QString other = qEnvironmentVariable("ORBEL_STARTUP_EDITOR");
        return other.isEmpty() ? QStringLiteral(ORBEL_EDITOR_PROGRAM) : other;
    }();
    return startProgram(program, {projectFile, QStringLiteral("--disablerestore")}, true);
}

double startBareProgram()
{
    return startProgram(QStringLiteral(BARE_QT_PROGRAM), {}, false).firstPaint;
}

void measureStart(benchmark::State &state, const QString &projectFile)
{
    if (projectFile.isEmpty()) {
        state.SkipWithError("the project file could not be written");
        return;
    }
    // Untimed: the first runs fill the font and shader caches of the
    // benchmark's home folder.
    startBareProgram();
    startEditor(projectFile);
    double paintTotal = 0;
    double bareTotal = 0;
    double completeTotal = 0;
    for (auto _ : state) {
        const double bare = startBareProgram();
        const StartTimes times = startEditor(projectFile);
        if (bare < 0 || times.firstPaint < 0 || times.complete < 0) {
            state.SkipWithError("a program did not paint or finish its start in time");
            return;
        }
        state.SetIterationTime(times.firstPaint);
        paintTotal += times.firstPaint;
        bareTotal += bare;
        completeTotal += times.complete;
    }
    const double runs = double(state.iterations());
    state.counters["bare_qt_ms"] = benchmark::Counter(bareTotal * 1000.0 / runs);
    state.counters["x_bare_qt"] = benchmark::Counter(paintTotal / bareTotal);
    state.counters["start_complete_ms"] = benchmark::Counter(completeTotal * 1000.0 / runs);
}

void BM_BareQtWindow(benchmark::State &state)
{
    startBareProgram();
    for (auto _ : state) {
        const double firstPaint = startBareProgram();
        if (firstPaint < 0) {
            state.SkipWithError("the bare program did not paint in time");
            return;
        }
        state.SetIterationTime(firstPaint);
    }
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

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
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
