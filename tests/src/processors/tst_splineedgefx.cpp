/*
 * Tests the spline edge processor, which bends a slice's outline edges into curves. It carries one
 * "touched" flag and four handle values per corner. `SplineSlice` builds an `Area` with an
 * optional perspective corrector, builds its grid, then adds the spline processor and rebuilds, as
 * the slice tool does. The tests cover the parameter layout, handle defaults derived from the
 * outline, bypass until a corner is touched, and agreement with the bilinear and perspective grids
 * for straight edges. They also cover bending a single edge, the perspective remap function,
 * control-item lookup and editing, the three-corner fan, `buildOutline`'s refusals, and cloning.
 * `initTestCase` fills the Bernstein table and registers the processor before any test creates
 * one.
 */
#include "primitives/area.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "project.h"

#include "sourcesfixture.h"
#include "testsupport.h"

#include <cmath>
#include <memory>
#include <vector>

using orbeltest::SourcesFixture;

namespace {

// Corners run left top, right top, right bottom, left bottom, as `Trapezoid`'s parallel top and
// bottom rely on.
const QPolygonF UnitSquare(QVector<QPointF>{{0, 1}, {1, 1}, {1, 0}, {0, 0}});
const QPolygonF Trapezoid(QVector<QPointF>{{0.25, 0.9}, {0.75, 0.9}, {0.95, 0.1}, {0.05, 0.1}});
const QPolygonF Skewed(QVector<QPointF>{{0.2, 0.85}, {0.8, 0.9}, {0.95, 0.1}, {0.05, 0.15}});
const QPolygonF Kite(QVector<QPointF>{{0.1, 0.7}, {0.9, 0.95}, {0.7, 0.05}, {0.3, 0.2}});

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + t * (b - a);
}

// A slice with a built grid to which a spline processor was then added.
struct SplineSlice
{
    // `slice` is built from `fx.context`, which works only because `fx` is declared before `slice`
    // and is therefore constructed first.
    SplineSlice(const QPolygonF &output, int quality, bool perspective = false, int corners = 4)
        : slice(std::make_unique<Area>(&fx.context, corners))
    {
        slice->setOutputPolygon(output);
        slice->setMeshQuality(quality);
        slice->setAutoPerspective(perspective);
        slice->bindChain();
        // The grid is built before the spline processor exists, so the processor is added to a
        // slice whose grid is already built.
        rebuild();
        // As the bezier slice tool adds it: to a slice whose grid is built.
        spline = qobject_cast<SplineEdgeFx *>(Computer::createProcessor(SplineEdgeFx::TypeId));
        slice->chain.processors.insert(spline->typeId, spline);
        slice->chain.updateOrder();
        slice->bindChain();
        // This second rebuild lets the newly bound spline processor run on the grid.
        rebuild();
    }

    void rebuild()
    {
        slice->invalidate();
        slice->updateGeometry();
    }

    int n() const { return slice->gridColumns() - 1; }

    // Flattens column by column, so column `i`, row `k` lands at `i * (n + 1) + k`; other tests
    // index `bilinear` this way.
    std::vector<QPointF> grid() const
    {
        std::vector<QPointF> points;
        for (int i = 0; i <= n(); ++i)
            points.insert(points.end(), slice->grid[i], slice->grid[i] + n() + 1);
        return points;
    }

    // `fx` is declared before `slice` on purpose: it is destroyed after `slice`, which uses its
    // context.
    SourcesFixture fx;
    std::unique_ptr<Area> slice;
    // This pointer does not own the processor; the slice's chain holds it.
    SplineEdgeFx *spline = nullptr;
};

// Walks `a`'s length, so `b` must be at least as long.
double largestDistance(const std::vector<QPointF> &a, const std::vector<QPointF> &b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, distance(a[i], b[i]));
    return largest;
}

