/*
 * Tests the perspective corrector processor on slice primitives built by the `slice()` helper,
 * which puts a corrector into the chain, binds it and builds the grid. The corrector's grid is
 * checked in several ways: against a hand-worked trapezoid, against `QTransform::squareToQuad`
 * over many quads and all three qualities, and against a corrector-off twin for contours or
 * categories it cannot handle. Further tests cover how the "Auto perspective" parameter drives
 * bypass, what `clone()` copies, and what the chain writes to and restores from a `QDataStream`.
 * `initTestCase` must register the processor first, because every other test creates one through
 * `Computer::createProcessor`.
 */
#include "primitivefixture.h"
#include "processors/perspectivecorrector.h"
#include "processors/proxyparameter.h"
#include "testsupport.h"

#include <QTransform>

#include <cmath>

using orbeltest::PrimitiveFixture;
using orbeltest::TestPrimitive;

namespace {

// Corners left top, right top, right bottom, left bottom.
QPolygonF quad(QPointF lt, QPointF rt, QPointF rb, QPointF lb)
{
    // The corner order is the contour order the primitives use; `matchesHomography` reverses it
    // into the order `squareToQuad` expects.
    return QPolygonF(QVector<QPointF>{lt, rt, rb, lb});
}

PerspectiveCorrector *corrector(MapPrimitive *p)
{
    // The `static_cast` relies on the chain holding a `PerspectiveCorrector` under its `TypeId`,
    // which `slice()` guarantees.
    return static_cast<PerspectiveCorrector *>(p->chain.processorByName(PerspectiveCorrector::TypeId));
}

// A slice-category primitive on the given contour, carrying a corrector
// that is switched on or off.
TestPrimitive *slice(PrimitiveFixture &fixture, const QPolygonF &contour, int quality, bool autoPerspective,
                     int corners = 4)
{
    TestPrimitive *p = fixture.add(corners);
    p->category = MapPrimitive::CategorySlice;
    p->setOutputPolygon(contour);
    p->setMeshQuality(quality);
    // The processor is inserted, ordered and bound before its switch is set, so the switch's
    // change reaches a bound primitive; the grid is then built with that state.
    Processor *c = Computer::createProcessor(PerspectiveCorrector::TypeId);
    p->chain.processors.insert(c->typeId, c);
    p->chain.updateOrder();
    p->bindChain();
    // `parameters[0]` is "Auto perspective", as `autoPerspectiveIsInvertedByPass` checks.
    c->parameters[0]->setValue(autoPerspective);
    p->updateGeometry();
    return p;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The largest distance between the lattice points of two primitives' grids.
double gridDifference(const MapPrimitive *a, const MapPrimitive *b)
{
    // Walks `a`'s grid size only, so `b` needs at least as many columns and rows; identical grids
    // give exactly 0.
    double worst = 0.0;
    for (int i = 0; i < a->gridColumns(); ++i)
        for (int j = 0; j < a->gridRows(); ++j)
            worst = std::max(worst, distance(a->grid[i][j], b->grid[i][j]));
    return worst;
}

} // namespace

class TestPerspectiveCorrector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trapezoidWorkedExample();
    void matchesHomography_data();
    void matchesHomography();
    void unusableQuadKeepsIncomingGrid_data();
    void unusableQuadKeepsIncomingGrid();
    void autoPerspectiveIsInvertedByPass();
    void cloneCarriesStateAndAdjustValues();
    void chainRecordKeepsAutoPerspective();
};

void TestPerspectiveCorrector::initTestCase()
{
    // Registers a prototype so `createProcessor`, by `TypeId` or by the "PERSPCORR" string, can
    // return a `PerspectiveCorrector`.
    Computer::registerProcessor(new PerspectiveCorrector);
}

