// The Warp tool and its agents on a canvas with the tools around it, driven
// with mouse events at the widget pixels of the slice's mesh points.
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "history.h"
#include "orbelresources.h"
#include "projectfixture.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/selectorparameter.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "tools/linewarpagent.h"
#include "tools/lockrectagent.h"
#include "tools/pointwarpagent.h"
#include "tools/rectwarpagent.h"
#include "tools/toolscontroller.h"
#include "tools/warptool.h"
#include "utils/bernsteintable.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace orbeltest;

namespace {

// One slice, current, a little inside the frame; Middle quality (17 x 17).
struct Warp : ToolsFixture
{
    Warp()
    {
        project.showLabels = false;
        project.history->setClock([this] { return clockMs += 1000; });
        slice = static_cast<Area *>(addSlice(QStringLiteral("a"), square(0.05, 0.05, 0.9), true));
        rebuildItems();
        selectDefaultTool();
    }

    bool start()
    {
        if (!chooseTool(QStringLiteral("WARP")))
            return false;
        tool = static_cast<WarpTool *>(tools->activeTool());
        return true;
    }

    ButtonWidget *option(const QString &text) const
    {
        for (int i = 0; i < optionsLayout->count(); ++i) {
            auto *button = qobject_cast<ButtonWidget *>(optionsLayout->itemAt(i)->widget());
            if (button && button->text() == text)
                return button;
        }
        return nullptr;
    }

    bool choose(const QString &text)
    {
        ButtonWidget *button = option(text);
        if (!button)
            return false;
        button->click();
        return true;
    }

    // Rigid moves: the elastic flag off through its button.
    void rigid()
    {
        if (tool->elastic())
            option(QStringLiteral("Elast\nMode"))->click();
    }

    WarpProcessor *warp() const
    {
        return qobject_cast<WarpProcessor *>(slice->chain.processorByName(WarpProcessor::TypeId));
    }
    QPointF offset(const QPoint &index) const
    {
        const WarpGrid &grid = warp()->matrix->currentGrid();
        const WarpOffset &o = grid.offsets[size_t(index.y() * grid.side + index.x())];
        return QPointF(double(o.x), double(o.y));
    }
    QPoint pixel(const QPoint &index) const { return at(slice->grid[index.x()][index.y()]); }
    // The canvas move of a mouse move by a pixel offset from a lattice point.
    QPointF moveOf(const QPoint &index, const QPoint &offset) const
    {
        const QPoint from = pixel(index);
        return canvas->toCanvas(from + offset) - canvas->toCanvas(from);
    }

    void hover(const QPoint &index) { sendMouse(canvas, QEvent::MouseMove, pixel(index), Qt::NoButton, Qt::NoButton); }
    void click(const QPoint &index) { gesture(canvas, {pixel(index)}); }
    void drag(const QPoint &index, const QPoint &offset) { gesture(canvas, {pixel(index), pixel(index) + offset}); }

    Area *slice = nullptr;
    WarpTool *tool = nullptr;
};

QVector<QPointF> offsets(const WarpGrid &grid)
{
    QVector<QPointF> all;
    for (const WarpOffset &o : grid.offsets)
        all << QPointF(double(o.x), double(o.y));
    return all;
}

// Gets a gesture ready in a mode and says which lattice point the drag
// grabs and which points it moves by the whole drag.
struct Gesture
{
    std::function<void(Warp &)> prepare;
    QPoint grabbed;
    QVector<QPoint> moved;
};

} // namespace

Q_DECLARE_METATYPE(Gesture)

class TestWarpTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entersInPointModeWithItsButtons();
    void pointDragMovesOnePointOrTheLockRectangle();
    void lineProposesItsRowOrColumn_data();
    void lineProposesItsRowOrColumn();
    void rigidLineIsTheSameFromEitherEnd();
    void dragsAreUndoPointsThatLastAndCarryOver_data();
    void dragsAreUndoPointsThatLastAndCarryOver();
    void rectanglePlacedByDragOrClicks();
    void rectangleCornerOrWhole();
    void lockRectangleFromCells_data();
    void lockRectangleFromCells();
    void lockedSliceIsNotWarped();
    void resetLeavesTheSliceUnwarped();
    void placedIndicesFollowTheLattice();
};

void TestWarpTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    registerEditorProcessors();
}

// Only on the output side's slice page; Point mode and the elastic flag as
// the last use left it on every entry; the canvas's own point markers are
// off meanwhile. Opening the tool gives the slice no warp processor: the
// first gesture does.
void TestWarpTool::entersInPointModeWithItsButtons()
{
    Warp fx;
    BaseTool *tool = fx.tools->tool(QStringLiteral("WARP"));
    QVERIFY(tool);
    QVERIFY(fx.tools->button(tool, BaseTool::OutputSlices));
    for (int group : {BaseTool::InputSlices, BaseTool::InputMasks, BaseTool::OutputMasks})
        QVERIFY(!fx.tools->button(tool, group));
    QVERIFY(!fx.warp());

    QVERIFY(fx.start());
    QVERIFY(!fx.warp());
    QVERIFY(!fx.canvas->pointHandlesEnabled);
    QStringList texts;
    for (int i = 0; i < fx.optionsLayout->count(); ++i) {
        auto *button = qobject_cast<ButtonWidget *>(fx.optionsLayout->itemAt(i)->widget());
        if (button) {
            texts << button->text();
            QCOMPARE(button->size(), QSize(46, 46));
        }
    }
    QCOMPARE(texts, QStringList({"Point", "Line", "Rect", "Elast\nMode", "Elast\nRect", "Reset"}));
    QVERIFY(fx.option("Point")->isPushed());
    QVERIFY(fx.option("Elast\nMode")->isPushed());
    QCOMPARE(fx.tool->mode(), WarpTool::PointMode);
    // The whole lattice is the lock rectangle: 2 x 16 + 2 x 16 + 1 points.
    QCOMPARE(fx.tool->lockRect(), QRect(QPoint(0, 0), QPoint(16, 16)));
    QCOMPARE(fx.tool->lockOutline().size(), 65);

    QVERIFY(fx.choose("Line"));
    QCOMPARE(fx.tool->mode(), WarpTool::LineMode);
    fx.rigid();
    QVERIFY(fx.chooseTool(QStringLiteral("SELECT")));
    QVERIFY(fx.canvas->pointHandlesEnabled);
    QVERIFY(fx.start());
    QCOMPARE(fx.tool->mode(), WarpTool::PointMode);
    QVERIFY(fx.option("Point")->isPushed());
    QVERIFY(!fx.tool->elastic());
    QVERIFY(!fx.option("Elast\nMode")->isPushed());
}

// Rigid: exactly the grabbed point. Elastic: the point, with the lattice
// inside the lock rectangle following and its border staying.
void TestWarpTool::pointDragMovesOnePointOrTheLockRectangle()
{
    Warp fx;
    QVERIFY(fx.start());
    const QPoint grabbed(6, 9);
    const QPoint offset(20, -12);
    const QPointF d = fx.moveOf(grabbed, offset);
    const QPointF before = fx.slice->grid[6][9];
    fx.drag(grabbed, offset);
    QVERIFY2(closeTo(fx.slice->grid[6][9], before + d, 1e-6), pointsText(fx.slice->grid[6][9], before + d));
    QVERIFY(closeTo(fx.offset(grabbed), d, 1e-6));
    QVERIFY(fx.offset(QPoint(7, 9)).manhattanLength() > 0);
    QCOMPARE(fx.offset(QPoint(0, 9)), QPointF());
    QCOMPARE(fx.offset(QPoint(6, 16)), QPointF());
    QVERIFY(!fx.warp()->isBypassed());
    QVERIFY(fx.warp()->matrix->levelValid(1));

    fx.rigid();
    const QVector<QPointF> elastic = offsets(fx.warp()->matrix->currentGrid());
    fx.drag(QPoint(3, 3), QPoint(-10, 15));
    const QVector<QPointF> after = offsets(fx.warp()->matrix->currentGrid());
    for (int i = 0; i < after.size(); ++i) {
        if (i == 3 * 17 + 3)
            QVERIFY(closeTo(after.at(i), elastic.at(i) + fx.moveOf(QPoint(3, 3), QPoint(-10, 15)), 1e-6));
        else
            QCOMPARE(after.at(i), elastic.at(i));
    }
}

