// The Bezier tool of mask editing: its point type buttons and the handles
// of bezier mask points dragged with the mouse.
#include "testsupport.h"
#include "maskfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "project.h"
#include "tools/maskbezieragent.h"
#include "tools/maskbeziertool.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"

#include <QLineF>

#include <cmath>

using namespace orbeltest;

namespace {

struct Beziers : MaskFixture
{
    Beziers() : MaskFixture(QStringLiteral("BEZIER"))
    {
        tool = qobject_cast<MaskBezierTool *>(tools->activeTool());
        started = started && tool;
    }

    MaskBezierAgent *agent() const { return tool->agent(); }
    const PathPoint &point(int k, int figure = 0) const { return slice->outFigures.at(figure).path.at(k); }
    // The handles as the next paint shows them.
    int prepare() const
    {
        agent()->prepare();
        return agent()->handles().size();
    }
    void pushType(int type) { QTest::mouseClick(tool->typeButton(type), Qt::LeftButton); }
    QPoint handlePixel(int index) const { return agent()->handles().at(index).handlePos.toPoint(); }

    MaskBezierTool *tool = nullptr;
};

const QList<QPointF> Square = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return closeTo(a, b, tolerance);
}

} // namespace

class TestMaskBezierAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typeButtonsShapeTheSelectedPoints();
    void pushedButtonDoesNotApplyAgain();
    void focusShowsTheType();
    void smoothHandlesTurnTogether();
    void freeHandleMovesAlone();
    void earlierHandleWinsTheHover();
    void lockedSliceKeepsItsHandles();
    void handlesOfReplacedMasksAreNotUsed();
    void inputSideInInputMode();
};

void TestMaskBezierAgent::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
}

// Four corners show no handles. Bezier gives a corner handles a third of
// the way to its neighbours; smooth turns such handles until they are
// opposite (a right angle: 45 degrees each); corner keeps them unused, and
// bezier again makes new ones. No type change asks for an undo point.
void TestMaskBezierAgent::typeButtonsShapeTheSelectedPoints()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square)});
    QCOMPARE(fx.prepare(), 0);

    fx.click(fx.atUV(Square.at(1)));
    fx.pushType(PathPoint::Bezier);
    const QPointF p = Square.at(1);
    QCOMPARE(fx.point(1).type, int(PathPoint::Bezier));
    QVERIFY(near(fx.point(1).incoming(), p + 0.33 * (Square.at(0) - p)));
    QVERIFY(near(fx.point(1).outgoing(), p + 0.33 * (Square.at(2) - p)));
    QCOMPARE(fx.prepare(), 2);

    fx.setFigures({maskThrough(Square)});
    fx.click(fx.atUV(Square.at(1)));
    fx.pushType(PathPoint::Smooth);
    const QPointF in = fx.point(1).incoming() - p;
    const QPointF out = fx.point(1).outgoing() - p;
    QVERIFY(std::abs(QLineF(QPointF(), in).length() - 0.165) < 1e-9);
    QVERIFY(std::abs(QLineF(QPointF(), out).length() - 0.165) < 1e-9);
    QVERIFY(std::abs(in.x() * out.y() - in.y() * out.x()) < 1e-12);
    QVERIFY(QPointF::dotProduct(in, out) < 0);
    QVERIFY(std::abs(std::abs(in.x()) - std::abs(in.y())) < 1e-9);

    fx.pushType(PathPoint::Linear);
    QCOMPARE(fx.point(1).type, int(PathPoint::Linear));
    fx.pushType(PathPoint::Bezier);
    QVERIFY(near(fx.point(1).incoming(), p + 0.33 * (Square.at(0) - p)));
    QCOMPARE(fx.undoPoints->count(), 0);
}

// A point added to the selection without moving the focus (a rectangle
// drawn over it) keeps its type when the pushed button is clicked again.
void TestMaskBezierAgent::pushedButtonDoesNotApplyAgain()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square)});
    fx.click(fx.atUV(Square.at(1)));
    fx.pushType(PathPoint::Bezier);
    QVERIFY(fx.tool->typeButton(PathPoint::Bezier)->isPushed());
    fx.canvas->clearSelection();
    const QPointF corner = Beziers::absolute(fx.slice, Square.at(3));
    fx.canvas->selectInRect(QRectF(corner - QPointF(0.01, 0.01), corner + QPointF(0.01, 0.01)));
    QCOMPARE(fx.canvas->selectedPoints().size(), 1);
    fx.pushType(PathPoint::Bezier);
    QCOMPARE(fx.point(3).type, int(PathPoint::Linear));
}

// Focusing a smooth point shows the smooth button pushed, changing nothing.
void TestMaskBezierAgent::focusShowsTheType()
{
    Beziers fx;
    QVERIFY(fx.started);
    VectorFigure figure = maskThrough(Square, true);
    figure.path[2].type = PathPoint::Smooth;
    fx.setFigures({figure});
    fx.click(fx.atUV(Square.at(2)));
    QVERIFY(fx.tool->typeButton(PathPoint::Smooth)->isPushed());
    QVERIFY(!fx.tool->typeButton(PathPoint::Bezier)->isPushed());
    QCOMPARE(fx.point(2).type, int(PathPoint::Smooth));
    QCOMPARE(fx.point(0).type, int(PathPoint::Bezier));
}

