/*
 * Tests WorkContext and its PerformanceCounter members. A fresh context must hold four named
 * counters and a GL mutex, with every pointer, flag and list empty. nextId draws from the attached
 * Project's idCounter. SlotRecorder observes the calls towards the canvas and tools: updateCanvas
 * is direct on the GUI thread and, from a worker, arrives later on the GUI thread;
 * toolsFocusChanged is queued even on the GUI thread; and both do nothing while their target is
 * null. GL switching needs both context and window set, and the mutex is recursive for the thread
 * holding it. The counter tests trace interval figures, the rate window and the printed line.
 */
#include "glwindowcontext.h"
#include "project.h"
#include "testsupport.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QWindow>

#include <climits>
#include <memory>

using orbeltest::GLWindowContext;

namespace {

// Stands in for the canvas and the tools controller: records the calls of
// the slots the context reaches by name, and the thread they ran on.
class SlotRecorder : public QObject
{
    Q_OBJECT

public:
    // Plain counters read by the tests after each call.
    int updates = 0;
    int focusChanges = 0;
    // Records the thread that ran update(), for the worker test.
    QThread *updateThread = nullptr;

public slots:
    void update()
    {
        ++updates;
        updateThread = QThread::currentThread();
    }
    void focusChanged() { ++focusChanges; }
};

} // namespace

class TestWorkContext : public QObject
{
    Q_OBJECT

private slots:
    void freshContext();
    void nextIdCountsOnInTheProject();
    void updateCanvasOnGuiThreadIsDirect();
    void updateCanvasFromWorkerArrivesOnGuiThread();
    void toolsFocusChangedIsQueued();
    void updatePreviewEmitsRefreshIcons();
    void glContextSwitching();
    void glMutexIsRecursive();
    void counterFigures_data();
    void counterFigures();
    void counterRateWindow();
    void counterTimesRealIntervals();
    void counterPrintLine();
};

void TestWorkContext::freshContext()
{
    WorkContext context;
    // Only canvasRender and projectRender measure a rate, and minimum starts at 2147483647, so
    // shorter intervals replace it.
    const QVector<PerformanceCounter *> counters = {context.canvasRender, context.screenWaitVSync,
                                                    context.projectRender, context.qmlRender};
    const QStringList names = {"Canvas render", "Screen wait VSync", "Project render", "QML render"};
    const QVector<bool> rateOn = {true, false, true, false};
    for (int i = 0; i < counters.size(); ++i) {
        QCOMPARE(counters.at(i)->name, names.at(i));
        QCOMPARE(counters.at(i)->rateOn, rateOn.at(i));
        QCOMPARE(counters.at(i)->print, false);
        QCOMPARE(counters.at(i)->count, 0u);
        QCOMPARE(counters.at(i)->minimum, 2147483647u);
        QCOMPARE(counters.at(i)->rate, 0.0);
        // The rate timer is already running in a fresh counter.
        QVERIFY(counters.at(i)->rateTimer.isValid());
    }
    QVERIFY(context.glMutex);
    QVERIFY(!context.glReady && !context.closing);
    QVERIFY(!context.rebuildMark && !context.blendMark && !context.thirdMark);
    QVERIFY(!context.canvas && !context.tools && !context.project && !context.canvasContext
            && !context.outputContext);
    QVERIFY(context.parameters.isEmpty() && context.additionalOutputs.isEmpty());
}

void TestWorkContext::nextIdCountsOnInTheProject()
{
    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    // Ids start at 0, and idCounter always holds the next one to hand out.
    QCOMPARE(context.nextId(), 0);
    QCOMPARE(context.nextId(), 1);
    QCOMPARE(project.idCounter, 2);

    // A counter taken from a file may sit at the top of the range.
    project.idCounter = INT_MAX;
    // INT_MAX is handed out, and the counter then moves on to INT_MIN.
    QCOMPARE(context.nextId(), INT_MAX);
    QCOMPARE(project.idCounter, INT_MIN);
}

