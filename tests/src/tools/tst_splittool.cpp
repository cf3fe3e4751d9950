// The Split tool on the canvas with its tools, driven by mouse gestures:
// the shares of every cut slice on both sides, what stays whole and why,
// masks, groups and mask editing.
#include "projectfixture.h"
#include "testsupport.h"
#include "toolsfixture.h"
#include "widgetevents.h"

#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "tools/blendtool.h"
#include "tools/chainprocessor.h"
#include "tools/maskcutting.h"
#include "tools/splitagent.h"
#include "tools/slicecut.h"
#include "tools/splittool.h"
#include "tools/toolscontroller.h"
#include "orbelresources.h"
#include "utils/bernsteintable.h"

#include <cmath>

using namespace orbeltest;

namespace {

double area(const QPolygonF &p)
{
    double sum = 0;
    for (int i = 0; i < p.size(); ++i)
        sum += p.at(i).x() * p.at((i + 1) % p.size()).y() - p.at((i + 1) % p.size()).x() * p.at(i).y();
    return std::abs(sum) / 2;
}

// Where the segment a-b meets the line through p and q.
QPointF meeting(const QLineF &segment, const QLineF &line)
{
    QPointF x;
    segment.intersects(line, &x);
    return x;
}

struct Cutting : ToolsFixture
{
    Cutting()
    {
        project.showLabels = false;
        selectDefaultTool();
    }

    Area *slice(const QPolygonF &output, const QPolygonF &input = square(0, 0, 1), bool current = true)
    {
        auto *s = static_cast<Area *>(addSlice(QStringLiteral("s"), output, current));
        s->setInputCornerValues(input);
        s->invalidate();
        s->updateGeometry();
        return s;
    }

    Area *triangle(const QPolygonF &output, const QPolygonF &input)
    {
        Area *s = project.createTriangleArea();
        s->setOutputCornerValues(output);
        s->setInputCornerValues(input);
        project.addPrimitive(s);
        s->updateGeometry();
        return s;
    }

    bool startSplit()
    {
        if (!chooseTool(QStringLiteral("SPLIT")))
            return false;
        agent = static_cast<SplitTool *>(tools->activeTool())->agent();
        return agent != nullptr;
    }

    // A gesture between two canvas points; the line the tool cut along.
    QLineF cut(const QPointF &from, const QPointF &to)
    {
        rebuildItems();
        gesture(canvas, {at(from), at(from + (to - from) / 2), at(to)});
        return agent->line();
    }

    QList<Area *> slices() const
    {
        QList<Area *> all;
        for (MapPrimitive *p : project.slices(false))
            all << static_cast<Area *>(p);
        return all;
    }

    double totalArea(bool input) const
    {
        double sum = 0;
        for (Area *s : slices())
            sum += area(input ? s->inputPolygon() : s->outputPolygon());
        return sum;
    }

    SplitAgent *agent = nullptr;
};

bool samePolygon(const QPolygonF &got, const QPolygonF &expected, QByteArray *why)
{
    if (got.size() != expected.size()) {
        *why = QByteArray::number(got.size()) + " corners, expected " + QByteArray::number(expected.size());
        return false;
    }
    for (int i = 0; i < got.size(); ++i) {
        if (!closeTo(got.at(i), expected.at(i), 1e-6)) {
            *why = "corner " + QByteArray::number(i) + ": " + pointsText(got.at(i), expected.at(i));
            return false;
        }
    }
    return true;
}

} // namespace

class TestSplitTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void straightCutGivesBothSidesTheirShares();
    void shapesOfCuts_data();
    void shapesOfCuts();
    void levelAndUprightLinesCutAGrid_data();
    void levelAndUprightLinesCutAGrid();
    void slicesThatStayWhole();
    void warningsComeOncePerCutAndOncePerRun();
    void masksGoWithTheirShares();
    void groupMemberShareStaysInTheGroup();
    void maskEditingCutsTheCurrentSlicesMasks();
};

void TestSplitTool::initTestCase()
{
    initOrbelResources();
    initBernsteinTable();
    Computer::registerProcessor(new BlendProcessor);
    Computer::registerProcessor(new SplineEdgeFx);
}

