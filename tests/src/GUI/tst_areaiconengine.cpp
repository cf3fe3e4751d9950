/*
 * Tests how AreaIconEngine draws primitive icons through the canvas GL context. A slice is drawn
 * as a filled silhouette on black at 46x46, while groups and slices whose mesh has no GL buffers
 * get an all-black square. A sensor keeps its own icon, and no icon is made before GL is set up or
 * without a canvas context. The engine caches each icon until the primitive's geometry update
 * marks it stale, and on a screen change it remakes its frame and invalidates every slice.
 * IconScene wires a ProjectFixture's context to the engine and unregisters it on destruction. m_gl
 * supplies the shared context for the whole run, and slice icons are prepared once before any
 * test.
 */
#include "glwindowcontext.h"
#include "iconsupport.h"
#include "projectfixture.h"
#include "testsupport.h"

#include "GUI/areaiconengine.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QMutex>
#include <QOpenGLFramebufferObject>
#include <QThread>

#include <memory>

using orbeltest::GLTestContext;
using orbeltest::GLWindowContext;
using orbeltest::iconImage;
using orbeltest::iconPixelAt;
using orbeltest::nearOpaque;
using orbeltest::ProjectFixture;

namespace {

// A project whose canvas context is the test's own (no canvas window, so
// pixel ratio 1) or a GL window's, with an icon engine registered.
struct IconScene
{
    // With no canvas window the engine draws at pixel ratio 1; passing a window lets its ratio and
    // screenChanged signal reach the engine.
    explicit IconScene(QOpenGLContext *canvasContext, QWindow *canvasWindow = nullptr)
    {
        fx.context.canvasContext = canvasContext;
        fx.context.canvasWindow = canvasWindow;
        fx.context.iconEngine = &engine;
    }

    // Unregisters the engine before the members are destroyed, so the fixture's context never
    // points at a dead engine.
    ~IconScene() { fx.context.iconEngine = nullptr; }

    // Adds the slice to the project before setting its corners, then updates the geometry so its
    // mesh exists when the engine draws.
    Area *addSlice(const QPolygonF &quad)
    {
        Area *slice = fx.project->createArea();
        fx.project->addPrimitive(slice);
        slice->setOutputCorners(quad[0], quad[1], quad[2], quad[3]);
        slice->updateGeometry();
        return slice;
    }

    ProjectFixture fx;
    AreaIconEngine engine{&fx.context};
};

QByteArray describe(const QColor &c)
{
    // Formats the colour as "(r, g, b, a)" for QVERIFY2's failure message.
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toLatin1();
}

// True only if every pixel is opaque black; an empty image also counts as all black.
bool allBlack(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgba(0, 0, 0, 255))
                return false;
        }
    }
    return true;
}

// Corners are given top-left, top-right, bottom-right, bottom-left, so the y = 1 corners are the
// top ones.
QPolygonF quad(QPointF lt, QPointF rt, QPointF rb, QPointF lb)
{
    return QPolygonF({lt, rt, rb, lb});
}

// leftHalf covers x from 0 to 0.5 at full height, and bottomHalf covers y from 0 to 0.5 at full
// width.
const QPolygonF leftHalf = quad({0, 1}, {0.5, 1}, {0.5, 0}, {0, 0});
const QPolygonF bottomHalf = quad({0, 0.5}, {1, 0.5}, {1, 0}, {0, 0});

} // namespace

class TestAreaIconEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sliceIconIsSilhouetteOnBlack_data();
    void sliceIconIsSilhouetteOnBlack();
    void blackSquareWithoutSliceMesh_data();
    void blackSquareWithoutSliceMesh();
    void sensorKeepsItsOwnIcon();
    void noIconWithoutGL_data();
    void noIconWithoutGL();
    void cacheReusedUntilPrimitiveMarksItStale();
    void screenChangeRemakesFrameAndInvalidates();

private:
    // Kept for the whole run; cleanupTestCase destroys it before the application ends.
    std::unique_ptr<GLTestContext> m_gl;
};

void TestAreaIconEngine::initTestCase()
{
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    orbeltest::prepareSliceIcons();
}

void TestAreaIconEngine::cleanupTestCase()
{
    m_gl.reset();
}

void TestAreaIconEngine::sliceIconIsSilhouetteOnBlack_data()
{
    QTest::addColumn<QPolygonF>("shape");
    QTest::addColumn<QPointF>("inside");
    QTest::addColumn<QPointF>("outside");
    // One row per axis, so that a mirrored picture shows.
    QTest::newRow("left half") << leftHalf << QPointF(0.25, 0.5) << QPointF(0.75, 0.5);
    QTest::newRow("bottom half") << bottomHalf << QPointF(0.5, 0.25) << QPointF(0.5, 0.75);
}

