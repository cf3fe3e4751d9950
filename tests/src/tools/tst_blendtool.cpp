// The Blend tool on the canvas with its tools: zone widths dragged from the
// edge handles with the mouse, alone or shared with a neighbouring slice,
// typed into the tool's parameters, the blend curve given to the
// selection, the adjusting pattern and what the handles look like.
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "canvas.h"
#include "history.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "theme.h"
#include "tools/blendagent.h"
#include "tools/blendtool.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"

#include <QPainter>
#include <QSignalSpy>
#include <QVector2D>

using namespace orbeltest;

namespace {

// Two slices side by side on the canvas whose input sides meet along
// x = 0.5: the right edge of the first lies on the left edge of the second.
struct Blending : ToolsFixture
{
    Blending()
    {
        project.showLabels = false;
        project.setTargetSize(QSize(1920, 1080));
        selectDefaultTool();
        right = slice(square(0.6, 0.3, 0.3), square(0.5, 0, 0.5), false);
        left = slice(square(0.1, 0.3, 0.3), square(0, 0, 0.5), true);
    }

    Area *slice(const QPolygonF &output, const QPolygonF &input, bool current)
    {
        auto *s = static_cast<Area *>(addSlice(QStringLiteral("s"), output, current));
        s->setInputCornerValues(input);
        s->invalidate();
        s->updateGeometry();
        return s;
    }

    bool start()
    {
        if (!chooseTool(QStringLiteral("BLEND")))
            return false;
        tool = static_cast<BlendTool *>(tools->activeTool());
        frame();
        return tool->agent()->handles().size() == left->cornerCount();
    }

    // What the tool draws over one canvas frame, on black; the agent
    // rebuilds its handles there.
    QImage frame()
    {
        QImage image(canvas->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        tools->paintTopLayer(&painter);
        return image;
    }

    QPoint handleAt(int edge) const { return tool->agent()->handles().at(edge).position.toPoint(); }

    // A drag from the edge's handle by that many pixels; the width the
    // agent reads from it (canvas units, single precision).
    double dragHandle(int edge, const QPoint &by)
    {
        const QPoint from = handleAt(edge);
        gesture(canvas, {from, from + by / 2, from + by});
        return QVector2D(canvas->toCanvas(from + by) - canvas->toCanvas(from)).length();
    }

    BlendTool *tool = nullptr;
    Area *left = nullptr;
    Area *right = nullptr;
};

double widthOf(Area *slice, int edge)
{
    return blendProcessorOf(slice)->width(BlendProcessor::Side(edge))->toDouble();
}

bool overlapOf(Area *slice, int edge)
{
    return blendProcessorOf(slice)->autoOverlap(BlendProcessor::Side(edge))->toBool();
}

} // namespace

class TestBlendTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handleDragsSetWidths_data();
    void handleDragsSetWidths();
    void typedWidths();
    void handleMarksTheZoneEdge_data();
    void handleMarksTheZoneEdge();
    void showingTheToolChangesNoSlice();
    void curveGoesToTheSelectionAndPatternToEverySlice();
    void handlesAsDrawn();
};

void TestBlendTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    Computer::registerProcessor(new BlendProcessor);
}

void TestBlendTool::handleDragsSetWidths_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<bool>("linkOption");
    QTest::addColumn<bool>("linked");

    QTest::newRow("top: no neighbour") << int(BlendProcessor::Top) << false << false;
    QTest::newRow("right: on the neighbour's left edge") << int(BlendProcessor::Right) << false << true;
    QTest::newRow("right, link option on") << int(BlendProcessor::Right) << true << true;
}

// An unlinked handle's edge gets the length of the drag and no overlap; a
// linked one gives both edges that length and marks both as overlapping,
// whatever the link option says. Each gesture is one undo point.
void TestBlendTool::handleDragsSetWidths()
{
    QFETCH(int, edge);
    QFETCH(bool, linkOption);
    QFETCH(bool, linked);
    Blending fx;
    QVERIFY(fx.start());
    fx.tool->linkParameter()->setValue(linkOption);
    const BlendHandle handle = fx.tool->agent()->handles().at(edge);
    QCOMPARE(handle.edge, edge);
    QCOMPARE(handle.linked, linked);
    if (linked) {
        QCOMPARE(handle.neighbour, fx.right);
        QCOMPARE(handle.neighbourEdge, int(BlendProcessor::Left));
    }
    QSignalSpy demanded(fx.project.history, &HistoryStack::addStateDemand);
    const double w = fx.dragHandle(edge, QPoint(-25, 30));
    const double expected = w;
    QVERIFY2(std::abs(widthOf(fx.left, edge) - expected) < 1e-6,
             QByteArray::number(widthOf(fx.left, edge)) + " against " + QByteArray::number(expected));
    QCOMPARE(overlapOf(fx.left, edge), linked);
    QCOMPARE(widthOf(fx.right, BlendProcessor::Left), linked ? expected : 0.0);
    QCOMPARE(overlapOf(fx.right, BlendProcessor::Left), linked);
    QCOMPARE(demanded.size(), 1);
    // The tool's parameter shows the width in target pixels.
    const double size = edge == BlendProcessor::Top ? 1080 : 1920;
    QVERIFY(std::abs(fx.tool->edgeParameter(edge)->realValue() - widthOf(fx.left, edge) * (size - 1)) < 1e-6);
}

