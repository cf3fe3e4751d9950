// The Blend tool on the canvas with its tools: zone widths dragged from the
// edge handles with the mouse, alone or shared with a neighbouring slice,
// typed into the tool's parameters, the blend curve given to the
// selection, the adjusting pattern and what the handles look like.
#include "glrendertarget.h"
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "canvas.h"
#include "history.h"
#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "theme.h"
#include "tools/blendagent.h"
#include "tools/blendtool.h"
#include "tools/toolscontroller.h"
#include "utils/bernsteintable.h"
#include "utils/glloader.h"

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

// Widget pixels straight into the slice from an edge's handle.
QPoint inwards(int edge, int pixels)
{
    switch (edge) {
    case BlendProcessor::Top:
        return QPoint(0, pixels);
    case BlendProcessor::Right:
        return QPoint(-pixels, 0);
    case BlendProcessor::Bottom:
        return QPoint(0, -pixels);
    default:
        return QPoint(pixels, 0);
    }
}

// One slice on a white picture over a 1024 x 768 frame, the tools around it
// and a master render of the frame: what the output shows.
struct BlendedOutput : ToolsFixture
{
    static constexpr int Width = 1024;
    static constexpr int Height = 768;

    BlendedOutput(const QPolygonF &output, const QPolygonF &input) : target(QSize(Width, Height))
    {
        project.showLabels = false;
        project.setTargetSize(QSize(Width, Height));
        context.canvasContext = QOpenGLContext::currentContext();
        selectDefaultTool();
        slice = static_cast<Area *>(addSlice(QStringLiteral("s"), output, true));
        slice->setInputCornerValues(input);
        // A straight ramp: the picture is at full strength exactly where
        // the zone ends.
        slice->blendGamma->setValue(1.0);
        slice->blendCurvature->setValue(1.0);
        auto *white = new ColorGenSource(&context, QStringLiteral("white"));
        parameterNamed(white, QStringLiteral("Brightness"))->setValue(1.0);
        slice->setSource(white);
        slice->updateGeometry();
        white->swapFrame();
        slice->invalidate();
        slice->updateGeometry();
        master = std::make_unique<MasterRender>(&project);
        master->initializeGL(true);
    }

    ~BlendedOutput()
    {
        master.reset();
        project.clear();
        context.canvasContext = nullptr;
    }

    void render()
    {
        slice->updateGeometry();
        target.bind();
        master->render(target.size(), target.framebufferId(), MasterRender::NoOverlay);
    }

    // Frame pixels (y up) from the frame's border at that edge's side
    // inwards, along the row or column through a point: where the slice
    // starts to show, and where it first shows at full strength; -1 for
    // none.
    QPair<int, int> fadeAlong(int edge, const QPointF &through)
    {
        const bool rows = edge == BlendProcessor::Left || edge == BlendProcessor::Right;
        const int length = rows ? Width : Height;
        const int across = rows ? int(through.y()) : int(through.x());
        int start = -1;
        for (int i = 0; i < length; ++i) {
            const int at = edge == BlendProcessor::Left || edge == BlendProcessor::Bottom ? i : length - 1 - i;
            const int value = rows ? target.pixel(at, across).red() : target.pixel(across, at).red();
            if (start < 0 && value > 4)
                start = at;
            if (start >= 0 && value >= 250)
                return {start, at};
        }
        return {start, -1};
    }

    Area *slice = nullptr;
    BlendTool *tool = nullptr;
    GLRenderTarget target;
    std::unique_ptr<MasterRender> master;
};

} // namespace

class TestBlendTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handleDragsSetWidths_data();
    void handleDragsSetWidths();
    void typedWidths();
    void handleMarksWhereTheOutputFadeEnds_data();
    void handleMarksWhereTheOutputFadeEnds();
    void showingTheToolChangesNoSlice();
    void curveGoesToTheSelectionAndPatternToEverySlice();
    void handlesAsDrawn();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestBlendTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    Computer::registerProcessor(new BlendProcessor);
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestBlendTool::cleanupTestCase()
{
    m_gl.reset();
}

void TestBlendTool::handleDragsSetWidths_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<bool>("linkOption");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("inputSide");

    QTest::newRow("top: no neighbour") << int(BlendProcessor::Top) << false << false << false;
    QTest::newRow("right: on the neighbour's left edge") << int(BlendProcessor::Right) << false << true << false;
    QTest::newRow("right, link option on") << int(BlendProcessor::Right) << true << true << false;
    QTest::newRow("top, input side") << int(BlendProcessor::Top) << false << false << true;
    QTest::newRow("right, linked, input side") << int(BlendProcessor::Right) << false << true << true;
}

