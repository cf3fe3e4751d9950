#include "testsupport.h"
#include "utils/quadmapping.h"

#include <cmath>

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The forward map works in single precision, so a round trip through it
// carries float rounding of coordinates near 1: about 1e-7. The quadratic
// inverse can amplify that near a nearly degenerate edge; 1e-5 leaves room
// for it while still catching a wrong root (which is off by far more).
constexpr double RoundTripTolerance = 1e-5;

// One rounding to single precision of a coordinate below 1 moves it by at
// most 3e-8; whether an intermediate value is rounded at all depends on the
// compiler (gcc's optimiser folds some float round trips away), so results
// that pass through single precision are compared within this.
constexpr double SinglePrecision = 1e-7;

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

} // namespace

class TestQuadMapping : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void unitSquareIsIdentity();
    void triangleCompletesToParallelogram();
    void collapsedBottomEdgeMapsToThePoint();
    void orientation_data();
    void orientation();
    void wrongRootIsFarOff();
    void degenerateContourFallsBackToZero();
};

void TestQuadMapping::roundTrip_data()
{
    QTest::addColumn<QPolygonF>("contour");
    QTest::addColumn<bool>("expectClockwise");

    QTest::newRow("unit square") << poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}}) << true;
    QTest::newRow("trapezoid, clockwise") << poly({{0, 1}, {1, 1}, {0.75, 0}, {0.25, 0}}) << true;
    QTest::newRow("mirrored trapezoid, counter-clockwise")
        << poly({{1, 1}, {0, 1}, {0.25, 0}, {0.75, 0}}) << false;
    QTest::newRow("convex irregular quad") << poly({{0.1, 0.9}, {0.95, 0.8}, {0.7, 0.05}, {0.2, 0.15}}) << true;
    QTest::newRow("mirrored irregular quad")
        << poly({{0.95, 0.8}, {0.1, 0.9}, {0.2, 0.15}, {0.7, 0.05}}) << false;
    QTest::newRow("rotated quad") << poly({{0.5, 1}, {1, 0.5}, {0.5, 0}, {0, 0.5}}) << true;
    QTest::newRow("quad far off the frame") << poly({{-3, 5}, {4, 6}, {5, -2}, {-2, -1}}) << true;
    QTest::newRow("triangle") << poly({{0, 1}, {1, 1}, {0.5, 0}}) << true;
    QTest::newRow("mirrored triangle") << poly({{1, 1}, {0, 1}, {0.5, 0}}) << false;
    QTest::newRow("slanted triangle") << poly({{0.1, 0.7}, {0.9, 0.95}, {0.6, 0.1}}) << true;
}

void TestQuadMapping::roundTrip()
{
    QFETCH(QPolygonF, contour);
    QFETCH(bool, expectClockwise);

    const bool clockwise = QuadMapping::isClockwise(contour);
    QCOMPARE(clockwise, expectClockwise);
    const double samples[] = {0.0, 0.1, 0.3, 0.5, 0.6, 0.9, 1.0};
    for (double u : samples) {
        for (double v : samples) {
            const QPointF uv(u, v);
            const QPointF p = QuadMapping::fromAreaCoords(uv, contour);
            const QPointF back = QuadMapping::intoAreaCoords(p, contour, clockwise);
            if (std::fabs(back.x() - u) > RoundTripTolerance || std::fabs(back.y() - v) > RoundTripTolerance) {
                QFAIL(qPrintable(QStringLiteral("(%1, %2) -> (%3, %4) -> (%5, %6)")
                                     .arg(u).arg(v).arg(p.x()).arg(p.y()).arg(back.x(), 0, 'g', 12)
                                     .arg(back.y(), 0, 'g', 12)));
            }
        }
    }
}

void TestQuadMapping::unitSquareIsIdentity()
{
    const QPolygonF square = poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    QCOMPARE(QuadMapping::fromAreaCoords(QPointF(0.25, 0.75), square), QPointF(0.25, 0.75));
    QCOMPARE(QuadMapping::fromAreaCoords(QPointF(1, 0), square), QPointF(1, 0));
    QCOMPARE(QuadMapping::intoAreaCoords(QPointF(0.25, 0.75), square, true), QPointF(0.25, 0.75));
    // Outside the contour the maps extrapolate; nothing is clamped.
    QCOMPARE(QuadMapping::intoAreaCoords(QPointF(1.5, -0.25), square, true), QPointF(1.5, -0.25));
}

