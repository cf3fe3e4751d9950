/*
 * Drives a Canvas widget over a project held by a SourcesFixture and checks its view mapping, zoom
 * limits, panning, hit testing, selection rules, guide points, painting paths and the glide
 * between output and input mode. ViewFixture adds four-cornered slices and keeps a chosen one
 * current across adds. fitCanvas and widgetPoint turn canvas coordinates into the integer widget
 * pixels that synthetic mouse events use. Each test builds its own fixture and Canvas, so test
 * functions share only the resources loaded once in initTestCase. Canvas y grows upward on screen,
 * since the fitted views here all have a negative scaleY.
 */
#include "testsupport.h"
#include "sourcesfixture.h"
#include "widgetevents.h"

#include "canvas.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "sources/areasource.h"
#include "primitives/vectorfigure.h"
#include "project.h"
#include "theme.h"
#include "utils/workcontext.h"

#include <QPainter>
#include <QScreen>
#include <QUuid>
#include <QSignalSpy>

#include <cmath>

namespace {

// Corners come in the order (x, y+size), (x+size, y+size), (x+size, y), (x, y). With y upward that
// is top-left, top-right, bottom-right, bottom-left, so index 3 is always the (x, y) corner the
// tests look up.
QPolygonF square(double x, double y, double size)
{
    return QPolygonF({QPointF(x, y + size), QPointF(x + size, y + size), QPointF(x + size, y), QPointF(x, y)});
}

struct ViewFixture : orbeltest::SourcesFixture
{
    // Empties the project in the destructor body, which runs before the SourcesFixture base and
    // its members are destroyed.
    ~ViewFixture() { project.clear(); }

    // A slice with the given output corners (canvas units). Adding makes a
    // slice current; the one asked for stays current.
    MapPrimitive *addSlice(const QString &name, const QPolygonF &corners, bool current = false)
    {
        MapPrimitive *slice = project.createArea();
        slice->name = name;
        slice->setOutputPolygon(corners);
        project.addPrimitive(slice);
        if (current)
            m_current = slice;
        // Re-applies the remembered slice after every add and emits currentPrimitiveChanged so
        // listeners see it; if no slice was ever asked for, whatever addPrimitive chose is left as
        // it is.
        if (m_current) {
            project.currentPrimitive = m_current;
            emit project.currentPrimitiveChanged();
        }
        return slice;
    }

    // Slice a (current) left of slice b, both 0.3 wide, 0.2 apart.
    std::pair<MapPrimitive *, MapPrimitive *> addTwoSlices()
    {
        MapPrimitive *a = addSlice("a", square(0.1, 0.1, 0.3), true);
        return {a, addSlice("b", square(0.6, 0.1, 0.3))};
    }

private:
    // The slice asked to stay current; null until addSlice is called with current set.
    MapPrimitive *m_current = nullptr;
};

// Fitted into a widget of that size, with its items built for the output
// side.
void fitCanvas(Canvas &canvas, const QSize &size)
{
    canvas.resize(size);
    // The resize has to come first, since fitToView derives scale and offsets from the widget
    // size.
    canvas.fitToView();
    canvas.updateItems(false);
}

QPoint widgetPoint(const Canvas &canvas, const QPointF &canvasPoint)
{
    // toPoint rounds to the nearest whole pixel, so a point sent as a mouse event can land up to
    // half a pixel off the exact canvas point.
    return canvas.toWidget(canvasPoint).toPoint();
}

} // namespace

class TestCanvasView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fitToView_data();
    void fitToView();
    void tinyCanvasKeepsAPositiveScale_data();
    void tinyCanvasKeepsAPositiveScale();
    void wheelZoomKeepsThePointUnderTheCursor();
    void zoomOutStopsAtAThirdOfTheWidth();
    void zoomWithoutAspectStopsAtHalfTheWidget();
    void dragOnEmptyCanvasPans();
    void hitTest_data();
    void hitTest();
    void clickSelectsAndShiftAdds();
    void rectangleSelectsWhatItCovers();
    void selectedPrimitivesNeedsAllCorners();
    void guidePoints();
    void historyRestoredResetsSelection();
    void paintsWithOverlays();
    void cornerGripColours();
    void maskHitTest_data();
    void maskHitTest();
    void modeSwitchGlides();
    void screenshot();
};