void TestAreaIconEngine::sliceIconIsSilhouetteOnBlack()
{
    QFETCH(QPolygonF, shape);
    QFETCH(QPointF, inside);
    QFETCH(QPointF, outside);

    IconScene scene(m_gl->context());
    scene.engine.initializeGL();
    Area *slice = scene.addSlice(shape);
    // Adding and updating a slice does not by itself give it a fresh icon; only the engine's
    // icon() call does.
    QVERIFY(!slice->iconChanged());

    const QIcon icon = scene.engine.icon(slice->id());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(46, 46)});
    // Drawing the icon hands it to the slice, which then reports iconChanged.
    QVERIFY(slice->iconChanged());
    QCOMPARE(slice->icon().cacheKey(), icon.cacheKey());

    const QImage image = iconImage(icon);
    QCOMPARE(image.size(), QSize(46, 46));
    const QColor in = iconPixelAt(image, inside);
    // The inside sample must match the silhouette colour expected of slice icons, and the outside
    // sample must be black.
    QVERIFY2(nearOpaque(in, QColor(169, 51, 38)), describe(in));
    const QColor out = iconPixelAt(image, outside);
    QVERIFY2(nearOpaque(out, Qt::black), describe(out));
}

void TestAreaIconEngine::blackSquareWithoutSliceMesh_data()
{
    QTest::addColumn<bool>("group");
    QTest::newRow("group") << true;
    QTest::newRow("slice without mesh buffers") << false;
}

void TestAreaIconEngine::blackSquareWithoutSliceMesh()
{
    QFETCH(bool, group);

    IconScene scene(m_gl->context());
    scene.engine.initializeGL();
    Project &project = *scene.fx.project;
    // A group has no slice mesh of its own, and a slice that was never updated has no GL buffers;
    // the engine gives both a black square.
    MapPrimitive *primitive = nullptr;
    if (group) {
        auto *g = new GroupPrimitives(&scene.fx.context);
        Area *member = project.createArea();
        member->setGroupId(g->id());
        g->setChildIds({member->id()});
        project.addPrimitives({g, member});
        g->updateGeometry();
        member->updateGeometry();
        primitive = g;
    } else {
        // Never updated: its mesh has no GL buffers yet.
        primitive = project.createArea();
        project.addPrimitive(primitive);
    }

    const QIcon icon = scene.engine.icon(primitive->id());
    const QImage image = iconImage(icon);
    QCOMPARE(image.size(), QSize(46, 46));
    QVERIFY(allBlack(image));
    // The black square is still stored on the primitive as its icon.
    QVERIFY(primitive->iconChanged());
}

void TestAreaIconEngine::sensorKeepsItsOwnIcon()
{
    IconScene scene(m_gl->context());
    scene.engine.initializeGL();
    auto *sensor = new MatrixSensor(&scene.fx.context);
    scene.fx.project->addPrimitive(sensor);
    // The sensor already has an icon of its own before the engine is asked for one.
    QVERIFY(!sensor->icon().isNull());

    // The engine returns that same icon instead of drawing one.
    QCOMPARE(scene.engine.icon(sensor->id()).cacheKey(), sensor->icon().cacheKey());
}

void TestAreaIconEngine::noIconWithoutGL_data()
{
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<bool>("withContext");
    QTest::newRow("before the GL set-up") << false << true;
    QTest::newRow("canvas context gone") << true << false;
    QTest::newRow("set up without a canvas context") << false << false;
}

void TestAreaIconEngine::noIconWithoutGL()
{
    QFETCH(bool, initialized);
    QFETCH(bool, withContext);

    // A context is given if the row either initializes or keeps one. In the "canvas context gone"
    // row the context is removed and initializeGL runs again, and in the last row initializeGL
    // runs with no context at all.
    IconScene scene(initialized || withContext ? m_gl->context() : nullptr);
    if (initialized)
        scene.engine.initializeGL();
    if (!withContext) {
        scene.fx.context.canvasContext = nullptr;
        scene.engine.initializeGL();
    }
    Area *slice = scene.addSlice(leftHalf);

    // Without GL the engine returns a null icon and leaves the slice's icon untouched.
    QVERIFY(scene.engine.icon(slice->id()).isNull());
    QVERIFY(!slice->iconChanged());
    QVERIFY(slice->icon().isNull());

    // An id without a primitive gives an empty icon and adds nothing.
    const int unknown = scene.fx.project->idCounter + 100;
    // An id above idCounter names no primitive.
    QVERIFY(scene.engine.icon(unknown).isNull());
    // The lookup must not create an entry for the unknown id.
    QVERIFY(!scene.fx.project->primitives.contains(unknown));
}

