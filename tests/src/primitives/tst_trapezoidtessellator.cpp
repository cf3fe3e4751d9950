#include "primitives/qopengltrapezoidtoarraytessellator2.h"
#include "testsupport.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

using Tessellator = QOpenGLTrapezoidToArrayTessellator2;

namespace {

// The slice hands mask outlines over scaled by 10000 and divides the
// vertices by it afterwards; the tests do the same.
constexpr double MaskScale = 10000.0;
constexpr int ImageSize = 256;

QVector<QVector3D> scaled(const QPolygonF &outline)
{
    QVector<QVector3D> points;
    for (const QPointF &p : outline)
        points.append(QVector3D(float(p.x() * MaskScale), float(p.y() * MaskScale), 0.0f));
    return points;
}

// The trapezoids in pixel units of the test images.
QVector<QPolygonF> trapezoids(const Tessellator &t)
{
    QVector<QPolygonF> out;
    const float *v = t.vertices();
    for (int i = 0; i + 12 <= t.size(); i += 12) {
        QPolygonF quad;
        for (int k = 0; k < 4; ++k)
            quad << QPointF(v[i + 3 * k] / MaskScale * ImageSize, v[i + 3 * k + 1] / MaskScale * ImageSize);
        out.append(quad);
    }
    return out;
}

QImage blank()
{
    QImage image(ImageSize, ImageSize, QImage::Format_Grayscale8);
    image.fill(0);
    return image;
}

bool isSet(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) > 127;
}

double distanceToSegment(const QPointF &a, const QPointF &b, const QPointF &p)
{
    const QPointF d = b - a;
    const double length2 = QPointF::dotProduct(d, d);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double distanceToOutline(const QPolygonF &polygon, const QPointF &p)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < polygon.size(); ++i)
        best = std::min(best, distanceToSegment(polygon[i], polygon[(i + 1) % polygon.size()], p));
    return best;
}

double perimeter(const QPolygonF &polygon)
{
    double sum = 0.0;
    for (int i = 0; i < polygon.size(); ++i)
        sum += QLineF(polygon[i], polygon[(i + 1) % polygon.size()]).length();
    return sum;
}

QPolygonF star(int points, int step)
{
    QPolygonF p;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * (i * step % points) / points + 0.1;
        p << QPointF(0.5 + 0.45 * std::cos(a), 0.5 + 0.45 * std::sin(a));
    }
    return p;
}

QPolygonF scribble(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QPolygonF p;
    for (int i = 0; i < count; ++i)
        p << QPointF(0.05 + 0.9 * random.generateDouble(), 0.05 + 0.9 * random.generateDouble());
    return p;
}

} // namespace

class TestTrapezoidTessellator : public QObject
{
    Q_OBJECT

private slots:
    void addTrapezoidLayout();
    void arrayGrowth();
    void coversTheOddEvenArea_data();
    void coversTheOddEvenArea();
    void thirdValueCarriedThrough();
    void brokenOutlineGivesNothing();
};

void TestTrapezoidTessellator::addTrapezoidLayout()
{
    Tessellator t;
    Tessellator::Trapezoid trap;
    trap.top = 0;
    trap.bottom = 32;
    trap.topLeft = {0, 0, 0.25f};
    trap.bottomLeft = {0, 32, 0.5f};
    trap.topRight = {64, 0, 0.75f};
    trap.bottomRight = {64, 32, 1.0f};
    t.addTrapezoid(trap);
    QCOMPARE(t.size(), 12);
    const QVector<float> got(t.vertices(), t.vertices() + 12);
    QCOMPARE(got, QVector<float>({0, 0, 0.25f, 2, 0, 0.75f, 2, 1, 1.0f, 0, 1, 0.5f}));

    // Edges are cut at the trapezoid's heights, wherever their ends lie.
    Tessellator slanted;
    trap.top = 32;
    trap.bottom = 64;
    trap.topLeft = {0, 0, 0};
    trap.bottomLeft = {64, 128, 0};
    trap.topRight = {128, 0, 0};
    trap.bottomRight = {128, 128, 0};
    slanted.addTrapezoid(trap);
    QCOMPARE(slanted.vertices()[0], 0.5f); // left edge at y = 1
    QCOMPARE(slanted.vertices()[9], 1.0f); // left edge at y = 2
}

void TestTrapezoidTessellator::arrayGrowth()
{
    Tessellator t;
    QCOMPARE(t.allocated(), 0);
    Tessellator::Trapezoid trap;
    trap.bottom = 32;
    t.addTrapezoid(trap);
    QCOMPARE(t.allocated(), 512);
    while (t.size() < 492)
        t.addTrapezoid(trap);
    QCOMPARE(t.allocated(), 512);
    t.addTrapezoid(trap); // 492 used: fewer than 24 free
    QCOMPARE(t.allocated(), 1536);
    QCOMPARE(t.size(), 504);
}

