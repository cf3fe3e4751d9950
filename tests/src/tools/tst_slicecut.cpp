// How a cut line divides slice outlines, judged by computations of the
// test's own: shares that tile the outline (their signed areas add up to the
// outline's, and every sample point inside the outline lies in exactly one
// share), crossings on the line, and the same cut carried to another side.
#include "testsupport.h"

#include "tools/slicecut.h"

#include <QtTest>

#include <cmath>

namespace {

// Shoelace formula: half the sum of the cross products of consecutive corners, the last wrapping
// to the first, with the sign following the winding. For unitSquare the terms are -1, -1, 0 and 0,
// giving -1. The test compares these signed values, so a share wound the wrong way would upset the
// sum.
double signedArea(const QPolygonF &p)
{
    double sum = 0;
    for (int i = 0; i < p.size(); ++i) {
        const QPointF &a = p.at(i);
        const QPointF &b = p.at((i + 1) % p.size());
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum / 2;
}

// Perpendicular distance to the infinite line through both ends: the cross product of direction
// and offset, over the line's length. A crossing beyond the drawn ends still measures zero.
double distanceToLine(const QPointF &p, const QLineF &line)
{
    const QPointF d = line.p2() - line.p1();
    const QPointF v = p - line.p1();
    return std::abs(d.x() * v.y() - d.y() * v.x()) / std::hypot(d.x(), d.y());
}

// Projects p onto the segment and clamps the parameter t to 0..1, so past either end the nearest
// point is that end. For p (2, 0) on segment (0, 0)-(1, 0), t is 2, clamped to 1, and the distance
// is 1. A segment of no length falls back to a.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// Takes the minimum over every edge, including the closing edge from the last corner to the first.
// The start value 1e9 exceeds any distance between these unit-sized outlines.
double distanceToOutline(const QPointF &p, const QPolygonF &outline)
{
    double best = 1e9;
    for (int i = 0; i < outline.size(); ++i)
        best = std::min(best, distanceToSegment(p, outline.at(i), outline.at((i + 1) % outline.size())));
    return best;
}

// Every point of a fine grid inside the outline, away from its edges and
// the shares' edges, lies in exactly one share; none outside lies in any.
bool sharesTile(const QPolygonF &outline, const QList<QPolygonF> &shares, QByteArray *why)
{
    // The grid has 61 by 61 points across the bounding box, both borders included, so some points
    // fall outside a non-rectangular outline and must lie in no share.
    const QRectF box = outline.boundingRect();
    constexpr int Steps = 60;
    for (int i = 0; i <= Steps; ++i) {
        for (int j = 0; j <= Steps; ++j) {
            const QPointF p(box.left() + box.width() * i / Steps, box.top() + box.height() * j / Steps);
            // Points within 1e-6 of any edge are skipped, because containsPoint on a boundary
            // could count the point in two neighbouring shares or in none.
            bool onEdge = distanceToOutline(p, outline) < 1e-6;
            for (const QPolygonF &share : shares)
                onEdge = onEdge || distanceToOutline(p, share) < 1e-6;
            if (onEdge)
                continue;
            int holders = 0;
            for (const QPolygonF &share : shares)
                holders += share.containsPoint(p, Qt::OddEvenFill) ? 1 : 0;
            // Odd-even fill on both outline and shares, so a twisted share can fail this count.
            const int expected = outline.containsPoint(p, Qt::OddEvenFill) ? 1 : 0;
            // Reports the first failing point and stops there.
            if (holders != expected) {
                *why = QStringLiteral("(%1, %2) lies in %3 shares, expected %4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(holders)
                           .arg(expected)
                           .toUtf8();
                return false;
            }
        }
    }
    return true;
}

QPolygonF quad(QPointF a, QPointF b, QPointF c, QPointF d)
{
    return QPolygonF({a, b, c, d});
}

// Corners run (0, 1), (1, 1), (1, 0), (0, 0); its signed area by signedArea is -1.
const QPolygonF unitSquare = quad({0, 1}, {1, 1}, {1, 0}, {0, 0});
const QPolygonF keystone = quad({0.3, 0.8}, {0.7, 0.8}, {0.9, 0.2}, {0.1, 0.2});
const QPolygonF triangle({QPointF(0.2, 0.8), QPointF(0.8, 0.8), QPointF(0.5, 0.2)});
// Concave at its corner 3.
const QPolygonF arrow = quad({0.1, 0.9}, {0.9, 0.5}, {0.1, 0.1}, {0.4, 0.5});

using Sizes = QVector<int>;

} // namespace

// The declaration lets SliceCut::Kind serve as a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SliceCut::Kind)

class TestSliceCut : public QObject
{
    Q_OBJECT

private slots:
    void shares_data();
    void shares();
    void carriedToAnotherSide_data();
    void carriedToAnotherSide();
};

// Each row gives the outline, the cut line, the expected crossing count, the kind of cut, the
// corner count of each share in order, and whether the cut fits the outline.
void TestSliceCut::shares_data()
{
    QTest::addColumn<QPolygonF>("outline");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<int>("crossings");
    QTest::addColumn<SliceCut::Kind>("kind");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<bool>("fits");

    QTest::newRow("square, across two opposite edges")
        << unitSquare << QLineF(0.4, 1.2, 0.6, -0.2) << 2 << SliceCut::Halves << Sizes{4, 4} << true;
    QTest::newRow("keystone, slanted, across top and bottom")
        << keystone << QLineF(0.45, 0.95, 0.6, 0.05) << 2 << SliceCut::Halves << Sizes{4, 4} << true;
    // The line crosses the left and top edges near corner 0. Corner cuts give three shares, and
    // where the three-cornered ones come in the list changes with the corner cut off.
    QTest::newRow("square, corner 0 cut off")
        << unitSquare << QLineF(-0.1, 0.6, 0.5, 1.1) << 2 << SliceCut::CornerCut << Sizes{3, 4, 3} << true;
    QTest::newRow("square, corner 1 cut off")
        << unitSquare << QLineF(0.6, 1.1, 1.1, 0.5) << 2 << SliceCut::CornerCut << Sizes{4, 3, 3} << true;
    QTest::newRow("keystone, corner 2 cut off")
        << keystone << QLineF(0.9, 0.5, 0.6, 0.1) << 2 << SliceCut::CornerCut << Sizes{4, 3, 3} << true;
    QTest::newRow("square, corner 3 cut off")
        << unitSquare << QLineF(-0.1, 0.3, 0.4, -0.1) << 2 << SliceCut::CornerCut << Sizes{4, 3, 3} << true;
    QTest::newRow("triangle, the share of corner 0 a triangle")
        << triangle << QLineF(0.3, 0.9, 0.2, 0.4) << 2 << SliceCut::Halves << Sizes{3, 4} << true;
    QTest::newRow("triangle, the share of corner 0 four-cornered")
        << triangle << QLineF(0.3, 0.5, 0.9, 0.7) << 2 << SliceCut::Halves << Sizes{4, 3} << true;
    QTest::newRow("square, through corner 1 to the bottom edge")
        << unitSquare << QLineF(1.2, 1.4, 0.4, -0.2) << 2 << SliceCut::Halves << Sizes{4, 3} << true;
    QTest::newRow("square, the diagonal through corners 1 and 3")
        << unitSquare << QLineF(1.5, 1.5, -0.5, -0.5) << 2 << SliceCut::Halves << Sizes{3, 3} << true;
    QTest::newRow("line ending on the top edge counts it")
        << unitSquare << QLineF(0.5, 1.0, 0.5, -0.5) << 2 << SliceCut::Halves << Sizes{4, 4} << true;
    QTest::newRow("line ending on corner 1 counts the corner")
        << unitSquare << QLineF(1, 1, 0.2, -0.2) << 2 << SliceCut::Halves << Sizes{4, 3} << true;
    QTest::newRow("arrow (concave), corner 0 cut off")
        << arrow << QLineF(0.05, 0.7, 0.8, 0.7) << 2 << SliceCut::CornerCut << Sizes{3, 4, 3} << true;
    // The diagonal of the rest would run outside, through the notch: its
    // triangle would be inside out.
    QTest::newRow("arrow (concave), corner 1 cut off: the rest does not part")
        << arrow << QLineF(0.6, 1.0, 0.6, 0.0) << 2 << SliceCut::CornerCut << Sizes{4, 3, 3} << false;
    // Rows of kind None have no shares, and the test returns before any area check.
    QTest::newRow("line ending inside: one crossing")
        << unitSquare << QLineF(0.5, 1.2, 0.5, 0.5) << 1 << SliceCut::None << Sizes{} << false;
    QTest::newRow("line outside") << unitSquare << QLineF(1.2, 0, 1.3, 1) << 0 << SliceCut::None << Sizes{} << false;
    // A line running along the top edge counts one crossing there, not one per corner.
    QTest::newRow("along an edge: no crossing on it")
        << unitSquare << QLineF(-0.5, 1, 1.5, 1) << 1 << SliceCut::None << Sizes{} << false;
    QTest::newRow("touching a corner from outside")
        << unitSquare << QLineF(0.5, 1.5, 1.5, 0.5) << 1 << SliceCut::None << Sizes{} << false;
    QTest::newRow("arrow (concave), through its notch: four crossings")
        << arrow << QLineF(0.25, 1.0, 0.25, 0.0) << 4 << SliceCut::None << Sizes{} << false;
    QTest::newRow("a line of no length") << unitSquare << QLineF(0.5, 0.5, 0.5, 0.5) << 0 << SliceCut::None
                                         << Sizes{} << false;
}

void TestSliceCut::shares()
{
    QFETCH(QPolygonF, outline);
    QFETCH(QLineF, line);
    QFETCH(int, crossings);
    QFETCH(SliceCut::Kind, kind);
    QFETCH(Sizes, sizes);
    QFETCH(bool, fits);

    // Builds the cut from the outline and the line alone. place() later turns each share's
    // vertices into points on a given outline.
    const SliceCut cut = SliceCut::through(outline, line);
    QCOMPARE(cut.crossingCount(), crossings);
    QCOMPARE(cut.kind(), kind);
    Sizes got;
    QList<QPolygonF> shares;
    for (const SliceCut::Outline &share : cut.shares()) {
        got << share.size();
        shares << cut.place(share, outline);
    }
    QCOMPARE(got, sizes);
    QCOMPARE(cut.fits(outline), fits);
    // Without a cut there are no shares to add up or tile.
    if (kind == SliceCut::None)
        return;

    // The shares' edges inside the outline are walked once each way.
    double total = 0;
    for (const QPolygonF &share : shares)
        total += signedArea(share);
    // The shares must add up to the outline's signed area even when the cut does not fit, as in
    // the concave arrow's corner 1 row.
    QVERIFY2(std::abs(total - signedArea(outline)) < 1e-12,
             QByteArray::number(total) + " against " + QByteArray::number(signedArea(outline)));
    // Only cuts that fit are checked for tiling and for crossings placed on the line.
    if (!fits)
        return;
    QByteArray why;
    QVERIFY2(sharesTile(outline, shares, &why), why);
    // The crossings lie on the line and on their edges.
    for (int i = 0; i < 2; ++i) {
        // Places crossing i as a point on the outline; the fitting rows all have exactly two
        // crossings.
        const QPointF x = cut.place(SliceCut::Vertex{-1, i}, outline);
        QVERIFY2(distanceToLine(x, line) < 1e-12, QByteArray::number(distanceToLine(x, line)));
        // The crossing's edge is the index of the edge's start corner, its end wrapping to corner
        // 0 after the last.
        const int edge = cut.crossing(i).edge;
        QVERIFY(distanceToSegment(x, outline.at(edge), outline.at((edge + 1) % outline.size())) < 1e-12);
    }
}

void TestSliceCut::carriedToAnotherSide_data()
{
    // Each row cuts one side and carries the same cut, by edge and fraction, to the other side of
    // the slice.
    QTest::addColumn<QPolygonF>("cutSide");
    QTest::addColumn<QPolygonF>("otherSide");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<bool>("fits");

    QTest::newRow("square to keystone, halves") << unitSquare << keystone << QLineF(0.25, 1.2, 0.35, -0.2) << true;
    QTest::newRow("keystone to square, corner cut") << keystone << unitSquare << QLineF(0.2, 0.5, 0.5, 0.9) << true;
    QTest::newRow("triangle to a turned triangle")
        << triangle << QPolygonF({QPointF(0.1, 0.1), QPointF(0.9, 0.3), QPointF(0.2, 0.9)})
        << QLineF(0.3, 0.9, 0.2, 0.4) << true;
    // The same fractions of the same edges on a concave side: the shares
    // are those of the square, whatever a line through the two carried
    // crossings would cross there.
    QTest::newRow("square to a concave side") << unitSquare << arrow << QLineF(0.8, 1.2, 0.8, -0.2) << true;
    // There the carried cut would run through the notch, out of the outline
    // and back: its shares would be twisted, so the slice stays whole.
    QTest::newRow("square to a concave side, through the notch")
        << unitSquare << arrow << QLineF(0.25, 1.2, 0.35, -0.2) << false;
}

void TestSliceCut::carriedToAnotherSide()
{
    QFETCH(QPolygonF, cutSide);
    QFETCH(QPolygonF, otherSide);
    QFETCH(QLineF, line);
    QFETCH(bool, fits);

    const SliceCut cut = SliceCut::through(cutSide, line);
    // The cut must fit the side it was made on; only the other side may fail.
    QVERIFY(cut.fits(cutSide));
    QCOMPARE(cut.fits(otherSide), fits);
    double total = 0;
    for (const SliceCut::Outline &share : cut.shares()) {
        const QPolygonF here = cut.place(share, cutSide);
        const QPolygonF there = cut.place(share, otherSide);
        // A share keeps its corner count on both sides, so its vertices can be compared index by
        // index.
        QCOMPARE(there.size(), here.size());
        total += signedArea(there);
        // A crossing lies at the same fraction of the same edge on both sides.
        for (int k = 0; k < share.size(); ++k) {
            // A corner vertex lands on the corner of the same index on the other side.
            if (share.at(k).crossing < 0) {
                QCOMPARE(there.at(k), otherSide.at(share.at(k).corner));
                continue;
            }
            const SliceCut::Crossing &c = cut.crossing(share.at(k).crossing);
            const QPointF a = otherSide.at(c.edge);
            const QPointF b = otherSide.at((c.edge + 1) % otherSide.size());
            // The fraction is the crossing's distance from the edge start over the edge's length;
            // a crossing halfway along an edge gives 0.5 on both sides.
            const double along = std::hypot(there.at(k).x() - a.x(), there.at(k).y() - a.y())
                                 / std::hypot(b.x() - a.x(), b.y() - a.y());
            QVERIFY(std::abs(along - c.along) < 1e-12);
            QVERIFY(distanceToSegment(there.at(k), a, b) < 1e-12);
        }
    }
    // The carried shares balance the other side's signed area whether or not the cut fits there.
    QVERIFY(std::abs(total - signedArea(otherSide)) < 1e-12);
    if (fits) {
        QList<QPolygonF> shares;
        for (const SliceCut::Outline &share : cut.shares())
            shares << cut.place(share, otherSide);
        QByteArray why;
        QVERIFY2(sharesTile(otherSide, shares, &why), why);
    }
    // The carried line runs through both crossings of the other side.
    const QLineF carried = cut.carriedLine(otherSide);
    for (int i = 0; i < 2; ++i)
        QVERIFY(distanceToLine(cut.place(SliceCut::Vertex{-1, i}, otherSide), carried) < 1e-12);
}

ORBEL_TEST_MAIN(TestSliceCut)
#include "tst_slicecut.moc"