// Widths show in target pixels, the maxima follow the target size; a typed
// width goes to the linked neighbour unchanged only with the link option.
void TestBlendTool::typedWidths()
{
    Blending fx;
    BlendProcessor *blend = blendProcessorOf(fx.left);
    blend->width(BlendProcessor::Top)->setValue(0.1);
    blend->width(BlendProcessor::Left)->setValue(0.1);
    QVERIFY(fx.start());
    QCOMPARE(fx.tool->edgeParameter(BlendProcessor::Top)->maximum().toDouble(), 1079.0);
    QVERIFY(std::abs(fx.tool->edgeParameter(BlendProcessor::Top)->realValue() - 107.9) < 1e-9);
    QCOMPARE(fx.tool->edgeParameter(BlendProcessor::Left)->maximum().toDouble(), 1919.0);
    QVERIFY(std::abs(fx.tool->edgeParameter(BlendProcessor::Left)->realValue() - 191.9) < 1e-9);
    fx.project.setTargetSize(QSize(1000, 500));
    QCOMPARE(fx.tool->edgeParameter(BlendProcessor::Top)->maximum().toDouble(), 499.0);
    QCOMPARE(fx.tool->edgeParameter(BlendProcessor::Left)->maximum().toDouble(), 999.0);

    Parameter *rightEdge = fx.tool->edgeParameter(BlendProcessor::Right);
    fx.tool->linkParameter()->setValue(true);
    // Typed in target pixels; stored as the fraction.
    rightEdge->setValue(0.07 * 999);
    QVERIFY(std::abs(widthOf(fx.left, BlendProcessor::Right) - 0.07) < 1e-9);
    QVERIFY(std::abs(widthOf(fx.right, BlendProcessor::Left) - 0.07) < 1e-9);
    QVERIFY(overlapOf(fx.left, BlendProcessor::Right) && overlapOf(fx.right, BlendProcessor::Left));
    fx.tool->linkParameter()->setValue(false);
    rightEdge->setValue(0.03 * 999);
    QVERIFY(std::abs(widthOf(fx.left, BlendProcessor::Right) - 0.03) < 1e-9);
    QVERIFY(std::abs(widthOf(fx.right, BlendProcessor::Left) - 0.07) < 1e-9);
    QVERIFY(!overlapOf(fx.left, BlendProcessor::Right));
}

void TestBlendTool::handleMarksTheZoneEdge_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<bool>("linked");
    QTest::newRow("top, alone") << int(BlendProcessor::Top) << false;
    QTest::newRow("right, on the neighbour") << int(BlendProcessor::Right) << true;
}

// The handle stands where the zone the width sets ends inside the slice:
// a typed width moves it by that many target pixels, and a handle dragged
// straight inwards stays under the pointer, linked or not.
void TestBlendTool::handleMarksTheZoneEdge()
{
    QFETCH(int, edge);
    QFETCH(bool, linked);
    Blending fx;
    QVERIFY(fx.start());
    QCOMPARE(fx.tool->agent()->handles().at(edge).linked, linked);
    const QPointF anchor = fx.tool->agent()->handles().at(edge).position;
    const bool across = edge == BlendProcessor::Right || edge == BlendProcessor::Left;
    const double targetPixels = across ? 1920 - 1 : 1080 - 1;
    // Widget pixels per canvas unit along the edge's inward direction.
    const double scale = across ? fx.canvas->scaleX : -fx.canvas->scaleY;

    fx.tool->edgeParameter(edge)->setValue(200.0);
    fx.frame();
    const double typedShift = QLineF(anchor, fx.tool->agent()->handles().at(edge).position).length();
    const double typedZone = widthOf(fx.left, edge) * std::abs(scale);
    QVERIFY2(std::abs(widthOf(fx.left, edge) * targetPixels - 200.0) < 1e-6, QByteArray::number(widthOf(fx.left, edge)));
    QVERIFY2(std::abs(typedShift - typedZone) < 1.0,
             QByteArray::number(typedShift) + " pixels against a zone of " + QByteArray::number(typedZone));

    // Inwards: down from the top, to the left from the right.
    const QPoint by = edge == BlendProcessor::Top ? QPoint(0, 40) : QPoint(-40, 0);
    const QPoint from = fx.handleAt(edge);
    gesture(fx.canvas, {from, from + by / 2, from + by});
    fx.frame();
    const QPointF after = fx.tool->agent()->handles().at(edge).position;
    QVERIFY2(QLineF(after, QPointF(from + by)).length() < 1.5,
             pointsText(after, QPointF(from + by)));
    QCOMPARE(widthOf(fx.right, BlendProcessor::Left), linked ? widthOf(fx.left, edge) : 0.0);
}