void TestCanvasView::initTestCase()
{
    initOrbelResources();
}

void TestCanvasView::fitToView_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<bool>("keepAspect");
    QTest::addColumn<QRectF>("view"); // scaleX, scaleY, offsetX, offsetY

    // The expected numbers follow a 22-pixel margin on each side. 1044x1068 leaves 1000x1024 free,
    // and 4:3 fits as 1000x750. Canvas y = 0 then sits at 1068 - (1068 - 750) / 2 = 909, with
    // scaleY negative so y grows upward.
    QTest::newRow("wider target") << QSize(1024, 768) << QSize(1044, 1068) << true << QRectF(1000, -750, 22, 909);
    // Without aspect, each axis fills its own free span: 500 - 44 = 456 and 400 - 44 = 356, with
    // the bottom edge at 400 - 22 = 378.
    QTest::newRow("no aspect") << QSize(1024, 768) << QSize(500, 400) << false << QRectF(456, -356, 22, 378);
    // A 1:2 target is limited by height: 400 free pixels give scaleY -400 and scaleX 200, centred
    // at 22 + (500 - 200) / 2 = 172.
    QTest::newRow("taller target") << QSize(100, 200) << QSize(544, 444) << true << QRectF(200, -400, 172, 422);
}

void TestCanvasView::fitToView()
{
    QFETCH(QSize, target);
    QFETCH(QSize, widget);
    QFETCH(bool, keepAspect);
    QFETCH(QRectF, view);
    ViewFixture fx;
    fx.project.targetSize = target;
    Canvas canvas(&fx.context);
    canvas.resize(widget);
    // keepAspect is set after the resize but before fitToView, the call whose result depends on
    // both.
    canvas.keepAspect = keepAspect;
    canvas.fitToView();
    QCOMPARE(canvas.scaleX, view.x());
    QCOMPARE(canvas.scaleY, view.y());
    QCOMPARE(canvas.offsetX, view.width());
    QCOMPARE(canvas.offsetY, view.height());
}

void TestCanvasView::tinyCanvasKeepsAPositiveScale_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<bool>("keepAspect");
    // 44 pixels is exactly the two 22-pixel margins, leaving no free space to fit into; the other
    // rows leave none on one axis or are smaller still.
    QTest::newRow("44 square") << QSize(44, 44) << true;
    QTest::newRow("narrow") << QSize(10, 300) << true;
    QTest::newRow("flat, no aspect") << QSize(300, 20) << false;
    QTest::newRow("one pixel") << QSize(1, 1) << false;
}

void TestCanvasView::tinyCanvasKeepsAPositiveScale()
{
    QFETCH(QSize, widget);
    QFETCH(bool, keepAspect);
    ViewFixture fx;
    fx.project.targetSize = QSize(640, 480);
    Canvas canvas(&fx.context);
    // resize cannot go below the minimum size, so the minimum is lowered to 1x1 for these rows.
    canvas.setMinimumSize(1, 1);
    canvas.resize(widget);
    canvas.keepAspect = keepAspect;
    // The scales must keep their signs, and mapping a widget point back to canvas must give finite
    // numbers, which a zero scale could not.
    const auto check = [&] {
        QVERIFY(canvas.scaleX > 0);
        QVERIFY(canvas.scaleY < 0);
        const QPointF back = canvas.toCanvas(QPointF(3, 7));
        QVERIFY(std::isfinite(back.x()) && std::isfinite(back.y()));
    };
    canvas.fitToView();
    check();
    // Zooms out far past any limit twice, once with each value of zoomAt's second argument.
    canvas.zoomAt(-20, false);
    check();
    canvas.zoomAt(-20, true);
    check();
}

