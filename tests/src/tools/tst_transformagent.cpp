#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/vectorfigure.h"
#include "project.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "utils/bernsteintable.h"

#include <QSignalSpy>

#include <cmath>

using namespace orbeltest;

namespace {

constexpr double PixelTolerance = 0.01;

bool near(const QPointF &a, const QPointF &b, double tolerance = PixelTolerance)
{
    return closeTo(a, b, tolerance);
}

bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A slice whose output corners lie on whole widget pixels: the frame runs
// from (134, 210) to (354, 374), its centre, the pivot, is (244, 292).
struct Framed : ToolsFixture
{
    static constexpr double Left = 134, Top = 210, Right = 354, Bottom = 374;

    Framed()
    {
        project.showLabels = false;
        slice = static_cast<Area *>(addSlice(QStringLiteral("a"), QPolygonF(), true));
        slice->setOutputCornerValues(canvasRect(QRectF(QPointF(Left, Top), QPointF(Right, Bottom))));
        rebuildItems();
        selectDefaultTool();
    }

    QPolygonF canvasRect(const QRectF &widget) const
    {
        return QPolygonF({canvas->toCanvas(widget.topLeft()), canvas->toCanvas(widget.topRight()),
                          canvas->toCanvas(widget.bottomRight()), canvas->toCanvas(widget.bottomLeft())});
    }

    bool startTransform()
    {
        if (!chooseTool(QStringLiteral("TRANSFORM")))
            return false;
        agent = static_cast<TransformTool *>(tools->activeTool())->agent();
        return agent != nullptr;
    }

    // Hovers, presses and drags from a widget point to another, then
    // releases unless asked not to.
    void drag(const QPoint &from, const QPoint &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              bool releaseAtEnd = true)
    {
        gesture(canvas, {from, to}, modifiers, releaseAtEnd);
    }

    QPointF cornerInWidget(int i) const { return canvas->toWidget(slice->outputPolygon().at(i)); }

    Area *slice = nullptr;
    TransformAgent *agent = nullptr;
};

} // namespace

class TestTransformAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void activationFramesTheCurrentSlice();
    void handleHits_data();
    void handleHits();
    void sideHandlesScaleAboutThePivot_data();
    void sideHandlesScaleAboutThePivot();
    void quarterTurn();
    void noScaleEverGivesInfiniteCoordinates();
    void pivotStaysOrFollows();
    void altMovesOnlyTheCurrentSlice();
    void straightMaskElementKeepsHandlesOnItsPoint();
    void dragHoldsTheHistory_data();
    void dragHoldsTheHistory();
};

void TestTransformAgent::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
}

// With nothing selected the tool takes the current slice's corners; the
// canvas's selection is locked and its own handles are off meanwhile.
void TestTransformAgent::activationFramesTheCurrentSlice()
{
    Framed fx;
    QVERIFY(fx.canvas->editSelection.selected.isEmpty());
    QVERIFY(fx.startTransform());
    QCOMPARE(fx.canvas->selectedPoints().size(), 4);
    const QRectF frame = fx.agent->frame();
    QVERIFY(near(frame.topLeft(), QPointF(Framed::Left, Framed::Top)));
    QVERIFY(near(frame.bottomRight(), QPointF(Framed::Right, Framed::Bottom)));
    QVERIFY(near(fx.canvas->toWidget(fx.agent->pivot()), QPointF(244, 292)));
    QVERIFY(fx.canvas->selectionLocked);
    QVERIFY(!fx.canvas->pointHandlesEnabled);
    // A click on empty canvas does not clear the locked selection.
    press(fx.canvas, QPoint(500, 60));
    release(fx.canvas, QPoint(500, 60));
    QCOMPARE(fx.canvas->selectedPoints().size(), 4);
}

void TestTransformAgent::handleHits_data()
{
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<int>("handle");
    QTest::newRow("top side") << QPoint(244, 198) << 0;
    QTest::newRow("right side") << QPoint(366, 292) << 1;
    QTest::newRow("pivot") << QPoint(244, 292) << 4;
    QTest::newRow("rotate, top right") << QPoint(390, 174) << 5;
    QTest::newRow("rotate, bottom left") << QPoint(98, 410) << 7;
    QTest::newRow("corner, top left") << QPoint(122, 198) << 10;
    QTest::newRow("corner, bottom right") << QPoint(366, 386) << 12;
    QTest::newRow("inside, off the handles") << QPoint(180, 250) << 15;
    QTest::newRow("outside") << QPoint(500, 60) << -1;
}

void TestTransformAgent::handleHits()
{
    QFETCH(QPoint, mouse);
    QFETCH(int, handle);
    Framed fx;
    QVERIFY(fx.startTransform());
    sendMouse(fx.canvas, QEvent::MouseMove, mouse, Qt::NoButton, Qt::NoButton);
    QCOMPARE(fx.agent->activeHandle(), handle);
}

