// The elastic moves as functions of a mesh, a lock rectangle and the moved
// points: lattices in, offsets out.
//
// The expected offsets are derived independently of the code: a region whose
// corner moves by d is filled between cubic edges whose handles sit at the
// thirds, so every point of the region moves by d * f(u) * f(v), with u and
// v its fractional distances from the moved corner along the two sides and
// f(t) = 1 - 3t^2 + 2t^3 (the weight the corner keeps at t). The plain fill
// of the corners, which is subtracted, cancels whatever shape the mesh has.
#include "testsupport.h"

#include "processors/warpgrid.h"
#include "tools/warpdeformer.h"
#include "utils/bernsteintable.h"

#include <QRect>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

struct Mesh
{
    GridPoints points;
};

enum class Shape { Square, Skewed };

// side x side points over the unit square, or over a bent, uneven quad.
std::unique_ptr<Mesh> makeMesh(int side, Shape shape)
{
    auto mesh = std::make_unique<Mesh>();
    for (int x = 0; x < side; ++x) {
        for (int y = 0; y < side; ++y) {
            const double u = double(x) / (side - 1);
            const double v = double(y) / (side - 1);
            QPointF p(u, v);
            if (shape == Shape::Skewed)
                p = QPointF(0.1 + 0.7 * u + 0.15 * u * v + 0.05 * std::sin(3 * v), 0.2 + 0.5 * v + 0.2 * u * u);
            mesh->points[x][y] = p;
        }
    }
    return mesh;
}

double keep(double t)
{
    return 1 - 3 * t * t + 2 * t * t * t;
}

// How much of a move reaches index i along one axis, when the moved points
// span [a, b] and the movement fades to nothing at lo and hi.
double reach(int i, int lo, int a, int b, int hi)
{
    if (i < lo || i > hi)
        return 0;
    if (i >= a && i <= b)
        return 1;
    if (i < a)
        return keep(double(a - i) / (a - lo));
    return keep(double(i - b) / (hi - b));
}

using Expected = std::function<QPointF(int x, int y)>;
using Move = std::function<void(WarpDeformer &)>;

} // namespace

Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Shape)

namespace {

// A lattice point's offset, and both as text for a failure message.
QPointF offsetAt(const WarpGrid &grid, int x, int y)
{
    const WarpOffset &o = grid.offsets[size_t(y * grid.side + x)];
    return QPointF(double(o.x), double(o.y));
}

QByteArray mismatch(int x, int y, const QPointF &got, const QPointF &expected)
{
    return QStringLiteral("(%1, %2): got (%3, %4), expected (%5, %6)")
        .arg(x)
        .arg(y)
        .arg(got.x(), 0, 'g', 9)
        .arg(got.y(), 0, 'g', 9)
        .arg(expected.x(), 0, 'g', 9)
        .arg(expected.y(), 0, 'g', 9)
        .toUtf8();
}

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

const QPointF D(0.04, -0.03);
const QPointF E(-0.02, 0.05);
// What the offsets hold before a move: points outside every region keep it.
const QPointF Mark(7, -7);

} // namespace

class TestWarpDeformer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void moves_data();
    void moves();
    void regionsOfALine();
    void regionsOfARectangle();
    void outlineHandlesSitAtTheThirds();
};

void TestWarpDeformer::initTestCase()
{
    initBernsteinTable();
}