void TestCanvasView::wheelZoomKeepsThePointUnderTheCursor()
{
    ViewFixture fx;
    fx.project.targetSize = QSize(800, 600);
    Canvas canvas(&fx.context);
    canvas.resize(600, 500);
    canvas.fitToView();
    const QPoint cursor(200, 150);
    orbeltest::sendMouse(&canvas, QEvent::MouseMove, cursor, Qt::NoButton, Qt::NoButton);
    const QPointF under = canvas.toCanvas(cursor);
    const double before = canvas.scaleX;

    QWheelEvent in(QPointF(cursor), canvas.mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &in);
    // One 120-unit wheel notch multiplies scaleX by 1.3. scaleY follows at the target's 600/800
    // ratio, with a negative sign.
    QCOMPARE(canvas.scaleX, before * 1.3);
    QCOMPARE(canvas.scaleY, -canvas.scaleX * 600 / 800);
    // The canvas point that was under the cursor maps back to the same pixel, so the offsets moved
    // along with the zoom.
    QVERIFY(QLineF(canvas.toWidget(under), cursor).length() < 1e-9);

    QWheelEvent out(QPointF(cursor), canvas.mapToGlobal(cursor), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &out);
    // Two notches out (-240) divide by 1.3 twice, landing at before / 1.3; the check uses a
    // tolerance because the products are not exact.
    QVERIFY(qAbs(canvas.scaleX - before / 1.3) < 1e-9);
    QVERIFY(QLineF(canvas.toWidget(under), cursor).length() < 1e-9);
}

void TestCanvasView::zoomOutStopsAtAThirdOfTheWidth()
{
    ViewFixture fx;
    fx.project.targetSize = QSize(800, 600);
    Canvas canvas(&fx.context);
    canvas.resize(600, 500);
    canvas.fitToView();
    const QPointF centre = canvas.toCanvas(QPointF(300, 250));
    // The fitted scale is 556 (600 minus the margins). Five steps would reach 556 / 1.3^5, about
    // 150, but the scale stops at 600 / 3 = 200 pixels per canvas unit.
    for (int i = 0; i < 5; ++i)
        canvas.zoomAt(-1, false);
    QCOMPARE(canvas.scaleX, 200.0);
    QCOMPARE(canvas.scaleY, -150.0);
    // The point at the widget centre stays there.
    QVERIFY(QLineF(canvas.toWidget(centre), QPointF(300, 250)).length() < 1e-9);
}

void TestCanvasView::zoomWithoutAspectStopsAtHalfTheWidget()
{
    ViewFixture fx;
    Canvas canvas(&fx.context);
    canvas.resize(600, 500);
    canvas.keepAspect = false;
    canvas.fitToView();
    // Fitted without aspect, the scales are 556 and -456. Three steps out would take both below
    // 300 and 250, so each axis stops at half its widget side: 600 / 2 and 500 / 2.
    canvas.zoomAt(-3, false);
    QCOMPARE(canvas.scaleX, 300.0);
    QCOMPARE(canvas.scaleY, -250.0);
}

void TestCanvasView::dragOnEmptyCanvasPans()
{
    ViewFixture fx;
    fx.addSlice("a", square(0.1, 0.1, 0.2), true);
    Canvas canvas(&fx.context);
    canvas.resize(600, 500);
    canvas.fitToView();
    // The press lands away from the only slice, on empty canvas, which is what makes the drag a
    // pan.
    const QPoint start(500, 60);
    const QPointF grabbed = canvas.toCanvas(start);
    orbeltest::press(&canvas, start);
    orbeltest::dragTo(&canvas, QPoint(450, 100));
    orbeltest::dragTo(&canvas, QPoint(420, 130));
    // During the drag, the grabbed canvas point follows the cursor exactly.
    QVERIFY(QLineF(canvas.toWidget(grabbed), QPointF(420, 130)).length() < 1e-9);
    orbeltest::release(&canvas, QPoint(420, 130));
    // The item's cached handles followed the view.
    CanvasItem *item = canvas.currentItem();
    QVERIFY(item);
    // cornerPositions caches widget pixels per item; index 3 is the (0.1, 0.1) corner built by
    // square().
    QVERIFY(QLineF(item->cornerPositions[3], canvas.toWidget(QPointF(0.1, 0.1))).length() < 1e-9);
}

