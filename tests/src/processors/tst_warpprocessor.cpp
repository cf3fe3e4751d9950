/*
 * Tests WarpProcessor inside a primitive's processor chain, behind a PerspectiveCorrector on a
 * trapezoid slice. The warp adds the offsets of its WarpMatrixParameter's current level to the
 * incoming grid, which it keeps as baseGrid. It exposes one control item per level point and picks
 * its level from the mesh quality, resampling on a quality change. The helpers build a slice, look
 * up its warp and drive a quality change. Chain save and load go through savedChain and
 * restoreChain. initTestCase must register both processor types before createProcessor can build
 * them by type id.
 */
#include "chainbytes.h"
#include "primitivefixture.h"
#include "processors/perspectivecorrector.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <cmath>

using orbeltest::PrimitiveFixture;
using orbeltest::restoreChain;
using orbeltest::savedChain;
using orbeltest::TestPrimitive;

namespace {

// A non-rectangular output polygon makes the perspective grid points differ from a plain lattice.
const QPolygonF Trapezoid(QVector<QPointF>{{0.25, 0.9}, {0.75, 0.9}, {0.95, 0.1}, {0.05, 0.1}});

void addProcessor(MapPrimitive *p, const QString &typeId)
{
    Processor *processor = Computer::createProcessor(typeId);
    QVERIFY(processor);
    // The order is recomputed and the chain rebound after each insert, so the new processor takes
    // part in later geometry updates.
    p->chain.processors.insert(typeId, processor);
    p->chain.updateOrder();
    p->bindChain();
}

// A slice with perspective on and a warp processor, at the given quality.
TestPrimitive *warpedSlice(PrimitiveFixture &fixture, int quality, int category = MapPrimitive::CategorySlice)
{
    TestPrimitive *p = fixture.add();
    p->category = category;
    p->setOutputPolygon(Trapezoid);
    p->setMeshQuality(quality);
    addProcessor(p, PerspectiveCorrector::TypeId);
    // Parameter 0 of the perspective corrector is set to true to switch perspective on.
    p->chain.processorByName(PerspectiveCorrector::TypeId)->parameters[0]->setValue(true);
    addProcessor(p, WarpProcessor::TypeId);
    // The geometry is computed once both processors are bound, filling p->grid.
    p->updateGeometry();
    return p;
}

WarpProcessor *warpOf(const MapPrimitive *p)
{
    // qobject_cast returns null when no processor with that type id is in the chain. The
    // damaged-record test relies on this.
    return qobject_cast<WarpProcessor *>(p->chain.processorByName(WarpProcessor::TypeId));
}

void changeQuality(MapPrimitive *p, int quality)
{
    // The quality is set, then the change is announced, then the geometry is recomputed, so
    // p->grid reflects the newly selected level.
    p->setMeshQuality(quality);
    p->meshQualityChanged(false);
    p->updateGeometry();
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

ControlItem itemWithId(WarpProcessor *warp, int id)
{
    const QList<ControlItem> items = warp->controlItems(-1, -1);
    // QList::value returns a default ControlItem for an id outside the list.
    return items.value(id);
}

} // namespace

class TestWarpProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newProcessorIsBypassed();
    void itemsFollowTheIncomingGrid();
    void moveControlItemPlacesThePoint();
    void moveControlItemIgnoresForeignItems();
    void qualityChangeSelectsAndFiltersLevel();
    void editSurvivesQualityChangesAndSaveLoad();
    void loadAtOtherQualityFiltersAtBinding();
    void nonSlicesAreLeftAlone_data();
    void nonSlicesAreLeftAlone();
    void cloneDropsTheWarp();
    void damagedWarpRecordFailsTheChain_data();
    void damagedWarpRecordFailsTheChain();
};

void TestWarpProcessor::initTestCase()
{
    // Registration lets Computer::createProcessor build these types by type id in every test.
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);
}