void TestQuadMapping::triangleCompletesToParallelogram()
{
    const QPolygonF triangle = poly({{0, 1}, {1, 1}, {0.5, 0}});
    QCOMPARE(QuadMapping::completedCorner(triangle), QPointF(-0.5, 0));
    QCOMPARE(QuadMapping::fromAreaCoords(QPointF(0, 0), triangle), QPointF(-0.5, 0));
    QCOMPARE(QuadMapping::fromAreaCoords(QPointF(1, 0), triangle), QPointF(0.5, 0));
}

void TestQuadMapping::collapsedBottomEdgeMapsToThePoint()
{
    // A triangle slice's mesh has P3 = P2 = Q.
    const QPointF q(0.5, 0);
    const QPolygonF contour = poly({{0, 1}, {1, 1}, q, q});
    for (double u : {0.0, 0.3, 0.7, 1.0})
        QCOMPARE(QuadMapping::fromAreaCoords(QPointF(u, 0), contour), q);
}

void TestQuadMapping::orientation_data()
{
    QTest::addColumn<QPolygonF>("contour");
    QTest::addColumn<bool>("clockwise");
    QTest::newRow("default quad") << poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}}) << true;
    QTest::newRow("its mirror image") << poly({{1, 1}, {0, 1}, {0, 0}, {1, 0}}) << false;
    QTest::newRow("leftmost corner is P3") << poly({{0.2, 1}, {1, 1}, {1, 0}, {0, 0}}) << true;
    QTest::newRow("leftmost corner is P2") << poly({{1, 1}, {0.2, 1}, {0, 0}, {1, 0}}) << false;
    QTest::newRow("default triangle") << poly({{0, 1}, {1, 1}, {0.5, 0}}) << true;
    QTest::newRow("mirrored triangle") << poly({{1, 1}, {0, 1}, {0.5, 0}}) << false;
}

void TestQuadMapping::orientation()
{
    QFETCH(QPolygonF, contour);
    QFETCH(bool, clockwise);
    QCOMPARE(QuadMapping::isClockwise(contour), clockwise);
}

void TestQuadMapping::wrongRootIsFarOff()
{
    // The root choice matters: with the other orientation the inverse of a
    // trapezoid point does not come back.
    const QPolygonF trapezoid = poly({{0, 1}, {1, 1}, {0.75, 0}, {0.25, 0}});
    const QPointF p = QuadMapping::fromAreaCoords(QPointF(0.3, 0.6), trapezoid);
    const QPointF wrong = QuadMapping::intoAreaCoords(p, trapezoid, false);
    QVERIFY(std::fabs(wrong.x() - 0.3) > 0.1 || std::fabs(wrong.y() - 0.6) > 0.1);
}

void TestQuadMapping::degenerateContourFallsBackToZero()
{
    const QPolygonF point = poly({{0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}});
    QTest::ignoreMessage(QtDebugMsg, "Area::fromArea: Warning ty! A==0 and B==0");
    QTest::ignoreMessage(QtDebugMsg, "Area::fromArea: Warning tx! A==0 and B==0");
    QCOMPARE(QuadMapping::intoAreaCoords(QPointF(0.7, 0.1), point, true), QPointF(0, 0));
    // The forward map falls back to the left-edge point, in single precision.
    const QPointF fallback = QuadMapping::fromAreaCoords(QPointF(0.5, 0.5), point);
    QVERIFY2(near(fallback, QPointF(0.4, 0.4), SinglePrecision),
             qPrintable(QStringLiteral("%1, %2").arg(fallback.x(), 0, 'g', 17).arg(fallback.y(), 0, 'g', 17)));
}

ORBEL_TEST_MAIN(TestQuadMapping)
#include "tst_quadmapping.moc"