// Output corners from a square of 0.6 at (0.2, 0.2), input the whole
// picture: a cut down the middle gives each share its half on both sides,
// the input side cut at the same fractions of the same edges. The new
// slice is current; it shows the same source with the same settings.
void TestSplitTool::straightCutGivesBothSidesTheirShares()
{
    Cutting fx;
    Area *s = fx.slice(square(0.2, 0.2, 0.6));
    s->opacity->setValue(0.4);
    QVERIFY(fx.startSplit());
    const QLineF line = fx.cut(QPointF(0.45, 0.9), QPointF(0.55, 0.1));
    QCOMPARE(fx.slices().size(), 2);
    Area *piece = fx.slices().at(1);
    QCOMPARE(fx.project.currentPrimitive, piece);
    QCOMPARE(piece->source(), s->source());
    QCOMPARE(piece->opacity->toDouble(), 0.4);

    const QPointF top = meeting(QLineF(0.2, 0.8, 0.8, 0.8), line);
    const QPointF bottom = meeting(QLineF(0.8, 0.2, 0.2, 0.2), line);
    const double topAlong = (top.x() - 0.2) / 0.6;
    const double bottomAlong = (0.8 - bottom.x()) / 0.6;
    const QPointF inTop(topAlong, 1);
    const QPointF inBottom(1 - bottomAlong, 0);
    QByteArray why;
    QVERIFY2(samePolygon(s->outputPolygon(), QPolygonF({QPointF(0.2, 0.8), top, bottom, QPointF(0.2, 0.2)}), &why), why);
    QVERIFY2(samePolygon(piece->outputPolygon(), QPolygonF({top, QPointF(0.8, 0.8), QPointF(0.8, 0.2), bottom}), &why), why);
    QVERIFY2(samePolygon(s->inputPolygon(), QPolygonF({QPointF(0, 1), inTop, inBottom, QPointF(0, 0)}), &why), why);
    QVERIFY2(samePolygon(piece->inputPolygon(), QPolygonF({inTop, QPointF(1, 1), QPointF(1, 0), inBottom}), &why), why);
}

void TestSplitTool::shapesOfCuts_data()
{
    QTest::addColumn<QPolygonF>("output");
    QTest::addColumn<QPolygonF>("input");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QList<int>>("corners");

    const QPolygonF keystone({QPointF(0.3, 0.8), QPointF(0.7, 0.8), QPointF(0.9, 0.2), QPointF(0.1, 0.2)});
    const QPolygonF triangle({QPointF(0.2, 0.8), QPointF(0.8, 0.8), QPointF(0.5, 0.2)});
    QTest::newRow("keystone onto the whole picture, straight")
        << keystone << square(0, 0, 1) << QLineF(0.4, 0.9, 0.6, 0.1) << QList<int>{4, 4};
    QTest::newRow("keystone, corner 0 cut off")
        << keystone << square(0, 0, 1) << QLineF(0.15, 0.5, 0.5, 0.9) << QList<int>{3, 4, 3};
    QTest::newRow("square, corner 2 cut off")
        << square(0.2, 0.2, 0.6) << square(0.1, 0.1, 0.5) << QLineF(0.9, 0.5, 0.5, 0.1) << QList<int>{4, 3, 3};
    QTest::newRow("triangle into a triangle and a four-corner slice")
        << triangle << QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(0.5, 0)}) << QLineF(0.3, 0.9, 0.2, 0.4)
        << QList<int>{3, 4};
    QTest::newRow("the line ends inside: whole") << keystone << square(0, 0, 1) << QLineF(0.5, 0.9, 0.5, 0.5)
                                                 << QList<int>{4};
    QTest::newRow("a level line (no height)")
        << keystone << square(0, 0, 1) << QLineF(0.0, 0.5, 1.0, 0.5) << QList<int>{4, 4};
    QTest::newRow("an upright line (no width)")
        << keystone << square(0, 0, 1) << QLineF(0.5, 0.95, 0.5, 0.05) << QList<int>{4, 4};
}