void TestWarpProcessor::newProcessorIsBypassed()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1);
    WarpProcessor *warp = warpOf(p);
    QVERIFY(warp);
    QCOMPARE(warp->name, QStringLiteral("Warp"));
    QCOMPARE(warp->order, 500);
    QCOMPARE(warp->typeId, QStringLiteral("WARPRROCESSOR"));
    QCOMPARE(warp->parameters.size(), 1);
    QVERIFY(!warp->bypass->toBool());
    // The bypass parameter is false, yet the processor reports itself bypassed while no level has
    // been edited.
    QVERIFY(warp->isBypassed());
    QVERIFY(warp->selectedRect.isNull());
    QCOMPARE(warp->selectedRect, QRect(QPoint(0, 0), QPoint(-1, -1)));

    const QList<ControlItem> items = warp->controlItems(-1, -1);
    // Quality 1 gives 17 × 17 items. While bypassed, each one sits at the origin rather than on
    // the grid.
    QCOMPARE(items.size(), 17 * 17);
    for (const ControlItem &item : items)
        QCOMPARE(QPointF(item.x, item.y), QPointF(0, 0));
}

void TestWarpProcessor::itemsFollowTheIncomingGrid()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 0);
    WarpProcessor *warp = warpOf(p);
    // Marking the level alone ends the bypass, even with all-zero offsets.
    warp->matrix->markCurrentLevelEdited();
    QVERIFY(!warp->isBypassed());

    const QList<ControlItem> items = warp->controlItems(-1, -1);
    QCOMPARE(items.size(), 25);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            const ControlItem &item = items[r * 5 + c];
            QCOMPARE(item.id, r * 5 + c);
            QCOMPARE(item.owner, warp);
            // Zero offsets: the points of the perspective grid.
            QCOMPARE(QPointF(item.x, item.y), p->grid[c][r]);
            QCOMPARE(warp->baseGrid()[c][r], p->grid[c][r]);
        }
    }
    // With a first argument of 0, controlItems returns no items.
    QVERIFY(warp->controlItems(0, -1).isEmpty());
}

void TestWarpProcessor::moveControlItemPlacesThePoint()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1);
    WarpProcessor *warp = warpOf(p);
    warp->matrix->markCurrentLevelEdited();
    // Id 18 on a 17-point side is row 1, column 1, hence baseGrid()[1][1].
    const ControlItem item = itemWithId(warp, 18);
    const QPointF base = warp->baseGrid()[1][1];
    QCOMPARE(QPointF(item.x, item.y), base);

    warp->moveControlItem(item, 0.3, 0.2);
    const WarpOffset o = warp->matrix->currentGrid().offsets[18];
    // moveControlItem stores the target minus the base point as the offset, so the warped point
    // lands on the target.
    QCOMPARE(o.x, float(0.3 - base.x()));
    QCOMPARE(o.y, float(0.2 - base.y()));
    QVERIFY(warp->matrix->levelValid(1));
    // The geometry is invalidated and rebuilt so p->grid picks up the new offset.
    p->invalidate();
    p->updateGeometry();
    QVERIFY(distance(p->grid[1][1], QPointF(0.3, 0.2)) < 1e-7);
    // A neighbouring point keeps its base position, because one moved item changes only its own
    // offset.
    QCOMPARE(p->grid[2][1], warp->baseGrid()[2][1]);
}

void TestWarpProcessor::moveControlItemIgnoresForeignItems()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 0);
    WarpProcessor *warp = warpOf(p);
    ControlItem foreign = itemWithId(warp, 3);
    foreign.owner = p->chain.processorByName(PerspectiveCorrector::TypeId);
    // Routed through the chain with another processor as owner, the move never reaches the warp,
    // so its grid stays unused.
    p->chain.moveControlItem(foreign, 0.5, 0.5);
    QVERIFY(!warp->matrix->currentGrid().inUse);

    ControlItem outside = itemWithId(warp, 3);
    // Ids 25 and -1 lie outside 0..24 for the 5-point level, and each one warns instead of moving
    // anything.
    for (int id : {25, -1}) {
        outside.id = id;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a control point"));
        warp->moveControlItem(outside, 0.5, 0.5);
    }
    QVERIFY(!warp->matrix->currentGrid().inUse);
}

