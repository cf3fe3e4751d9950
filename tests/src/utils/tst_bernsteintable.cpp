/*
 * Tests initBernsteinTable and edgeCurve. The table holds the four cubic Bernstein weights as
 * bernsteinTable[weight][step][segments], for the point at t = step / segments. edgeCurve samples
 * the edge from one PathPoint to the next into segments + 1 points and stores the count it used in
 * the first point's samples; two corners give just the two end points. The helpers build path
 * points and compute the reference cubic directly.
 */
#include "primitives/pathpoint.h"
#include "testsupport.h"
#include "utils/bernsteintable.h"

#include <cmath>

namespace {

PathPoint corner(double x, double y)
{
    PathPoint p;
    p.x = x;
    p.y = y;
    return p;
}

PathPoint bezier(double x, double y, QPointF in, QPointF out)
{
    PathPoint p = corner(x, y);
    p.type = PathPoint::Bezier;
    p.inX = in.x();
    p.inY = in.y();
    p.outX = out.x();
    p.outY = out.y();
    return p;
}

// The cubic in Bernstein form with s = 1 - t.
QPointF cubic(const QPointF (&p)[4], double t)
{
    const double s = 1.0 - t;
    return s * s * s * p[0] + 3 * s * s * t * p[1] + 3 * s * t * t * p[2] + t * t * t * p[3];
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-12)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

} // namespace

class TestBernsteinTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initBernsteinTable(); }
    void tableValues();
    void refillingWritesTheSameValues();
    void twoCornersGiveTheChord();
    void segmentCount_data();
    void segmentCount();
    void curveFollowsTheCubic();
    void cornerThenBezierUsesThePointAsHandle();
    void wildCountIsClamped();
};

void TestBernsteinTable::tableValues()
{
    // At every step of every n from 1 to 64 the four weights must sum to 1 and the second must
    // equal 3t(1-t)²; the first weight is 1 at the start and the last is 1 at the end.
    for (int n = 1; n <= 64; ++n) {
        QCOMPARE(bernsteinTable[0][0][n], 1.0);
        QCOMPARE(bernsteinTable[3][n][n], 1.0);
        for (int j = 0; j <= n; ++j) {
            const double sum = bernsteinTable[0][j][n] + bernsteinTable[1][j][n] + bernsteinTable[2][j][n]
                               + bernsteinTable[3][j][n];
            QVERIFY2(std::fabs(sum - 1.0) < 1e-12, qPrintable(QStringLiteral("j=%1 n=%2").arg(j).arg(n)));
            const double t = double(j) / n;
            QVERIFY(std::fabs(bernsteinTable[1][j][n] - 3 * t * (1 - t) * (1 - t)) < 1e-12);
        }
    }
    // With n = 2 and j = 1, t = 0.5 gives 3·0.5·0.25 = 0.375 for both middle weights.
    QCOMPARE(bernsteinTable[1][1][2], 0.375);
    QCOMPARE(bernsteinTable[2][1][2], 0.375);
    // n = 0 holds only the start weights.
    QCOMPARE(bernsteinTable[0][0][0], 1.0);
    QCOMPARE(bernsteinTable[3][0][0], 0.0);
}

void TestBernsteinTable::refillingWritesTheSameValues()
{
    const double before = bernsteinTable[2][17][37];
    initBernsteinTable();
    QCOMPARE(bernsteinTable[2][17][37], before);
}

void TestBernsteinTable::twoCornersGiveTheChord()
{
    PathPoint a = corner(0.1, 0.2);
    PathPoint b = corner(0.9, 0.4);
    a.samples = 7;
    const QPolygonF curve = edgeCurve(a, b, -1);
    QCOMPARE(curve, QPolygonF(QVector<QPointF>{{0.1, 0.2}, {0.9, 0.4}}));
    // Two corners leave samples at its old 7.
    QCOMPARE(a.samples, 7);
}

void TestBernsteinTable::segmentCount_data()
{
    QTest::addColumn<double>("chord");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("segments");
    QTest::newRow("automatic, chord 0.51") << 0.51 << -1 << 35;
    // An automatic count here runs from 10 at a zero chord to 64 at 1.08 and 5.
    QTest::newRow("automatic, chord 0") << 0.0 << -1 << 10;
    QTest::newRow("automatic, chord 1.08") << 1.08 << -1 << 64;
    QTest::newRow("automatic, chord 5") << 5.0 << -1 << 64;
    QTest::newRow("given 64") << 0.3 << 64 << 64;
    // A given count of 0 yields only the start point.
    QTest::newRow("given 0") << 0.3 << 0 << 0;
}

void TestBernsteinTable::segmentCount()
{
    QFETCH(double, chord);
    QFETCH(int, count);
    QFETCH(int, segments);
    // Each handle sits on its own point, so the curve is the straight segment from the origin to
    // (chord, 0).
    PathPoint a = bezier(0, 0, {0, 0}, {0, 0});
    PathPoint b = bezier(chord, 0, {chord, 0}, {chord, 0});
    const QPolygonF curve = edgeCurve(a, b, count);
    QCOMPARE(a.samples, segments);
    QCOMPARE(curve.size(), segments + 1);
    QCOMPARE(curve.first(), QPointF(0, 0));
    if (segments > 0)
        QVERIFY(near(curve.last(), QPointF(chord, 0)));
    if (chord == 0.0) {
        for (const QPointF &p : curve)
            QCOMPARE(p, QPointF(0, 0));
    }
}

void TestBernsteinTable::curveFollowsTheCubic()
{
    PathPoint a = bezier(0.1, 0.1, {0, 0}, {0.3, 0.8});
    PathPoint b = bezier(0.9, 0.2, {0.7, -0.4}, {0, 0});
    const QPointF control[4] = {{0.1, 0.1}, {0.3, 0.8}, {0.7, -0.4}, {0.9, 0.2}};
    const QPolygonF curve = edgeCurve(a, b, 20);
    QCOMPARE(curve.size(), 21);
    for (int j = 0; j <= 20; ++j)
        QVERIFY2(near(curve[j], cubic(control, j / 20.0)), qPrintable(QString::number(j)));
}

void TestBernsteinTable::cornerThenBezierUsesThePointAsHandle()
{
    PathPoint a = corner(0, 0);
    a.outX = 5; // a corner's stored handle is ignored
    const QPointF mid(0.5, 0.25);
    PathPoint b = bezier(1, 0.5, mid, {1, 0.5});
    // The corner's position stands in for its out handle, so the second control point equals the
    // first.
    const QPointF control[4] = {{0, 0}, {0, 0}, mid, {1, 0.5}};
    const QPolygonF curve = edgeCurve(a, b, 8);
    for (int j = 0; j <= 8; ++j)
        QVERIFY(near(curve[j], cubic(control, j / 8.0)));
    QCOMPARE(a.samples, 8);
}

void TestBernsteinTable::wildCountIsClamped()
{
    PathPoint a = bezier(0, 0, {0, 0}, {0, 1});
    PathPoint b = bezier(1, 0, {1, 1}, {1, 0});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("segment count 1000 out of range"));
    // 1000 is clamped to 64 segments, 65 points; -7, unlike the automatic -1, is clamped to 0
    // segments, one point.
    QCOMPARE(edgeCurve(a, b, 1000).size(), 65);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("segment count -7 out of range"));
    QCOMPARE(edgeCurve(a, b, -7).size(), 1);
}

ORBEL_TEST_MAIN(TestBernsteinTable)
#include "tst_bernsteintable.moc"