void TestWarpTool::lineProposesItsRowOrColumn_data()
{
    QTest::addColumn<QPoint>("hovered");
    QTest::addColumn<QPoint>("proposed");
    QTest::newRow("along the row") << QPoint(9, 6) << QPoint(9, 4);
    QTest::newRow("along the column") << QPoint(6, 9) << QPoint(4, 9);
    QTest::newRow("a tie is vertical") << QPoint(7, 7) << QPoint(4, 7);
}

// With the start at (4, 4) placed, the end offered follows the mouse on the
// start's row or column.
void TestWarpTool::lineProposesItsRowOrColumn()
{
    QFETCH(QPoint, hovered);
    QFETCH(QPoint, proposed);
    Warp fx;
    QVERIFY(fx.start());
    QVERIFY(fx.choose("Line"));
    LineWarpAgent *line = fx.tool->lineAgent();
    fx.click(QPoint(4, 4));
    QVERIFY(line->started());
    QCOMPARE(line->start(), QPoint(4, 4));
    fx.hover(hovered);
    QCOMPARE(line->hot(), proposed);
    fx.click(hovered);
    QVERIFY(line->complete());
    QCOMPARE(line->end(), proposed);
}

// A line from (8, 3) to (2, 3) dragged at its start gives what a line from
// (2, 3) to (8, 3) dragged at its end gives: the dragged end the whole move,
// the other end nothing, the points between in proportion. The release
// makes the level the one that holds the warp.
void TestWarpTool::rigidLineIsTheSameFromEitherEnd()
{
    QVector<QVector<QPointF>> results;
    for (const auto &ends : {qMakePair(QPoint(8, 3), QPoint(2, 3)), qMakePair(QPoint(2, 3), QPoint(8, 3))}) {
        Warp fx;
        QVERIFY(fx.start());
        QVERIFY(fx.choose("Line"));
        fx.rigid();
        fx.click(ends.first);
        fx.hover(ends.second);
        fx.click(ends.second);
        const QPoint grabbed(8, 3);
        fx.hover(grabbed);
        QCOMPARE(fx.tool->lineAgent()->hit(), grabbed == ends.first ? int(LineWarpAgent::StartHit)
                                                                     : int(LineWarpAgent::EndHit));
        const QPoint offset(16, 24);
        const QPointF d = fx.moveOf(grabbed, offset);
        fx.drag(grabbed, offset);
        for (int x = 2; x <= 8; ++x)
            QVERIFY2(closeTo(fx.offset(QPoint(x, 3)), d * (x - 2) / 6.0, 1e-6),
                     pointsText(fx.offset(QPoint(x, 3)), d * (x - 2) / 6.0));
        QCOMPARE(fx.offset(QPoint(5, 4)), QPointF());
        QVERIFY(fx.warp()->matrix->levelValid(1));
        QVERIFY(!fx.warp()->matrix->levelValid(2));
        results << offsets(fx.warp()->matrix->currentGrid());
    }
    QCOMPARE(results.at(0), results.at(1));
}

