/*
 * Checks the CPU side of MapPrimitive's mesh without any GL: the triangle-strip index arrays for
 * quality levels 0, 1 and 2 (4, 16 and 64 segments per side), and the grid a primitive builds from
 * its polygons. It also covers the 16-byte vertex layout, the outline ring, the range test that
 * rejects far or non-finite grid points, when the processor chain runs relative to that test, and
 * quality changes. initTestCase builds the index arrays without uploading them, so every buffer
 * name the tests see is 0, and updateMeshBuffers only fills in MeshBufferInfo and the vertex
 * bytes.
 */
#include "primitivefixture.h"
#include "testsupport.h"

#include <QSet>
#include <QSignalSpy>
#include <QtEndian>

#include <cmath>
#include <limits>

using orbeltest::PrimitiveFixture;
using orbeltest::TestPrimitive;

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

QVector<quint32> indices(int level)
{
    const QByteArray &bytes = MapPrimitive::meshIndices(level);
    // Each index is a 32-bit little-endian value taking 4 bytes.
    QVector<quint32> out(bytes.size() / 4);
    for (int i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
    return out;
}

struct Vertex
{
    // One vertex takes 16 bytes: the position x, y, then the texture coordinates s, t, each a
    // little-endian float.
    float x, y, s, t;
};

Vertex vertexAt(const QByteArray &data, int index)
{
    const char *p = data.constData() + 16 * index;
    return {qFromLittleEndian<float>(p), qFromLittleEndian<float>(p + 4), qFromLittleEndian<float>(p + 8),
            qFromLittleEndian<float>(p + 12)};
}

// Moves one grid point far away, after the range test.
class FlingProcessor : public Processor
{
public:
    FlingProcessor() : Processor(QStringLiteral("fling"), QStringLiteral("FLING"), 1) {}
    void update() override { ++updates; }
    void afterUpdate() override { ++afterUpdates; }
    // 5000 is far beyond the range limit of 1000. A primitive that stays visible therefore proves
    // that the chain ran after the range test.
    void apply(GridPoints &grid) override { grid[1][1] = QPointF(5000, 5000); }
    Processor *clone() override { return new FlingProcessor; }
    int updates = 0;
    int afterUpdates = 0;
};

} // namespace

class TestMeshGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MapPrimitive::initMeshIndices(false); }
    void stripIndices_data();
    void stripIndices();
    void levelZeroStrip();
    void vertexArrays_data();
    void vertexArrays();
    void defaultQuadGridAndTexture();
    void triangleHasPointLeftEdge();
    void outlineRing();
    void insaneGridIsRejected_data();
    void insaneGridIsRejected();
    void chainRunsAfterTheRangeTest();
    void qualityChange();
    void meshBuffersBeforeAnyGrid();
    void badStripRequestIsRefused();
};

void TestMeshGrid::stripIndices_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytes");
    // Each of the n rows takes 2(n+1) indices, and each join between rows adds two repeats. For n
    // = 4 that is 4 * 10 + 3 * 2 = 46. The byte sizes cover the whole array, which is longer than
    // the strip.
    QTest::newRow("low") << 0 << 46 << 288;
    QTest::newRow("middle") << 1 << 574 << 2592;
    QTest::newRow("high") << 2 << 8446 << 34848;
}

