// The Edit tool of mask editing on the canvas, driven by mouse and key
// events: drawing new masks, inserting points into their outlines and
// deleting mask points.
#include "testsupport.h"
#include "maskfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "history.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "project.h"
#include "tools/masknewagent.h"
#include "tools/masknewtool.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"

#include <QHBoxLayout>
#include <QSignalSpy>

#include <cmath>

using namespace orbeltest;

namespace {

// The Edit tool current in mask editing.
struct Editing : MaskFixture
{
    Editing() : MaskFixture(QStringLiteral("MASKNEW"))
    {
        tool = qobject_cast<MaskNewTool *>(tools->activeTool());
        started = started && tool;
    }

    void shiftClicks(const QList<QPoint> &points)
    {
        QTest::keyPress(canvas, Qt::Key_Shift, Qt::ShiftModifier);
        for (const QPoint &p : points)
            click(p, Qt::ShiftModifier);
        QTest::keyRelease(canvas, Qt::Key_Shift, Qt::NoModifier);
    }

    MaskNewTool *tool = nullptr;
};

const QList<QPointF> Square = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};

bool finitePath(const VectorFigure &figure)
{
    for (const PathPoint &p : figure.path) {
        for (double v : {p.x, p.y, p.inX, p.inY, p.outX, p.outY}) {
            if (!std::isfinite(v))
                return false;
        }
    }
    return true;
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + t * (b - a);
}

} // namespace

class TestMaskNewAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shiftClicksMakeAMask_data();
    void shiftClicksMakeAMask();
    void addButtonAndDoubleClick();
    void whereADrawingStarts();
    void keysDropTheDrawing();
    void pressOnAStraightEdgeInsertsAndDrags();
    void pressOnACurveSplitsIt();
    void nearAPointNoInsertion();
    void repeatedPointGivesNoEdge();
    void deletingSelectedPoints();
    void inputSideInInputMode();
};

void TestMaskNewAgent::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
}

void TestMaskNewAgent::shiftClicksMakeAMask_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("points");
    QTest::newRow("three clicks, three points") << 3 << 3;
    // Two clicks make a mask of two points, which the next deletion drops.
    QTest::newRow("two clicks, two points") << 2 << 2;
    // One point is no mask yet: it waits for the next Shift+click.
    QTest::newRow("one click, waiting") << 1 << 0;
}

// Shift held, clicks inside the slice, Shift released: a mask of corner
// points at the clicked places, its first point focused; one undo point.
void TestMaskNewAgent::shiftClicksMakeAMask()
{
    QFETCH(int, clicks);
    QFETCH(int, points);
    Editing fx;
    QVERIFY(fx.started);
    const QList<QPointF> places = {{0.1, 0.1}, {0.9, 0.2}, {0.5, 0.9}};
    QList<QPoint> pixels;
    for (int i = 0; i < clicks; ++i)
        pixels << fx.atUV(places.at(i));
    fx.shiftClicks(pixels);

    QVERIFY(!fx.tool->agent()->isAddMode());
    if (points == 0) {
        QCOMPARE(fx.tool->agent()->points().size(), clicks);
        QVERIFY(fx.tool->agent()->isCreating());
        QVERIFY(fx.slice->outFigures.isEmpty());
        QCOMPARE(fx.undoPoints->count(), 0);
        return;
    }
    QCOMPARE(fx.undoPoints->count(), 1);
    QVERIFY(!fx.tool->agent()->isCreating());
    QCOMPARE(fx.slice->outFigures.size(), 1);
    const VectorFigure &figure = fx.slice->outFigures.first();
    QCOMPARE(figure.path.size(), points);
    for (int i = 0; i < points; ++i) {
        // The clicks land on whole pixels.
        QVERIFY2(closeTo(figure.path.at(i).position(), places.at(i), 0.01),
                 pointsText(figure.path.at(i).position(), places.at(i)));
        QCOMPARE(figure.path.at(i).type, int(PathPoint::Linear));
        QCOMPARE(figure.at(i), figure.path.at(i).position());
    }
    QVERIFY(fx.focused());
    QCOMPARE(fx.focused()->group, 0);
    QCOMPARE(fx.focused()->index, 0);
}

