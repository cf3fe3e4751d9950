// The Bitmap tool of mask editing: its buttons (add, delete, fit) and its
// agent's handles, which select, move, scale and turn bitmap masks.
#include "testsupport.h"
#include "filedialoganswer.h"
#include "maskfixture.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "canvas.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/imagemask.h"
#include "processors/parameter.h"
#include "project.h"
#include "tools/imagemaskagent.h"
#include "tools/imagemasktool.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"

#include <QImage>

#include <cmath>

using namespace orbeltest;

namespace {

// The Bitmap tool current in mask editing, with a square picture to make
// masks from.
struct Bitmaps : MaskFixture
{
    Bitmaps() : MaskFixture(QStringLiteral("IMAGEMASK"))
    {
        tool = qobject_cast<ImageMaskTool *>(tools->activeTool());
        started = started && tool && folder.isValid();
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picturePath = folder.file(QStringLiteral("square.png"));
        started = started && picture.save(picturePath);
    }

    ImageMaskAgent *agent() const { return tool->agent(); }
    // A mask of the square picture on the slice, the handle sets rebuilt.
    ImageMask *addMask(Area *on = nullptr, bool inputSide = false)
    {
        auto *mask = new ImageMask(&context, picturePath);
        mask->inputSide = inputSide;
        (on ? on : slice)->masks.append(mask);
        agent()->rebuildHandleSets();
        return mask;
    }
    // The agent's mouse input at a canvas point, as the canvas hands it on.
    bool hover(const QPointF &p)
    {
        bool handled = false;
        agent()->mouseMove(p, Qt::NoButton, &handled);
        return handled;
    }
    // By value: a press rebuilds the handle sets.
    void dragFrom(QPointF from, QPointF to)
    {
        hover(from);
        bool handled = false;
        agent()->mousePress(from, Qt::LeftButton, &handled);
        agent()->mouseDrag(to - from, Qt::LeftButton, &handled);
    }
    // A canvas point offset from another by whole widget pixels.
    QPointF pixelsFrom(const QPointF &p, double dx, double dy) const
    {
        return canvas->toCanvas(canvas->toWidget(p) + QPointF(dx, dy));
    }

    ImageMaskTool *tool = nullptr;
    TempFolder folder;
    QString picturePath;
};

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) < tolerance;
}

} // namespace

class TestImageMaskTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handleSetsPlaceTheMask();
    void hoverOrder();
    void handleReachIsStrict();
    void bodyPressSelectsHandlePressDrags();
    void scaleHandles_data();
    void scaleHandles();
    void rotationHandle_data();
    void rotationHandle();
    void arrowKeysMoveByThreePixels();
    void releaseAsksForAnUndoPoint();
    void onlyTheSideShown();
    void addDeleteAndFit();
    void addingWithoutASlice();
    void deletedSliceLeavesNoCurrentMask();
};

void TestImageMaskTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
}

// A square picture on the 4:3 target: centred, full height.
void TestImageMaskTool::handleSetsPlaceTheMask()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    fx.addMask();
    QCOMPARE(fx.agent()->handles().size(), 1);
    const MaskHandleSet set = fx.agent()->handles().first();
    QCOMPARE(set.primitive, fx.slice->id());
    QCOMPARE(set.maskIndex, 0);
    QVERIFY(closeTo(set.centre, {0.5, 0.5}, 1e-9));
    QVERIFY(closeTo(set.cornerHandle, {0.875, 0}, 1e-9));
    QVERIFY(closeTo(set.horizontalHandle, {0.875, 0.5}, 1e-9));
    QVERIFY(closeTo(set.verticalHandle, {0.5, 0}, 1e-9));
    QVERIFY(closeTo(set.rotationHandle, {0.125, 1}, 1e-9));
}