void TestTransformAgent::sideHandlesScaleAboutThePivot_data()
{
    QTest::addColumn<QPoint>("handle");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPointF>("scale");
    // The top side is 82 pixels above the pivot, the right side 110 right.
    QTest::newRow("top down by half: 0.5") << QPoint(244, 198) << QPoint(0, 41) << QPointF(1, 0.5);
    QTest::newRow("top past the pivot: mirrored") << QPoint(244, 198) << QPoint(0, 123) << QPointF(1, -0.5);
    QTest::newRow("right out by 55: 1.5") << QPoint(366, 292) << QPoint(55, 0) << QPointF(1.5, 1);
    QTest::newRow("corner, both") << QPoint(366, 386) << QPoint(-55, -41) << QPointF(0.5, 0.5);
}

void TestTransformAgent::sideHandlesScaleAboutThePivot()
{
    QFETCH(QPoint, handle);
    QFETCH(QPoint, move);
    QFETCH(QPointF, scale);
    Framed fx;
    QVERIFY(fx.startTransform());
    const QPointF pivot(244, 292);
    QPointF before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = fx.cornerInWidget(i);
    fx.drag(handle, handle + move);
    for (int i = 0; i < 4; ++i) {
        const QPointF v = before[i] - pivot;
        const QPointF expected = pivot + QPointF(v.x() * scale.x(), v.y() * scale.y());
        QVERIFY2(near(fx.cornerInWidget(i), expected), pointsText(fx.cornerInWidget(i), expected));
    }
    // The pivot stays where it was.
    QVERIFY(near(fx.canvas->toWidget(fx.agent->pivot()), pivot));
}

// A rotation handle dragged a quarter turn counter-clockwise about the pivot
// turns every corner so; the frame is gathered again after the release.
void TestTransformAgent::quarterTurn()
{
    Framed fx;
    QVERIFY(fx.startTransform());
    const QPoint pivot(244, 292);
    const QPoint from(390, 174);
    const QPoint v = from - pivot;
    const QPoint to = pivot + QPoint(v.y(), -v.x());
    QPointF before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = fx.cornerInWidget(i);
    fx.drag(from, to, Qt::NoModifier, false);
    QVERIFY(std::abs(fx.agent->angle() - 90) < 1e-3);
    sendMouse(fx.canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    for (int i = 0; i < 4; ++i) {
        const QPointF w = before[i] - QPointF(pivot);
        const QPointF expected = QPointF(pivot) + QPointF(w.y(), -w.x());
        QVERIFY2(near(fx.cornerInWidget(i), expected), pointsText(fx.cornerInWidget(i), expected));
    }
    QCOMPARE(fx.agent->angle(), 0.0);
    QVERIFY(near(fx.agent->frame().topLeft(), QPointF(244 - 82, 292 - 110)));
}

// A pivot on the dragged side's line leaves that axis alone; a side dragged
// onto the pivot flattens the slice, and the flat frame scales no further.
// No coordinate ever becomes infinite or not a number.
void TestTransformAgent::noScaleEverGivesInfiniteCoordinates()
{
    Framed fx;
    fx.slice->outFigures.append(maskThrough({QPointF(0.3, 0.3), QPointF(0.7, 0.3), QPointF(0.5, 0.7)}));
    QVERIFY(fx.startTransform());
    const auto allFinite = [&] {
        for (const QPointF &p : fx.slice->outputPolygon())
            if (!isFinite(p))
                return false;
        for (const PathPoint &p : fx.slice->outFigures.first().path)
            if (!isFinite(p.position()) || !isFinite(p.incoming()) || !isFinite(p.outgoing()))
                return false;
        return true;
    };

    // The pivot onto the top side, then the top side dragged.
    fx.drag(QPoint(244, 292), QPoint(244, 210));
    QVERIFY(near(fx.canvas->toWidget(fx.agent->pivot()), QPointF(244, 210)));
    const QPolygonF before = fx.slice->outputPolygon();
    fx.drag(QPoint(244, 192), QPoint(244, 230));
    QCOMPARE(fx.agent->scaleY(), 1.0);
    QVERIFY(allFinite());
    for (int i = 0; i < 4; ++i)
        QVERIFY(near(fx.slice->outputPolygon().at(i), before.at(i), 1e-6));

    // The bottom side onto the pivot: scale 0, every corner on its line.
    fx.drag(QPoint(244, 386), QPoint(244, 386 - 164));
    QVERIFY(allFinite());
    for (int i = 0; i < 4; ++i)
        QVERIFY(std::abs(fx.cornerInWidget(i).y() - 210) < PixelTolerance);
    // The flat frame: its sides lie on the pivot's line.
    const QRectF flat = fx.agent->frame();
    QVERIFY(flat.height() < 1e-6);
    const QPoint top = QPoint(244, int(std::lround(flat.top() - 12)));
    fx.drag(top, top + QPoint(0, 30));
    fx.drag(QPoint(366, top.y() + 12), QPoint(420, top.y() + 12));
    QVERIFY(allFinite());
}

// Scaling keeps the pivot where it is on the canvas; moving the points
// takes it along at its distance from the frame's centre; a new start of
// the tool puts it back at the centre.
void TestTransformAgent::pivotStaysOrFollows()
{
    Framed fx;
    QVERIFY(fx.startTransform());
    fx.drag(QPoint(244, 292), QPoint(264, 292));
    const QPointF offset = fx.canvas->toWidget(fx.agent->pivot()) - fx.agent->frame().center();
    QVERIFY(near(offset, QPointF(20, 0)));
    fx.drag(QPoint(180, 250), QPoint(210, 260));
    QVERIFY(near(fx.agent->frame().topLeft(), QPointF(Framed::Left + 30, Framed::Top + 10)));
    QVERIFY(near(fx.canvas->toWidget(fx.agent->pivot()) - fx.agent->frame().center(), offset));
    fx.selectDefaultTool();
    QVERIFY(fx.startTransform());
    QVERIFY(near(fx.canvas->toWidget(fx.agent->pivot()), fx.agent->frame().center()));
}

void TestTransformAgent::altMovesOnlyTheCurrentSlice()
{
    Framed fx;
    MapPrimitive *other = fx.addSlice(QStringLiteral("b"), square(0.7, 0.1, 0.2));
    fx.project.currentPrimitive = fx.slice;
    emit fx.project.currentPrimitiveChanged();
    fx.rebuildItems();
    fx.canvas->selectAll();
    QVERIFY(fx.startTransform());
    const QPolygonF otherBefore = other->outputPolygon();
    const QPointF cornerBefore = fx.cornerInWidget(0);
    fx.drag(QPoint(180, 250), QPoint(200, 240), Qt::AltModifier);
    QCOMPARE(other->outputPolygon(), otherBefore);
    QVERIFY(near(fx.cornerInWidget(0), cornerBefore + QPointF(20, -10)));
}

// In mask editing the tool frames the focused mask; a straight element
// comes out with both handles on its new point.
void TestTransformAgent::straightMaskElementKeepsHandlesOnItsPoint()
{
    Framed fx;
    fx.slice->outFigures.append(
        maskThrough({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)}));
    fx.slice->invalidate();
    fx.panel->modeToggle(false);
    QTRY_COMPARE(fx.project.editMode, 1);
    fx.rebuildItems();
    fx.canvas->focusCurrentPrimitive();
    QVERIFY(fx.startTransform());
    QCOMPARE(fx.canvas->selectedPoints().size(), 4);
    QCOMPARE(fx.canvas->selectedPoints().first().group, 0);
    const QRectF frame = fx.agent->frame();
    const QPoint rightHandle = (QPointF(frame.right() + 12, frame.center().y())).toPoint();
    fx.drag(rightHandle, rightHandle + QPoint(40, 0));
    for (const PathPoint &element : fx.slice->outFigures.first().path) {
        QCOMPARE(element.incoming(), element.position());
        QCOMPARE(element.outgoing(), element.position());
    }
    QVERIFY(fx.slice->outFigures.first().path.at(1).x > 0.85);
}

