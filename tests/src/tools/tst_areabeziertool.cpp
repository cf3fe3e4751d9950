// The Bezier tool on the canvas with its tools: the handles every slice
// gets, judged against the test's own thirds of the edges; dragging them
// with the mouse, alone or together; what is drawn; and Reset.
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "canvasitem.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "theme.h"
#include "tools/areabezieragent.h"
#include "tools/areabeziertool.h"
#include "tools/chainprocessor.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"

#include <QPainter>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

struct Bending : ToolsFixture
{
    Bending()
    {
        project.showLabels = false;
        selectDefaultTool();
    }

    Area *triangle(const QPolygonF &output)
    {
        Area *s = project.createTriangleArea();
        s->setOutputCornerValues(output);
        project.addPrimitive(s);
        s->updateGeometry();
        return s;
    }

    bool start()
    {
        if (!chooseTool(QStringLiteral("AREABEZIER")))
            return false;
        agent = static_cast<AreaBezierTool *>(tools->activeTool())->agent();
        frame();
        return agent != nullptr;
    }

    // What the tool draws over one canvas frame, on black: the canvas's
    // frame preparation first, in which the agent collects its handles.
    QImage frame()
    {
        emit canvas->preparePaint();
        QImage image(canvas->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        tools->paintTopLayer(&painter);
        return image;
    }

    const SliceBezierHandle *handle(MapPrimitive *slice, int code) const
    {
        for (const SliceBezierHandle &h : agent->handles()) {
            if (h.slice == slice && h.code == code)
                return &h;
        }
        return nullptr;
    }

    AreaBezierAgent *agent = nullptr;
};

SplineEdgeFx *splineOf(MapPrimitive *slice)
{
    return qobject_cast<SplineEdgeFx *>(slice->chain.processorByName(SplineEdgeFx::TypeId));
}

QPointF offsetOf(SplineEdgeFx *spline, int code)
{
    return QPointF(spline->handles[code]->toDouble(), spline->handles[code + 1]->toDouble());
}

// Where an untouched handle lies: a third of the way along its edge, handle
// A towards the next corner, B towards the previous one; a triangle's
// third corner stands for its fourth too.
QPointF thirdOfEdge(const QPolygonF &outline, int code)
{
    QPolygonF corners = outline;
    if (corners.size() == 3)
        corners << corners.at(2);
    const int c = code / 4;
    const QPointF from = corners.at(c);
    const QPointF towards = corners.at(code % 4 == 0 ? (c + 1) % 4 : (c + 3) % 4);
    return from + (towards - from) / 3;
}

} // namespace

class TestAreaBezierTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everySliceGetsHandlesOnItsEdges();
    void dragMovesTheHandleAndKeepsItsCorner();
    void handlesWithinReachMoveTogether_data();
    void handlesWithinReachMoveTogether();
    void resetReturnsOnlyRealCorners();
};

void TestAreaBezierTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    Computer::registerProcessor(new SplineEdgeFx);
}

// A four-corner slice shows eight handles, a triangle six, each on its
// edge at a third of it, drawn in the darker colour of untouched corners.
// Showing them gives no slice a spline edge processor.
void TestAreaBezierTool::everySliceGetsHandlesOnItsEdges()
{
    Bending fx;
    MapPrimitive *quad = fx.addSlice(QStringLiteral("q"), square(0.1, 0.3, 0.4), true);
    Area *tri = fx.triangle(QPolygonF({QPointF(0.6, 0.8), QPointF(0.9, 0.7), QPointF(0.7, 0.2)}));
    QVERIFY(!splineOf(quad) && !splineOf(tri));
    QVERIFY(fx.start());

    const QList<int> quadCodes{0, 2, 4, 6, 8, 10, 12, 14};
    const QList<int> triangleCodes{0, 2, 4, 6, 10, 12};
    QCOMPARE(fx.agent->handles().size(), quadCodes.size() + triangleCodes.size());
    const QImage picture = fx.frame();
    const QColor untouched = themeActivePoint.darker(200);
    for (auto [slice, codes] : {std::pair<MapPrimitive *, QList<int>>{quad, quadCodes}, {tri, triangleCodes}}) {
        for (int code : codes) {
            const SliceBezierHandle *h = fx.handle(slice, code);
            QVERIFY2(h, QByteArray::number(code));
            const QPolygonF outline = slice->outputPolygon();
            const QPointF expected = fx.canvas->toWidget(thirdOfEdge(outline, code));
            QVERIFY2(closeTo(h->handle, expected, 1e-3), pointsText(h->handle, expected));
            QVERIFY(closeTo(h->corner, fx.canvas->toWidget(outline.value(std::min(code / 4, int(outline.size()) - 1))),
                            1e-3));
            QVERIFY(!h->touched);
            QCOMPARE(picture.pixel(h->handle.toPoint()), untouched.rgb());
        }
    }
    QVERIFY(!splineOf(quad) && !splineOf(tri));
}

