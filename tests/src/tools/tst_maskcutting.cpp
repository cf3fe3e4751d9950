// Cutting vector masks along a line, judged by the test's own geometry: the
// parts cover exactly what the mask covered, new points lie on the line,
// curves keep their shape; and the hand-out of parts to the shares of a cut
// slice.
#include "testsupport.h"
#include "toolsfixture.h"

#include "primitives/area.h"
#include "tools/cutline.h"
#include "tools/maskcutting.h"
#include "utils/bernsteintable.h"

#include <QtTest>

#include <cmath>

using namespace orbeltest;

namespace {

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

double distanceToRing(const QPointF &p, const QPolygonF &ring)
{
    double best = 1e9;
    for (int i = 0; i < ring.size(); ++i)
        best = std::min(best, distanceToSegment(p, ring.at(i), ring.at((i + 1) % ring.size())));
    return best;
}

// The cubic of two path points, evaluated directly (not through the tables
// the code samples with), at 200 points per segment.
QPolygonF denseOutline(const VectorFigure &figure)
{
    QPolygonF ring;
    const int n = figure.path.size();
    for (int i = 0; i < n; ++i) {
        const PathPoint &a = figure.path.at(i);
        const PathPoint &b = figure.path.at((i + 1) % n);
        const QPointF p0 = a.position();
        const QPointF p1 = a.type ? a.outgoing() : p0;
        const QPointF p3 = b.position();
        const QPointF p2 = b.type ? b.incoming() : p3;
        for (int k = 0; k < 200; ++k) {
            const double t = k / 200.0;
            const double u = 1 - t;
            ring << u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        }
    }
    return ring;
}

bool onLine(const QPointF &p, const QLineF &line, double tolerance = 1e-9)
{
    return distanceToSegment(p, line.p1(), line.p2()) < tolerance;
}

// Every point of a grid over the mask that lies inside it (away from its
// outline and the line) lies in exactly one part; none outside lies in any.
bool partsCover(const VectorFigure &mask, const QList<VectorFigure> &parts, const QLineF &line, QByteArray *why)
{
    const QPolygonF whole = denseOutline(mask);
    QList<QPolygonF> pieces;
    for (const VectorFigure &part : parts)
        pieces << denseOutline(part);
    const QRectF box = whole.boundingRect().adjusted(-0.05, -0.05, 0.05, 0.05);
    constexpr int Steps = 70;
    for (int i = 0; i <= Steps; ++i) {
        for (int j = 0; j <= Steps; ++j) {
            const QPointF p(box.left() + box.width() * i / Steps, box.top() + box.height() * j / Steps);
            if (distanceToRing(p, whole) < 2e-3 || distanceToSegment(p, line.p1(), line.p2()) < 2e-3)
                continue;
            int holders = 0;
            for (const QPolygonF &piece : pieces)
                holders += piece.containsPoint(p, Qt::OddEvenFill) ? 1 : 0;
            const int expected = whole.containsPoint(p, Qt::OddEvenFill) ? 1 : 0;
            if (holders != expected) {
                *why = QStringLiteral("(%1, %2) in %3 parts, expected %4")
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

// A closed path of bezier points whose handles are given (in, out).
VectorFigure curvedMask(const QList<QList<QPointF>> &points)
{
    VectorFigure figure;
    for (const QList<QPointF> &p : points) {
        PathPoint point;
        point.x = p[0].x();
        point.y = p[0].y();
        point.type = p.size() > 1 ? PathPoint::Bezier : PathPoint::Linear;
        if (p.size() > 1) {
            point.inX = p[1].x();
            point.inY = p[1].y();
            point.outX = p[2].x();
            point.outY = p[2].y();
        }
        figure.path << point;
        figure << p[0];
    }
    return figure;
}

// A circle of radius 0.3 about (0.5, 0.5) as four bezier points.
VectorFigure circle()
{
    const double k = 0.3 * 0.5523;
    return curvedMask({{{0.5, 0.8}, {0.5 - k, 0.8}, {0.5 + k, 0.8}},
                       {{0.8, 0.5}, {0.8, 0.5 + k}, {0.8, 0.5 - k}},
                       {{0.5, 0.2}, {0.5 + k, 0.2}, {0.5 - k, 0.2}},
                       {{0.2, 0.5}, {0.2, 0.5 - k}, {0.2, 0.5 + k}}});
}

// One high arch from (0.1, 0.3) to (0.9, 0.3), closed by a straight base: a
// level line above the base crosses the arch twice on its one segment.
VectorFigure arch()
{
    return curvedMask({{{0.1, 0.3}, {0.1, 0.3}, {0.2, 1.1}}, {{0.9, 0.3}, {0.8, 1.1}, {0.9, 0.3}}});
}

// A U: two arms joined at the bottom.
VectorFigure letterU()
{
    return maskThrough({{0.1, 0.9}, {0.3, 0.9}, {0.3, 0.3}, {0.7, 0.3}, {0.7, 0.9}, {0.9, 0.9}, {0.9, 0.1},
                        {0.1, 0.1}});
}

bool isOriginal(const QPointF &p, const VectorFigure &mask)
{
    for (const PathPoint &point : mask.path) {
        if (CutLine::samePoint(p, point.position()))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(VectorFigure)

class TestMaskCutting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cuts_data();
    void cuts();
    void polygonAreas_data();
    void polygonAreas();
    void partsGoToTheShareTheyLieIn();
    void maskEditCutsEveryMaskInPlace();
};

void TestMaskCutting::initTestCase()
{
    initBernsteinTable();
}

void TestMaskCutting::cuts_data()
{
    QTest::addColumn<VectorFigure>("mask");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<int>("crossings");
    QTest::addColumn<int>("parts");

    const VectorFigure square = maskThrough({{0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.2}});
    QTest::newRow("square, straight through") << square << QLineF(0.5, 1, 0.4, 0) << 2 << 2;
    QTest::newRow("square, missed") << square << QLineF(0.9, 1, 0.95, 0) << 0 << 1;
    QTest::newRow("square, the line ends inside") << square << QLineF(0.5, 1, 0.5, 0.5) << 1 << 1;
    QTest::newRow("square, through two corners") << square << QLineF(0.1, 0.9, 0.9, 0.1) << 2 << 2;
    QTest::newRow("square, the line ends on a corner") << square << QLineF(0.8, 0.8, 0.3, 0.0) << 2 << 2;
    QTest::newRow("circle, across its middle") << circle() << QLineF(0, 0.45, 1, 0.55) << 2 << 2;
    // Both crossings on the curve from the top point to the right one.
    QTest::newRow("circle, a cap off one curve") << circle() << QLineF(0.35, 1, 1, 0.35) << 2 << 2;
    QTest::newRow("arch, twice across one curve") << arch() << QLineF(0, 0.8, 1, 0.8) << 2 << 2;
    QTest::newRow("U, across both arms") << letterU() << QLineF(0, 0.6, 1, 0.6) << 4 << 2;
}

void TestMaskCutting::cuts()
{
    QFETCH(VectorFigure, mask);
    QFETCH(QLineF, line);
    QFETCH(int, crossings);
    QFETCH(int, parts);
    mask.invert.setValue(true);
    mask.edgeSmooth.setValue(0.7);

    const MaskCutting::Result result = MaskCutting::cutFigure(mask, CutLine(line));
    QCOMPARE(result.crossings, crossings);
    QCOMPARE(result.parts.size(), parts);
    if (crossings % 2 != 0) {
        // Left whole, the same outline.
        const VectorFigure &kept = result.parts.first();
        QCOMPARE(kept.edgeSmooth.toDouble(), 0.7);
        const QPolygonF before = denseOutline(mask);
        for (const QPointF &p : denseOutline(kept))
            QVERIFY(distanceToRing(p, before) < 1e-3);
        return;
    }
    QByteArray why;
    QVERIFY2(partsCover(mask, result.parts, line, &why), why);
    const QPolygonF original = denseOutline(mask);
    for (const VectorFigure &part : result.parts) {
        QVERIFY(part.isInverted());
        QCOMPARE(part.edgeSmooth.toDouble(), part.edgeSmooth.defaultValue().toDouble());
        QCOMPARE(part.size(), part.path.size());
        for (int i = 0; i < part.path.size(); ++i) {
            const QPointF p = part.path.at(i).position();
            QCOMPARE(part.at(i), p);
            QVERIFY2(!CutLine::samePoint(p, part.path.at((i + 1) % part.path.size()).position()),
                     "a part repeats a point");
            // A point the cut made lies on the line.
            if (!isOriginal(p, mask))
                QVERIFY2(onLine(p, line), QByteArray::number(distanceToSegment(p, line.p1(), line.p2())));
        }
        // Its outline runs along the mask's, or along the line.
        for (const QPointF &p : denseOutline(part)) {
            const double off = std::min(distanceToRing(p, original), distanceToSegment(p, line.p1(), line.p2()));
            QVERIFY2(off < 1e-3, QStringLiteral("(%1, %2) is %3 off the mask").arg(p.x()).arg(p.y()).arg(off).toUtf8());
        }
    }
}

void TestMaskCutting::polygonAreas_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<double>("area");
    QTest::newRow("unit square, open") << QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)})
                                       << 1.0;
    QTest::newRow("closed, clockwise") << QPolygonF({QPointF(0, 0), QPointF(0, 2), QPointF(3, 2), QPointF(3, 0),
                                                     QPointF(0, 0)})
                                       << 6.0;
    QTest::newRow("triangle") << QPolygonF({QPointF(0, 0), QPointF(4, 0), QPointF(0, 3)}) << 6.0;
    QTest::newRow("one point") << QPolygonF({QPointF(1, 1)}) << 0.0;
    QTest::newRow("empty") << QPolygonF() << 0.0;
}

void TestMaskCutting::polygonAreas()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(double, area);
    QCOMPARE(polygonArea(polygon), area);
}

// A slice cut in two: the masks each side of the line go to the share
// they lie in, a mask across it in two parts, one to each; a small mask
// wholly inside the cut slice's share stays with it.
void TestMaskCutting::partsGoToTheShareTheyLieIn()
{
    ToolsFixture fx;
    auto *slice = static_cast<Area *>(fx.addSlice(QStringLiteral("a"), square(0, 0, 1), true));
    auto *piece = new Area(*slice);
    const QLineF line(0.5, 1.1, 0.5, -0.1);
    QList<VectorFigure> masks = {
        maskThrough({{0.1, 0.9}, {0.3, 0.9}, {0.3, 0.7}, {0.1, 0.7}}),   // left
        maskThrough({{0.7, 0.3}, {0.9, 0.3}, {0.9, 0.1}}),               // right
        maskThrough({{0.3, 0.5}, {0.7, 0.5}, {0.7, 0.4}, {0.3, 0.4}}),   // across
        maskThrough({{0.2, 0.2}, {0.205, 0.2}, {0.205, 0.195}}),         // tiny, left
    };
    const QPolygonF leftShare({QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0), QPointF(0, 0)});
    const QPolygonF rightShare({QPointF(0.5, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0.5, 0)});
    slice->setOutputCornerValues(leftShare);
    piece->setOutputCornerValues(rightShare);
    for (Area *owner : {slice, piece}) {
        owner->invalidate();
        owner->updateGeometry();
    }
    MaskCutting::handOutMasks(masks, {line}, {{slice, leftShare}, {piece, rightShare}}, false);