void TestWorkContext::updateCanvasOnGuiThreadIsDirect()
{
    WorkContext context;
    context.updateCanvas(); // no canvas yet: nothing happens

    SlotRecorder canvas;
    context.canvas = &canvas;
    context.updateCanvas();
    // Checked without running the event loop, so on the GUI thread the call must be direct.
    QCOMPARE(canvas.updates, 1);
}

void TestWorkContext::updateCanvasFromWorkerArrivesOnGuiThread()
{
    WorkContext context;
    SlotRecorder canvas;
    context.canvas = &canvas;

    int updatesSeenByWorker = -1;
    // QThread::create runs the lambda on a new thread; wait() below joins it.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        context.updateCanvas();
        updatesSeenByWorker = canvas.updates;
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    // The worker returned before the canvas was touched; the call waits for
    // the GUI thread's event loop.
    QCOMPARE(updatesSeenByWorker, 0);
    // Still 0 until events are processed; QTRY_COMPARE_WITH_TIMEOUT runs the event loop until the
    // queued call arrives.
    QCOMPARE(canvas.updates, 0);
    QTRY_COMPARE_WITH_TIMEOUT(canvas.updates, 1, 10000);
    QCOMPARE(canvas.updateThread, QThread::currentThread());
}

void TestWorkContext::toolsFocusChangedIsQueued()
{
    WorkContext context;
    context.toolsFocusChanged(); // no tools yet: nothing happens

    SlotRecorder tools;
    context.tools = &tools;
    context.toolsFocusChanged();
    // 0 straight after the call, even on the GUI thread, shows it is queued.
    QCOMPARE(tools.focusChanges, 0);
    QTRY_COMPARE_WITH_TIMEOUT(tools.focusChanges, 1, 10000);
}

void TestWorkContext::updatePreviewEmitsRefreshIcons()
{
    WorkContext context;
    QSignalSpy spy(&context, &WorkContext::refreshIcons);
    context.updatePreview();
    // One updatePreview call gives exactly one refreshIcons signal.
    QCOMPARE(spy.count(), 1);
}

void TestWorkContext::glContextSwitching()
{
    GLWindowContext canvas;
    GLWindowContext output;
    QVERIFY(canvas.context.isValid() && output.context.isValid());
    orbeltest::GLTestContext other;
    // other must stay current through the early checks, so any switch that should not happen would
    // show.
    QVERIFY(other.isValid());
    WorkContext context;

    // Before the contexts exist, nothing changes.
    context.toCanvasGLContext();
    context.toScreenGLContext();
    QCOMPARE(QOpenGLContext::currentContext(), other.context());

    context.canvasContext = &canvas.context;
    context.outputContext = &output.context;
    // A context without its window yet changes nothing either.
    context.toCanvasGLContext();
    QCOMPARE(QOpenGLContext::currentContext(), other.context());

    context.canvasWindow = &canvas.window;
    context.outputWindow = &output.window;
    // With both context and window set, each call makes its context current on its own window.
    context.toCanvasGLContext();
    QCOMPARE(QOpenGLContext::currentContext(), &canvas.context);
    QCOMPARE(canvas.context.surface(), &canvas.window);
    context.toScreenGLContext();
    QCOMPARE(QOpenGLContext::currentContext(), &output.context);
    QCOMPARE(output.context.surface(), &output.window);
    // Releases the output context before the objects that own it leave scope.
    output.context.doneCurrent();
}