// The handle jumps to the mouse and marks its corner, the slice getting its
// spline edge processor from the drag; the corner's other handle keeps its
// offset, while the untouched handles of a corner that moved meanwhile go
// back onto their edges at the release. A hovered handle is drawn larger, a
// touched one in the full colour.
void TestAreaBezierTool::dragMovesTheHandleAndKeepsItsCorner()
{
    Bending fx;
    MapPrimitive *slice = fx.addSlice(QStringLiteral("s"), square(0.2, 0.2, 0.6), true);
    QVERIFY(fx.start());
    QPointF handleB;
    QVERIFY(SplineEdgeFx::untouchedHandle(slice, 0, 1, &handleB));
    const QPoint grip = fx.handle(slice, 0)->handle.toPoint();

    // Hovered: a dot of 28 pixels; away: 16.
    const QColor untouched = themeActivePoint.darker(200);
    const QPoint below(0, 11);
    dragTo(fx.canvas, grip, Qt::NoButton);
    QCOMPARE(fx.agent->firstGrabbed(), 0);
    QCOMPARE(fx.frame().pixel(grip + below), untouched.rgb());
    dragTo(fx.canvas, grip + QPoint(40, 40), Qt::NoButton);
    QVERIFY(fx.frame().pixel(grip + below) != untouched.rgb());

    // Corner 1 moves without the tool: its handles stay where they were
    // until the release puts them back on the edges.
    QPolygonF moved = slice->outputPolygon();
    moved[1] += QPointF(0.1, 0.05);
    slice->setOutputCornerValues(moved);
    slice->invalidate();
    slice->updateGeometry();
    QSignalSpy changing(fx.canvas, &Canvas::areasChanging);
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    const QPoint to = grip + QPoint(15, 35);
    gesture(fx.canvas, {grip, grip + QPoint(5, 10), to});
    SplineEdgeFx *spline = splineOf(slice);
    QVERIFY(spline);
    QVERIFY(spline->touched[0]->toBool());
    const QPointF expected = fx.canvas->toCanvas(to) - moved.at(0);
    QVERIFY2(closeTo(offsetOf(spline, 0), expected, 1e-6), pointsText(offsetOf(spline, 0), expected));
    QVERIFY(closeTo(offsetOf(spline, 2), handleB, 1e-9));
    QCOMPARE(changing.size(), 2);
    QCOMPARE(changed.size(), 1);
    for (int code : {4, 6}) {
        const QPointF third = thirdOfEdge(moved, code) - moved.at(1);
        QVERIFY2(closeTo(offsetOf(spline, code), third, 1e-6), pointsText(offsetOf(spline, code), third));
    }
    const QImage picture = fx.frame();
    QCOMPARE(picture.pixel(fx.handle(slice, 0)->handle.toPoint()), themeActivePoint.rgb());
    QCOMPARE(picture.pixel(fx.handle(slice, 4)->handle.toPoint()), untouched.rgb());
}

void TestAreaBezierTool::handlesWithinReachMoveTogether_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("firstLocked");
    QTest::addColumn<bool>("soloEdit");
    QTest::addColumn<int>("moved");

    QTest::newRow("both move") << int(Qt::NoModifier) << false << false << 2;
    QTest::newRow("Alt: the first only") << int(Qt::AltModifier) << false << false << 1;
    QTest::newRow("solo editing: the first only") << int(Qt::NoModifier) << false << true << 1;
    QTest::newRow("the first locked: none") << int(Qt::NoModifier) << true << false << 0;
}