// Within one set the rotation handle wins; any handle of any set wins over
// every body; of two overlapping sets the earlier wins.
void TestImageMaskTool::hoverOrder()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    ImageMask *big = fx.addMask();
    ImageMask *small = fx.addMask();
    small->scaleX->setValue(0.01);
    small->scaleY->setValue(0.01);
    small->updateTransform();
    fx.agent()->updateHandleGeometry();

    QVERIFY(fx.hover({0.5, 0.5}));
    QCOMPARE(fx.agent()->hoveredIndex, 1);
    QCOMPARE(fx.agent()->hoveredPart, int(MaskHandleSet::Rotation));
    QVERIFY(fx.hover({0.3, 0.3}));
    QCOMPARE(fx.agent()->hoveredIndex, 0);
    QCOMPARE(fx.agent()->hoveredPart, int(MaskHandleSet::Body));

    small->scaleX->setValue(1.0);
    small->scaleY->setValue(1.0);
    small->updateTransform();
    fx.agent()->updateHandleGeometry();
    QVERIFY(fx.hover(fx.agent()->handles().at(1).horizontalHandle));
    QCOMPARE(fx.agent()->hoveredIndex, 0);
    QCOMPARE(fx.agent()->hoveredPart, int(MaskHandleSet::Horizontal));
    QVERIFY(!fx.hover({0.05, 0.5}));
    QVERIFY(!fx.agent()->hovered);
    Q_UNUSED(big)
}

// 12.9 pixels (Manhattan) from a handle hover it, 13 do not.
void TestImageMaskTool::handleReachIsStrict()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    fx.addMask();
    const QPointF handle = fx.agent()->handles().first().horizontalHandle;
    QVERIFY(fx.hover(fx.pixelsFrom(handle, -6.4, 6.5)));
    QCOMPARE(fx.agent()->hoveredPart, int(MaskHandleSet::Horizontal));
    // A hair over 13: the way there and back through the view rounds.
    QVERIFY(fx.hover(fx.pixelsFrom(handle, -6.5, 6.5001)));
    QCOMPARE(fx.agent()->hoveredPart, int(MaskHandleSet::Body));
}

// A press inside a mask that is not current makes it current and shows
// its parameters; a press on another mask's handle drags that mask and
// leaves the current one.
void TestImageMaskTool::bodyPressSelectsHandlePressDrags()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    ImageMask *first = fx.addMask();
    ImageMask *second = fx.addMask();
    // Side by side, a quarter of the height each.
    for (ImageMask *mask : {first, second}) {
        mask->moveX->setValue(mask == first ? -0.3 : 0.3);
        mask->scaleX->setValue(0.25);
        mask->scaleY->setValue(0.25);
        mask->updateTransform();
    }
    fx.agent()->updateHandleGeometry();
    QCOMPARE(fx.agent()->currentIndex, -1);

    fx.dragFrom(fx.agent()->handles().at(1).centre, fx.agent()->handles().at(1).centre);
    QCOMPARE(fx.agent()->currentIndex, 1);
    QVERIFY(fx.toolView->parameters().contains(second->fileName));

    const QPointF handle = fx.agent()->handles().at(0).rotationHandle;
    fx.dragFrom(handle, handle + QPointF(0.05, 0));
    QCOMPARE(fx.agent()->currentIndex, 1);
    QVERIFY(first->rotate->toDouble() != 0.0);
    QCOMPARE(second->rotate->toDouble(), 0.0);
}

void TestImageMaskTool::scaleHandles_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("scale");
    // Unit points of the press-time placement; the press values are 1.
    QTest::newRow("horizontal to 1.5: double") << 2 << false << QPointF(1.5, 0.5) << QPointF(2, 1);
    QTest::newRow("horizontal to 2: triple") << 2 << false << QPointF(2, 0.5) << QPointF(3, 1);
    QTest::newRow("horizontal to 0: mirrored") << 2 << false << QPointF(0, 0.5) << QPointF(-1, 1);
    QTest::newRow("vertical to -0.5: double") << 3 << false << QPointF(0.5, -0.5) << QPointF(1, 2);
    QTest::newRow("corner, both ways") << 1 << false << QPointF(1.5, 0.25) << QPointF(2, 0.5);
    // With the aspect kept: the ratio of the distance sums, for both.
    QTest::newRow("corner, aspect kept") << 1 << true << QPointF(1.5, 0.25) << QPointF(1.25, 1.25);
    QTest::newRow("horizontal, aspect kept") << 2 << true << QPointF(1.5, 0.5) << QPointF(2, 2);
}

