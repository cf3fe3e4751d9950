#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "canvas.h"
#include "orbelresources.h"
#include "utils/bernsteintable.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/vectorfigure.h"
#include "project.h"

#include <QSignalSpy>

#include <cmath>

using namespace orbeltest;

namespace {

// Slice a (current) from (0.1, 0.1) to (0.4, 0.4), slice b from (0.6, 0.1)
// to (0.9, 0.4); labels off, so that only corners are hit.
struct TwoSlices : ToolsFixture
{
    TwoSlices()
    {
        project.showLabels = false;
        a = addSlice(QStringLiteral("a"), square(0.1, 0.1, 0.3), true);
        b = addSlice(QStringLiteral("b"), square(0.6, 0.1, 0.3));
        rebuildItems();
    }

    // Presses at a canvas point, moves by the widget offsets in turn and
    // releases at the last one.
    void drag(const QPointF &from, const QList<QPoint> &steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint start = at(from);
        QList<QPoint> points = {start};
        for (const QPoint &step : steps)
            points << start + step;
        gesture(canvas, points, modifiers);
    }

    // Where a point dragged from `from` is when it follows the mouse by the
    // widget offset.
    QPointF followed(const QPointF &from, const QPoint &offset) const
    {
        const QPoint start = at(from);
        return from + canvas->toCanvas(start + offset) - canvas->toCanvas(start);
    }

    MapPrimitive *a = nullptr;
    MapPrimitive *b = nullptr;
};

} // namespace

class TestCanvasEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dragSnapsAndHolds_data();
    void dragSnapsAndHolds();
    void draggedPointsNeverSnapToEachOther();
    void ctrlDragMovesOnlyTheCurrentPrimitive();
    void lockedPrimitiveStays();
    void groupMemberStoresGroupCoordinates();
    void maskVertexCarriesItsHandles();
    void releaseClampsUnlessOutsideAllowed_data();
    void releaseClampsUnlessOutsideAllowed();
    void pageUpAndDownScaleAboutTheCentre();
};

void TestCanvasEdit::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    qRegisterMetaType<QVector<MapPrimitive *>>();
}

void TestCanvasEdit::dragSnapsAndHolds_data()
{
    QTest::addColumn<QList<QPoint>>("steps");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("fromTarget");
    QTest::addColumn<QPoint>("followed"); // widget offset the corner followed, from the target or its start

    // a's right top corner (0.4, 0.4) is 111 pixels left of b's left top
    // corner (0.6, 0.4). It snaps at the first step that brings it within
    // 8 pixels (at 105), stays there while the mouse is within 10 pixels of
    // where it snapped, and beyond is under the cursor again: the steps the
    // snap held back are not lost.
    const QList<QPoint> approach = {QPoint(100, 0), QPoint(105, 0), QPoint(106, 0)};
    QTest::newRow("far away: follows") << QList<QPoint>{QPoint(60, 0)} << false << false << QPoint(60, 0);
    QTest::newRow("within 8 px: on the target") << approach << false << true << QPoint();
    QTest::newRow("held within 10 px") << approach + QList<QPoint>{QPoint(96, 0)} << false << true << QPoint();
    QTest::newRow("released beyond 10 px: under the cursor") << approach + QList<QPoint>{QPoint(125, 0)} << false
                                                            << false << QPoint(125, 0);
    QTest::newRow("released and back: under the cursor")
        << approach + QList<QPoint>{QPoint(125, 0), QPoint(60, 0)} << false << false << QPoint(60, 0);
    QTest::newRow("Alt never snaps") << approach + QList<QPoint>{QPoint(112, 4)} << true << false << QPoint(112, 4);
}

void TestCanvasEdit::dragSnapsAndHolds()
{
    QFETCH(QList<QPoint>, steps);
    QFETCH(bool, alt);
    QFETCH(bool, fromTarget);
    QFETCH(QPoint, followed);
    TwoSlices fx;
    const QPointF corner(0.4, 0.4);
    const QPointF target(0.6, 0.4);
    const QPointF way = fx.followed(corner, followed) - corner;
    fx.drag(corner, steps, alt ? Qt::AltModifier : Qt::NoModifier);
    const QPointF got = fx.a->outputPolygon().at(1);
    const QPointF expected = (fromTarget ? target : corner) + way;
    QVERIFY2(closeTo(got, expected), pointsText(got, expected));
    // The other corners stay.
    QVERIFY(closeTo(fx.a->outputPolygon().at(0), QPointF(0.1, 0.4)));
}