// Opening the tool on a slice without a blend processor, and painting with
// it, leave the slice as it was: it gets its processor from the first width
// set.
void TestBlendTool::showingTheToolChangesNoSlice()
{
    Blending fx;
    QVERIFY(!fx.left->chain.processorByName(BlendProcessor::TypeId));
    QVERIFY(fx.start());
    fx.tool->parameters();
    fx.frame();
    QVERIFY(!fx.left->chain.processorByName(BlendProcessor::TypeId));
    QVERIFY(!fx.right->chain.processorByName(BlendProcessor::TypeId));
    QCOMPARE(fx.tool->edgeParameter(BlendProcessor::Right)->realValue(), 0.0);
    fx.tool->edgeParameter(BlendProcessor::Right)->setValue(10.0);
    QVERIFY(fx.left->chain.processorByName(BlendProcessor::TypeId));
}

// A curve value changed in the tool's list reaches every selected slice,
// its stored copy included; the adjusting pattern reaches every slice, and
// slices added later at the next rebuild of the list.
void TestBlendTool::curveGoesToTheSelectionAndPatternToEverySlice()
{
    Blending fx;
    QVERIFY(fx.start());
    fx.rebuildItems();
    fx.canvas->selectInRect(QRectF(QPointF(0, 0), QPointF(1, 1)));
    const QList<Parameter *> list = fx.tool->parameters();
    QVERIFY(list.contains(fx.left->blendGamma));
    fx.left->blendGamma->setValue(1.7);
    QCOMPARE(fx.right->blendGamma->toDouble(), 1.7);
    QCOMPARE(fx.right->blendRecord.gamma, 1.7f);
    fx.left->blendCurvature->setValue(3.0);
    QCOMPARE(fx.right->blendCurvature->toDouble(), 3.0);
    QCOMPARE(fx.right->blendRecord.curvature, 3.0f);

    fx.tool->adjustingParameter()->setValue(true);
    QCOMPARE(fx.left->blendRecord.adjustingPattern, 1);
    QCOMPARE(fx.right->blendRecord.adjustingPattern, 1);
    // Adding a slice rebuilds the list already; a rebuild marks it again.
    Area *later = fx.slice(square(0.4, 0.75, 0.1), square(0, 0, 1), false);
    later->blendRecord.adjustingPattern = 0;
    fx.tool->parameters();
    QCOMPARE(later->blendRecord.adjustingPattern, 1);
    fx.tool->adjustingParameter()->setValue(false);
    QCOMPARE(later->blendRecord.adjustingPattern, 0);
}

// A triangle has three handles (no bottom); a handle is a disc, in the
// selection colour while under the mouse, whose arrow runs across its edge;
// the handles of a locked slice are drawn but not taken.
void TestBlendTool::handlesAsDrawn()
{
    Blending fx;
    Area *tri = fx.project.createTriangleArea();
    tri->setOutputCornerValues(QPolygonF({QPointF(0.2, 0.9), QPointF(0.8, 0.9), QPointF(0.5, 0.75)}));
    fx.project.addPrimitive(tri);
    tri->updateGeometry();
    QCOMPARE(fx.project.currentPrimitive, tri);
    QVERIFY(fx.chooseTool(QStringLiteral("BLEND")));
    fx.tool = static_cast<BlendTool *>(fx.tools->activeTool());
    fx.frame();
    QList<int> edges;
    for (const BlendHandle &h : fx.tool->agent()->handles())
        edges << h.edge;
    QCOMPARE(edges, QList<int>({0, 1, 3}));

    fx.project.currentPrimitive = fx.left;
    emit fx.project.currentPrimitiveChanged();
    fx.frame();
    // Along a vertical edge, 10 pixels from the middle: beside the arrow,
    // inside the disc.
    const QPoint beside(0, 10);
    const QPoint right = fx.handleAt(BlendProcessor::Right);
    dragTo(fx.canvas, right, Qt::NoButton);
    QCOMPARE(fx.tool->agent()->hoveredHandle(), int(BlendProcessor::Right));
    QImage picture = fx.frame();
    QCOMPARE(picture.pixel(right + beside), themeSelected.rgb());
    QCOMPARE(picture.pixel(right), themeText.rgb());
    QCOMPARE(picture.pixel(fx.handleAt(BlendProcessor::Left) + beside), themeActivePoint.rgb());

    fx.left->setLocked(true);
    dragTo(fx.canvas, right + QPoint(1, 0), Qt::NoButton);
    QCOMPARE(fx.tool->agent()->hoveredHandle(), -1);
    picture = fx.frame();
    QCOMPARE(picture.pixel(right + beside), themeActivePoint.rgb());
}

ORBEL_TEST_MAIN(TestBlendTool)
#include "tst_blendtool.moc"