// Handles are stored four per corner as A x, A y, B x, B y, so `which` 0 is A and 1 is B. For
// example, corner 2, handle B reads handles 10 and 11. The values are offsets from the corner, not
// absolute positions.
QPointF handleOf(const SplineEdgeFx *spline, int corner, int which)
{
    const int first = 4 * corner + 2 * which;
    return QPointF(spline->handles[first]->toDouble(), spline->handles[first + 1]->toDouble());
}

} // namespace

class TestSplineEdgeFx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parametersAndSavedOrder();
    void untouchedHandlesAreThirdsOfTheEdges();
    void touchedWithStraightEdgesGivesBilinearGrid_data();
    void touchedWithStraightEdgesGivesBilinearGrid();
    void movedHandleBendsOnlyItsEdge();
    void perspectiveOutlineAgreesWithCorrector_data();
    void perspectiveOutlineAgreesWithCorrector();
    void parallelEdgesKeepEvenSpacing();
    void perspectiveRemap_data();
    void perspectiveRemap();
    void controlItems_data();
    void controlItems();
    void moveControlItemPlacesOnlyOwnHandles();
    void triangleFansFromThirdCorner();
    void buildOutlineRefusesWhatItCannotFill_data();
    void buildOutlineRefusesWhatItCannotFill();
    void cloneCarriesTouchedAndHandles();
};

void TestSplineEdgeFx::initTestCase()
{
    SplineEdgeFx::initBernsteinTable();
    Computer::registerProcessor(new SplineEdgeFx);
}

void TestSplineEdgeFx::parametersAndSavedOrder()
{
    SplineEdgeFx spline;
    QCOMPARE(spline.typeId, QStringLiteral("BEZIERROCESSOR"));
    QCOMPARE(spline.name, QStringLiteral("Spline"));
    QCOMPARE(spline.order, 4);
    QCOMPARE(spline.parameters.size(), 20);
    for (int corner = 0; corner < 4; ++corner) {
        const QString prefix = QStringLiteral("p%1 ").arg(corner + 1);
        // Parameters come five per corner, the touched flag first and then its four handles, so
        // corner `c`'s flag is at `5c`.
        Parameter *flag = spline.parameters[5 * corner];
        QCOMPARE(flag, spline.touched[corner]);
        QCOMPARE(flag->name(), prefix + QStringLiteral("touched"));
        QCOMPARE(flag->type(), int(Parameter::TYPE_BOOL));
        QCOMPARE(flag->value(), QVariant(false));
        const char *names[] = {"A x", "A y", "B x", "B y"};
        for (int k = 0; k < 4; ++k) {
            Parameter *h = spline.parameters[5 * corner + 1 + k];
            QCOMPARE(h, spline.handles[4 * corner + k]);
            QCOMPARE(h->name(), prefix + QLatin1String(names[k]));
            QCOMPARE(h->value(), QVariant(0.5));
            QVERIFY(!h->shown);
        }
    }
    // With no corner touched, the processor stays bypassed.
    QVERIFY(spline.isBypassed());
    // Unbound: nothing to reset, no path, no handles.
    spline.resetUntouchedHandles();
    QCOMPARE(spline.handles[0]->toDouble(), 0.5);
    QVERIFY(spline.edgePath().isEmpty());
    QVERIFY(spline.controlItems(0, -1).isEmpty());
}

void TestSplineEdgeFx::untouchedHandlesAreThirdsOfTheEdges()
{
    SplineSlice s(UnitSquare, 1);
    QVERIFY(s.spline->isBypassed());
    // A points along the edge to the next corner and B back to the previous one. Positions stored
    // as 0.3333333 and 0.6666666 along each edge make the far one, measured from its own corner,
    // -0.3333334. For example, corner 2's A heads to (0,0), giving (-0.3333334, 0).
    const QPointF expected[4][2] = {
        {{0.3333333, 0}, {0, -0.3333333}},
        {{0, -0.3333334}, {-0.3333334, 0}},
        {{-0.3333334, 0}, {0, 0.3333333}},
        {{0, 0.3333334}, {0.3333333, 0}},
    };
    for (int corner = 0; corner < 4; ++corner) {
        for (int which = 0; which < 2; ++which) {
            const QPointF h = handleOf(s.spline, corner, which);
            QVERIFY2(distance(h, expected[corner][which]) < 1e-12,
                     qPrintable(QStringLiteral("p%1 %2").arg(corner + 1).arg(which ? "B" : "A")));
        }
    }
    // A touched corner keeps what the user placed.
    s.spline->touched[0]->setValue(true);
    s.spline->handles[0]->setValue(0.7);
    // The reset skips touched corners, so a value the user placed survives it.
    s.spline->resetUntouchedHandles();
    QCOMPARE(s.spline->handles[0]->toDouble(), 0.7);
}