// With the add button on: three clicks, then a double click on a fourth
// place; the mask has the three clicked points and add mode stays on.
void TestMaskNewAgent::addButtonAndDoubleClick()
{
    Editing fx;
    QVERIFY(fx.started);
    QVERIFY(fx.tool->addButton());
    QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    QVERIFY(fx.tool->agent()->isAddMode());
    for (const QPointF &uv : Square.mid(0, 3))
        fx.click(fx.atUV(uv));
    const QPoint fourth = fx.atUV(Square.at(3));
    fx.click(fourth);
    doubleClick(fx.canvas, fourth);
    QCOMPARE(fx.slice->outFigures.size(), 1);
    QCOMPARE(fx.slice->outFigures.first().path.size(), 3);
    QVERIFY(fx.tool->agent()->isAddMode());
    QVERIFY(fx.tool->addButton()->isPushed());

    // Clicking the button off finishes a mask with every clicked point.
    for (const QPointF &uv : {QPointF(0.1, 0.1), QPointF(0.3, 0.1), QPointF(0.2, 0.3)})
        fx.click(fx.atUV(uv));
    QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    QCOMPARE(fx.slice->outFigures.size(), 2);
    QCOMPARE(fx.slice->outFigures.last().path.size(), 3);
    QVERIFY(!fx.tool->agent()->isAddMode());
}

// A first press outside every slice starts nothing; of two overlapping
// slices the later in draw order gets the mask; under solo edit the
// current slice gets it wherever the press falls.
void TestMaskNewAgent::whereADrawingStarts()
{
    Editing fx;
    QVERIFY(fx.started);
    auto *top = static_cast<Area *>(fx.addSlice(QStringLiteral("b"), square(0.5, 0.5, 0.4)));
    fx.project.currentPrimitive = nullptr;
    fx.rebuildItems();
    bool handled = false;
    fx.tool->agent()->mousePress(QPointF(0.05, 0.05), Qt::MouseButtons(int(Qt::ShiftModifier)), &handled);
    QVERIFY(!handled);
    QVERIFY(!fx.tool->agent()->isCreating());

    fx.shiftClicks({fx.at({0.6, 0.6}), fx.at({0.7, 0.6}), fx.at({0.7, 0.7})});
    QVERIFY(fx.slice->outFigures.isEmpty());
    QCOMPARE(top->outFigures.size(), 1);

    fx.project.currentPrimitive = fx.slice;
    fx.project.soloEdit = true;
    fx.shiftClicks({fx.at({0.95, 0.95}), fx.at({0.9, 0.95}), fx.at({0.9, 0.9})});
    QCOMPARE(fx.slice->outFigures.size(), 1);
    QCOMPARE(top->outFigures.size(), 1);
}

// A key without a character drops the points of a mask being drawn.
void TestMaskNewAgent::keysDropTheDrawing()
{
    Editing fx;
    QVERIFY(fx.started);
    QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    fx.click(fx.atUV({0.1, 0.1}));
    fx.click(fx.atUV({0.9, 0.1}));
    QCOMPARE(fx.tool->agent()->points().size(), 2);
    QTest::keyClick(fx.canvas, Qt::Key_Left);
    QVERIFY(fx.tool->agent()->points().isEmpty());
    QVERIFY(!fx.tool->agent()->isCreating());
    QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    QVERIFY(fx.slice->outFigures.isEmpty());
}