// A corner shared by two slices is hovered (and dragged) in both; its two
// copies move together and never snap to each other, and neither snaps to
// a selected point of the drag.
void TestCanvasEdit::draggedPointsNeverSnapToEachOther()
{
    ToolsFixture fx;
    fx.project.showLabels = false;
    MapPrimitive *a = fx.addSlice(QStringLiteral("a"), square(0.1, 0.1, 0.3), true);
    MapPrimitive *b = fx.addSlice(QStringLiteral("b"), square(0.4, 0.1, 0.3));
    fx.rebuildItems();
    const QPoint start = fx.at(QPointF(0.4, 0.4));
    QList<QPoint> points;
    for (int x = 0; x <= 30; x += 3)
        points << start + QPoint(x, 0);
    gesture(fx.canvas, points, Qt::NoModifier, false);
    QCOMPARE(fx.canvas->editSelection.hovered.size(), 2);
    release(fx.canvas, points.last());
    const QPointF moved = fx.canvas->toCanvas(start + QPoint(30, 0)) - fx.canvas->toCanvas(start) + QPointF(0.4, 0.4);
    QVERIFY2(closeTo(a->outputPolygon().at(1), moved), pointsText(a->outputPolygon().at(1), moved));
    QVERIFY(closeTo(b->outputPolygon().at(0), moved));
}

void TestCanvasEdit::ctrlDragMovesOnlyTheCurrentPrimitive()
{
    TwoSlices fx;
    // Select every corner of both slices, then drag one of b's with Ctrl.
    fx.canvas->selectAll();
    QSignalSpy changing(fx.canvas, &Canvas::areasChanging);
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    fx.drag(QPointF(0.9, 0.1), {QPoint(-20, -20), QPoint(-40, -30)}, Qt::ControlModifier | Qt::AltModifier);
    const QPointF shift = fx.followed(QPointF(0.1, 0.1), QPoint(-40, -30)) - QPointF(0.1, 0.1);
    QVERIFY(closeTo(fx.a->outputPolygon().at(3), QPointF(0.1, 0.1) + shift));
    QVERIFY(closeTo(fx.b->outputPolygon().at(2), QPointF(0.9, 0.1)));
    // One change per applied step, one announcement per gesture.
    QCOMPARE(changing.size(), 2);
    QCOMPARE(changed.size(), 1);
}

void TestCanvasEdit::lockedPrimitiveStays()
{
    TwoSlices fx;
    fx.a->setLocked(true);
    // A locked slice's corner is not picked: the drag pans the view.
    fx.drag(QPointF(0.4, 0.4), {QPoint(30, 0)}, Qt::AltModifier);
    QVERIFY(closeTo(fx.a->outputPolygon().at(1), QPointF(0.4, 0.4)));
    // Selected points of a locked slice stay when the selection moves.
    fx.canvas->selectAll();
    fx.drag(QPointF(0.9, 0.4), {QPoint(30, 0)}, Qt::AltModifier);
    QVERIFY(closeTo(fx.a->outputPolygon().at(1), QPointF(0.4, 0.4)));
    QVERIFY(!closeTo(fx.b->outputPolygon().at(1), QPointF(0.9, 0.4)));
}

// A member's corners are stored in its group's (u, v) space; dragged, the
// corner lands under the mouse.
void TestCanvasEdit::groupMemberStoresGroupCoordinates()
{
    ToolsFixture fx;
    fx.project.showLabels = false;
    auto *group = new GroupPrimitives(&fx.context);
    group->setOutputCornerValues(square(0.2, 0.2, 0.6));
    Area *member = fx.project.createArea();
    member->setGroupId(group->id());
    member->setOutputCornerValues(square(0.0, 0.0, 0.5));
    group->setChildIds({member->id()});
    fx.project.addPrimitives({group, member});
    fx.project.currentPrimitive = member;
    emit fx.project.currentPrimitiveChanged();
    fx.rebuildItems();

    // The member's right top corner: (0.5, 0.5) of the group, (0.5, 0.5) on
    // the canvas.
    const QPointF corner(0.5, 0.5);
    QVERIFY(closeTo(member->outputPolygon().at(1), corner, 1e-5));
    const QPoint start = fx.at(corner);
    gesture(fx.canvas, {start, start + QPoint(30, -20)});
    const QPointF target = fx.canvas->toCanvas(start + QPoint(30, -20)) - fx.canvas->toCanvas(start) + corner;
    QVERIFY2(closeTo(member->outputPolygon().at(1), target, 1e-5), pointsText(member->outputPolygon().at(1), target));
    const QPointF stored = member->storedOutputPolygon().at(1);
    const QPointF expected = (target - QPointF(0.2, 0.2)) / 0.6;
    QVERIFY2(closeTo(stored, expected, 1e-5), pointsText(stored, expected));
}