void TestSplineEdgeFx::touchedWithStraightEdgesGivesBilinearGrid_data()
{
    QTest::addColumn<QPolygonF>("output");
    QTest::addColumn<int>("quality");
    QTest::newRow("square low") << UnitSquare << 0;
    QTest::newRow("trapezoid middle") << Trapezoid << 1;
    QTest::newRow("skewed high") << Skewed << 2;
}

void TestSplineEdgeFx::touchedWithStraightEdgesGivesBilinearGrid()
{
    QFETCH(QPolygonF, output);
    QFETCH(int, quality);
    SplineSlice s(output, quality);
    const std::vector<QPointF> bilinear = s.grid();

    s.spline->touched[0]->setValue(true);
    // Touching any one corner is enough to lift the bypass.
    QVERIFY(!s.spline->isBypassed());
    s.rebuild();
    const int n = s.n();
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) {
            // Bilinear point: interpolate along the bottom edge (3 to 2) and the top edge (0 to 1)
            // by i/n, then between the two by k/n.
            const QPointF expected = lerp(lerp(output[3], output[2], double(i) / n),
                                          lerp(output[0], output[1], double(i) / n), double(k) / n);
            // The handles sit at 0.3333333 and 0.6666666, not exact thirds.
            QVERIFY2(distance(s.slice->grid[i][k], expected) < 1e-6, qPrintable(QStringLiteral("[%1][%2]").arg(i).arg(k)));
        }
    }
    // With straight-edge handles, touching a corner leaves the grid where it was before, to 1e-6.
    QVERIFY(largestDistance(bilinear, s.grid()) < 1e-6);
}

void TestSplineEdgeFx::movedHandleBendsOnlyItsEdge()
{
    SplineSlice s(UnitSquare, 1);
    const std::vector<QPointF> bilinear = s.grid();
    // `moveControlItem` does not set the touched flag, so it is set here to make the processor
    // act.
    s.spline->touched[0]->setValue(true);
    // The first item for corner 0 is its A handle, on the top edge next to corner 0.
    const ControlItem a = s.spline->controlItems(0, -1).first();
    s.spline->moveControlItem(a, a.x, a.y + 0.3);
    s.rebuild();

    const int n = s.n();
    const SplineEdgeFx::Path path = s.spline->edgePath();
    PathPoint p1 = path[0];
    PathPoint p2 = path[1];
    // `edgeCurve` samples the top edge's curve at `n + 1` points, which the grid's top row must
    // match.
    const QPolygonF top = SplineEdgeFx::edgeCurve(p1, p2, n);
    for (int i = 0; i <= n; ++i) {
        // Interior columns end on the bent top edge.
        QVERIFY(distance(s.slice->grid[i][n], top[i]) < 1e-12);
        if (i > 0 && i < n)
            QVERIFY(s.slice->grid[i][n].y() > 1.0);
        // The other three edges keep their straight, even points.
        QVERIFY(distance(s.slice->grid[i][0], bilinear[size_t(i * (n + 1))]) < 1e-6);
        QVERIFY(distance(s.slice->grid[0][i], bilinear[size_t(i)]) < 1e-6);
        QVERIFY(distance(s.slice->grid[n][i], bilinear[size_t(n * (n + 1) + i)]) < 1e-6);
    }
    // Only the handle near corner 0 moved, so the bulge is larger a quarter of the way along than
    // three quarters along; the integer division picks grid columns.
    const double bendNearP1 = s.slice->grid[n / 4][n].y() - 1.0;
    const double bendNearP2 = s.slice->grid[3 * n / 4][n].y() - 1.0;
    QVERIFY(bendNearP1 > bendNearP2);
}