// Every share is a sound outline on both sides and together they cover the
// slice's area on each side.
void TestSplitTool::shapesOfCuts()
{
    QFETCH(QPolygonF, output);
    QFETCH(QPolygonF, input);
    QFETCH(QLineF, line);
    QFETCH(QList<int>, corners);
    Cutting fx;
    if (output.size() == 3)
        fx.triangle(output, input);
    else
        fx.slice(output, input);
    const double outputArea = area(output);
    const double inputArea = area(input);
    QVERIFY(fx.startSplit());
    fx.cut(line.p1(), line.p2());
    QList<int> got;
    for (Area *s : fx.slices()) {
        got << s->cornerCount();
        for (const QPolygonF &side : {s->outputPolygon(), s->inputPolygon()}) {
            QVERIFY(SliceCut::isSound(side, side));
        }
    }
    QCOMPARE(got, corners);
    QVERIFY2(std::abs(fx.totalArea(false) - outputArea) < 1e-6, QByteArray::number(fx.totalArea(false)));
    QVERIFY2(std::abs(fx.totalArea(true) - inputArea) < 1e-6, QByteArray::number(fx.totalArea(true)));
}

void TestSplitTool::levelAndUprightLinesCutAGrid_data()
{
    QTest::addColumn<bool>("inputSide");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QList<int>>("cut");
    for (bool inputSide : {false, true}) {
        const char *side = inputSide ? "input side" : "output side";
        // Across the lower row, left to right and right to left.
        QTest::addRow("%s, level", side) << inputSide << QLineF(0.05, 0.3, 0.95, 0.3) << QList<int>{0, 1};
        QTest::addRow("%s, level backwards", side) << inputSide << QLineF(0.95, 0.3, 0.05, 0.3) << QList<int>{0, 1};
        // Down the right column, top to bottom and bottom to top.
        QTest::addRow("%s, upright", side) << inputSide << QLineF(0.7, 0.95, 0.7, 0.05) << QList<int>{1, 3};
        QTest::addRow("%s, upright backwards", side) << inputSide << QLineF(0.7, 0.05, 0.7, 0.95) << QList<int>{1, 3};
    }
}

// A 2 x 2 grid of square slices, the same on both sides: a line exactly
// level or upright cuts the slices it crosses in two, as a slanted line
// does, and leaves the others whole.
void TestSplitTool::levelAndUprightLinesCutAGrid()
{
    QFETCH(bool, inputSide);
    QFETCH(QLineF, line);
    QFETCH(QList<int>, cut);
    Cutting fx;
    QList<Area *> grid;
    for (const QPointF &corner : {QPointF(0.1, 0.1), QPointF(0.5, 0.1), QPointF(0.1, 0.5), QPointF(0.5, 0.5)}) {
        const QPolygonF box = square(corner.x(), corner.y(), 0.4);
        grid << fx.slice(box, box, false);
    }
    if (inputSide) {
        fx.project.setInputMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.canvas->busy, 10000);
    }
    QVERIFY(fx.startSplit());
    fx.cut(line.p1(), line.p2());

    QCOMPARE(fx.slices().size(), 4 + cut.size());
    for (int i = 0; i < grid.size(); ++i) {
        // A cut slice keeps the share on one side of the line, half of it
        // (the line runs through whole pixels); the others stay whole.
        const double expected = cut.contains(i) ? 0.08 : 0.16;
        const QPolygonF side = inputSide ? grid.at(i)->inputPolygon() : grid.at(i)->outputPolygon();
        QVERIFY2(std::abs(area(side) - expected) < (cut.contains(i) ? 0.002 : 1e-6),
                 QByteArray::number(i) + ": " + QByteArray::number(area(side)));
    }
    QVERIFY2(std::abs(fx.totalArea(false) - 4 * 0.16) < 1e-6, QByteArray::number(fx.totalArea(false)));
    QVERIFY2(std::abs(fx.totalArea(true) - 4 * 0.16) < 1e-6, QByteArray::number(fx.totalArea(true)));
}