// A drag from the first point places the rectangle at the release; two
// clicks place it too, the second point following the mouse between them.
// A right-button press drops a placed rectangle and, with none placed,
// starts one.
void TestWarpTool::rectanglePlacedByDragOrClicks()
{
    Warp fx;
    QVERIFY(fx.start());
    QVERIFY(fx.choose("Rect"));
    RectWarpAgent *rect = fx.tool->rectAgent();
    const QPoint from = fx.pixel(QPoint(3, 4));
    gesture(fx.canvas, {from, fx.pixel(QPoint(8, 10))});
    QVERIFY(rect->complete());
    QCOMPARE(rect->corners(), (std::array<QPoint, 4>{QPoint(3, 10), QPoint(8, 10), QPoint(8, 4), QPoint(3, 4)}));

    press(fx.canvas, fx.pixel(QPoint(1, 1)), Qt::RightButton);
    release(fx.canvas, fx.pixel(QPoint(1, 1)), Qt::RightButton);
    QVERIFY(!rect->started());

    fx.click(QPoint(12, 12));
    QVERIFY(rect->started());
    QVERIFY(!rect->complete());
    fx.hover(QPoint(9, 14));
    QCOMPARE(rect->corners()[1], QPoint(12, 14));
    QCOMPARE(rect->corners()[3], QPoint(9, 12));
    fx.click(QPoint(10, 15));
    QVERIFY(rect->complete());
    QCOMPARE(rect->corners()[3], QPoint(10, 12));
    QCOMPARE(rect->corners()[1], QPoint(12, 15));

    press(fx.canvas, fx.pixel(QPoint(1, 1)), Qt::RightButton);
    release(fx.canvas, fx.pixel(QPoint(1, 1)), Qt::RightButton);
    QVERIFY(!rect->started());
    press(fx.canvas, fx.pixel(QPoint(2, 2)), Qt::RightButton);
    QVERIFY(rect->started());
}

// Elastic: a corner drag moves that corner and the other three stay; a
// drag inside moves all four. Rigid: any drag moves every point of the
// rectangle alike. Each drag starts from what the one before left.
void TestWarpTool::rectangleCornerOrWhole()
{
    Warp fx;
    QVERIFY(fx.start());
    QVERIFY(fx.choose("Rect"));
    gesture(fx.canvas, {fx.pixel(QPoint(4, 4)), fx.pixel(QPoint(10, 12))});
    const QPoint offset(14, 10);
    const QPointF d = fx.moveOf(QPoint(10, 12), offset);
    fx.hover(QPoint(10, 12));
    QCOMPARE(fx.tool->rectAgent()->cornerHits(), (std::array<bool, 4>{false, true, false, false}));
    fx.drag(QPoint(10, 12), offset);
    QVERIFY(closeTo(fx.offset(QPoint(10, 12)), d, 1e-6));
    for (const QPoint &other : {QPoint(4, 12), QPoint(4, 4), QPoint(10, 4)})
        QVERIFY2(closeTo(fx.offset(other), QPointF(), 1e-6), pointsText(fx.offset(other), QPointF()));

    fx.hover(QPoint(7, 8));
    QVERIFY(fx.tool->rectAgent()->inside());
    fx.drag(QPoint(7, 8), offset);
    const QPointF e = fx.moveOf(QPoint(7, 8), offset);
    QVERIFY(closeTo(fx.offset(QPoint(4, 4)), e, 1e-6));
    QVERIFY(closeTo(fx.offset(QPoint(10, 12)), d + e, 1e-6));

    // Switching the mode drops the rectangle: it is placed again.
    fx.rigid();
    QVERIFY(!fx.tool->rectAgent()->started());
    gesture(fx.canvas, {fx.pixel(QPoint(4, 4)), fx.pixel(QPoint(10, 12))});
    const QVector<QPointF> before = offsets(fx.warp()->matrix->currentGrid());
    fx.hover(QPoint(4, 12));
    fx.drag(QPoint(4, 12), QPoint(-6, 8));
    const QPointF f = fx.moveOf(QPoint(4, 12), QPoint(-6, 8));
    const QVector<QPointF> after = offsets(fx.warp()->matrix->currentGrid());
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 17; ++x) {
            const bool in = x >= 4 && x <= 10 && y >= 4 && y <= 12;
            const int i = y * 17 + x;
            QVERIFY(closeTo(after.at(i), before.at(i) + (in ? f : QPointF()), 1e-6));
        }
    }
}