// A press on the edge between two corners inserts a corner at the foot of
// the pointer, focused, which the drag then moves; the press and the
// release are one undo point each.
void TestMaskNewAgent::pressOnAStraightEdgeInsertsAndDrags()
{
    Editing fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square)});
    const QPoint onEdge = fx.atUV({0.5, 0.26});
    fx.move(onEdge);
    QCOMPARE(fx.tool->agent()->figureIndex(), 0);
    QCOMPARE(fx.tool->agent()->edgeIndex(), 0);
    QVERIFY(std::abs(fx.tool->agent()->hoverPoint().y() - Editing::absolute(fx.slice, {0, 0.25}).y()) < 1e-9);

    const QPoint to = onEdge + QPoint(30, 40);
    gesture(fx.canvas, {onEdge, onEdge + QPoint(10, 10), to}, Qt::AltModifier);
    const VectorFigure &figure = fx.slice->outFigures.first();
    QCOMPARE(figure.path.size(), 5);
    QCOMPARE(figure.path.at(1).type, int(PathPoint::Linear));
    const QPointF dropped = fx.slice->intoAreaCoords(fx.canvas->toCanvas(to), fx.slice->outputPolygon());
    const QPointF pressed = fx.slice->intoAreaCoords(fx.canvas->toCanvas(onEdge), fx.slice->outputPolygon());
    // The point starts at the foot on the edge (v = 0.25) and follows the mouse.
    const QPointF expected(dropped.x(), dropped.y() - pressed.y() + 0.25);
    QVERIFY2(closeTo(figure.path.at(1).position(), expected, 1e-6), pointsText(figure.path.at(1).position(), expected));
    QCOMPARE(fx.undoPoints->count(), 2);
    QCOMPARE(fx.tool->agent()->figureIndex(), -1);
}

// A press on a curve inserts a smooth point that splits the curve at the
// parameter of the hovered outline edge; the handles around it shrink to
// the split's values and the point before it takes the focus.
void TestMaskNewAgent::pressOnACurveSplitsIt()
{
    Editing fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square, true)});
    const MeshData &outline = fx.slice->outContours.first();
    // Between the 12th and the 13th sample of the first curve.
    const QPointF between = (outline.points.at(12) + outline.points.at(13)) / 2;
    const VectorFigure before = fx.slice->outFigures.first();
    fx.move(fx.at(between));
    const int edge = fx.tool->agent()->edgeIndex();
    QVERIFY(edge >= 11 && edge <= 13);
    bool handled = false;
    fx.tool->agent()->mousePress(fx.tool->agent()->hoverPoint(), Qt::LeftButton, &handled);
    // The canvas's own press takes the new point.
    QVERIFY(!handled);

    const double t = double(edge) / before.path.at(0).samples;
    const QPointF p0 = before.path.at(0).position(), p1 = before.path.at(0).outgoing();
    const QPointF p2 = before.path.at(1).incoming(), p3 = before.path.at(1).position();
    const QPointF p01 = lerp(p0, p1, t), p12 = lerp(p1, p2, t), p23 = lerp(p2, p3, t);
    const VectorFigure &after = fx.slice->outFigures.first();
    QCOMPARE(after.path.size(), 5);
    QCOMPARE(after.path.at(1).type, int(PathPoint::Smooth));
    QVERIFY(closeTo(after.path.at(0).outgoing(), p01, 1e-12));
    QVERIFY(closeTo(after.path.at(2).incoming(), p23, 1e-12));
    QVERIFY(closeTo(after.path.at(1).incoming(), lerp(p01, p12, t), 1e-12));
    QVERIFY(closeTo(after.path.at(1).outgoing(), lerp(p12, p23, t), 1e-12));
    QCOMPARE(fx.focused()->index, 0);
    QCOMPARE(fx.focused()->group, 0);
}