void TestTransformAgent::dragHoldsTheHistory_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPoint>("by");
    QTest::newRow("move") << int(TransformAgent::Inside) << QPoint(30, 20);
    QTest::newRow("scale") << int(TransformAgent::RightSide) << QPoint(40, 0);
    QTest::newRow("rotate") << int(TransformAgent::RotateTopRight) << QPoint(-30, 40);
}

// A drag of the tool is one undo point: the history takes none while the
// button is held, however long the drag and whatever its steps change, and
// one is asked for at the release.
void TestTransformAgent::dragHoldsTheHistory()
{
    QFETCH(int, handle);
    QFETCH(QPoint, by);
    Framed fx;
    QVERIFY(fx.startTransform());
    QPoint from(200, 250);
    if (handle != TransformAgent::Inside) {
        QPointF reference, offset;
        from = fx.agent->handleRect(fx.agent->frame(), handle, &reference, &offset).center().toPoint();
    }
    const QPolygonF before = fx.slice->outputPolygon();
    QSignalSpy demanded(fx.project.history, &HistoryStack::addStateDemand);
    fx.drag(from, from + by, Qt::NoModifier, false);
    QCOMPARE(fx.agent->activeHandle(), handle);
    QVERIFY(fx.slice->outputPolygon() != before);
    QVERIFY(fx.project.history->isHeld());
    const int points = fx.project.history->count();
    fx.project.addHistoryState();
    QCOMPARE(fx.project.history->count(), points);

    release(fx.canvas, from + by);
    QVERIFY(!fx.project.history->isHeld());
    QCOMPARE(demanded.size(), 1);
}

ORBEL_TEST_MAIN(TestTransformAgent)
#include "tst_transformagent.moc"