void TestPerspectiveCorrector::trapezoidWorkedExample()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = slice(fixture, quad({0.25, 1}, {0.75, 1}, {1, 0}, {0, 0}), 0, true);
    const PerspectiveCorrector *c = corrector(p);
    QVERIFY(!c->isInvalid());
    QCOMPARE(c->vVanishingPoint(), QPointF(0.5, 2));
    QCOMPARE(c->uVanishingPoint(), QPointF(0.25 + 1e50, 1));

    // At quality 0 each of the 5 rows j sits at v = j/4, mapped to y = 2v / (1 + v). For example,
    // v = 0.25 gives 0.5 / 1.25 = 0.4, and v = 0.75 gives 1.5 / 1.75 = 6/7, so rows crowd toward
    // the shorter top.
    const double rowY[5] = {0, 0.4, 2.0 / 3, 6.0 / 7, 1};
    for (int j = 0; j < 5; ++j) {
        // Rows run between the slanted sides: x = (1 - y) * u-share + y * (0.25 + 0.5 u).
        for (int i = 0; i < 5; ++i) {
            const double y = rowY[j];
            const double u = i / 4.0;
            const QPointF expected((1 - y) * u + y * (0.25 + 0.5 * u), y);
            // The grid is indexed [column][row], with row 0 on the bottom edge at y = 0.
            QVERIFY2(distance(p->grid[i][j], expected) < 1e-12,
                     qPrintable(QStringLiteral("grid[%1][%2] = (%3, %4)")
                                    .arg(i).arg(j).arg(p->grid[i][j].x(), 0, 'g', 17).arg(p->grid[i][j].y(), 0, 'g', 17)));
        }
    }
    // With y = 2/3 and u = 0, the formula gives (1/3)·0 + (2/3)·0.25 = 1/6.
    QVERIFY(distance(p->grid[0][2], QPointF(1.0 / 6, 2.0 / 3)) < 1e-12);
    QVERIFY(distance(p->grid[1][2], QPointF(1.0 / 3, 2.0 / 3)) < 1e-12);
    // With y = 0.4 and u = 0.75, the formula gives 0.6·0.75 + 0.4·0.625 = 0.45 + 0.25 = 0.7.
    QVERIFY(distance(p->grid[3][1], QPointF(0.7, 0.4)) < 1e-12);
}

void TestPerspectiveCorrector::matchesHomography_data()
{
    QTest::addColumn<QPolygonF>("contour");
    QTest::addColumn<int>("quality");
    // How many of the two vanishing points are the far stand-ins for a
    // parallel pair (coordinates chosen so that the pairs are exactly parallel).
    QTest::addColumn<int>("farPoints");
    // In the near-parallel rows, an edge tilted by 1e-9 still yields a finite vanishing point, of
    // order 1e8, so only exactly parallel pairs count toward `farPoints`.
    const struct
    {
        const char *name;
        QPolygonF contour;
        int farPoints;
    } quads[] = {
        {"unit square", quad({0, 1}, {1, 1}, {1, 0}, {0, 0}), 2},
        {"parallelogram", quad({0.25, 0.875}, {0.875, 0.625}, {0.75, 0.125}, {0.125, 0.375}), 2},
        {"trapezoid, top and bottom parallel", quad({0.2, 0.8}, {0.6, 0.8}, {0.95, 0.1}, {0.05, 0.1}), 1},
        {"trapezoid, left and right parallel", quad({0.1, 0.9}, {0.9, 0.6}, {0.9, 0.3}, {0.1, 0.05}), 1},
        {"slanted parallel top and bottom", quad({0.125, 0.75}, {0.625, 1.0}, {0.875, 0.25}, {0.125, -0.125}), 1},
        {"general convex", quad({0.1, 0.85}, {0.8, 0.95}, {0.95, 0.05}, {0.2, 0.15}), 0},
        {"strong perspective", quad({0.45, 0.9}, {0.55, 0.9}, {1.0, 0.0}, {0.0, 0.0}), 1},
        {"near-parallel top and bottom", quad({0.1, 0.9}, {0.9, 0.9 + 1e-9}, {0.9, 0.1}, {0.1, 0.1}), 1},
        {"near-parallel all sides", quad({0.1, 0.9}, {0.9, 0.9 + 1e-7}, {0.9 + 1e-7, 0.1}, {0.1, 0.1}), 0},
        {"large frame coordinates", quad({-2.0, 3.0}, {4.0, 2.5}, {3.5, -1.0}, {-1.5, -2.0}), 0},
    };
    const char *qualities[3] = {"Low", "Middle", "High"};
    // Each quad runs at all three qualities, giving 30 rows.
    for (const auto &q : quads)
        for (int quality = 0; quality < 3; ++quality)
            QTest::addRow("%s, %s", q.name, qualities[quality]) << q.contour << quality << q.farPoints;
}