void TestCanvasView::hitTest_data()
{
    QTest::addColumn<QPointF>("mouse");
    QTest::addColumn<bool>("solo");
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QStringList>("hovered"); // "item:point"

    // Slice a (current) from (0.1, 0.1) to (0.5, 0.5), slice b from (0.5, 0.1)
    // to (0.9, 0.5): they share the corners (0.5, 0.5) and (0.5, 0.1).
    QTest::newRow("empty canvas") << QPointF(0.05, 0.9) << false << false << QStringList();
    // Corner indices come from square(). For a: 0 (0.1, 0.5), 1 (0.5, 0.5), 2 (0.5, 0.1), 3 (0.1,
    // 0.1). For b, 0 is (0.5, 0.5) and 3 is (0.5, 0.1).
    QTest::newRow("own corner") << QPointF(0.1, 0.5) << false << false << QStringList({"0:0"});
    QTest::newRow("shared corner hovers both") << QPointF(0.5, 0.5) << false << false
                                               << QStringList({"0:1", "1:0"});
    // With soloEdit, only the current slice a is hovered at the shared corner.
    QTest::newRow("shared corner, solo") << QPointF(0.5, 0.5) << true << false << QStringList({"0:1"});
    // 0.51 is just off the shared corner but still within grab distance, so the corners of both
    // slices there are hovered.
    QTest::newRow("near, not on") << QPointF(0.51, 0.1) << false << false << QStringList({"0:2", "1:3"});
    // With labels shown, the disc at b's label hovers all four of its corners at once.
    QTest::newRow("label disc of b") << QPointF(0.7, 0.3) << false << true
                                     << QStringList({"1:0", "1:1", "1:2", "1:3"});
    // The same point with labels off hits nothing: the inside of a slice is not a hit target by
    // itself.
    QTest::newRow("inside b, labels off") << QPointF(0.7, 0.3) << false << false << QStringList();
}

void TestCanvasView::hitTest()
{
    QFETCH(QPointF, mouse);
    QFETCH(bool, solo);
    QFETCH(bool, labels);
    QFETCH(QStringList, hovered);
    ViewFixture fx;
    fx.project.showLabels = labels;
    fx.project.soloEdit = solo;
    fx.addSlice("a", square(0.1, 0.1, 0.4), true);
    fx.addSlice("b", square(0.5, 0.1, 0.4));
    Canvas canvas(&fx.context);
    fitCanvas(canvas, QSize(600, 500));
    // Only a mouse move is sent; hovering follows from it without any press.
    orbeltest::sendMouse(&canvas, QEvent::MouseMove, widgetPoint(canvas, mouse), Qt::NoButton, Qt::NoButton);
    QStringList got;
    // PointRef pairs an item index with a point index; the list order is compared too, item 0
    // before item 1.
    for (const PointRef &ref : canvas.editSelection.hovered)
        got << QStringLiteral("%1:%2").arg(ref.item).arg(ref.point);
    QCOMPARE(got, hovered);
}

void TestCanvasView::clickSelectsAndShiftAdds()
{
    ViewFixture fx;
    fx.project.showLabels = true;
    const auto [a, b] = fx.addTwoSlices();
    Canvas canvas(&fx.context);
    fitCanvas(canvas, QSize(600, 500));

    // A slice chosen by its label is the current one as well.
    const QPoint insideB = widgetPoint(canvas, QPointF(0.75, 0.25));
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, insideB);
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({b}));
    QCOMPARE(fx.project.currentPrimitive, b);

    const QPoint insideA = widgetPoint(canvas, QPointF(0.25, 0.25));
    // Shift adds a to the selection and moves the current primitive to the slice just clicked.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ShiftModifier, insideA);
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({a, b}));
    QCOMPARE(fx.project.currentPrimitive, a);

    // A click on empty canvas clears, a click on a corner selects it alone
    // and focuses it, a plain click on an unselected item replaces the
    // selection by it.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, widgetPoint(canvas, QPointF(0.5, 0.9)));
    QVERIFY(canvas.editSelection.selected.isEmpty());
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, widgetPoint(canvas, QPointF(0.4, 0.1)));
    // (0.4, 0.1) is corner 2 of a, so exactly one point is selected and it also takes the focus.
    QCOMPARE(canvas.selectedPoints().size(), 1);
    QCOMPARE(canvas.selectedPoints().first().primitive, a);
    QCOMPARE(canvas.selectedPoints().first().index, 2);
    QCOMPARE(canvas.editSelection.focusedPoint, 2);
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, insideB);
    // A plain click inside b, while only a's corner is selected, replaces the selection with b.
    QCOMPARE(canvas.selectedPrimitives(true), QSet<MapPrimitive *>({b}));
    // A plain click on a selected item takes it out again; it stays the
    // current one, and with nothing selected the current primitive stands
    // for the selection.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, insideB);
    QVERIFY(canvas.editSelection.selected.isEmpty());
    QCOMPARE(fx.project.currentPrimitive, b);
    QCOMPARE(canvas.selectedPrimitives(true), QSet<MapPrimitive *>({b}));
}