void TestImageMaskTool::scaleHandles()
{
    QFETCH(int, part);
    QFETCH(bool, aspect);
    QFETCH(QPointF, to);
    QFETCH(QPointF, scale);
    Bitmaps fx;
    QVERIFY(fx.started);
    ImageMask *mask = fx.addMask();
    mask->saveAspectRatio->setValue(aspect);
    fx.agent()->updateHandleGeometry();
    const QTransform t = mask->transform();
    fx.dragFrom(fx.agent()->handles().first().handle(part), t.map(to));
    QVERIFY2(near(mask->scaleX->toDouble(), scale.x()), qPrintable(QString::number(mask->scaleX->toDouble())));
    QVERIFY2(near(mask->scaleY->toDouble(), scale.y()), qPrintable(QString::number(mask->scaleY->toDouble())));
    QCOMPARE(mask->anchorX->toDouble(), 0.5);
}

void TestImageMaskTool::rotationHandle_data()
{
    QTest::addColumn<int>("turn");
    QTest::addColumn<double>("rotate");
    QTest::newRow("a quarter turn counter-clockwise") << 1 << 90.0;
    QTest::newRow("a quarter turn clockwise") << -1 << 270.0;
}

// The pointer carried a quarter turn about the mask's centre: "rotate"
// gains the angle, measured counter-clockwise, not wrapped.
void TestImageMaskTool::rotationHandle()
{
    QFETCH(int, turn);
    QFETCH(double, rotate);
    Bitmaps fx;
    QVERIFY(fx.started);
    ImageMask *mask = fx.addMask();
    const MaskHandleSet set = fx.agent()->handles().first();
    const QPointF from = set.rotationHandle;
    const QPointF v = from - set.centre;
    fx.dragFrom(from, set.centre + QPointF(-v.y() * turn, v.x() * turn));
    QVERIFY2(near(mask->rotate->toDouble(), rotate, 1e-6), qPrintable(QString::number(mask->rotate->toDouble())));
}

// Three widget pixels a key: at 600 pixels a unit across that is 0.005 of
// "moveX", at 500 up 0.006 of "moveY"; other keys pass. Each key's run,
// from its press to its release, is one undo step.
void TestImageMaskTool::arrowKeysMoveByThreePixels()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    ImageMask *mask = fx.addMask();
    fx.agent()->currentIndex = 0;
    fx.canvas->scaleX = 600;
    fx.canvas->scaleY = -500;
    QTest::keyClick(fx.canvas, Qt::Key_Right);
    QTest::keyClick(fx.canvas, Qt::Key_Up);
    QVERIFY(near(mask->moveX->toDouble(), 0.005));
    QVERIFY(near(mask->moveY->toDouble(), 0.006));
    // The handles follow.
    QVERIFY(near(fx.agent()->handles().first().outline[3].x(), 0.125 + 0.005));
    bool handled = false;
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    fx.agent()->keyPress(&other, &handled);
    QVERIFY(!handled);
    QCOMPARE(fx.undoPoints->count(), 2);
}

// A press and a release over a mask, without a move between: one undo point.
void TestImageMaskTool::releaseAsksForAnUndoPoint()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    fx.addMask();
    const QPoint inside = fx.at({0.5, 0.5});
    fx.click(inside);
    QVERIFY(fx.undoPoints->count() >= 1);
    QCOMPARE(fx.agent()->currentIndex, 0);
}

// Masks of the other side have no handles; switching the side makes the
// other side's first mask current, or none.
void TestImageMaskTool::onlyTheSideShown()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    fx.addMask(nullptr, true);
    QVERIFY(fx.agent()->handles().isEmpty());
    QVERIFY(!fx.hover({0.5, 0.5}));
    fx.project.setInputMode(true);
    QCOMPARE(fx.agent()->handles().size(), 1);
    QCOMPARE(fx.agent()->currentIndex, 0);
    fx.project.setInputMode(false);
    QCOMPARE(fx.agent()->currentIndex, -1);
}