// Straight lines stay straight and equal steps shrink as the plane recedes:
// exactly what the projective map of the unit square onto the quad does.
void TestPerspectiveCorrector::matchesHomography()
{
    QFETCH(QPolygonF, contour);
    QFETCH(int, quality);
    QFETCH(int, farPoints);
    PrimitiveFixture fixture;
    TestPrimitive *p = slice(fixture, contour, quality, true);
    const PerspectiveCorrector *c = corrector(p);
    QVERIFY(!c->isInvalid());
    const auto isFar = [](const QPointF &v) { return std::hypot(v.x(), v.y()) > 1e49; };
    QCOMPARE(int(isFar(c->uVanishingPoint())) + int(isFar(c->vVanishingPoint())), farPoints);

    // (0, 0) of the square is the left bottom corner, (1, 1) the right top.
    QTransform square;
    // `squareToQuad` maps (0,0), (1,0), (1,1), (0,1) to the polygon's points in order, hence the
    // order left bottom, right bottom, right top, left top; it returns false when no such map
    // exists.
    QVERIFY(QTransform::squareToQuad(quad(contour[3], contour[2], contour[1], contour[0]), square));
    const int n = p->gridColumns() - 1;
    // The grid has `n + 1` columns and rows, with `n` = `meshSegments(quality)`.
    QCOMPARE(n, meshSegments(quality));
    // Coordinates are of order 1; the subdivision loses a few ulps a level
    // (measured: at most 2e-15 on these quads), far below 1e-12.
    const double tolerance = 1e-12;
    double worst = 0.0;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            worst = std::max(worst, distance(p->grid[i][j], square.map(QPointF(double(i) / n, double(j) / n))));
    QVERIFY2(worst < tolerance, qPrintable(QStringLiteral("largest deviation %1").arg(worst)));
}

void TestPerspectiveCorrector::unusableQuadKeepsIncomingGrid_data()
{
    QTest::addColumn<QPolygonF>("contour");
    QTest::addColumn<int>("corners");
    QTest::addColumn<int>("category");
    // Only the non-slice rows use this well-formed quad, so in those rows the category alone makes
    // the corrector unusable.
    const QPolygonF convex = quad({0.1, 0.85}, {0.8, 0.95}, {0.95, 0.05}, {0.2, 0.15});
    QTest::newRow("triangle") << QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.8}, {0.5, 0.1}}) << 3
                              << int(MapPrimitive::CategorySlice);
    QTest::newRow("concave") << quad({0.1, 0.9}, {0.9, 0.9}, {0.3, 0.7}, {0.1, 0.1}) << 4
                             << int(MapPrimitive::CategorySlice);
    QTest::newRow("self-crossing") << quad({0.1, 0.9}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.1}) << 4
                                   << int(MapPrimitive::CategorySlice);
    // Two corners on one point: the spans along the collapsed edge never
    // meet it, which would drop points on the frame's origin.
    QTest::newRow("collapsed top edge") << quad({0.5, 0.9}, {0.5, 0.9}, {0.9, 0.1}, {0.1, 0.1}) << 4
                                        << int(MapPrimitive::CategorySlice);
    QTest::newRow("all corners on one point") << quad({0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}) << 4
                                              << int(MapPrimitive::CategorySlice);
    QTest::newRow("sensor") << convex << 4 << int(MapPrimitive::CategorySensor);
    QTest::newRow("group") << convex << 4 << int(MapPrimitive::CategoryGroup);
}

void TestPerspectiveCorrector::unusableQuadKeepsIncomingGrid()
{
    QFETCH(QPolygonF, contour);
    QFETCH(int, corners);
    QFETCH(int, category);
    PrimitiveFixture fixture;
    for (int quality = 0; quality < 3; ++quality) {
        // Both primitives are built with the corrector off, so their grids start out identical;
        // only `on` is then switched on and recategorised.
        TestPrimitive *on = slice(fixture, contour, quality, false, corners);
        TestPrimitive *off = slice(fixture, contour, quality, false, corners);
        on->category = category;
        corrector(on)->parameters[0]->setValue(true);
        // Invalidating forces `updateGeometry` to rebuild rather than keep the grid already built.
        on->invalidate();
        on->updateGeometry();
        QVERIFY(corrector(on)->isInvalid());
        // Exact equality means a corrector left invalid does not touch the incoming grid at all.
        QCOMPARE(gridDifference(on, off), 0.0);
    }
}

