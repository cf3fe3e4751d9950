/*
 * Tests the Select tool (a MoveTool) on a canvas holding two square slices, driven by synthetic
 * mouse gestures. The TwoSlices fixture builds slices a and b, makes the default tool current and
 * keeps a pointer to it. chooseMode clicks an option button by its layout index, and gesture maps
 * canvas coordinates to pixels before replaying them. The tests check how rectangle and polygon
 * modes change the edit selection, that an Alt press on a corner drags it, and that leaving the
 * tool and coming back restores normal mode.
 */
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "orbelresources.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "tools/movetool.h"
#include "tools/toolscontroller.h"

#include <QHBoxLayout>

using namespace orbeltest;

namespace {

// Slices a (current) and b, side by side, with the Select tool current.
struct TwoSlices : ToolsFixture
{
    TwoSlices()
    {
        project.showLabels = false;
        // Slice a spans 0.1 to 0.4 on both axes and is made current by the last argument; b spans
        // 0.6 to 0.9 across, so the two never overlap.
        a = addSlice(QStringLiteral("a"), square(0.1, 0.1, 0.3), true);
        b = addSlice(QStringLiteral("b"), square(0.6, 0.1, 0.3));
        // Rebuilds the canvas items after both slices exist, before any tool is chosen.
        rebuildItems();
        selectDefaultTool();
        // The cast holds only while the default tool is a MoveTool.
        tool = static_cast<MoveTool *>(tools->activeTool());
    }

    // Pushes the mode button (0 normal, 1 rectangle, 2 polygon).
    void chooseMode(int mode)
    {
        // The layout index doubles as the mode number, so the buttons must stay in the order
        // normal, rectangle, polygon.
        static_cast<ButtonWidget *>(optionsLayout->itemAt(mode)->widget())->click();
    }

    // A gesture from canvas point to canvas point through the steps between.
    void gesture(const QList<QPointF> &points, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QList<QPoint> pixels;
        // Each canvas point goes through at() to become a pixel, in the given order.
        for (const QPointF &p : points)
            pixels << at(p);
        orbeltest::gesture(canvas, pixels, modifiers);
    }

    QSet<MapPrimitive *> selectedOf() const
    {
        QSet<MapPrimitive *> primitives;
        // Several selected corners of one slice collapse into a single entry of the set.
        for (const SelectedPoint &p : canvas->selectedPoints())
            primitives.insert(p.primitive);
        return primitives;
    }

    MapPrimitive *a = nullptr;
    MapPrimitive *b = nullptr;
    MoveTool *tool = nullptr;
};

} // namespace

class TestMoveTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rectangleSelectsWhatItCovers_data();
    void rectangleSelectsWhatItCovers();
    void polygonNeedsOneDragStep();
    void pressOnAPointDragsIt();
    void comesBackInNormalMode();
};

void TestMoveTool::initTestCase()
{
    initOrbelResources();
}

void TestMoveTool::rectangleSelectsWhatItCovers_data()
{
    QTest::addColumn<QList<QPointF>>("gesture");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("selected");
    // Both diagonals span x 0.05 to 0.5 and y 0.05 to 0.45, covering all of a (0.1 to 0.4) and
    // none of b (from 0.6). The result is a's four corners, and the corner of b chosen beforehand
    // is dropped.
    const QList<QPointF> downRight = {QPointF(0.05, 0.45), QPointF(0.3, 0.3), QPointF(0.5, 0.05)};
    const QList<QPointF> upLeft = {QPointF(0.5, 0.05), QPointF(0.3, 0.3), QPointF(0.05, 0.45)};
    QTest::newRow("down and right") << downRight << false << 4;
    QTest::newRow("up and left, the same") << upLeft << false << 4;
    // (0.5, 0.6) lies outside both slices, so a plain click leaves nothing selected.
    QTest::newRow("a click clears") << QList<QPointF>{QPointF(0.5, 0.6)} << false << 0;
    // With Shift the click adds nothing and the one corner of b chosen beforehand stays.
    QTest::newRow("a Shift click keeps") << QList<QPointF>{QPointF(0.5, 0.6)} << true << 1;
}

void TestMoveTool::rectangleSelectsWhatItCovers()
{
    QFETCH(QList<QPointF>, gesture);
    QFETCH(bool, shift);
    QFETCH(int, selected);
    TwoSlices fx;
    fx.chooseMode(MoveTool::RectangleMode);
    QCOMPARE(fx.tool->mode(), int(MoveTool::RectangleMode));
    // One corner of b selected beforehand.
    fx.canvas->editSelection.selected = {PointRef{1, 0}};
    fx.canvas->editSelection.refreshSelectionFlags();
    fx.gesture(gesture, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(fx.canvas->editSelection.selected.size(), selected);
    // Only the rows that select four corners also check which slice they belong to.
    if (selected == 4)
        QCOMPARE(fx.selectedOf(), QSet<MapPrimitive *>({fx.a}));
}

// A click closes a polygon of three points, which selects nothing; one drag
// step more makes four.
void TestMoveTool::polygonNeedsOneDragStep()
{
    TwoSlices fx;
    fx.chooseMode(MoveTool::PolygonMode);
    // Selecting everything first makes it visible that the closing click clears the selection.
    fx.canvas->selectAll();
    fx.gesture({QPointF(0.5, 0.6)});
    QVERIFY(fx.canvas->editSelection.selected.isEmpty());
    // The four points enclose b's square (0.6 to 0.9 on both axes) and nothing of a.
    fx.gesture({QPointF(0.5, 0.5), QPointF(0.95, 0.5), QPointF(0.95, 0.05), QPointF(0.5, 0.05)});
    QCOMPARE(fx.selectedOf(), QSet<MapPrimitive *>({fx.b}));
    QCOMPARE(fx.canvas->editSelection.selected.size(), 4);
}

void TestMoveTool::pressOnAPointDragsIt()
{
    TwoSlices fx;
    fx.chooseMode(MoveTool::RectangleMode);
    // The agent leaves the press alone when the mouse came to rest on a point.
    const QPoint start = fx.at(QPointF(0.4, 0.4));
    gesture(fx.canvas, {start, start + QPoint(0, 30)}, Qt::AltModifier);
    QVERIFY(fx.a->outputPolygon().at(1).y() < 0.35);
}

void TestMoveTool::comesBackInNormalMode()
{
    TwoSlices fx;
    fx.chooseMode(MoveTool::PolygonMode);
    // Switching away and back checks that the tool comes back in normal mode, with no agent left
    // and the first button pushed.
    QVERIFY(fx.chooseTool(QStringLiteral("TRANSFORM")));
    QVERIFY(fx.chooseTool(QStringLiteral("SELECT")));
    QCOMPARE(fx.tool->mode(), int(MoveTool::NormalMode));
    QVERIFY(!fx.tool->currentAgent());
    QVERIFY(static_cast<ButtonWidget *>(fx.optionsLayout->itemAt(0)->widget())->isPushed());
}

ORBEL_TEST_MAIN(TestMoveTool)
#include "tst_movetool.moc"