// The add button makes a mask of the chosen file on the current slice and
// the current side, current and shown; delete takes the current mask and
// makes the one before it current; fit resets the placement and switches
// between keeping the aspect and filling the frame.
void TestImageMaskTool::addDeleteAndFit()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    {
        FileDialogAnswer cancel{QString()};
        QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
        QCOMPARE(cancel.captions, QStringList{QStringLiteral("Open image file...")});
        QCOMPARE(cancel.filters.first(), QLatin1String(ImageMaskTool::ImageFilter));
    }
    QVERIFY(fx.slice->masks.isEmpty());
    QCOMPARE(fx.undoPoints->count(), 0);

    FileDialogAnswer answer(fx.picturePath);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    QCOMPARE(fx.slice->masks.size(), 5);
    QCOMPARE(fx.undoPoints->count(), 5);
    QCOMPARE(fx.agent()->currentIndex, 4);
    auto *last = static_cast<ImageMask *>(fx.slice->masks.last());
    QCOMPARE(last->fileName->toString(), fx.picturePath);
    QVERIFY(!last->inputSide);
    QVERIFY(fx.toolView->parameters().contains(last->fileName));

    MaskBase *second = fx.slice->masks.at(1);
    MaskBase *third = fx.slice->masks.at(2);
    fx.agent()->currentIndex = 2;
    QTest::mouseClick(fx.tool->deleteButton(), Qt::LeftButton);
    QCOMPARE(fx.slice->masks.size(), 4);
    QVERIFY(!fx.slice->masks.contains(third));
    QCOMPARE(fx.agent()->currentMask(), second);

    second->moveX->setValue(0.2);
    second->scaleY->setValue(3.0);
    second->rotate->setValue(10.0);
    const int undoPoints = fx.undoPoints->count();
    QTest::mouseClick(fx.tool->fitButton(), Qt::LeftButton);
    QVERIFY(second->fillTarget);
    QCOMPARE(second->moveX->toDouble(), 0.0);
    QCOMPARE(second->scaleY->toDouble(), 1.0);
    QCOMPARE(second->rotate->toDouble(), 0.0);
    QTest::mouseClick(fx.tool->fitButton(), Qt::LeftButton);
    QVERIFY(!second->fillTarget);
    QCOMPARE(fx.undoPoints->count(), undoPoints);

    // The first of the list deleted: no mask is current, and delete and fit
    // do nothing.
    fx.agent()->currentIndex = 0;
    QTest::mouseClick(fx.tool->deleteButton(), Qt::LeftButton);
    QCOMPARE(fx.agent()->currentIndex, -1);
    QCOMPARE(fx.slice->masks.size(), 3);
    QTest::mouseClick(fx.tool->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(fx.tool->fitButton(), Qt::LeftButton);
    QCOMPARE(fx.slice->masks.size(), 3);
    QVERIFY(!fx.tool->kinectButton()->isEnabled());
    // Disabled, it says why.
    QVERIFY2(fx.tool->kinectButton()->toolTip().contains(QStringLiteral("No depth camera")),
             qPrintable(fx.tool->kinectButton()->toolTip()));
}

// A file chosen while no slice is current makes no mask, and still asks
// for an undo point.
void TestImageMaskTool::addingWithoutASlice()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    fx.project.currentPrimitive = nullptr;
    FileDialogAnswer answer(fx.picturePath);
    QTest::mouseClick(fx.tool->addButton(), Qt::LeftButton);
    QVERIFY(fx.slice->masks.isEmpty());
    QCOMPARE(fx.undoPoints->count(), 1);
    QCOMPARE(fx.agent()->currentIndex, -1);
}

// The current index past the end of a shortened list names no mask: the
// arrow keys then move nothing.
void TestImageMaskTool::deletedSliceLeavesNoCurrentMask()
{
    Bitmaps fx;
    QVERIFY(fx.started);
    auto *other = static_cast<Area *>(fx.addSlice(QStringLiteral("b"), square(0.1, 0.1, 0.3)));
    fx.addMask();
    fx.addMask(other);
    fx.agent()->currentIndex = 1;
    fx.project.removePrimitive(other->id());
    QCOMPARE(fx.agent()->handles().size(), 1);
    QVERIFY(!fx.agent()->currentMask());
    bool handled = false;
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    fx.agent()->keyPress(&right, &handled);
    QVERIFY(!handled);
}

ORBEL_TEST_MAIN(TestImageMaskTool)
#include "tst_imagemasktool.moc"