void TestCanvasView::rectangleSelectsWhatItCovers()
{
    ViewFixture fx;
    const auto [a, b] = fx.addTwoSlices();
    Canvas canvas(&fx.context);
    fitCanvas(canvas, QSize(600, 500));

    // A zero-width rectangle contains no corner, so nothing gets selected.
    canvas.selectInRect(QRectF(0, 0, 0, 1));
    QVERIFY(canvas.editSelection.selected.isEmpty());
    // Covers all of a and the left corners of b.
    canvas.selectInRect(QRectF(QPointF(0.05, 0.45), QPointF(0.65, 0.05)));
    // Six refs: a's four corners plus b's two at x = 0.6. The rectangle has negative height (top
    // 0.45, bottom 0.05), and selectInRect still finds the corners in it.
    QCOMPARE(canvas.editSelection.selected.size(), 6);
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({a}));
    // With false, only slices with every corner selected count; with true, b's two corners are
    // enough to include it.
    QCOMPARE(canvas.selectedPrimitives(true), QSet<MapPrimitive *>({a, b}));
    // The selection is mirrored on the selected flags of the item's own points.
    QVERIFY(canvas.currentItem()->points.at(0).selected);

    canvas.clearSelection();
    canvas.selectInPolygon(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1)}));
    QVERIFY(canvas.editSelection.selected.isEmpty());
    // This polygon spans x from 0.5 to 1, which holds all four corners of b and none of a.
    canvas.selectInPolygon(QPolygonF({QPointF(0.5, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0.5, 1)}));
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({b}));

    // While selectionLocked is set, clearSelection leaves b's four refs in place.
    canvas.selectionLocked = true;
    canvas.clearSelection();
    QCOMPARE(canvas.editSelection.selected.size(), 4);
}

void TestCanvasView::selectedPrimitivesNeedsAllCorners()
{
    ViewFixture fx;
    const auto [a, b] = fx.addTwoSlices();
    Canvas canvas(&fx.context);
    canvas.updateItems(false);
    // Three corners of b, one of them twice.
    canvas.editSelection.selected = {{1, 0}, {1, 1}, {1, 2}, {1, 2}};
    // No slice has all four corners selected, so the fallback a is reported. The duplicate ref to
    // corner 2 does not make up for the missing corner 3.
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({a}));
    canvas.editSelection.selected.append({1, 3});
    // The fourth distinct corner completes b, and b alone is reported.
    QCOMPARE(canvas.selectedPrimitives(false), QSet<MapPrimitive *>({b}));
    // Refs past the items or their points are ignored; the focus point then
    // stands for the selection.
    canvas.editSelection.selected = {{1, 99}, {7, 0}};
    QCOMPARE(canvas.selectedPrimitives(true), QSet<MapPrimitive *>({a}));
    // The fallback is a single point of a, not all of its corners.
    QCOMPARE(canvas.selectedPoints().size(), 1);
    QCOMPARE(canvas.selectedPoints().first().primitive, a);
}

void TestCanvasView::guidePoints()
{
    ViewFixture fx;
    Canvas canvas(&fx.context);
    CanvasSelection &s = canvas.editSelection;
    // With no rule set switched on, four guide points remain.
    s.resetSnapPoints();
    QCOMPARE(s.guidePoints.size(), 4);
    fx.project.part2Rules = true;
    fx.project.part3Rules = true;
    s.resetSnapPoints();
    // Both rule sets together give 4 + 5 + 12 + 4 = 25 points; checking index 9 and the last one
    // pins the order in which they are added.
    QCOMPARE(s.guidePoints.size(), 4 + 5 + 12 + 4);
    QCOMPARE(s.guidePoints.at(9), QPointF(1.0 / 3, 0));
    QCOMPARE(s.guidePoints.last(), QPointF(0.5, 2.0 / 3));
    fx.project.part2Rules = false;
    fx.project.part3Rules = false;
    fx.project.part4Rules = true;
    s.resetSnapPoints();
    // part4Rules alone adds twelve points to the base four.
    QCOMPARE(s.guidePoints.size(), 4 + 12);
}