// Under one line: a locked slice, a slice with a blend at work, a slice
// whose input is a rectangle; only the plain one is cut.
void TestSplitTool::slicesThatStayWhole()
{
    Cutting fx;
    PromptRecorder prompts;
    Area *locked = fx.slice(square(0.05, 0.6, 0.2), square(0, 0, 1), false);
    locked->setLocked(true);
    Area *blended = fx.slice(square(0.3, 0.6, 0.2), square(0, 0, 1), false);
    blendProcessorOf(blended)->width(BlendProcessor::Left)->setValue(0.1);
    Area *rectangle = fx.slice(square(0.55, 0.6, 0.2), square(0, 0, 1), false);
    rectangle->rectangleInputParameter->setValue(true);
    Area *plain = fx.slice(square(0.8, 0.6, 0.15), square(0, 0, 1), false);
    // Bezier handles that nobody touched do not count as work.
    chainProcessor(plain, SplineEdgeFx::TypeId);
    QVERIFY(fx.startSplit());
    fx.cut(QPointF(0.0, 0.7), QPointF(1.0, 0.72));
    QCOMPARE(fx.slices().size(), 5);
    QCOMPARE(locked->cornerCount(), 4);
    QByteArray why;
    QVERIFY2(samePolygon(locked->outputPolygon(), square(0.05, 0.6, 0.2), &why), why);
    QVERIFY2(samePolygon(blended->outputPolygon(), square(0.3, 0.6, 0.2), &why), why);
    QVERIFY2(samePolygon(rectangle->outputPolygon(), square(0.55, 0.6, 0.2), &why), why);
    QCOMPARE(prompts.titles, QStringList({QStringLiteral("Operation warning"), QStringLiteral("Warning")}));
    QCOMPARE(prompts.texts.first(), QStringLiteral("Slice 2 splitting is not available.\nUse the Split tool before "
                                                   "'Blend', 'Bezier' and 'Warp'"));
}

// Two rectangle-input slices under one line bring one warning; a second
// slice at work, in a later cut, none at all.
void TestSplitTool::warningsComeOncePerCutAndOncePerRun()
{
    Cutting fx;
    PromptRecorder prompts;
    for (double x : {0.1, 0.5})
        fx.slice(square(x, 0.1, 0.3), square(0, 0, 1), false)->rectangleInputParameter->setValue(true);
    Area *first = fx.slice(square(0.1, 0.6, 0.3), square(0, 0, 1), false);
    Area *second = fx.slice(square(0.5, 0.6, 0.3), square(0, 0, 1), false);
    for (Area *s : {first, second}) {
        auto *spline = static_cast<SplineEdgeFx *>(chainProcessor(s, SplineEdgeFx::TypeId));
        spline->touched[0]->setValue(true);
    }
    QVERIFY(fx.startSplit());
    fx.cut(QPointF(0.0, 0.25), QPointF(1.0, 0.26));
    QCOMPARE(prompts.texts, QStringList({QStringLiteral("Slices with 'rectangle input' option not supported splitting.")}));
    fx.cut(QPointF(0.0, 0.75), QPointF(0.45, 0.76));
    fx.cut(QPointF(0.45, 0.75), QPointF(1.0, 0.76));
    QCOMPARE(prompts.titles, QStringList({QStringLiteral("Warning"), QStringLiteral("Operation warning")}));
    QCOMPARE(fx.slices().size(), 4);
}

// Output masks: one left of the line, one across it. Input masks: one
// across the carried line. Each share gets what lies in it, in its own
// (u, v) space; no mask is shared.
void TestSplitTool::masksGoWithTheirShares()
{
    Cutting fx;
    Area *s = fx.slice(square(0.2, 0.2, 0.6), square(0, 0, 1));
    s->outFigures = {maskThrough({{0.1, 0.9}, {0.3, 0.9}, {0.3, 0.7}, {0.1, 0.7}}),
                     maskThrough({{0.2, 0.5}, {0.8, 0.5}, {0.8, 0.4}, {0.2, 0.4}}, true)};
    s->inFigures = {maskThrough({{0.1, 0.2}, {0.9, 0.2}, {0.9, 0.1}, {0.1, 0.1}})};
    QVERIFY(fx.startSplit());
    fx.cut(QPointF(0.49, 0.9), QPointF(0.51, 0.1));
    Area *piece = fx.slices().at(1);
    QCOMPARE(s->outFigures.size(), 2);
    QCOMPARE(piece->outFigures.size(), 1);
    QCOMPARE(s->inFigures.size(), 1);
    QCOMPARE(piece->inFigures.size(), 1);
    for (Area *owner : {s, piece}) {
        for (bool input : {false, true}) {
            const QRectF box = (input ? owner->inputPolygon() : owner->outputPolygon()).boundingRect();
            for (const VectorFigure &mask : MaskCutting::masksOnCanvas(owner, input)) {
                for (const QPointF &p : mask)
                    QVERIFY2(box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(p),
                             pointsText(p, box.center()));
            }
        }
    }
    QVERIFY(s->outFigures.first().path.constData() != piece->outFigures.first().path.constData());
}