void TestWarpDeformer::moves_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<int>("side");
    QTest::addColumn<QRect>("lock");
    QTest::addColumn<Move>("move");
    QTest::addColumn<Expected>("expected");

    const QRect whole5(QPoint(0, 0), QPoint(4, 4));
    const QRect whole17(QPoint(0, 0), QPoint(16, 16));
    const QRect inner17(QPoint(2, 3), QPoint(12, 14));

    for (Shape shape : {Shape::Square, Shape::Skewed}) {
        const char *name = shape == Shape::Square ? "square" : "skewed";
        const auto row = [&](const char *what) -> QTestData & { return QTest::addRow("%s: %s", what, name); };

        // The middle of a 5 x 5 lattice: halfway out, half of the move.
        row("point in the middle") << shape << 5 << whole5 << Move([](WarpDeformer &w) {
            w.deformPoint(QPoint(2, 2), D);
        }) << Expected([](int x, int y) { return D * reach(x, 0, 2, 2, 4) * reach(y, 0, 2, 2, 4); });

        row("zero move") << shape << 17 << whole17 << Move([](WarpDeformer &w) {
            w.deformPoint(QPoint(7, 9), QPointF());
        }) << Expected([](int, int) { return QPointF(); });

        // Off the middle of a smaller lock rectangle: nothing outside it.
        row("point in a lock rectangle") << shape << 17 << inner17 << Move([](WarpDeformer &w) {
            w.deformPoint(QPoint(5, 11), D);
        }) << Expected([](int x, int y) { return D * reach(x, 2, 5, 5, 12) * reach(y, 3, 11, 11, 14); });

        // On the left border: its column moves too.
        row("point on the left border") << shape << 17 << inner17 << Move([](WarpDeformer &w) {
            w.deformPoint(QPoint(2, 8), D);
        }) << Expected([](int x, int y) { return D * reach(x, 2, 2, 2, 12) * reach(y, 3, 8, 8, 14); });

        // At a corner: the whole lock rectangle is one patch.
        row("point at the lock corner") << shape << 17 << inner17 << Move([](WarpDeformer &w) {
            w.deformPoint(QPoint(12, 3), D);
        }) << Expected([](int x, int y) { return D * reach(x, 2, 12, 12, 12) * reach(y, 3, 3, 3, 14); });

        row("one-point lock rectangle") << shape << 17 << QRect(QPoint(6, 6), QPoint(6, 6))
                                        << Move([](WarpDeformer &w) { w.deformPoint(QPoint(6, 6), D); })
                                        << Expected([](int, int) { return Mark; });

        // A line whose ends move alike moves as one; the strips beside it
        // fade towards the border.
        row("line moved whole") << shape << 17 << whole17 << Move([](WarpDeformer &w) {
            w.deformLine(QPoint(3, 5), D, QPoint(9, 5), D);
        }) << Expected([](int x, int y) { return D * reach(x, 0, 3, 9, 16) * reach(y, 0, 5, 5, 16); });

        // Only its start moved: along the line the move fades like from a
        // point, and the same holds on the vertical line.
        row("line start moved") << shape << 17 << whole17 << Move([](WarpDeformer &w) {
            w.deformLine(QPoint(6, 2), D, QPoint(6, 12), QPointF());
        }) << Expected([](int x, int y) { return D * reach(x, 0, 6, 6, 16) * reach(y, 0, 2, 2, 12); });

        row("line ends moved apart") << shape << 17 << whole17 << Move([](WarpDeformer &w) {
            w.deformLine(QPoint(4, 8), D, QPoint(10, 8), E);
        }) << Expected([](int x, int y) {
            return (D * reach(x, 0, 4, 4, 10) + E * reach(x, 4, 10, 10, 16)) * reach(y, 0, 8, 8, 16);
        });

        // The rectangle moved by its inside.
        row("rectangle moved whole") << shape << 17 << whole17 << Move([](WarpDeformer &w) {
            w.deformRect({QPoint(4, 10), QPoint(10, 10), QPoint(10, 4), QPoint(4, 4)}, {D, D, D, D});
        }) << Expected([](int x, int y) { return D * reach(x, 0, 4, 10, 16) * reach(y, 0, 4, 10, 16); });

        // One corner (right, bottom): the opposite sides of the rectangle stay.
        row("rectangle corner") << shape << 17 << inner17 << Move([](WarpDeformer &w) {
            w.deformRect({QPoint(4, 10), QPoint(10, 10), QPoint(10, 5), QPoint(4, 5)}, {{QPointF(), D, QPointF(), QPointF()}});
        }) << Expected([](int x, int y) { return D * reach(x, 4, 10, 10, 12) * reach(y, 5, 10, 10, 14); });
    }
}

void TestWarpDeformer::moves()
{
    QFETCH(Shape, shape);
    QFETCH(int, side);
    QFETCH(QRect, lock);
    QFETCH(Move, move);
    QFETCH(Expected, expected);

    const std::unique_ptr<Mesh> mesh = makeMesh(side, shape);
    WarpGrid delta;
    delta.allocate(side);
    delta.fill(float(Mark.x()), float(Mark.y()));
    WarpDeformer deformer(mesh->points, lock, delta);
    move(deformer);

    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QPointF got = offsetAt(delta, x, y);
            // Nothing outside the lock rectangle moves.
            const QPointF want = lock.contains(QPoint(x, y)) ? expected(x, y) : Mark;
            QVERIFY2(near(got, want, 1e-6), mismatch(x, y, got, want));
        }
    }
}