void TestWorkContext::glMutexIsRecursive()
{
    WorkContext context;
    QMutexLocker outer(context.glMutex);
    // A second lock by the same thread succeeds only because the mutex is recursive.
    QVERIFY(context.glMutex->tryLock());
    context.glMutex->unlock();

    // Starts true, so the check also fails if the worker never ran.
    bool otherThreadGotIt = true;
    std::unique_ptr<QThread> worker(QThread::create([&] { otherThreadGotIt = context.glMutex->tryLock(); }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QVERIFY(!otherThreadGotIt);
}

void TestWorkContext::counterFigures_data()
{
    QTest::addColumn<QVector<qint64>>("intervals");
    QTest::addColumn<quint32>("maximum");
    QTest::addColumn<quint32>("minimum");
    QTest::addColumn<quint64>("total");

    // Total 6,000,000 ns over 3 intervals gives an average of 2 ms.
    QTest::newRow("ordinary") << QVector<qint64>{3000000, 1000000, 2000000} << 3000000u << 1000000u
                              << quint64(6000000);
    QTest::newRow("zero interval") << QVector<qint64>{0} << 0u << 0u << quint64(0);
    // The interval is above the starting minimum 2147483647, so the minimum keeps that start
    // value.
    QTest::newRow("largest 32-bit interval") << QVector<qint64>{0xFFFFFFFFll} << 0xFFFFFFFFu << 2147483647u
                                             << quint64(0xFFFFFFFFll);
    // 0x1'0000'0005 ns would keep 5 as its low 32 bits and look shortest of all.
    QTest::newRow("interval past 32 bits saturates")
        << QVector<qint64>{1000, 0x100000005ll, 2000} << 0xFFFFFFFFu << 1000u << quint64(0x100000005ll + 3000);
}

void TestWorkContext::counterFigures()
{
    QFETCH(QVector<qint64>, intervals);
    QFETCH(quint32, maximum);
    QFETCH(quint32, minimum);
    QFETCH(quint64, total);

    PerformanceCounter counter(QStringLiteral("test"), false);
    for (qint64 e : intervals)
        counter.addInterval(e, 0);
    QCOMPARE(counter.count, quint32(intervals.size()));
    QCOMPARE(counter.maximum, maximum);
    QCOMPARE(counter.minimum, minimum);
    QCOMPARE(counter.total, total);
    // averageMs is total / count / 1e6, so the ordinary row gives 6e6 / 3 / 1e6 = 2.0.
    QCOMPARE(counter.averageMs(), double(total) / intervals.size() / 1e6);
}

void TestWorkContext::counterRateWindow()
{
    // The window is 500,000,000 ns; rate is recomputed only once the elapsed time goes past it.
    PerformanceCounter counter(QStringLiteral("test"), true);
    counter.addInterval(1000, 100000000);
    counter.addInterval(1000, 300000000);
    counter.addInterval(1000, 500000000); // exactly the window: not yet past it
    QCOMPARE(counter.rate, 0.0);
    QCOMPARE(counter.rateCount, 3u);

    counter.addInterval(1000, 800000000);
    // At 800,000,000 ns, four intervals give 4 × 1e9 / 8e8 = 5 per second, and rateCount starts
    // again.
    QCOMPARE(counter.rate, 4 * 1e9 / 8e8);
    QCOMPARE(counter.rateCount, 0u);
    QVERIFY(counter.rateTimer.nsecsElapsed() < 500000000); // the window starts again

    PerformanceCounter rateOff(QStringLiteral("off"), false);
    rateOff.addInterval(1000, 800000000);
    // With rate off, the same elapsed time leaves both rate and rateCount at 0.
    QCOMPARE(rateOff.rate, 0.0);
    QCOMPARE(rateOff.rateCount, 0u);
}

void TestWorkContext::counterTimesRealIntervals()
{
    PerformanceCounter counter(QStringLiteral("test"), false);
    counter.start();
    counter.stop();
    counter.start();
    counter.stop();
    // Real durations vary, so only relations are checked; each start and stop pair adds one
    // interval.
    QCOMPARE(counter.count, 2u);
    QVERIFY(counter.minimum <= counter.maximum);
    QCOMPARE(counter.total >= counter.maximum, true);
}

void TestWorkContext::counterPrintLine()
{
    // 1,500,000 ns prints as 1.5 ms, and 16,666,667 ns as 16.6667, rounded to six significant
    // digits.
    QCOMPARE(PerformanceCounter::printLine(QStringLiteral("Canvas render"), 1500000),
             QStringLiteral("Performance for Canvas render = 1.5\n"));
    QCOMPARE(PerformanceCounter::printLine(QStringLiteral("x"), 16666667),
             QStringLiteral("Performance for x = 16.6667\n"));
}

ORBEL_TEST_MAIN(TestWorkContext)
#include "tst_workcontext.moc"