void TestMeshGrid::stripIndices()
{
    QFETCH(int, level);
    QFETCH(int, count);
    QFETCH(int, bytes);
    QCOMPARE(MapPrimitive::meshIndexCount(level), count);
    QCOMPARE(MapPrimitive::meshIndices(level).size(), bytes);
    // The arrays were built without GL, so no index buffer exists.
    QCOMPARE(MapPrimitive::meshIndexBuffer(level), 0u);

    // As a strip, every grid cell is covered by exactly its two triangles;
    // the joins add only triangles with a repeated vertex.
    const int n = meshSegments(level);
    const QVector<quint32> all = indices(level);
    QSet<QPair<int, int>> cells;
    int triangles = 0;
    for (int i = 0; i + 2 < count; ++i) {
        const quint32 a = all[i], b = all[i + 1], c = all[i + 2];
        // Every index must name one of the (n+1)^2 grid points, for example 25 at level 0.
        QVERIFY(a < quint32((n + 1) * (n + 1)) && b < quint32((n + 1) * (n + 1)) && c < quint32((n + 1) * (n + 1)));
        // Triangles with a repeated vertex come from the joins between rows and cover no area.
        if (a == b || b == c || a == c)
            continue;
        ++triangles;
        const int columns = n + 1;
        // A cell is keyed by the smallest column and the smallest row among its three corners.
        // Both triangles of a cell share that key.
        cells.insert({int(std::min({a % columns, b % columns, c % columns})),
                      int(std::min({a / columns, b / columns, c / columns}))});
    }
    // Two triangles per cell: 2 * 16 * 16 = 512 at level 1.
    QCOMPARE(triangles, 2 * n * n);
    QCOMPARE(cells.size(), n * n);
    // The tail of the array is zero.
    for (int i = count; i < all.size(); ++i)
        QCOMPARE(all[i], 0u);
}

void TestMeshGrid::levelZeroStrip()
{
    const QVector<quint32> all = indices(0);
    // With 5 columns, row 0 pairs each point with the one below it (0,5), (1,6) up to (4,9). The
    // join then repeats 9 and 5 before row 1 starts with 5,10.
    QCOMPARE(all.mid(0, 16), QVector<quint32>({0, 5, 1, 6, 2, 7, 3, 8, 4, 9, 9, 5, 5, 10, 6, 11}));
    // The strip ends at 24, the last of the 25 grid points.
    QCOMPARE(all.mid(42, 4), QVector<quint32>({18, 23, 19, 24}));
}

void TestMeshGrid::vertexArrays_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("bytes");
    QTest::newRow("low") << 0 << 400;
    QTest::newRow("middle") << 1 << 4624;
    QTest::newRow("high") << 2 << 67600;
}

void TestMeshGrid::vertexArrays()
{
    QFETCH(int, level);
    QFETCH(int, bytes);
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setMeshQuality(level);
    QVERIFY(p->updateGeometry());
    QVERIFY(!p->dirty);
    // updateGeometry reports whether it rebuilt. A clean primitive returns false and keeps its
    // grid.
    QVERIFY(!p->updateGeometry());
    MeshBufferInfo info;
    p->updateMeshBuffers(info, false, false);
    // (n+1)^2 vertices of 16 bytes: 25 * 16 = 400 at level 0, and 65 * 65 * 16 = 67600 at level 2.
    QCOMPARE(p->vertexBytes().size(), bytes);
    QCOMPARE(info.quality, level);
    QCOMPARE(info.indexCount, MapPrimitive::meshIndexCount(level));
    QCOMPARE(info.vertexBytes, bytes);
    // With no GL buffers, both names in the info stay 0.
    QCOMPARE(info.indexBuffer, 0u);
    QCOMPARE(info.vertexBuffer, 0u);
}

void TestMeshGrid::defaultQuadGridAndTexture()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->updateGeometry();
    QVERIFY(p->gridReady);
    QCOMPARE(p->gridColumns(), 17);
    QCOMPARE(p->gridRows(), 17);
    for (int i = 0; i <= 16; ++i) {
        for (int k = 0; k <= 16; ++k)
            QCOMPARE(p->grid[i][k], QPointF(i / 16.0, k / 16.0));
    }

    MeshBufferInfo info;
    p->updateMeshBuffers(info, false, false);
    const QByteArray plain = p->vertexBytes();
    p->updateMeshBuffers(info, true, false);
    const QByteArray flipped = p->vertexBytes();
    for (int k = 0; k <= 16; ++k) {
        for (int j = 0; j <= 16; ++j) {
            // The vertex array is row-major, with index j + 17k. Plain s, t equal x, y; flipping
            // turns t into 1 - y.
            const Vertex v = vertexAt(plain, j + 17 * k);
            QCOMPARE(v.x, float(j / 16.0));
            QCOMPARE(v.y, float(k / 16.0));
            QCOMPARE(v.s, v.x);
            QCOMPARE(v.t, v.y);
            QCOMPARE(vertexAt(flipped, j + 17 * k).t, float(1.0 - k / 16.0));
        }
    }
}