// A horizontal line inside the lock rectangle: the corner blocks and the
// strips above and below it; the two strips beside its ends have no height.
void TestWarpDeformer::regionsOfALine()
{
    const std::unique_ptr<Mesh> mesh = makeMesh(17, Shape::Square);
    WarpGrid delta;
    delta.allocate(17);
    WarpDeformer deformer(mesh->points, QRect(QPoint(0, 0), QPoint(16, 16)), delta);
    const auto regions = deformer.lineRegions(QPoint(3, 5), D, QPoint(9, 5), D);
    QCOMPARE(int(regions.size()), 8);
    QVector<int> sized;
    for (int i = 0; i < 8; ++i) {
        const WarpDeformer::Corners &c = regions[size_t(i)].corners;
        if (c[1].x() - c[0].x() >= 1 && c[0].y() - c[3].y() >= 1)
            sized << i + 1;
    }
    QCOMPARE(sized, QVector<int>({1, 2, 3, 4, 6, 7}));
    // Below the line: from the line's ends down to the bottom row.
    const WarpDeformer::Region &below = regions[2];
    QCOMPARE(below.corners, (WarpDeformer::Corners{QPoint(3, 16), QPoint(9, 16), QPoint(9, 5), QPoint(3, 5)}));
    QCOMPARE(below.moves, (WarpDeformer::Vectors{QPointF(), QPointF(), D, D}));
}

// The lock corner nearest to a rectangle corner picks it; on a tie the later
// corner. A rectangle inside the lock rectangle gives the nine blocks.
void TestWarpDeformer::regionsOfARectangle()
{
    const std::unique_ptr<Mesh> mesh = makeMesh(17, Shape::Square);
    WarpGrid delta;
    delta.allocate(17);
    WarpDeformer deformer(mesh->points, QRect(QPoint(0, 0), QPoint(16, 16)), delta);
    const WarpDeformer::Corners rect = {QPoint(4, 10), QPoint(10, 10), QPoint(10, 4), QPoint(4, 4)};
    const WarpDeformer::Vectors v = {D, E, QPointF(1, 0), QPointF(0, 1)};
    const auto regions = deformer.rectRegions(rect, v);
    QCOMPARE(int(regions.size()), 9);
    QCOMPARE(regions[0].corners, (WarpDeformer::Corners{QPoint(0, 16), QPoint(4, 16), QPoint(4, 10), QPoint(0, 10)}));
    QCOMPARE(regions[0].moves[2], D);
    QCOMPARE(regions[5].corners, (WarpDeformer::Corners{QPoint(10, 4), QPoint(16, 4), QPoint(16, 0), QPoint(10, 0)}));
    QCOMPARE(regions[5].moves[0], QPointF(1, 0));
    QCOMPARE(regions[8].corners, rect);
    QCOMPARE(regions[8].moves, v);

    // A rectangle of one column: its left and right corners coincide, the
    // later ones stand for it.
    const WarpDeformer::Corners column = {QPoint(6, 9), QPoint(6, 9), QPoint(6, 3), QPoint(6, 3)};
    const auto thin = deformer.rectRegions(column, v);
    QCOMPARE(thin[0].moves[2], E);           // (L, B): C1 over C0
    QCOMPARE(thin[3].moves[1], QPointF(0, 1)); // (L, T): C3 over C2
}

void TestWarpDeformer::outlineHandlesSitAtTheThirds()
{
    const std::unique_ptr<Mesh> mesh = makeMesh(5, Shape::Skewed);
    WarpGrid delta;
    delta.allocate(5);
    const WarpDeformer deformer(mesh->points, QRect(QPoint(0, 0), QPoint(4, 4)), delta);
    const WarpDeformer::Corners c = {QPoint(1, 4), QPoint(3, 4), QPoint(3, 1), QPoint(1, 1)};
    const SplineEdgeFx::Path outline = deformer.quadOutline(c);
    QCOMPARE(outline.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QPointF p = mesh->points[c[size_t(i)].x()][c[size_t(i)].y()];
        const QPointF previous = mesh->points[c[size_t((i + 3) % 4)].x()][c[size_t((i + 3) % 4)].y()];
        const QPointF next = mesh->points[c[size_t((i + 1) % 4)].x()][c[size_t((i + 1) % 4)].y()];
        QCOMPARE(outline[i].type, qint32(PathPoint::Bezier));
        QCOMPARE(outline[i].position(), p);
        QVERIFY(near(outline[i].incoming(), previous + (p - previous) * 2 / 3, 1e-12));
        QVERIFY(near(outline[i].outgoing(), p + (next - p) / 3, 1e-12));
    }
}

ORBEL_TEST_MAIN(TestWarpDeformer)
#include "tst_warpdeformer.moc"