void TestCanvasView::historyRestoredResetsSelection()
{
    ViewFixture fx;
    fx.addTwoSlices();
    Canvas canvas(&fx.context);
    canvas.updateItems(false);
    canvas.selectAll();
    // selectAll takes every corner of both slices: 2 × 4 = 8 refs.
    QCOMPARE(canvas.editSelection.selected.size(), 8);
    canvas.editSelection.hovered = {{1, 1}};
    // A history restore clears selection and hover and resets the focus to item 0, point 0, while
    // still rebuilding one item per slice.
    canvas.historyRestored();
    QVERIFY(canvas.editSelection.selected.isEmpty());
    QVERIFY(canvas.editSelection.hovered.isEmpty());
    QCOMPARE(canvas.editSelection.focusedItem, 0);
    QCOMPARE(canvas.editSelection.focusedPoint, 0);
    QCOMPARE(canvas.editSelection.items.size(), 2);

    // A document emptied without a current primitive leaves no item behind
    // that points at a deleted primitive.
    fx.project.clear();
    // The canvas rebuilds its items on areasChanged, here down to none.
    emit fx.project.areasChanged();
    QVERIFY(canvas.editSelection.items.isEmpty());
    // With no items, selectAll selects no points and nothing falls back to a primitive.
    canvas.selectAll();
    QVERIFY(canvas.selectedPoints().isEmpty());
}

void TestCanvasView::paintsWithOverlays()
{
    // Every overlay and item path once, for the sanitizers: labels, guides,
    // selected grips, input mode, mask mode, a current sensor with its
    // sampling points, and GL point markers past 100 primitives.
    ViewFixture fx;
    fx.project.showLabels = true;
    fx.project.part2Rules = true;
    fx.addTwoSlices();
    Canvas canvas(&fx.context);
    canvas.resize(400, 300);
    canvas.fitToView();
    canvas.selectAll();
    // Seven paintScene calls follow and seven endPaint signals are expected, so the timer ticks in
    // between emit none.
    QSignalSpy end(&canvas, &Canvas::endPaint);
    canvas.paintScene();
    // Switching to input mode starts a glide. The loop ticks it by hand until busy drops, because
    // the test does not run the event loop.
    fx.project.setInputMode(true);
    canvas.paintScene();
    while (canvas.busy)
        QMetaObject::invokeMethod(&canvas, "animationTimerTick");
    canvas.paintScene();
    // editMode 1 announced through editModeChanged(true) is the mask mode that maskHitTest also
    // uses.
    fx.project.editMode = 1;
    emit fx.project.editModeChanged(true);
    canvas.paintScene();

    // The newly added sensor becomes the current item, so its sampling points get painted.
    auto *sensor = new LineSensor(&fx.context);
    fx.project.addPrimitive(sensor);
    canvas.paintScene();
    QCOMPARE(canvas.currentItem()->primitive, sensor);
    for (int i = 0; i < Project::LargeProjectCount; ++i)
        fx.project.addPrimitive(fx.project.createArea());
    fx.project.setInputMode(false);
    canvas.paintScene();
    while (canvas.busy)
        QMetaObject::invokeMethod(&canvas, "animationTimerTick");
    canvas.paintScene();
    QCOMPARE(end.count(), 7);
    // After the last paint, the canvas is no longer dirty.
    QVERIFY(!canvas.dirty);
}