    const auto onCanvas = [](Area *owner) {
        QList<QRectF> boxes;
        for (const VectorFigure &figure : MaskCutting::masksOnCanvas(owner, false))
            boxes << figure.boundingRect();
        return boxes;
    };
    const QList<QRectF> kept = onCanvas(slice);
    const QList<QRectF> given = onCanvas(piece);
    QCOMPARE(kept.size(), 3);
    QCOMPARE(given.size(), 2);
    for (const QRectF &box : kept)
        QVERIFY2(box.right() <= 0.5 + 1e-6, QByteArray::number(box.right()));
    for (const QRectF &box : given)
        QVERIFY2(box.left() >= 0.5 - 1e-6, QByteArray::number(box.left()));
    delete piece;
}

// In mask editing the line, in the slice's own coordinates, cuts every mask
// of the side in place.
void TestMaskCutting::maskEditCutsEveryMaskInPlace()
{
    ToolsFixture fx;
    auto *slice = static_cast<Area *>(fx.addSlice(QStringLiteral("a"), square(0.2, 0.2, 0.5), true));
    slice->inFigures = {maskThrough({{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.6}, {0.1, 0.6}}),
                        maskThrough({{0.1, 0.4}, {0.9, 0.4}, {0.9, 0.1}, {0.1, 0.1}})};
    splitVectorMasks(slice, QLineF(0.5, 1, 0.5, 0), true);
    QCOMPARE(slice->inFigures.size(), 4);
    QCOMPARE(slice->inContours.size(), 4);
    QVERIFY(slice->outFigures.isEmpty());
}

ORBEL_TEST_MAIN(TestMaskCutting)
#include "tst_maskcutting.moc"