void TestSplineEdgeFx::perspectiveOutlineAgreesWithCorrector_data()
{
    QTest::addColumn<QPolygonF>("output");
    QTest::addColumn<int>("quality");
    QTest::newRow("skewed middle") << Skewed << 1;
    QTest::newRow("skewed high") << Skewed << 2;
    QTest::newRow("kite high") << Kite << 2;
}

void TestSplineEdgeFx::perspectiveOutlineAgreesWithCorrector()
{
    QFETCH(QPolygonF, output);
    QFETCH(int, quality);
    SplineSlice s(output, quality, true);
    QVERIFY(!s.slice->perspectiveCorrector->isInvalid());
    const std::vector<QPointF> corrected = s.grid();

    // Touching corner 2 turns the spline on with straight handles, so the edges should still
    // follow the corrector.
    s.spline->touched[2]->setValue(true);
    s.rebuild();
    const std::vector<QPointF> spline = s.grid();

    // This copy without perspective measures how far perspective moves points; the 0.02 floor
    // keeps the interior check meaningful.
    SplineSlice flat(output, quality, false);
    const double perspectiveShift = largestDistance(flat.grid(), corrected);
    QVERIFY(perspectiveShift > 0.02);

    // The outline is the corrector's up to the single precision of the
    // coordinate maps; inside, the fill re-spaces each column by the bilinear
    // v, an approximation of the projective grid.
    const int n = s.n();
    double edgeDeviation = 0.0;
    double interiorDeviation = 0.0;
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) {
            const size_t at = size_t(i * (n + 1) + k);
            const bool onEdge = i == 0 || k == 0 || i == n || k == n;
            double &deviation = onEdge ? edgeDeviation : interiorDeviation;
            deviation = std::max(deviation, distance(spline[at], corrected[at]));
        }
    }
    qDebug() << "perspective moves points by up to" << perspectiveShift << "; the spline fill differs on the outline by"
             << edgeDeviation << "and inside by" << interiorDeviation;
    QVERIFY(edgeDeviation < 1e-6);
    // The interior is only approximated, so it must come within a tenth of the perspective shift
    // rather than match exactly.
    QVERIFY(interiorDeviation < perspectiveShift / 10);
    for (const QPointF &p : spline)
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
}

void TestSplineEdgeFx::parallelEdgesKeepEvenSpacing()
{
    SplineSlice s(Trapezoid, 1, true);
    s.spline->touched[1]->setValue(true);
    s.rebuild();
    const int n = s.n();
    // Top and bottom are parallel, so along them the points stay evenly spaced. For example, the
    // top step is 0.5 / n.
    const double topStep = (Trapezoid[1].x() - Trapezoid[0].x()) / n;
    const double bottomStep = (Trapezoid[2].x() - Trapezoid[3].x()) / n;
    for (int i = 0; i <= n; ++i) {
        QVERIFY(std::abs(s.slice->grid[i][n].x() - (Trapezoid[0].x() + i * topStep)) < 1e-6);
        QVERIFY(std::abs(s.slice->grid[i][0].x() - (Trapezoid[3].x() + i * bottomStep)) < 1e-6);
    }
    // Along a column the rows crowd towards the shorter (top) edge.
    const int mid = n / 2;
    // The lowest and highest row steps in the middle column compare the spacing near each edge.
    const double lowStep = s.slice->grid[mid][1].y() - s.slice->grid[mid][0].y();
    const double highStep = s.slice->grid[mid][n].y() - s.slice->grid[mid][n - 1].y();
    QVERIFY(highStep < lowStep);
}