// In mask editing a dragged vertex carries its two bezier handles along.
void TestCanvasEdit::maskVertexCarriesItsHandles()
{
    ToolsFixture fx;
    fx.project.showLabels = false;
    Area *slice = fx.project.createArea();
    slice->setOutputCornerValues(square(0.0, 0.0, 1.0));
    slice->outFigures.append(
        maskThrough({QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.75, 0.75), QPointF(0.25, 0.75)}, true));
    fx.project.addPrimitive(slice);
    fx.project.editMode = 1;
    emit fx.project.editModeChanged(false);
    slice->invalidate();
    slice->updateGeometry();
    fx.rebuildItems();

    const QPoint start = fx.at(QPointF(0.75, 0.75));
    gesture(fx.canvas, {start, start + QPoint(-40, 20)}, Qt::NoModifier, false);
    QCOMPARE(fx.canvas->editSelection.hovered.size(), 1);
    release(fx.canvas, start + QPoint(-40, 20));
    const QPointF target = fx.canvas->toCanvas(start + QPoint(-40, 20)) - fx.canvas->toCanvas(start) + QPointF(0.75, 0.75);
    const PathPoint &vertex = slice->outFigures.at(0).path.at(2);
    QVERIFY2(closeTo(vertex.position(), target, 1e-5), pointsText(vertex.position(), target));
    QVERIFY(closeTo(vertex.incoming(), target - QPointF(0.05, 0), 1e-5));
    QVERIFY(closeTo(vertex.outgoing(), target + QPointF(0.05, 0), 1e-5));
    QVERIFY(closeTo(slice->outFigures.at(0).at(2), target, 1e-5));
}

void TestCanvasEdit::releaseClampsUnlessOutsideAllowed_data()
{
    QTest::addColumn<bool>("allowOutside");
    QTest::newRow("clamped") << false;
    QTest::newRow("outside allowed") << true;
}

void TestCanvasEdit::releaseClampsUnlessOutsideAllowed()
{
    QFETCH(bool, allowOutside);
    TwoSlices fx;
    fx.project.allowOutside = allowOutside;
    fx.drag(QPointF(0.1, 0.4), {QPoint(-40, 0), QPoint(-100, 0)}, Qt::AltModifier);
    const double x = fx.a->outputPolygon().at(0).x();
    if (allowOutside)
        QVERIFY(x < -0.05);
    else
        QCOMPARE(x, 0.0);
}

// Page Up scales by 1.1, Page Down by 0.909091: one of each leaves the
// slice a little larger.
void TestCanvasEdit::pageUpAndDownScaleAboutTheCentre()
{
    ToolsFixture fx;
    MapPrimitive *slice = fx.addSlice(QStringLiteral("a"), square(0.25, 0.25, 0.5), true);
    fx.rebuildItems();
    QSignalSpy changed(fx.canvas, &Canvas::areasChanged);
    QTest::keyClick(fx.canvas, Qt::Key_PageUp);
    QPolygonF corners = slice->outputPolygon();
    QVERIFY(closeTo(corners.at(0), QPointF(0.225, 0.775)));
    QVERIFY(closeTo(corners.at(2), QPointF(0.775, 0.225)));
    QTest::keyClick(fx.canvas, Qt::Key_PageDown);
    corners = slice->outputPolygon();
    const double side = corners.at(1).x() - corners.at(0).x();
    QVERIFY2(std::abs(side - 0.55 * 0.909091) < 1e-6, QByteArray::number(side, 'f', 9));
    QVERIFY(closeTo((corners.at(0) + corners.at(2)) / 2, QPointF(0.5, 0.5)));
    QCOMPARE(changed.size(), 2);
}

ORBEL_TEST_MAIN(TestCanvasEdit)
#include "tst_canvasedit.moc"