// Two slices with the same top edge: handle A of their corner 0 is one
// point.
void TestAreaBezierTool::handlesWithinReachMoveTogether()
{
    QFETCH(int, modifiers);
    QFETCH(bool, firstLocked);
    QFETCH(bool, soloEdit);
    QFETCH(int, moved);
    Bending fx;
    MapPrimitive *first = fx.addSlice(QStringLiteral("a"), square(0.2, 0.2, 0.6), false);
    MapPrimitive *second = fx.addSlice(
        QStringLiteral("b"), QPolygonF({QPointF(0.2, 0.8), QPointF(0.8, 0.8), QPointF(0.8, 0.5), QPointF(0.2, 0.5)}),
        true);
    first->setLocked(firstLocked);
    fx.project.soloEdit = soloEdit;
    QVERIFY(fx.start());
    const QPoint grip = fx.handle(first, 0)->handle.toPoint();
    QVERIFY(closeTo(fx.handle(second, 0)->handle, fx.handle(first, 0)->handle, 1e-9));
    gesture(fx.canvas, {grip, grip + QPoint(0, -30)}, Qt::KeyboardModifiers(modifiers));
    // A slice gets its processor when its handle moves.
    const auto touched = [](MapPrimitive *slice) { return splineOf(slice) && splineOf(slice)->touched[0]->toBool(); };
    QCOMPARE(int(touched(first)) + int(touched(second)), moved);
    QCOMPARE(touched(first), moved > 0);
}

// The selected corner of a triangle at index 2 is also its fourth corner;
// a selected mask vertex, or a point whose index is no corner, names no
// handle. Each click on the button resets.
void TestAreaBezierTool::resetReturnsOnlyRealCorners()
{
    Bending fx;
    Area *tri = fx.triangle(QPolygonF({QPointF(0.2, 0.8), QPointF(0.8, 0.8), QPointF(0.5, 0.2)}));
    tri->outFigures = {maskThrough({{0.4, 0.6}, {0.6, 0.6}, {0.5, 0.4}})};
    tri->invalidate();
    tri->updateGeometry();
    QVERIFY(fx.start());
    // As a drag of one of its handles gives it.
    auto *spline = qobject_cast<SplineEdgeFx *>(chainProcessor(tri, SplineEdgeFx::TypeId));
    QVERIFY(spline);
    const auto touchAll = [&] {
        for (Parameter *t : spline->touched)
            t->setValue(true);
    };
    const auto touched = [&] {
        QList<bool> flags;
        for (Parameter *t : spline->touched)
            flags << t->toBool();
        return flags;
    };
    ButtonWidget *reset = nullptr;
    for (ButtonWidget *b : fx.window.findChildren<ButtonWidget *>()) {
        if (b->text() == QLatin1String("Reset"))
            reset = b;
    }
    QVERIFY(reset);

    fx.rebuildItems();
    CanvasSelection &selection = fx.canvas->editSelection;
    QCOMPARE(selection.items.size(), 1);
    CanvasItem &item = selection.items[0];
    const auto select = [&](int point) {
        touchAll();
        selection.selected = {PointRef{0, point}};
        QTest::mouseClick(reset, Qt::LeftButton);
    };
    select(2);
    QCOMPARE(touched(), QList<bool>({true, true, false, false}));
    select(0);
    QCOMPARE(touched(), QList<bool>({false, true, true, true}));
    // The mask's first vertex has index 0 too.
    QVERIFY(item.points.size() > item.ownCount);
    QCOMPARE(item.points.at(item.ownCount).index, 0);
    select(item.ownCount);
    QCOMPARE(touched(), QList<bool>({true, true, true, true}));
    ControlPoint beyond = item.points.at(0);
    for (int index : {-1, 3, 7}) {
        beyond.index = index;
        item.points.append(beyond);
        select(item.points.size() - 1);
        QCOMPARE(touched(), QList<bool>({true, true, true, true}));
    }
}

ORBEL_TEST_MAIN(TestAreaBezierTool)
#include "tst_areabeziertool.moc"