// A member of a group keeps its corners in the group's (u, v) space: its
// new share is a member too, and both sit where the cut put them.
void TestSplitTool::groupMemberShareStaysInTheGroup()
{
    Cutting fx;
    auto *group = new GroupPrimitives(&fx.context);
    group->setOutputCornerValues(square(0.2, 0.2, 0.6));
    group->setInputCornerValues(square(0.2, 0.2, 0.6));
    fx.project.addPrimitive(group);
    Area *member = fx.project.createArea();
    member->setGroupId(group->id());
    group->setChildIds({member->id()});
    fx.project.addPrimitives({member});
    fx.project.currentPrimitive = member;
    emit fx.project.currentPrimitiveChanged();
    QByteArray why;
    QVERIFY2(samePolygon(member->outputPolygon(), square(0.2, 0.2, 0.6), &why), why);
    QVERIFY(fx.startSplit());
    const QLineF line = fx.cut(QPointF(0.49, 0.9), QPointF(0.51, 0.1));
    QCOMPARE(group->childIds().size(), 2);
    QCOMPARE(fx.slices().size(), 2);
    auto *piece = static_cast<Area *>(fx.project.primitives.value(group->childIds().at(1)));
    QCOMPARE(piece->groupId(), group->id());
    const QPointF top = meeting(QLineF(0.2, 0.8, 0.8, 0.8), line);
    const QPointF bottom = meeting(QLineF(0.8, 0.2, 0.2, 0.2), line);
    QVERIFY2(samePolygon(member->outputPolygon(), QPolygonF({QPointF(0.2, 0.8), top, bottom, QPointF(0.2, 0.2)}), &why), why);
    QVERIFY2(samePolygon(piece->outputPolygon(), QPolygonF({top, QPointF(0.8, 0.8), QPointF(0.8, 0.2), bottom}), &why), why);
}

// Mask editing: with a focused mask point the line cuts every mask of the
// side shown; without one nothing happens.
void TestSplitTool::maskEditingCutsTheCurrentSlicesMasks()
{
    Cutting fx;
    Area *s = fx.slice(square(0.2, 0.2, 0.6));
    s->outFigures = {maskThrough({{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.6}, {0.1, 0.6}}),
                     maskThrough({{0.1, 0.4}, {0.9, 0.4}, {0.9, 0.1}, {0.1, 0.1}})};
    s->invalidate();
    s->updateGeometry();
    fx.panel->modeToggle(false);
    QCOMPARE(fx.project.editMode, 1);
    QVERIFY(fx.startSplit());
    fx.canvas->editSelection.focusedItem = -1;
    fx.cut(QPointF(0.49, 0.9), QPointF(0.51, 0.1));
    QCOMPARE(s->outFigures.size(), 2);

    fx.rebuildItems();
    fx.canvas->focusCurrentPrimitive();
    fx.canvas->editSelection.focusedPoint = fx.canvas->editSelection.items.at(0).ownCount;
    QVERIFY(fx.canvas->editSelection.hasFocus());
    bool handled = false;
    fx.agent->mousePress(QPointF(0.5, 0.9), Qt::LeftButton, &handled);
    handled = false;
    fx.agent->mouseRelease(QPointF(0.5, 0.1), Qt::LeftButton, &handled);
    QVERIFY(handled);
    QCOMPARE(s->outFigures.size(), 4);
    QCOMPARE(fx.slices().size(), 1);
}

ORBEL_TEST_MAIN(TestSplitTool)
#include "tst_splittool.moc"