void TestWarpTool::lockRectangleFromCells_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("lock");
    QTest::newRow("down and left") << QPoint(5, 5) << QPoint(2, 7) << QRect(QPoint(2, 5), QPoint(6, 8));
    QTest::newRow("one cell left") << QPoint(5, 5) << QPoint(4, 5) << QRect(QPoint(4, 5), QPoint(6, 6));
    QTest::newRow("up") << QPoint(9, 9) << QPoint(9, 2) << QRect(QPoint(9, 2), QPoint(10, 10));
}

// A drag over the cells spans the lock rectangle from the lower to the
// higher cell, far corners included. A click after it takes the clicked
// cell alone, not the dragged one.
void TestWarpTool::lockRectangleFromCells()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, lock);
    Warp fx;
    QVERIFY(fx.start());
    QVERIFY(fx.choose("Elast\nRect"));
    const auto cellCentre = [&](const QPoint &cell) {
        const QPointF c = (fx.slice->grid[cell.x()][cell.y()] + fx.slice->grid[cell.x() + 1][cell.y() + 1]) / 2;
        return fx.at(c);
    };
    gesture(fx.canvas, {cellCentre(from), cellCentre(to)});
    QCOMPARE(fx.tool->lockRect(), lock);
    QCOMPARE(fx.tool->lockOutline().size(), 2 * lock.width() + 2 * lock.height() - 3);

    gesture(fx.canvas, {cellCentre(QPoint(12, 3))});
    QCOMPARE(fx.tool->lockRect(), QRect(QPoint(12, 3), QPoint(13, 4)));
    // The slice's first warp takes the rectangle chosen before it.
    QVERIFY(fx.choose("Point"));
    fx.drag(QPoint(12, 3), QPoint(20, 20));
    QVERIFY(fx.warp());
    QCOMPARE(fx.warp()->selectedRect, QRect(QPoint(12, 3), QPoint(13, 4)));
}

// The points of a locked slice are not offered: neither a point nor a
// line placed before the lock moves, whatever is dragged.
void TestWarpTool::lockedSliceIsNotWarped()
{
    Warp fx;
    QVERIFY(fx.start());
    QVERIFY(fx.choose("Line"));
    fx.click(QPoint(4, 8));
    fx.hover(QPoint(10, 8));
    fx.click(QPoint(10, 8));
    QVERIFY(fx.tool->lineAgent()->complete());
    fx.slice->setLocked(true);
    fx.hover(QPoint(7, 8));
    QVERIFY(!fx.tool->lineAgent()->armed());
    QCOMPARE(fx.tool->lineAgent()->hit(), int(LineWarpAgent::NoHit));
    for (const QPoint &grabbed : {QPoint(7, 8), QPoint(4, 8)})
        fx.drag(grabbed, QPoint(30, 30));
    QVERIFY(fx.choose("Point"));
    fx.drag(QPoint(3, 3), QPoint(30, 30));
    // Not even a warp of no offsets.
    QVERIFY(!fx.warp());
}

// Reset clears every level and leaves none in use, so the processor is
// bypassed again and a quality change shows no warp; it is an undo point.
void TestWarpTool::resetLeavesTheSliceUnwarped()
{
    Warp fx;
    QVERIFY(fx.start());
    fx.drag(QPoint(8, 8), QPoint(25, 25));
    // Filled into the High level, then back: all three levels hold offsets.
    fx.slice->meshQualityParameter->setValue(2);
    fx.slice->meshQualityParameter->setValue(1);
    QVERIFY(fx.warp()->matrix->levelValid(2));
    QVERIFY(fx.start());
    const int points = fx.project.history->count();

    fx.option("Reset")->click();
    QTRY_COMPARE(fx.project.history->count(), points + 1);
    QVERIFY(fx.warp()->isBypassed());
    for (int level = 0; level < WarpMatrixParameter::LevelCount; ++level) {
        const WarpGrid &grid = fx.warp()->matrix->level(level);
        QVERIFY(!grid.inUse);
        QVERIFY(std::all_of(grid.offsets.begin(), grid.offsets.end(),
                            [](const WarpOffset &o) { return o.x == 0 && o.y == 0; }));
    }
    fx.slice->meshQualityParameter->setValue(2);
    QVERIFY(fx.warp()->isBypassed());
    QCOMPARE(fx.slice->grid[32][32], fx.slice->grid[0][0] + (fx.slice->grid[64][64] - fx.slice->grid[0][0]) / 2);
}