// A handle dragged straight inwards stays under the pointer: the width is
// the one whose fade ends there. An unlinked edge loses its overlap; a
// linked one gives the neighbour's edge the same width and both overlap,
// whatever the link option says. Each gesture is one undo point, and the
// tool's parameter shows the width in target pixels.
void TestBlendTool::handleDragsSetWidths()
{
    QFETCH(int, edge);
    QFETCH(bool, linkOption);
    QFETCH(bool, linked);
    QFETCH(bool, inputSide);
    Blending fx;
    fx.project.setInputMode(inputSide);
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
    const QPoint from = fx.handleAt(edge);
    const QPoint to = from + inwards(edge, 40);
    gesture(fx.canvas, {from, from + inwards(edge, 20), to});
    QCOMPARE(demanded.size(), 1);
    fx.frame();
    const QPointF after = fx.tool->agent()->handles().at(edge).position;
    QVERIFY2(QLineF(after, QPointF(to)).length() < 1.5, pointsText(after, QPointF(to)));

    const double width = widthOf(fx.left, edge);
    QVERIFY(width > 0);
    QCOMPARE(overlapOf(fx.left, edge), linked);
    QCOMPARE(widthOf(fx.right, BlendProcessor::Left), linked ? width : 0.0);
    QCOMPARE(overlapOf(fx.right, BlendProcessor::Left), linked);
    const double size = edge == BlendProcessor::Top ? 1080 : 1920;
    QVERIFY(std::abs(fx.tool->edgeParameter(edge)->realValue() - width * (size - 1)) < 1e-6);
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

    // A width is a length on the input side: there the handle stands that
    // far inside the slice's input edge.
    fx.project.setInputMode(true);
    fx.frame();
    const QPointF edgeMiddle = fx.canvas->toWidget(QPointF(0.5, 0.25));
    const QPointF shown = fx.tool->agent()->handles().at(BlendProcessor::Right).position;
    QVERIFY2(std::abs(edgeMiddle.x() - shown.x() - 0.03 * fx.canvas->scaleX) < 0.5 && std::abs(edgeMiddle.y() - shown.y()) < 0.5,
             pointsText(shown, edgeMiddle - QPointF(0.03 * fx.canvas->scaleX, 0)));
}

void TestBlendTool::handleMarksWhereTheOutputFadeEnds_data()
{
    QTest::addColumn<QPolygonF>("output");
    QTest::addColumn<QPolygonF>("input");
    QTest::addColumn<int>("edge");
    QTest::addColumn<double>("pixels");

    const auto box = [](double left, double bottom, double right, double top) {
        return QPolygonF({QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)});
    };
    const QPolygonF frame = box(0, 0, 1, 1);
    QTest::newRow("whole frame, left 100") << frame << frame << int(BlendProcessor::Left) << 100.0;
    QTest::newRow("x 0.4 to 1, left 100") << box(0.4, 0, 1, 1) << frame << int(BlendProcessor::Left) << 100.0;
    QTest::newRow("x 0.4 to 1, right 100") << box(0.4, 0, 1, 1) << frame << int(BlendProcessor::Right) << 100.0;
    QTest::newRow("small, off the middle, bottom 50")
        << box(0.3, 0.2, 0.6, 0.5) << frame << int(BlendProcessor::Bottom) << 50.0;
    QTest::newRow("input of half the height, top 80") << frame << box(0, 0.5, 1, 1) << int(BlendProcessor::Top) << 80.0;
    QTest::newRow("keystone, left 120")
        << QPolygonF({QPointF(0.3, 0.8), QPointF(0.7, 0.8), QPointF(0.9, 0.2), QPointF(0.1, 0.2)}) << frame
        << int(BlendProcessor::Left) << 120.0;
}

// A width typed into the tool, the handle drawn, and the frame rendered as
// the output shows it: along the line through the handle, the picture
// reaches full strength where the handle stands, for slices of any size
// and place and whatever part of the picture they take.
void TestBlendTool::handleMarksWhereTheOutputFadeEnds()
{
    QFETCH(QPolygonF, output);
    QFETCH(QPolygonF, input);
    QFETCH(int, edge);
    QFETCH(double, pixels);
    QVERIFY(m_gl->makeCurrent());
    BlendedOutput fx(output, input);
    QVERIFY(fx.chooseTool(QStringLiteral("BLEND")));
    fx.tool = static_cast<BlendTool *>(fx.tools->activeTool());
    fx.tool->edgeParameter(edge)->setValue(pixels);
    fx.render();
    QImage overlay(fx.canvas->size(), QImage::Format_ARGB32);
    QPainter painter(&overlay);
    fx.tools->paintTopLayer(&painter);
    painter.end();
    QCOMPARE(fx.tool->agent()->handles().at(edge).edge, edge);

    const QPointF handle = fx.canvas->toCanvas(fx.tool->agent()->handles().at(edge).position);
    const QPointF handlePixel(handle.x() * BlendedOutput::Width, handle.y() * BlendedOutput::Height);
    const QPair<int, int> fade = fx.fadeAlong(edge, handlePixel);
    QVERIFY2(fade.first >= 0 && fade.second >= 0, QByteArray::number(fade.first) + " " + QByteArray::number(fade.second));
    const bool rows = edge == BlendProcessor::Left || edge == BlendProcessor::Right;
    const double at = rows ? handlePixel.x() : handlePixel.y();
    // The zone's margin widens it by a pixel and a half; the picture is
    // read at whole pixels.
    QVERIFY2(std::abs(fade.second - at) <= 3,
             qPrintable(QStringLiteral("the fade runs from %1 to %2, the handle stands at %3")
                            .arg(fade.first)
                            .arg(fade.second)
                            .arg(at)));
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