void TestSplineEdgeFx::perspectiveRemap_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("expected");
    // `r` is a ratio at the far end; 1 leaves `t` unchanged, and 0 and 1 stay fixed. For example,
    // t = 0.5 moves to 2/3 for r = 2 and to 1/3 for r = 0.5.
    QTest::newRow("ratio 1 keeps t") << 0.3 << 1.0 << 0.3;
    QTest::newRow("ends stay") << 1.0 << 3.0 << 1.0;
    QTest::newRow("start stays") << 0.0 << 3.0 << 0.0;
    QTest::newRow("far end longer") << 0.5 << 2.0 << 2.0 / 3.0;
    QTest::newRow("far end shorter") << 0.5 << 0.5 << 1.0 / 3.0;
}

void TestSplineEdgeFx::perspectiveRemap()
{
    QFETCH(double, t);
    QFETCH(double, r);
    QFETCH(double, expected);
    QVERIFY(std::abs(SplineEdgeFx::perspectiveRemap(t, r) - expected) < 1e-15);
    // A NaN ratio yields NaN rather than a clamped value.
    QVERIFY(std::isnan(SplineEdgeFx::perspectiveRemap(0.5, std::nan(""))));
}

void TestSplineEdgeFx::controlItems_data()
{
    QTest::addColumn<int>("corner");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("count");
    // Only a corner from 0 to 3 with a negative `sub` yields items, A then B. Any negative `sub`,
    // such as -5, works; -1 as corner, `sub` 0 and corner 4 yield none.
    QTest::newRow("p2") << 1 << -1 << 2;
    QTest::newRow("p4") << 3 << -5 << 2;
    QTest::newRow("every corner") << -1 << -1 << 0;
    QTest::newRow("sub not negative") << 1 << 0 << 0;
    QTest::newRow("no such corner") << 4 << -1 << 0;
}

void TestSplineEdgeFx::controlItems()
{
    QFETCH(int, corner);
    QFETCH(int, sub);
    QFETCH(int, count);
    SplineSlice s(Skewed, 1);
    const QList<ControlItem> items = s.spline->controlItems(corner, sub);
    QCOMPARE(items.size(), count);
    for (int which = 0; which < count; ++which) {
        const ControlItem &item = items[which];
        QCOMPARE(item.owner, static_cast<Processor *>(s.spline));
        // The id is the index of the handle's x value, and `index` is the corner.
        QCOMPARE(item.id, 4 * corner + 2 * which);
        QCOMPARE(item.index, corner);
        // The item is placed at the corner plus the stored offset, in absolute coordinates.
        const QPointF expected = Skewed[corner] + handleOf(s.spline, corner, which);
        QVERIFY(distance(QPointF(item.x, item.y), expected) < 1e-12);
    }
}

void TestSplineEdgeFx::moveControlItemPlacesOnlyOwnHandles()
{
    SplineSlice s(Skewed, 1);
    ControlItem b = s.spline->controlItems(2, -1).at(1);
    // A moved item is stored as an offset from its corner; the touched flag is left alone.
    s.spline->moveControlItem(b, 0.5, 0.25);
    QVERIFY(distance(handleOf(s.spline, 2, 1), QPointF(0.5, 0.25) - Skewed[2]) < 1e-12);
    QVERIFY(!s.spline->touched[2]->toBool());

    // Items of other processors (the chain offers every item to every
    // processor) and items outside the handles change nothing.
    std::vector<QVariant> before;
    for (Parameter *p : s.spline->parameters)
        before.push_back(p->value());
    // Each probe changes one field to something no item of this processor carries: the owner, the
    // ids 16 and 3, or a corner index of 7. Each must leave every parameter as it was.
    ControlItem foreign = b;
    foreign.owner = s.slice->perspectiveCorrector;
    foreign.id = 4000;
    s.spline->moveControlItem(foreign, 0.1, 0.1);
    ControlItem wild = b;
    wild.id = 16;
    s.spline->moveControlItem(wild, 0.1, 0.1);
    wild.id = 3;
    s.spline->moveControlItem(wild, 0.1, 0.1);
    wild.id = 2;
    wild.index = 7;
    s.spline->moveControlItem(wild, 0.1, 0.1);
    for (int i = 0; i < s.spline->parameters.size(); ++i)
        QCOMPARE(s.spline->parameters[i]->value(), before[size_t(i)]);

    // In input mode the output edges are not edited.
    s.fx.project.setInputMode(true);
    s.spline->moveControlItem(b, 0.9, 0.9);
    for (int i = 0; i < s.spline->parameters.size(); ++i)
        QCOMPARE(s.spline->parameters[i]->value(), before[size_t(i)]);
}