void TestAreaIconEngine::cacheReusedUntilPrimitiveMarksItStale()
{
    IconScene scene(m_gl->context());
    scene.engine.initializeGL();
    Area *slice = scene.addSlice(leftHalf);

    const QIcon first = scene.engine.icon(slice->id());
    QVERIFY(!first.isNull());
    // A second request returns the cached icon, with the same cache key.
    QCOMPARE(scene.engine.icon(slice->id()).cacheKey(), first.cacheKey());

    // The new shape is not shown until the slice's geometry update marks
    // the icon stale.
    slice->setOutputCorners(bottomHalf[0], bottomHalf[1], bottomHalf[2], bottomHalf[3]);
    // Changing the corners alone leaves the cached icon in use.
    QCOMPARE(scene.engine.icon(slice->id()).cacheKey(), first.cacheKey());
    slice->invalidate();
    slice->updateGeometry();
    // After invalidate and updateGeometry the icon is stale, so the next request draws a new one.
    QVERIFY(!slice->iconChanged());

    const QIcon second = scene.engine.icon(slice->id());
    QVERIFY(second.cacheKey() != first.cacheKey());
    const QImage image = iconImage(second);
    // The redrawn icon shows the bottom-half shape: coloured at (0.75, 0.25) and black at (0.25,
    // 0.75).
    QVERIFY(nearOpaque(iconPixelAt(image, QPointF(0.75, 0.25)), QColor(169, 51, 38)));
    QVERIFY(nearOpaque(iconPixelAt(image, QPointF(0.25, 0.75)), Qt::black));
}

void TestAreaIconEngine::screenChangeRemakesFrameAndInvalidates()
{
    GLWindowContext canvas;
    QVERIFY(canvas.isValid());
    // Uses a real GL window so that its screenChanged signal can be emitted.
    IconScene scene(&canvas.context, &canvas.window);
    Area *first = scene.addSlice(leftHalf);
    Area *second = scene.addSlice(bottomHalf);
    // Adding the second slice renumbered the first one.
    first->updateGeometry();
    // initializeGL runs after both slices are built, so their meshes exist when the frame is made.
    scene.engine.initializeGL();
    // initializeGL leaves the canvas context current.
    QCOMPARE(QOpenGLContext::currentContext(), &canvas.context);
    QVERIFY(scene.engine.framebuffer() && scene.engine.framebuffer()->isValid());
    // Neither slice is dirty before the screen change, so the dirtiness checked afterwards comes
    // from the handler.
    QVERIFY(!first->dirty && !second->dirty);

    // Emits the signal by hand with the same screen; the handler runs directly on this thread.
    emit canvas.window.screenChanged(canvas.window.screen());

    QVERIFY(first->dirty && second->dirty);
    const QOpenGLFramebufferObject *frame = scene.engine.framebuffer();
    QVERIFY(frame && frame->isValid());
    // The remade frame is 184 pixels square, which is four icon sides of 46.
    QCOMPARE(frame->size(), QSize(184, 184));
    // The lock taken by the handler is free again for other threads.
    bool otherThreadGotIt = false;
    // A second thread owns no lock, so its tryLock succeeds only if the handler released glMutex;
    // it unlocks at once so nothing is left held.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        otherThreadGotIt = scene.fx.context.glMutex->tryLock();
        if (otherThreadGotIt)
            scene.fx.context.glMutex->unlock();
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QVERIFY(otherThreadGotIt);

    // Icons are drawn in the new frame once the slices are rebuilt.
    first->updateGeometry();
    // The first slice was rebuilt after the screen change, so its icon is drawn in the new frame.
    const QImage image = iconImage(scene.engine.icon(first->id()));
    QCOMPARE(image.size(), QSize(46, 46));
    QVERIFY(nearOpaque(iconPixelAt(image, QPointF(0.25, 0.5)), QColor(169, 51, 38)));
    // Makes the test's own context current again for the following tests, since the canvas context
    // is destroyed at the end of this scope.
    QVERIFY(m_gl->makeCurrent());
}

ORBEL_TEST_MAIN(TestAreaIconEngine)
#include "tst_areaiconengine.moc"