void TestCanvasView::cornerGripColours()
{
    ViewFixture fx;
    fx.project.showLabels = false;
    fx.addTwoSlices();
    Canvas canvas(&fx.context);
    fitCanvas(canvas, QSize(600, 500));
    // With focusedItem at -1, no item holds the focus while the colours are checked.
    canvas.editSelection.focusedItem = -1;
    // Hover b's second corner.
    orbeltest::sendMouse(&canvas, QEvent::MouseMove, widgetPoint(canvas, QPointF(0.9, 0.4)), Qt::NoButton,
                         Qt::NoButton);

    QImage image(canvas.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Only the item overlays are drawn onto a black image, so any pixel left black was not touched
    // by them.
    for (const CanvasItem &item : canvas.editSelection.items)
        canvas.drawItemOverlay(&painter, item);
    painter.end();
    const auto at = [&](const QPointF &p) {
        // Beside the corner image, still inside the 24-pixel disc.
        return image.pixel(widgetPoint(canvas, p) + QPoint(9, 0));
    };
    // a is current, so its corners use themeActivePoint at full strength.
    QCOMPARE(at(QPointF(0.1, 0.4)), themeActivePoint.rgb());
    // b is not current, so its unhovered corner gets the same colour at half brightness
    // (darker(200)).
    QCOMPARE(at(QPointF(0.6, 0.4)), themeActivePoint.darker(200).rgb());
    // b's hovered corner uses themeSelected, darkened in the same way because b is not current.
    QCOMPARE(at(QPointF(0.9, 0.4)), themeSelected.darker(200).rgb());
    // Inside a, with labels off, the overlays draw nothing.
    QCOMPARE(image.pixel(widgetPoint(canvas, QPointF(0.25, 0.25))), QColor(Qt::black).rgb());
}

void TestCanvasView::maskHitTest_data()
{
    QTest::addColumn<QPointF>("uv"); // mouse in the slice's (u, v) space
    QTest::addColumn<QList<int>>("hovered"); // point indices of the item

    // The slice's own points are 0..3, the mask's vertices 4..7.
    QTest::newRow("on a vertex") << QPointF(0.25, 0.25) << QList<int>({4});
    // (0.5, 0.26) lies 0.01 from the edge between vertices 4 and 5. A hit on the outline hovers
    // every vertex of that contour.
    QTest::newRow("on the outline between vertices") << QPointF(0.5, 0.26) << QList<int>({4, 5, 6, 7});
    QTest::newRow("inside, away from the outline") << QPointF(0.5, 0.5) << QList<int>();
    // In mask mode, the slice's own corner is not hoverable.
    QTest::newRow("own corner is not a mask point") << QPointF(0, 0) << QList<int>();
}

void TestCanvasView::maskHitTest()
{
    QFETCH(QPointF, uv);
    QFETCH(QList<int>, hovered);
    ViewFixture fx;
    auto *slice = static_cast<Area *>(fx.addSlice("a", square(0.1, 0.1, 0.4), true));
    // The canvas makes the GL context that the slice's buffers need.
    Canvas canvas(&fx.context);
    VectorFigure figure;
    // Each vertex is stored twice: as a PathPoint in figure.path and as a plain point appended to
    // the figure.
    for (const QPointF &p : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.75, 0.75), QPointF(0.25, 0.75)}) {
        PathPoint point;
        point.x = p.x();
        point.y = p.y();
        figure.path.append(point);
        figure.append(p);
    }
    slice->outFigures.append(figure);
    slice->updateGeometry();
    slice->updateMaskContours();
    QCOMPARE(slice->outContours.size(), 1);
    fx.project.editMode = 1;
    emit fx.project.editModeChanged(true);
    fitCanvas(canvas, QSize(600, 500));
    // Eight points: the four slice corners followed by the four mask vertices.
    QCOMPARE(canvas.currentItem()->points.size(), 8);

    // fromAreaCoords maps (u, v) within the output polygon to canvas coordinates, so each row can
    // name a position relative to the slice.
    const QPointF at = slice->fromAreaCoords(uv, slice->outputPolygon());
    orbeltest::sendMouse(&canvas, QEvent::MouseMove, widgetPoint(canvas, at), Qt::NoButton, Qt::NoButton);
    QList<int> got;
    for (const PointRef &ref : canvas.editSelection.hovered)
        got << ref.point;
    QCOMPARE(got, hovered);
}

void TestCanvasView::modeSwitchGlides()
{
    ViewFixture fx;
    MapPrimitive *a = fx.addSlice("a", square(0.2, 0.2, 0.4), true);
    // The input side is the whole unit square, so corner 3 glides from output (0.2, 0.2) to input
    // (0, 0).
    a->setInputPolygon(square(0, 0, 1));
    Canvas canvas(&fx.context);
    canvas.resize(400, 300);
    canvas.fitToView();
    canvas.paintScene();
    QCOMPARE(canvas.currentItem()->points.at(3).position, QPointF(0.2, 0.2));

    fx.project.setInputMode(true);
    // The switch starts the animation timer and marks the canvas busy until the glide ends.
    QVERIFY(canvas.busy);
    QVERIFY(canvas.animationTimer.isActive());
    // Mouse presses are ignored while the points glide.
    orbeltest::press(&canvas, widgetPoint(canvas, QPointF(0.5, 0.5)));
    QVERIFY(!canvas.dragging);
    // Ten ticks move corner 3 linearly: after tick k it sits at 0.2 - 0.2 × k / 10, so the first
    // tick still shows the start position.
    for (int tick = 0; tick < 10; ++tick) {
        QMetaObject::invokeMethod(&canvas, "animationTimerTick");
        const double t = tick / 10.0;
        const QPointF p = canvas.currentItem()->points.at(3).position;
        QVERIFY2(QLineF(p, QPointF(0.2 - 0.2 * t, 0.2 - 0.2 * t)).length() < 1e-9, qPrintable(QString::number(tick)));
        QVERIFY(canvas.busy);
    }
    // The eleventh tick finishes the glide: busy drops, the timer stops and the corner rests on
    // its input position.
    QMetaObject::invokeMethod(&canvas, "animationTimerTick");
    QVERIFY(!canvas.busy);
    QVERIFY(!canvas.animationTimer.isActive());
    QCOMPARE(canvas.currentItem()->points.at(3).position, QPointF(0, 0));
}