void TestSplineEdgeFx::triangleFansFromThirdCorner()
{
    const QPolygonF triangle(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.9}, {0.5, 0.1}});
    // Three corners with perspective on: the fourth side collapses, so the bottom edge has zero
    // length.
    SplineSlice s(triangle, 1, true, 3);
    s.spline->touched[0]->setValue(true);
    s.rebuild();
    const int n = s.n();
    for (int i = 0; i <= n; ++i) {
        // The bottom edge has zero length: every column starts there.
        QVERIFY(distance(s.slice->grid[i][0], triangle[2]) < 1e-12);
        QVERIFY(std::abs(s.slice->grid[i][n].y() - 0.9) < 1e-6);
    }
    // The top row runs from the first corner to the second, the triangle's top edge at y = 0.9.
    QVERIFY(distance(s.slice->grid[0][n], triangle[0]) < 1e-12);
    QVERIFY(distance(s.slice->grid[n][n], triangle[1]) < 1e-12);
}

void TestSplineEdgeFx::buildOutlineRefusesWhatItCannotFill_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("linearTop");
    QTest::newRow("no columns") << 0 << 4 << false;
    QTest::newRow("too many rows") << 4 << 65 << false;
    QTest::newRow("straight top of two corners") << 4 << 4 << true;
}

void TestSplineEdgeFx::buildOutlineRefusesWhatItCannotFill()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, linearTop);
    SplineSlice s(UnitSquare, 0);
    SplineEdgeFx::Path path = s.spline->edgePath();
    if (linearTop)
        path[0].type = path[1].type = PathPoint::Linear;
    // Every cell is filled with a marker, so any write by `buildOutline` would show up.
    static GridPoints out;
    const QPointF marker(-7, -7);
    for (auto &column : out)
        std::fill(std::begin(column), std::end(column), marker);
    // `QTest` fails this test if no matching warning is logged, so each refusal must also warn.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SplineEdgeFx"));
    // Zero columns, 65 rows and a top edge of two linear points are each refused before anything
    // is written.
    SplineEdgeFx::buildOutline(path, out, columns, rows);
    for (const auto &column : out) {
        for (const QPointF &p : column)
            QCOMPARE(p, marker);
    }
}

void TestSplineEdgeFx::cloneCarriesTouchedAndHandles()
{
    SplineSlice s(Skewed, 1);
    s.spline->touched[1]->setValue(true);
    // The bypass, a handle's `readOnly` flag, and both the values and names of all 20 parameters
    // must carry over, while the primitive binding must not.
    s.spline->handles[5]->setValue(-0.2);
    s.spline->bypass->setValue(true);
    s.spline->handles[6]->readOnly = true;
    std::unique_ptr<Processor> copy(s.spline->clone());
    auto *clone = qobject_cast<SplineEdgeFx *>(copy.get());
    QVERIFY(clone);
    QVERIFY(!clone->primitive());
    QCOMPARE(clone->typeId, s.spline->typeId);
    QCOMPARE(clone->order, 4);
    QVERIFY(clone->bypass->toBool());
    QVERIFY(clone->handles[6]->readOnly);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(clone->parameters[i]->value(), s.spline->parameters[i]->value());
        QCOMPARE(clone->parameters[i]->name(), s.spline->parameters[i]->name());
    }
}

ORBEL_TEST_MAIN(TestSplineEdgeFx)
#include "tst_splineedgefx.moc"