void TestWarpProcessor::qualityChangeSelectsAndFiltersLevel()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1);
    WarpProcessor *warp = warpOf(p);
    warp->matrix->currentGrid().fill(0.01f, 0.02f);
    warp->matrix->markCurrentLevelEdited();
    // A non-empty selection lets the test see that a quality change clears it.
    warp->selectedRect = QRect(1, 1, 3, 3);
    QSignalSpy current(fixture.project.get(), &Project::currentPrimitiveChanged);

    QTest::ignoreMessage(QtDebugMsg, "WarpProcessor::qualityChanged()");
    changeQuality(p, 2);
    QCOMPARE(warp->matrix->currentLevel(), 2);
    QVERIFY(warp->matrix->levelValid(2));
    QVERIFY(warp->selectedRect.isNull());
    QCOMPARE(current.count(), 1);
    QCOMPARE(p->gridColumns(), 65);
    // Point 32 is interior on the 65-point grid, so the constant offset (0.01, 0.02) carries over
    // intact.
    QVERIFY(distance(p->grid[32][32] - warp->baseGrid()[32][32], QPointF(0.01, 0.02)) < 1e-6);
}

// The warp edited at one quality is the one the user sees at the others
// and the one saved, also when another level held the warp before.
void TestWarpProcessor::editSurvivesQualityChangesAndSaveLoad()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 2);
    WarpProcessor *warp = warpOf(p);
    // A warp made at High (here: the tool's first touch, all zero), then
    // seen at Middle: both levels hold it.
    warp->matrix->markCurrentLevelEdited();
    QTest::ignoreMessage(QtDebugMsg, "WarpProcessor::qualityChanged()");
    changeQuality(p, 1);
    QVERIFY(warp->matrix->levelValid(1) && warp->matrix->levelValid(2));

    // The transform tool drags the centre point at Middle.
    const int centre = 8 * 17 + 8;
    const QPointF target(0.52, 0.47);
    const ControlItem item = itemWithId(warp, centre);
    const QPointF unwarped = warp->baseGrid()[8][8];
    warp->moveControlItem(item, target.x(), target.y());
    // The vector is copied so it can be compared after the level has been left and re-entered.
    const std::vector<WarpOffset> edited = warp->matrix->currentGrid().offsets;

    QTest::ignoreMessage(QtDebugMsg, "WarpProcessor::qualityChanged()");
    changeQuality(p, 2);
    QVERIFY(!warp->isBypassed());
    // Filtering smooths the single moved point (to about 0.42 of its move
    // at the nearest High point), but the centre still follows it.
    const QPointF moved = p->grid[32][32] - warp->baseGrid()[32][32];
    const QPointF wanted = target - unwarped;
    // The High displacement is projected on the wanted move, which requires at least 30% of that
    // move along its direction.
    QVERIFY(QPointF::dotProduct(moved, wanted) > 0.3 * QPointF::dotProduct(wanted, wanted));

    QTest::ignoreMessage(QtDebugMsg, "WarpProcessor::qualityChanged()");
    changeQuality(p, 1);
    const WarpGrid &back = warp->matrix->currentGrid();
    // Level 1 stayed valid while at High, so returning to it restores the edited offsets exactly,
    // not a twice-filtered copy.
    QVERIFY(std::equal(back.offsets.begin(), back.offsets.end(), edited.begin(), edited.end(),
                       [](const WarpOffset &a, const WarpOffset &b) { return a.x == b.x && a.y == b.y; }));
    QVERIFY(distance(p->grid[8][8], target) < 1e-7);

    // A second slice at the same quality is loaded from the saved chain. Its whole 17 × 17 grid
    // must match.
    TestPrimitive *loaded = warpedSlice(fixture, 1);
    QVERIFY(restoreChain(loaded, savedChain(p)));
    WarpProcessor *restored = warpOf(loaded);
    QVERIFY(restored);
    QVERIFY(restored->matrix->levelValid(1));
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
            QCOMPARE(loaded->grid[i][j], p->grid[i][j]);
}

void TestWarpProcessor::loadAtOtherQualityFiltersAtBinding()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1);
    warpOf(p)->matrix->currentGrid().fill(0.0f, 0.05f);
    warpOf(p)->matrix->markCurrentLevelEdited();

    TestPrimitive *high = warpedSlice(fixture, 2);
    // The chain saved at Middle is loaded into a slice at High.
    QVERIFY(restoreChain(high, savedChain(p)));
    WarpProcessor *warp = warpOf(high);
    QCOMPARE(warp->matrix->currentLevel(), 2);
    // Both levels are valid after loading, so the High level was filtered from the loaded Middle
    // grid when the chain was bound.
    QVERIFY(warp->matrix->levelValid(1) && warp->matrix->levelValid(2));
    // Point 40 is interior, so the constant offset is reproduced.
    QVERIFY(distance(high->grid[40][40] - warp->baseGrid()[40][40], QPointF(0, 0.05)) < 1e-6);
}

