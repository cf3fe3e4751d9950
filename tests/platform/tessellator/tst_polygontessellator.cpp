/*
 * Checks PolygonTessellator::triangulate by the area its triangles cover under odd and non-zero
 * winding, for a square, two overlapping squares, a bowtie, a ring drawn twice and a two-point
 * contour. It also checks that vertices made where edges cross carry an interpolated third value.
 * A non-finite coordinate must fail with a warning and ok set false.
 */
#include "tessellator/polygontessellator.h"
#include "testsupport.h"

#include <cmath>
#include <limits>

namespace {

using Vertex = PolygonTessellator::Vertex;
using Contour = PolygonTessellator::Contour;

Contour contour(std::initializer_list<QPointF> points)
{
    // Each point's third value is its own x, so any vertex the tessellator creates can be checked
    // by comparing z with x.
    Contour c;
    for (const QPointF &p : points)
        c.append({p.x(), p.y(), p.x()});
    return c;
}

double area(const QVector<Vertex> &triangles)
{
    double sum = 0.0;
    // Sums the absolute cross product divided by 2 for each full triple. A trailing one or two
    // vertices are left out.
    for (int i = 0; i + 2 < triangles.size(); i += 3) {
        const Vertex &a = triangles[i], &b = triangles[i + 1], &c = triangles[i + 2];
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    return sum;
}

} // namespace

Q_DECLARE_METATYPE(QVector<PolygonTessellator::Contour>)
Q_DECLARE_METATYPE(PolygonTessellator::WindingRule)

class TestPolygonTessellator : public QObject
{
    Q_OBJECT

private slots:
    void coveredArea_data();
    void coveredArea();
    void crossingsInterpolateTheThirdValue();
    void nonFiniteInputFails();
};

void TestPolygonTessellator::coveredArea_data()
{
    QTest::addColumn<QVector<Contour>>("contours");
    QTest::addColumn<PolygonTessellator::WindingRule>("rule");
    QTest::addColumn<double>("expected");

    const Contour square = contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const Contour shifted = contour({{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}});
    QTest::newRow("square") << QVector<Contour>{square} << PolygonTessellator::OddWinding << 1.0;
    // The squares overlap in a 0.5 by 0.5 patch of area 0.25. Odd winding removes it from both, 2
    // - 2 × 0.25 = 1.5, while non-zero counts the union, 2 - 0.25 = 1.75.
    QTest::newRow("two overlapping squares, odd") << QVector<Contour>{square, shifted}
                                                  << PolygonTessellator::OddWinding << 1.5;
    QTest::newRow("two overlapping squares, non-zero") << QVector<Contour>{square, shifted}
                                                       << PolygonTessellator::NonZeroWinding << 1.75;
    // The edges cross at (1, 1), leaving two triangles of area 1 each.
    QTest::newRow("bowtie") << QVector<Contour>{contour({{0, 0}, {2, 2}, {2, 0}, {0, 2}})}
                            << PolygonTessellator::OddWinding << 2.0;
    // A ring drawn twice around covers the inside twice: odd filling leaves it empty.
    QTest::newRow("doubled loop, odd") << QVector<Contour>{contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                                           contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}
                                       << PolygonTessellator::OddWinding << 0.0;
    // Two points enclose nothing: the area is 0, yet ok must still be true.
    QTest::newRow("too few points") << QVector<Contour>{contour({{0, 0}, {1, 1}})}
                                    << PolygonTessellator::OddWinding << 0.0;
}

void TestPolygonTessellator::coveredArea()
{
    QFETCH(QVector<Contour>, contours);
    QFETCH(PolygonTessellator::WindingRule, rule);
    QFETCH(double, expected);
    bool ok = false;
    const QVector<Vertex> triangles = PolygonTessellator::triangulate(contours, rule, &ok);
    QVERIFY(ok);
    // Triangles come as flat triples of vertices.
    QCOMPARE(triangles.size() % 3, 0);
    QVERIFY2(std::fabs(area(triangles) - expected) < 1e-9, qPrintable(QString::number(area(triangles))));
}

void TestPolygonTessellator::crossingsInterpolateTheThirdValue()
{
    // The third value is x at every input point, so at the crossing (1, 1)
    // the interpolated value must be 1.
    const QVector<Vertex> triangles = PolygonTessellator::triangulate(
        {contour({{0, 0}, {2, 2}, {2, 0}, {0, 2}})}, PolygonTessellator::OddWinding);
    bool sawCrossing = false;
    for (const Vertex &v : triangles) {
        QVERIFY(std::fabs(v.z - v.x) < 1e-9);
        sawCrossing = sawCrossing || (std::fabs(v.x - 1) < 1e-9 && std::fabs(v.y - 1) < 1e-9);
    }
    QVERIFY(sawCrossing);
}

void TestPolygonTessellator::nonFiniteInputFails()
{
    Contour bad = contour({{0, 0}, {1, 0}, {1, 1}});
    // NaN in one x coordinate. ok starts true so the check below shows that triangulate set it
    // false.
    bad[1].x = std::numeric_limits<double>::quiet_NaN();
    bool ok = true;
    // The warning matching "not finite" is expected, and the test fails if it is not emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not finite"));
    QVERIFY(PolygonTessellator::triangulate({bad}, PolygonTessellator::OddWinding, &ok).isEmpty());
    QVERIFY(!ok);
}

ORBEL_TEST_MAIN(TestPolygonTessellator)
#include "tst_polygontessellator.moc"