void TestMeshGrid::triangleHasPointLeftEdge()
{
    PrimitiveFixture f;
    // With three points, the whole left column of the grid collapses to the single corner (0, 1).
    TestPrimitive *p = f.add(3);
    QVERIFY(p->updateGeometry());
    QVERIFY(p->isVisible());
    for (int k = 0; k <= 16; ++k)
        QCOMPARE(p->grid[0][k], QPointF(0, 1));
    QCOMPARE(p->grid[16][0], QPointF(0.5, 0));
    QCOMPARE(p->grid[16][16], QPointF(1, 1));
}

void TestMeshGrid::outlineRing()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setMeshQuality(0);
    p->updateGeometry();
    const QVector<QPointF> &ring = p->outline.points;
    // At level 0 each of the four sides has 4 segments, giving 16 points. The ring starts at (0,
    // 1) and runs along the top, down the right side, along the bottom and up the left side.
    QCOMPARE(ring.size(), 16);
    QCOMPARE(ring[0], QPointF(0, 1));
    QCOMPARE(ring[4], QPointF(1, 1));
    QCOMPARE(ring[8], QPointF(1, 0));
    QCOMPARE(ring[12], QPointF(0, 0));
    QCOMPARE(ring[1], QPointF(0.25, 1));
    QCOMPARE(ring[5], QPointF(1, 0.75));
    QCOMPARE(ring[13], QPointF(0, 0.25));
    QVERIFY(p->outline.flags.isEmpty() && p->outline.pathIndices.isEmpty() && !p->outline.invert);
    QCOMPARE(p->inputOutline(false), QPolygonF(ring));
    // With false, inputOutline gives the ring; with true it gives the input polygon.
    QCOMPARE(p->inputOutline(true), p->inputPolygon());
}

void TestMeshGrid::insaneGridIsRejected_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QPointF>("rightTop");
    QTest::addColumn<bool>("valid");
    // The range test accepts coordinates with magnitude up to 1000, so 1000 exactly and -999 pass.
    // Anything further out, and any NaN or infinite value, makes the grid invalid.
    QTest::newRow("x 1500") << QPointF(1500, 1) << false;
    QTest::newRow("x -1500") << QPointF(-1500, 1) << false;
    QTest::newRow("y 10000") << QPointF(1, 1e4) << false;
    QTest::newRow("x NaN") << QPointF(nan, 1) << false;
    QTest::newRow("y infinite") << QPointF(1, inf) << false;
    QTest::newRow("x 1000 exactly") << QPointF(1000, 1) << true;
    QTest::newRow("y -999") << QPointF(1, -999) << true;
}

void TestMeshGrid::insaneGridIsRejected()
{
    QFETCH(QPointF, rightTop);
    QFETCH(bool, valid);
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setOutputPolygon(poly({{0, 1}, rightTop, {1, 0}, {0, 0}}));
    // updateGeometry returns true even when the rebuilt grid is rejected.
    QVERIFY(p->updateGeometry());
    QCOMPARE(p->isVisible(), valid);
    QCOMPARE(p->isShown(), valid);
    QCOMPARE(p->geometryInvalid, !valid);
    QCOMPARE(p->dirty, !valid);
    QCOMPARE(p->gridReady, valid);

    const int n = 16;
    int replaced = 0;
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) {
            const QPointF &g = p->grid[i][k];
            QVERIFY(std::isfinite(g.x()) && std::isfinite(g.y()));
            QVERIFY(std::fabs(g.x()) <= 1000 && std::fabs(g.y()) <= 1000);
            // In an invalid grid every point ends up finite and within plus or minus 1000. The
            // test expects at least one point to read exactly (1000, 1000).
            if (g == QPointF(1000, 1000))
                ++replaced;
        }
    }
    // A finite far corner leaves the left bottom of the grid in place; a
    // NaN or infinite one spoils every step along the rows.
    if (std::isfinite(rightTop.x()) && std::isfinite(rightTop.y()))
        QCOMPARE(p->grid[0][0], QPointF(0, 0));
    if (!valid) {
        QVERIFY(replaced > 0);
        // An invalid primitive is rebuilt at every paint.
        QVERIFY(p->updateGeometry());
    }
}