void TestTrapezoidTessellator::coversTheOddEvenArea_data()
{
    QTest::addColumn<QPolygonF>("outline");
    QTest::newRow("pentagram") << star(5, 2);
    QTest::newRow("seven-pointed star") << star(7, 3);
    QTest::newRow("bowtie") << QPolygonF(QVector<QPointF>{{0.1, 0.1}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.9}});
    QTest::newRow("scribble of 12 points") << scribble(7, 12);
    QTest::newRow("scribble of 40 points") << scribble(1234, 40);
}

void TestTrapezoidTessellator::coversTheOddEvenArea()
{
    QFETCH(QPolygonF, outline);
    Tessellator t;
    QVERIFY(t.tessellate(scaled(outline), true));
    QCOMPARE(t.size() % 12, 0);

    QPolygonF pixels;
    for (const QPointF &p : outline)
        pixels << p * ImageSize;
    // The reference: Qt's rasteriser filling the outline with the odd-even rule.
    QImage reference = blank();
    {
        QPainter painter(&reference);
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(pixels);
        path.closeSubpath();
        painter.fillPath(path, Qt::white);
    }

    // Ours, sampled at the same pixel centres straight from the trapezoids
    // (half-open spans, so a centre on a seam counts once). Rasterising the
    // trapezoids with QPainter instead would add its own rounding at every
    // inner seam.
    const QVector<QPolygonF> quads = trapezoids(t);
    double trapezoidArea = 0.0;
    for (const QPolygonF &quad : quads) {
        // Top and bottom are horizontal: the mean width times the height.
        const double top = quad[1].x() - quad[0].x();
        const double bottom = quad[2].x() - quad[3].x();
        QVERIFY(top >= -1e-3 && bottom >= -1e-3);
        trapezoidArea += (top + bottom) / 2.0 * (quad[3].y() - quad[0].y());
    }
    const auto covered = [&quads](const QPointF &c) {
        for (const QPolygonF &q : quads) {
            const double top = q[0].y(), bottom = q[3].y();
            if (c.y() < top || c.y() >= bottom)
                continue;
            const double f = (c.y() - top) / (bottom - top);
            const double left = q[0].x() + f * (q[3].x() - q[0].x());
            const double right = q[1].x() + f * (q[2].x() - q[1].x());
            if (c.x() >= left && c.x() < right)
                return true;
        }
        return false;
    };

    // The two may differ only at pixels whose centre lies within one pixel
    // of the outline (measured as the distance to the nearest outline
    // segment), where the rasteriser's rounding decides.
    int differing = 0;
    int offEdge = 0;
    int filled = 0;
    for (int y = 0; y < ImageSize; ++y) {
        for (int x = 0; x < ImageSize; ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            const bool inReference = isSet(reference, x, y);
            filled += inReference;
            if (inReference == covered(centre))
                continue;
            ++differing;
            if (distanceToOutline(pixels, centre) > 1.0)
                ++offEdge;
        }
    }
    QVERIFY2(offEdge == 0, qPrintable(QStringLiteral("%1 of %2 differing pixels lie more than a pixel from the outline")
                                          .arg(offEdge).arg(differing)));
    // Overlapping trapezoids would not show in a coverage test but do in the
    // area: the exact area must match the filled pixels up to half a pixel
    // along every edge.
    const double tolerance = perimeter(pixels) / 2.0;
    QVERIFY2(std::fabs(trapezoidArea - filled) <= tolerance,
             qPrintable(QStringLiteral("trapezoids %1 px2, raster %2 px, tolerance %3")
                            .arg(trapezoidArea).arg(filled).arg(tolerance)));
}

void TestTrapezoidTessellator::thirdValueCarriedThrough()
{
    QVector<QVector3D> square = {{0, 0, 0.5f}, {100, 0, 0.5f}, {100, 100, 0.5f}, {0, 100, 0.5f}};
    Tessellator t;
    QVERIFY(t.tessellate(square, true));
    QVERIFY(t.size() > 0);
    for (int i = 2; i < t.size(); i += 3)
        QCOMPARE(t.vertices()[i], 0.5f);
}

void TestTrapezoidTessellator::brokenOutlineGivesNothing()
{
    Tessellator t;
    QVERIFY(t.tessellate(scaled(star(5, 2)), true));
    QVERIFY(t.size() > 0);
    QVector<QVector3D> bad = scaled(star(5, 2));
    bad[2].setX(std::numeric_limits<float>::quiet_NaN());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not finite"));
    QVERIFY(!t.tessellate(bad, true));
    QCOMPARE(t.size(), 0);
}

ORBEL_TEST_MAIN(TestTrapezoidTessellator)
#include "tst_trapezoidtessellator.moc"