// A line and a rectangle placed on the High lattice name points beyond the
// Low one. After a quality change (a signalled one, as the slice settings
// and OSC make, or a silent one that only the next event finds) the agents
// start over inside the new lattice; painting and dragging stay inside it.
void TestWarpTool::placedIndicesFollowTheLattice()
{
    for (bool signalled : {true, false}) {
        Warp fx;
        fx.slice->meshQualityParameter->setValue(2);
        QVERIFY(fx.start());
        // The slice's warp, made at the High level before the lattice
        // changes under the placed indices.
        QVERIFY(fx.tool->warpProcessor());
        QVERIFY(fx.choose("Line"));
        fx.click(QPoint(40, 50));
        fx.hover(QPoint(60, 50));
        fx.click(QPoint(60, 50));
        QVERIFY(fx.tool->lineAgent()->complete());

        fx.slice->setMeshQuality(0);
        fx.slice->meshQualityChanged(!signalled);
        fx.slice->updateGeometry();
        fx.hover(QPoint(2, 2));
        QVERIFY(!fx.tool->lineAgent()->started());
        QVERIFY(fx.tool->lineAgent()->hot().x() < 5);
        fx.click(QPoint(1, 2));
        fx.hover(QPoint(3, 2));
        fx.click(QPoint(3, 2));
        fx.hover(QPoint(2, 2));
        fx.drag(QPoint(2, 2), QPoint(10, 10));

        QVERIFY(fx.choose("Rect"));
        gesture(fx.canvas, {fx.pixel(QPoint(0, 0)), fx.pixel(QPoint(4, 4))});
        QVERIFY(fx.tool->rectAgent()->complete());
        fx.slice->setMeshQuality(2);
        fx.slice->meshQualityChanged(!signalled);
        fx.slice->updateGeometry();
        QImage image(600, 500, QImage::Format_ARGB32);
        QPainter painter(&image);
        fx.tool->rectAgent()->paintTopLayer(&painter);
        fx.tool->lineAgent()->paintTopLayer(&painter);
        painter.end();
        fx.hover(QPoint(30, 30));
        QVERIFY(!fx.tool->rectAgent()->started());
    }
}

void TestWarpTool::dragsAreUndoPointsThatLastAndCarryOver_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::newRow("point") << Gesture{[](Warp &) {}, QPoint(6, 9), {QPoint(6, 9)}};
    QTest::newRow("line moved whole") << Gesture{[](Warp &fx) {
        QVERIFY(fx.choose("Line"));
        fx.click(QPoint(4, 8));
        fx.hover(QPoint(10, 8));
        fx.click(QPoint(10, 8));
    }, QPoint(7, 8), {QPoint(4, 8), QPoint(7, 8), QPoint(10, 8)}};
    QTest::newRow("rectangle moved whole") << Gesture{[](Warp &fx) {
        QVERIFY(fx.choose("Rect"));
        gesture(fx.canvas, {fx.pixel(QPoint(4, 4)), fx.pixel(QPoint(10, 12))});
    }, QPoint(7, 8), {QPoint(4, 4), QPoint(10, 4), QPoint(10, 12), QPoint(4, 12), QPoint(7, 8)}};
    // Rigid drags write the level as they go; their release still makes it
    // the level that holds the warp, or the quality change would lose it.
    QTest::newRow("rigid point") << Gesture{[](Warp &fx) { fx.rigid(); }, QPoint(6, 9), {QPoint(6, 9)}};
    QTest::newRow("rigid line") << Gesture{[](Warp &fx) {
        QVERIFY(fx.choose("Line"));
        fx.rigid();
        fx.click(QPoint(4, 8));
        fx.hover(QPoint(10, 8));
        fx.click(QPoint(10, 8));
    }, QPoint(7, 8), {QPoint(4, 8), QPoint(7, 8), QPoint(10, 8)}};
    QTest::newRow("rigid rectangle") << Gesture{[](Warp &fx) {
        QVERIFY(fx.choose("Rect"));
        fx.rigid();
        gesture(fx.canvas, {fx.pixel(QPoint(4, 4)), fx.pixel(QPoint(10, 12))});
    }, QPoint(4, 12), {QPoint(4, 4), QPoint(10, 12), QPoint(7, 8)}};
}