// Within 14 pixels (Manhattan) of a mask point the pointer is at that
// point, not on an edge: no insertion marker, the canvas hovers the point.
void TestMaskNewAgent::nearAPointNoInsertion()
{
    Editing fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square)});
    fx.move(fx.atUV(Square.at(1)) + QPoint(-8, 3));
    QCOMPARE(fx.tool->agent()->figureIndex(), -1);
    QCOMPARE(fx.canvas->editSelection.hovered.size(), 1);
    fx.move(fx.atUV(Square.at(1)) + QPoint(-20, 1));
    QCOMPARE(fx.tool->agent()->figureIndex(), 0);
}

// Two points on one place make an outline edge of no length: a press near
// them inserts nothing that is not a number.
void TestMaskNewAgent::repeatedPointGivesNoEdge()
{
    Editing fx;
    QVERIFY(fx.started);
    // The first two points coincide: the outline's first edge, which wins
    // among edges at the same distance, has no length.
    fx.setFigures({maskThrough({{0.5, 0.25}, {0.5, 0.25}, {0.75, 0.5}, {0.5, 0.75}, {0.25, 0.5}})});
    const QPoint near = fx.atUV({0.5, 0.25}) + QPoint(0, 10);
    fx.move(near);
    const QPointF marker = fx.tool->agent()->hoverPoint();
    QVERIFY(fx.tool->agent()->figureIndex() < 0 || (std::isfinite(marker.x()) && std::isfinite(marker.y())));
    gesture(fx.canvas, {near, near + QPoint(5, 5)});
    for (const VectorFigure &figure : qAsConst(fx.slice->outFigures))
        QVERIFY(finitePath(figure));
}

// A double click near a selected mask point deletes every selected one;
// the delete button deletes when released. Masks left with fewer than
// three points go.
void TestMaskNewAgent::deletingSelectedPoints()
{
    Editing fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square), maskThrough({{0.1, 0.1}, {0.2, 0.1}, {0.15, 0.2}})});
    const QPoint corner = fx.atUV(Square.at(2));
    fx.click(corner);
    QCOMPARE(fx.canvas->selectedPoints().size(), 1);
    const int before = fx.undoPoints->count();
    doubleClick(fx.canvas, corner);
    QCOMPARE(fx.slice->outFigures.size(), 2);
    QCOMPARE(fx.slice->outFigures.first().path.size(), 3);
    QCOMPARE(fx.undoPoints->count(), before + 1);
    QVERIFY(fx.canvas->editSelection.selected.isEmpty());

    fx.rebuildItems();
    fx.click(fx.atUV({0.1, 0.1}));
    QCOMPARE(fx.canvas->selectedPoints().size(), 1);
    QWidget *remove = fx.optionsLayout->itemAt(1)->widget();
    QVERIFY(remove);
    sendMouse(remove, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(fx.slice->outFigures.size(), 2);
    sendMouse(remove, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(fx.slice->outFigures.size(), 1);
    QCOMPARE(fx.slice->outFigures.first().path.size(), 3);
}

// In input mode the masks of the input side are drawn and edited.
void TestMaskNewAgent::inputSideInInputMode()
{
    Editing fx;
    QVERIFY(fx.started);
    fx.project.setInputMode(true);
    fx.slice->inFigures = {maskThrough(Square)};
    fx.slice->invalidate();
    fx.rebuildItems();
    QVERIFY(fx.chooseTool(QStringLiteral("MASKNEW")));
    const QPointF foot = fx.slice->fromAreaCoords({0.5, 0.25}, fx.slice->inputPolygon());
    fx.move(fx.at(foot) + QPoint(0, -1));
    QCOMPARE(fx.tool->agent()->figureIndex(), 0);
    bool handled = false;
    fx.tool->agent()->mousePress(fx.tool->agent()->hoverPoint(), Qt::LeftButton, &handled);
    QCOMPARE(fx.slice->inFigures.first().path.size(), 5);
    QVERIFY(fx.slice->outFigures.isEmpty());
}

ORBEL_TEST_MAIN(TestMaskNewAgent)
#include "tst_masknewagent.moc"
