/*
 * Checks BaseRender's grid index strips for each quality level, and checks that its shared GL
 * state is built by the first initializeOpenGL and reused by later instances. That state is the
 * shader programs, the grid index buffers and the work textures. gridLineStrip reads each index as
 * a row and column of a (segments + 1)-wide grid, collects the unit steps as edges, and then
 * checks that every drawn line is covered. sharedStateBuiltOnce needs the valid GL context from
 * the test support fixture.
 */
#include "testsupport.h"

#include "baserender.h"
#include "orbelresources.h"
#include "utils/glshader.h"

#include <QSet>

class TestBaseRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gridLineStrip_data();
    void gridLineStrip();
    void sharedStateBuiltOnce();
};

void TestBaseRender::initTestCase()
{
    initOrbelResources();
}

void TestBaseRender::gridLineStrip_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cells");

    // Each row gives the quality, the grid segments, the expected strip length and the drawn cells
    // per side. The Low count of 50 is also what gridIndexCount(0) must report.
    QTest::newRow("Low") << 0 << 4 << 50 << 4;
    QTest::newRow("Middle") << 1 << 16 << 322 << 8;
    QTest::newRow("High") << 2 << 64 << 1282 << 8;
}

// One continuous strip: consecutive indices are grid neighbours, it starts
// and ends at vertex 0, and it runs along every drawn row and column.
void TestBaseRender::gridLineStrip()
{
    QFETCH(int, quality);
    QFETCH(int, segments);
    QFETCH(int, count);
    QFETCH(int, cells);

    const QVector<quint32> strip = BaseRender::gridLineIndices(quality, segments);
    QCOMPARE(strip.size(), count);
    QCOMPARE(strip.first(), 0u);
    QCOMPARE(strip.last(), 0u);
    const int side = segments + 1;
    QSet<QPair<int, int>> edges;
    for (int i = 1; i < strip.size(); ++i) {
        const int a = int(strip[i - 1]), b = int(strip[i]);
        // With side 17 (Middle), index 35 is row 2, column 1 and index 36 is row 2, column 2, so
        // dr + dc is 1 for a neighbour step.
        const int dr = std::abs(a / side - b / side), dc = std::abs(a % side - b % side);
        if (dr + dc == 0)
            continue; // the corner where rows end and columns begin
        QCOMPARE(dr + dc, 1);
        edges.insert(qMakePair(std::min(a, b), std::max(a, b)));
    }
    // Every drawn line is complete: (cells + 1) rows and columns of
    // segments edges each.
    const int stride = segments / cells;
    for (int line = 0; line <= segments; line += stride) {
        for (int k = 0; k < segments; ++k) {
            QVERIFY(edges.contains(qMakePair(line * side + k, line * side + k + 1)));
            QVERIFY(edges.contains(qMakePair(k * side + line, (k + 1) * side + line)));
        }
    }
}

void TestBaseRender::sharedStateBuiltOnce()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    BaseRender first;
    QVERIFY(!first.isInitialized());
    QCOMPARE(first.size(), QSize(-1, -1));
    QVERIFY(first.smoothMasks());
    first.initializeOpenGL();
    QVERIFY(first.isInitialized());
    for (int p = 0; p < BaseRender::ProgramCount; ++p) {
        QVERIFY(BaseRender::program(BaseRender::Program(p)));
        QVERIFY2(BaseRender::program(BaseRender::Program(p))->isUsable(), QByteArray::number(p));
    }
    for (int q = 0; q < 3; ++q)
        QVERIFY(BaseRender::gridIndexBuffer(q));
    QCOMPARE(BaseRender::gridIndexCount(0), 50);
    QVERIFY(BaseRender::kinectWorkTexture(0) && BaseRender::kinectWorkTexture(1));

    GLShader *area = BaseRender::program(BaseRender::RenderArea);
    BaseRender second;
    second.initializeOpenGL();
    QVERIFY(second.isInitialized());
    // The pointer is unchanged, so the second instance reused the program built for the first.
    QCOMPARE(BaseRender::program(BaseRender::RenderArea), area);
}

ORBEL_TEST_MAIN(TestBaseRender)
#include "tst_baserender.moc"