void TestWarpProcessor::nonSlicesAreLeftAlone_data()
{
    QTest::addColumn<int>("category");
    QTest::newRow("sensor") << int(MapPrimitive::CategorySensor);
    QTest::newRow("group") << int(MapPrimitive::CategoryGroup);
}

void TestWarpProcessor::nonSlicesAreLeftAlone()
{
    QFETCH(int, category);
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1, category);
    WarpProcessor *warp = warpOf(p);
    // The grid is filled but the level is not marked edited. For these categories, apply must
    // still leave the grid untouched.
    warp->matrix->currentGrid().fill(0.1f, 0.1f);
    GridPoints incoming;
    // The incoming grid is snapshotted before apply for the exact comparison afterwards.
    std::copy(&p->grid[0][0], &p->grid[0][0] + MeshGridSize * MeshGridSize, &incoming[0][0]);
    warp->apply(p->grid);
    QVERIFY(std::equal(&p->grid[0][0], &p->grid[0][0] + MeshGridSize * MeshGridSize, &incoming[0][0]));
    QVERIFY(warp->controlItems(-1, -1).isEmpty());

    // Not bound to a slice, a quality change reaches no slot.
    QSignalSpy current(fixture.project.get(), &Project::currentPrimitiveChanged);
    changeQuality(p, 2);
    QCOMPARE(warp->matrix->currentLevel(), 1);
    QCOMPARE(current.count(), 0);
}

void TestWarpProcessor::cloneDropsTheWarp()
{
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 1);
    warpOf(p)->matrix->currentGrid().fill(0.1f, 0.1f);
    warpOf(p)->matrix->markCurrentLevelEdited();
    // The clone is owned here by unique_ptr. It is expected to come up bypassed, unbound to any
    // primitive and with no warp in any level.
    std::unique_ptr<Processor> copy(warpOf(p)->clone());
    auto *warp = qobject_cast<WarpProcessor *>(copy.get());
    QVERIFY(warp);
    QVERIFY(warp->isBypassed());
    QVERIFY(!warp->primitive());
    QCOMPARE(warp->order, 500);
    for (int level = 0; level < 3; ++level) {
        QVERIFY(!warp->matrix->level(level).inUse);
        QVERIFY(!warp->matrix->levelValid(level));
    }
    QCOMPARE(warp->matrix->currentGrid().offsets[0].x, 0.0f);
}

void TestWarpProcessor::damagedWarpRecordFailsTheChain_data()
{
    QTest::addColumn<int>("patchOffset");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<int>("truncateBy");
    // Offsets are counted from the start of the warp record.
    QTest::newRow("level 7") << 0 << QByteArray::fromHex("00000007") << 0;
    QTest::newRow("side 33") << 4 << QByteArray::fromHex("00000021") << 0;
    QTest::newRow("negative side") << 4 << QByteArray::fromHex("ffffffef") << 0;
    // The empty patch replaces nothing. Only the 100-byte truncation damages this row.
    QTest::newRow("cut short") << 0 << QByteArray() << 100;
}

void TestWarpProcessor::damagedWarpRecordFailsTheChain()
{
    QFETCH(int, patchOffset);
    QFETCH(QByteArray, patch);
    QFETCH(int, truncateBy);
    PrimitiveFixture fixture;
    TestPrimitive *p = warpedSlice(fixture, 0);
    warpOf(p)->matrix->currentGrid().fill(0.1f, 0.1f);
    QByteArray bytes = savedChain(p);
    // The warp is the last entry; its record is the last 8 + 25 * 16 bytes.
    const int record = bytes.size() - (8 + 25 * 16);
    bytes.replace(record + patchOffset, patch.size(), patch);
    bytes.chop(truncateBy);

    TestPrimitive *target = warpedSlice(fixture, 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^WarpMatrixParameter::restore"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Computer::restoreData - chain record"));
    // A damaged warp record fails the whole restore and leaves the target without a warp
    // processor, while the perspective corrector remains.
    QVERIFY(!restoreChain(target, bytes));
    QVERIFY(!warpOf(target));
    QVERIFY(target->chain.processorByName(PerspectiveCorrector::TypeId));
}

ORBEL_TEST_MAIN(TestWarpProcessor)
#include "tst_warpprocessor.moc"