void TestMeshGrid::chainRunsAfterTheRangeTest()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    auto *fling = new FlingProcessor;
    p->chain.processors.insert(fling->typeId, fling);
    p->chain.updateOrder();
    // The processor is keyed by its typeId. updateOrder and bindChain follow, and the chain takes
    // part in the rebuild only after both.
    p->bindChain();
    QVERIFY(p->updateGeometry());
    QVERIFY(p->isVisible());
    // The moved point survives and the primitive stays visible, because the range test ran before
    // the chain's apply.
    QCOMPARE(p->grid[1][1], QPointF(5000, 5000));
    QCOMPARE(fling->updates, 1);
    QCOMPARE(fling->afterUpdates, 1);

    // Invalid geometry: the chain updates and applies, but afterUpdate waits.
    p->setOutputPolygon(poly({{0, 1}, {1, 2000}, {1, 0}, {0, 0}}));
    p->invalidate();
    p->updateGeometry();
    QCOMPARE(fling->updates, 2);
    QCOMPARE(fling->afterUpdates, 1);
}

void TestMeshGrid::qualityChange()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->updateGeometry();
    QSignalSpy areas(f.project.get(), &Project::areasChanged);
    QSignalSpy quality(p, &MapPrimitive::qualityChanged);

    p->setMeshQuality(0);
    // With true, the quality change only sets dirty; with false at the second change, areasChanged
    // and qualityChanged are each emitted once.
    p->meshQualityChanged(true);
    QVERIFY(p->dirty);
    QCOMPARE(areas.count(), 0);
    QCOMPARE(quality.count(), 0);
    p->updateGeometry();
    // Level 0 gives 5 columns and 16 outline points, and level 2 gives 65 columns and 4 * 64 = 256
    // points.
    QCOMPARE(p->gridColumns(), 5);
    QCOMPARE(p->outline.points.size(), 16);

    p->setMeshQuality(2);
    p->meshQualityChanged(false);
    QCOMPARE(areas.count(), 1);
    QCOMPARE(quality.count(), 1);
    p->updateGeometry();
    QCOMPARE(p->gridColumns(), 65);
    QCOMPARE(p->outline.points.size(), 256);
}

void TestMeshGrid::meshBuffersBeforeAnyGrid()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    MeshBufferInfo info;
    // 99 is set beforehand so the test can see that the call resets indexCount to 0 when there is
    // no grid.
    info.indexCount = 99;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no grid yet"));
    p->updateMeshBuffers(info, false, false);
    QCOMPARE(info.indexCount, 0);
    QVERIFY(p->vertexBytes().isEmpty());
}

void TestMeshGrid::badStripRequestIsRefused()
{
    const QByteArray before = MapPrimitive::meshIndices(2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("level 3 with 64 segments refused"));
    // Level 3 is outside the table of three levels, and level 2 takes 64 segments, not 65. Both
    // requests are refused with a warning, and the arrays stay as they were.
    MapPrimitive::buildStripIndices(3, 64);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("level 2 with 65 segments refused"));
    MapPrimitive::buildStripIndices(2, 65);
    QCOMPARE(MapPrimitive::meshIndices(2), before);
    // Lookups with a wild level stay inside the table.
    QCOMPARE(MapPrimitive::meshIndexCount(7), MapPrimitive::meshIndexCount(2));
    QCOMPARE(MapPrimitive::meshIndexCount(-3), MapPrimitive::meshIndexCount(0));
}

ORBEL_TEST_MAIN(TestMeshGrid)
#include "tst_meshgrid.moc"