// Each drag is one undo point; undo takes the warp back and redo brings it
// again; the warp is in the saved file; and a change of the mesh quality
// carries it to the other level, as the drag's release made this level
// the one that holds the warp.
void TestWarpTool::dragsAreUndoPointsThatLastAndCarryOver()
{
    QFETCH(Gesture, gesture);
    // Goes last: the documents hold lock files in it.
    TempFolder folder;
    Warp fx;
    QVERIFY(fx.start());
    gesture.prepare(fx);
    QTRY_VERIFY(!fx.project.history->hasPending());
    const int points = fx.project.history->count();

    fx.hover(gesture.grabbed);
    QVERIFY(fx.tool->currentAgent() && static_cast<BaseWarpAgent *>(fx.tool->currentAgent())->armed());
    const QPoint offset(18, -14);
    const QPointF d = fx.moveOf(gesture.grabbed, offset);
    fx.drag(gesture.grabbed, offset);
    for (const QPoint &index : gesture.moved)
        QVERIFY2(closeTo(fx.offset(index), d, 1e-6), pointsText(fx.offset(index), d));
    QTRY_COMPARE(fx.project.history->count(), points + 1);
    QVERIFY(fx.warp()->matrix->levelValid(1));
    const QVector<QPointF> warped = offsets(fx.warp()->matrix->currentGrid());

    // The history puts new slices in place of the old ones.
    const auto follow = [&fx] { fx.slice = qobject_cast<Area *>(fx.project.currentPrimitive); };
    fx.project.undo();
    follow();
    QVERIFY(fx.slice);
    QVERIFY(!fx.warp() || fx.warp()->isBypassed() || closeTo(fx.offset(gesture.grabbed), QPointF(), 1e-9));
    fx.project.redo();
    follow();
    QVERIFY(fx.slice && fx.warp());
    QCOMPARE(offsets(fx.warp()->matrix->currentGrid()), warped);

    const QString file = folder.file(QStringLiteral("warped.orb"));
    QFile out(file);
    QVERIFY(fx.project.saveProject(&out, false));
    // A copy: the file itself stays the first document's.
    const QString copy = folder.file(QStringLiteral("copy.orb"));
    QVERIFY(QFile::copy(file, copy));
    ProjectFixture back;
    QVERIFY(back.project->loadProject(copy, false));
    MapPrimitive *loaded = back.project->slices(true).value(0);
    QVERIFY(loaded);
    auto *loadedWarp = qobject_cast<WarpProcessor *>(loaded->chain.processorByName(WarpProcessor::TypeId));
    QVERIFY(loadedWarp);
    QVERIFY(!loadedWarp->isBypassed());
    QCOMPARE(offsets(loadedWarp->matrix->currentGrid()), warped);

    // The same place on the 65-point lattice: four times the index. The
    // filter smooths the sharp steps of a rigid move, but a good part of
    // the move comes through (a level not filtered would hold nothing).
    fx.slice->meshQualityParameter->setValue(2);
    QCOMPARE(fx.warp()->matrix->currentLevel(), 2);
    QVERIFY(fx.warp()->matrix->levelValid(2));
    for (const QPoint &index : gesture.moved) {
        const QPointF carried = fx.offset(index * 4);
        QVERIFY2(QPointF::dotProduct(carried, d) > 0.15 * QPointF::dotProduct(d, d), pointsText(carried, d));
    }
}

ORBEL_TEST_MAIN(TestWarpTool)
#include "tst_warptool.moc"