void TestPerspectiveCorrector::autoPerspectiveIsInvertedByPass()
{
    PrimitiveFixture fixture;
    const QPolygonF trapezoid = quad({0.25, 1}, {0.75, 1}, {1, 0}, {0, 0});
    TestPrimitive *p = slice(fixture, trapezoid, 0, false);
    PerspectiveCorrector *c = corrector(p);
    Parameter *autoPerspective = c->parameters[0];
    QCOMPARE(autoPerspective->name(), QStringLiteral("Auto perspective"));
    // Bypass is the inverse of "Auto perspective": with it off, the processor is bypassed.
    QVERIFY(c->isBypassed());
    QVERIFY(!autoPerspective->toBool());
    // Off: neither updated nor applied; the grid stays bilinear.
    QVERIFY(c->isInvalid());
    // On the bilinear grid at quality 0, column 2 and row 1 sit at u = 0.5 and v = 0.25, which is
    // (0.5, 0.25).
    QCOMPARE(p->grid[2][1], QPointF(0.5, 0.25));

    autoPerspective->setValue(true);
    QVERIFY(!c->bypass->toBool());
    QVERIFY(autoPerspective->toBool());
    p->invalidate();
    p->updateGeometry();
    // Under perspective, v = 0.25 maps to y = 0.5 / 1.25 = 0.4, as in the worked example.
    QVERIFY(distance(p->grid[2][1], QPointF(0.5, 0.4)) < 1e-12);

    // Its own notification marks the slice for a rebuild.
    p->dirty = false;
    // A non-bool value is enough to trigger the notification; the test checks only that the slice
    // is marked dirty.
    autoPerspective->setValue(QVariant(42));
    QVERIFY(p->dirty);

    // There are three parameters: the switch and the two adjust values; the adjust values stay
    // hidden while the switch is shown.
    QCOMPARE(c->parameters.size(), 3);
    QCOMPARE(c->adjustX->name(), QStringLiteral("Auto perspective adjust X"));
    QCOMPARE(c->adjustY->name(), QStringLiteral("Auto perspective adjust Y"));
    QCOMPARE(c->adjustX->maximum().toDouble(), 0.9);
    QCOMPARE(c->adjustY->minimum().toDouble(), 0.1);
    QVERIFY(!c->adjustX->shown);
    QVERIFY(autoPerspective->shown);
    QCOMPARE(c->order, 1);
    QCOMPARE(c->name, QStringLiteral("PerspectiveCorrector"));
}

void TestPerspectiveCorrector::cloneCarriesStateAndAdjustValues()
{
    PerspectiveCorrector original;
    original.parameters[0]->setValue(true);
    original.adjustX->setValue(0.25);
    original.adjustY->setValue(0.75);
    // `clone()` returns an owning pointer; the `unique_ptr` releases it at the end of the test.
    std::unique_ptr<Processor> copy(original.clone());
    auto *c = qobject_cast<PerspectiveCorrector *>(copy.get());
    QVERIFY(c);
    // The clone's bypass follows its copied "Auto perspective" value, which is true, so it is not
    // bypassed.
    QVERIFY(!c->isBypassed());
    QVERIFY(c->parameters[0]->toBool());
    QCOMPARE(c->adjustX->toDouble(), 0.25);
    QCOMPARE(c->adjustY->toDouble(), 0.75);
    QCOMPARE(c->typeId, PerspectiveCorrector::TypeId);
    // A clone is bound to no primitive and has computed nothing yet.
    QVERIFY(!c->primitive());
    QVERIFY(c->isInvalid()); // computed at its first update

    std::unique_ptr<Processor> created(Computer::createProcessor(QStringLiteral("PERSPCORR")));
    QVERIFY(qobject_cast<PerspectiveCorrector *>(created.get()));
}

void TestPerspectiveCorrector::chainRecordKeepsAutoPerspective()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = slice(fixture, quad({0.25, 1}, {0.75, 1}, {1, 0}, {0, 0}), 1, true);
    corrector(p)->adjustX->setValue(0.3);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Writing and reading must use the same stream version, since the `QVariant` and `QString`
        // encodings depend on it.
        out.setVersion(QDataStream::Qt_5_3);
        p->chain.save(out);
    }
    // The first value is "ByPass" itself: false while Auto perspective is on.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Skips the fixed-size prefix that `chain.save` writes before the first processor record; this
    // offset must follow any change to that layout.
    in.skipRawData(4 + 8 + 4 + 16);
    QString typeId;
    QVariant first;
    in >> typeId >> first;
    QCOMPARE(typeId, QStringLiteral("PERSPCORR"));
    // "Auto perspective" was on when saved, so the stored bypass value is false.
    QCOMPARE(first, QVariant(false));

    QDataStream again(bytes);
    again.setVersion(QDataStream::Qt_5_3);
    Computer chain;
    // Restores from a fresh stream over the same bytes, independent of the partial read above.
    QVERIFY(chain.restoreData(again, 0));
    auto *c = qobject_cast<PerspectiveCorrector *>(chain.processorByName(QStringLiteral("PERSPCORR")));
    QVERIFY(c);
    // The switch comes back on and the adjust value comes back as saved, so the record round-trips
    // both.
    QVERIFY(c->parameters[0]->toBool());
    QCOMPARE(c->adjustX->toDouble(), 0.3);
    chain.clear();
}

ORBEL_TEST_MAIN(TestPerspectiveCorrector)
#include "tst_perspectivecorrector.moc"