// The outgoing handle of a smooth point dragged above it: the incoming one
// turns to the opposite side with its own length; dragged onto the point,
// both handles sit on it. One undo point per drag.
void TestMaskBezierAgent::smoothHandlesTurnTogether()
{
    Beziers fx;
    QVERIFY(fx.started);
    VectorFigure figure = maskThrough(Square, true);
    figure.path[1].type = PathPoint::Smooth;
    fx.setFigures({figure});
    fx.prepare();
    // Point 1's handles are entries 2 (in) and 3 (out).
    const QPoint out = fx.handlePixel(3);
    gesture(fx.canvas, {out, out + QPoint(5, -5), fx.atUV({0.75, 0.4})});
    const QPointF p = Square.at(1);
    QVERIFY2(near(fx.point(1).outgoing(), QPointF(0.75, 0.4), 0.01), pointsText(fx.point(1).outgoing(), {0.75, 0.4}));
    const QPointF in = fx.point(1).incoming() - p;
    const QPointF outward = fx.point(1).outgoing() - p;
    QVERIFY(std::abs(QLineF(QPointF(), in).length() - 0.05) < 1e-9);
    QVERIFY(std::abs(in.x() * outward.y() - in.y() * outward.x()) < 1e-12);
    QVERIFY(QPointF::dotProduct(in, outward) < 0);
    QCOMPARE(fx.undoPoints->count(), 1);

    // Onto the point itself, exactly.
    fx.prepare();
    fx.move(fx.handlePixel(3));
    bool handled = false;
    fx.agent()->mousePress(fx.canvas->toCanvas(fx.handlePixel(3)), Qt::LeftButton, &handled);
    QVERIFY(handled);
    const QPointF from = Beziers::absolute(fx.slice, fx.point(1).outgoing());
    fx.agent()->mouseDrag(Beziers::absolute(fx.slice, p) - from, Qt::LeftButton, &handled);
    QVERIFY(near(fx.point(1).outgoing(), p, 1e-6));
    QCOMPARE(fx.point(1).incoming(), fx.point(1).outgoing());
}

void TestMaskBezierAgent::freeHandleMovesAlone()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square, true)});
    fx.prepare();
    const QPointF outBefore = fx.point(0).outgoing();
    gesture(fx.canvas, {fx.handlePixel(0), fx.handlePixel(0) + QPoint(4, 4), fx.atUV({0.1, 0.1})});
    QVERIFY(near(fx.point(0).incoming(), {0.1, 0.1}, 0.01));
    QCOMPARE(fx.point(0).outgoing(), outBefore);
}

// Two handles within reach: the one earlier in the list is hovered.
void TestMaskBezierAgent::earlierHandleWinsTheHover()
{
    Beziers fx;
    QVERIFY(fx.started);
    VectorFigure figure = maskThrough({{0.25, 0.25}, {0.34, 0.25}, {0.5, 0.75}}, true);
    fx.setFigures({figure});
    fx.prepare();
    // Point 0's outgoing handle (entry 1) at u 0.30, point 1's incoming one
    // (entry 2) at 0.29.
    fx.move(fx.atUV({0.295, 0.25}));
    QCOMPARE(fx.agent()->hoverIndex(), 1);
    fx.move(fx.atUV({0.6, 0.6}));
    QCOMPARE(fx.agent()->hoverIndex(), -1);
}

void TestMaskBezierAgent::lockedSliceKeepsItsHandles()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square, true)});
    fx.slice->setLocked(true);
    fx.prepare();
    const QPointF before = fx.point(0).incoming();
    gesture(fx.canvas, {fx.handlePixel(0), fx.handlePixel(0) + QPoint(4, 4), fx.atUV({0.1, 0.1})});
    QCOMPARE(fx.point(0).incoming(), before);
}

// The handles name their points by slice id and numbers: after the masks
// or the slice were replaced (an undo, an OSC command) a handle of the last
// paint moves nothing and touches no freed memory.
void TestMaskBezierAgent::handlesOfReplacedMasksAreNotUsed()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square, true)});
    fx.prepare();
    const QPoint handle = fx.handlePixel(0);
    fx.move(handle);
    QCOMPARE(fx.agent()->hoverIndex(), 0);
    fx.slice->outFigures = {maskThrough(Square)};
    bool handled = false;
    fx.agent()->mousePress(fx.canvas->toCanvas(handle), Qt::LeftButton, &handled);
    QVERIFY(!handled);
    fx.agent()->mouseDrag(QPointF(0.1, 0.1), Qt::LeftButton, &handled);
    QVERIFY(!handled);

    fx.slice->outFigures = {maskThrough(Square, true)};
    fx.prepare();
    fx.move(handle);
    fx.project.removePrimitive(fx.slice->id());
    fx.slice = nullptr;
    fx.agent()->mousePress(fx.canvas->toCanvas(handle), Qt::LeftButton, &handled);
    fx.agent()->mouseDrag(QPointF(0.1, 0.1), Qt::LeftButton, &handled);
    QVERIFY(!handled);
}

void TestMaskBezierAgent::inputSideInInputMode()
{
    Beziers fx;
    QVERIFY(fx.started);
    fx.setFigures({maskThrough(Square, true)});
    fx.project.setInputMode(true);
    QCOMPARE(fx.prepare(), 0);
    fx.slice->inFigures = {maskThrough(Square.mid(0, 3), true)};
    QCOMPARE(fx.prepare(), 6);
}

ORBEL_TEST_MAIN(TestMaskBezierAgent)
#include "tst_maskbezieragent.moc"
