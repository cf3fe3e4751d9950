/*
 * Exercises Canvas against a SourcesFixture's work context. The canvas registers itself, its GL
 * context and its window there, takes over the global share context while it lives, and sizes its
 * blending framebuffer from the project's target size. paintScene emits a fixed sequence of
 * signals, and the tests record that sequence together with whether the context's GL mutex is held
 * at each step, probed from another thread. In show mode the painter layers must be skipped. An
 * updateCanvas call from a worker thread must lead to a finished frame on the event loop.
 */
#include "testsupport.h"
#include "sourcesfixture.h"

#include "baserender.h"
#include "canvas.h"
#include "glcanvas.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "project.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QSignalSpy>

#include <atomic>
#include <thread>

namespace {

// Whether another thread could take the work context's mutex just now.
bool lockIsFree(WorkContext &context)
{
    // The probe runs on a fresh thread so that a mutex held by the test's own thread reads as
    // taken, even if the mutex lets its owner lock it again.
    std::atomic<bool> free{false};
    std::thread probe([&] {
        if (context.glMutex->tryLock()) {
            free = true;
            context.glMutex->unlock();
        }
    });
    probe.join();
    return free;
}

// The project's slices go before the sources they hold.
struct CanvasFixture : orbeltest::SourcesFixture
{
    ~CanvasFixture() { project.clear(); }
};

} // namespace

class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownsTheShareContext();
    void paintCycleOrderAndLock();
    void showModeStillEndsFrames();
    void updateCanvasRepaints();
};

void TestCanvas::initTestCase()
{
    initOrbelResources();
    qRegisterMetaType<QPainter *>();
}

void TestCanvas::ownsTheShareContext()
{
    QOpenGLContext *before = QOpenGLContext::globalShareContext();
    {
        orbeltest::SourcesFixture fx;
        fx.project.targetSize = QSize(320, 240);
        Canvas canvas(&fx.context);
        QCOMPARE(fx.context.canvas, &canvas);
        QCOMPARE(fx.context.canvasContext, canvas.glContext());
        QCOMPARE(fx.context.canvasWindow, static_cast<QWindow *>(canvas.glWindow()));
        QCOMPARE(QOpenGLContext::globalShareContext(), canvas.glContext());
        QVERIFY(canvas.glContext()->format().profile() == QSurfaceFormat::CompatibilityProfile);
        QVERIFY(canvas.renderer()->isInitialized());
        QVERIFY(MapPrimitive::glInUse());
        QCOMPARE(canvas.blendingFramebuffer()->size(), QSize(320, 240));

        // setTargetSize resizes the existing blending framebuffer at once, unlike the plain field
        // assignment made before construction.
        fx.project.setTargetSize(QSize(400, 100));
        QCOMPARE(canvas.blendingFramebuffer()->size(), QSize(400, 100));
    }
    // The application's own share context is back for its clean-up.
    QCOMPARE(QOpenGLContext::globalShareContext(), before);
}

void TestCanvas::paintCycleOrderAndLock()
{
    CanvasFixture fx;
    fx.project.addPrimitive(fx.project.createArea());
    Canvas canvas(&fx.context);

    QStringList order;
    QList<bool> locked;
    const auto note = [&](const char *name) {
        order << QLatin1String(name);
        // Sampled inside each slot, so it shows the mutex state at the moment the canvas emits
        // that signal.
        locked << !lockIsFree(fx.context);
    };
    int initialised = 0;
    connect(&canvas, &Canvas::initializeOpenGLContext, [&](QOpenGLContext *c) {
        QCOMPARE(c, canvas.glContext());
        ++initialised;
        note("init");
    });
    connect(&canvas, &Canvas::beginPaint, [&] { note("begin"); });
    connect(&canvas, &Canvas::preparePaint, [&] { note("prepare"); });
    connect(&canvas, &Canvas::paintDownLayer, [&](QPainter *p) {
        QVERIFY(p && p->isActive());
        QCOMPARE(QOpenGLContext::currentContext(), canvas.glContext());
        note("down");
    });
    connect(&canvas, &Canvas::paintTopLayer, [&](QPainter *p) {
        QVERIFY(p && p->isActive());
        note("top");
    });
    connect(&canvas, &Canvas::endPaint, [&] { note("end"); });

    canvas.paintScene();
    QCOMPARE(order, QStringList({"init", "begin", "prepare", "down", "top", "end"}));
    // The mutex is held for begin and both painter layers, and released around init, prepare and
    // end.
    QCOMPARE(locked, QList<bool>({false, true, false, true, true, false}));
    QCOMPARE(fx.context.canvasRender->count, 1u);

    order.clear();
    locked.clear();
    canvas.paintScene();
    // initializeOpenGLContext is emitted only on the first paintScene of this canvas.
    QCOMPARE(initialised, 1);
    QCOMPARE(order, QStringList({"begin", "prepare", "down", "top", "end"}));
    // The slice's geometry is brought up to date inside the paint.
    QVERIFY(!fx.project.orderedPrimitives(false).first()->dirty);
}

void TestCanvas::showModeStillEndsFrames()
{
    orbeltest::SourcesFixture fx;
    Canvas canvas(&fx.context);
    fx.project.liveShow = true;
    QSignalSpy begin(&canvas, &Canvas::beginPaint);
    QSignalSpy down(&canvas, &Canvas::paintDownLayer);
    QSignalSpy top(&canvas, &Canvas::paintTopLayer);
    QSignalSpy end(&canvas, &Canvas::endPaint);
    canvas.paintScene();
    canvas.paintScene();
    QCOMPARE(begin.count(), 2);
    QCOMPARE(end.count(), 2);
    // With liveShow set, each paint still emits beginPaint and endPaint but neither layer signal.
    QCOMPARE(down.count(), 0);
    QCOMPARE(top.count(), 0);
}

void TestCanvas::updateCanvasRepaints()
{
    orbeltest::SourcesFixture fx;
    Canvas canvas(&fx.context);
    canvas.resize(320, 240);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_VERIFY_WITH_TIMEOUT(canvas.glWindow()->isExposed(), 10000);
    QSignalSpy end(&canvas, &Canvas::endPaint);
    // updateCanvas is called from a worker thread, and the spy's wait runs the event loop until
    // the canvas finishes a frame.
    std::thread([&] { fx.context.updateCanvas(); }).join();
    QVERIFY(end.wait(10000));
    QVERIFY(!canvas.firstPaintPending);
    // The renderer takes its size from the shown widget, 320 by 240.
    QCOMPARE(canvas.renderer()->size(), QSize(320, 240));
}

ORBEL_TEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