// Not a check: writes a picture of the canvas with three coloured slices, a
// vector mask and a sensor for people to look at. Runs only when
// ORBEL_SCREENSHOT_DIR names a folder (scripts/screenshot-canvas.sh).
void TestCanvasView::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");

    ViewFixture fx;
    fx.project.showLabels = true;
    // Each row gives a slice's name, its corners and the hue for its generated colour source.
    const struct
    {
        const char *name;
        QPolygonF corners;
        double hue;
    } slices[] = {
        {"Slice 1", QPolygonF({QPointF(0.05, 0.9), QPointF(0.35, 0.85), QPointF(0.3, 0.45), QPointF(0.08, 0.5)}), 0.0},
        {"Slice 2", square(0.4, 0.45, 0.3), 0.33},
        {"Slice 3", QPolygonF({QPointF(0.75, 0.9), QPointF(0.97, 0.95), QPointF(0.92, 0.4), QPointF(0.78, 0.45)}), 0.6},
    };
    Canvas canvas(&fx.context);
    Area *masked = nullptr;
    for (const auto &s : slices) {
        // Only the first slice is made current, because masked is still null at that point.
        auto *slice = static_cast<Area *>(fx.addSlice(QString::fromLatin1(s.name), s.corners, !masked));
        // Each slice gets its own colour generator under a fresh UUID string, tinted with its
        // row's hue at saturation and brightness 0.8.
        AreaSource *colour = fx.factory->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(), QVariant());
        orbeltest::parameterNamed(colour, QStringLiteral("Hue"))->setValue(s.hue);
        orbeltest::parameterNamed(colour, QStringLiteral("Saturation"))->setValue(0.8);
        orbeltest::parameterNamed(colour, QStringLiteral("Brightness"))->setValue(0.8);
        slice->setSource(colour);
        if (!masked)
            masked = slice;
        // The middle one locked: its label says so, inside its disc.
        if (slice->name == QLatin1String("Slice 2"))
            slice->locked = true;
    }
    VectorFigure figure;
    for (const QPointF &p : {QPointF(0.3, 0.3), QPointF(0.7, 0.3), QPointF(0.7, 0.7), QPointF(0.3, 0.7)}) {
        PathPoint point;
        point.x = p.x();
        point.y = p.y();
        figure.path.append(point);
        figure.append(p);
    }
    // The square figure is inverted and attached to the first slice, which is then invalidated.
    figure.invert.setValue(true);
    masked->outFigures.append(figure);
    masked->invalidate();
    auto *sensor = new MatrixSensor(&fx.context);
    sensor->setOutputPolygon(square(0.4, 0.08, 0.25));
    fx.project.addPrimitive(sensor);

    canvas.resize(900, 700);
    // The window must be shown and exposed before grabWindow can capture anything.
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    canvas.fitToView();
    QSignalSpy painted(&canvas, &Canvas::endPaint);
    // Three paints in a row, each waited for up to ten seconds, happen before the window is
    // grabbed.
    for (int i = 0; i < 3; ++i) {
        canvas.update();
        QVERIFY(painted.wait(10000));
    }
    const QPixmap shot = canvas.screen()->grabWindow(canvas.winId());
    QVERIFY(shot.save(folder + QStringLiteral("/canvas.png")));
}

ORBEL_TEST_MAIN(TestCanvasView)
#include "tst_canvasview.moc"
