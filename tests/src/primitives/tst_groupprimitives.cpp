/*
 * Exercises the group primitive through a shared fixture: its defaults, its saved record read
 * back, its geometry build with and without its own mesh, how it shows with an invalid grid, and
 * how its shape carries member primitives. Members store their contours relative to their group,
 * and outputPolygon maps them into the group's absolute frame. Invalidating a group marks each
 * member below it dirty, through nested groups too. Groups made with new go into the project's
 * primitives map by id, so that members naming that id can find them.
 */
#include "primitives/formatversion.h"
#include "primitives/groupprimitives.h"
#include "processors/parameter.h"

#include "primitivefixture.h"
#include "recordbytes.h"
#include "testsupport.h"

#include <cstring>

using orbeltest::PrimitiveFixture;
using orbeltest::ReadRecord;
using orbeltest::savedRecord;

namespace {

// Builds a polygon from a brace list of points, kept in the order given.
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Corners run left top, right top, right bottom, left bottom, with y = 1 at the top.
const QPolygonF unitQuad = poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}});

// Compares every byte of the record with a value-initialised one, so any field set by a build
// makes this false.
bool isAllZero(const MeshBufferInfo &info)
{
    static const MeshBufferInfo zero{};
    return std::memcmp(&info, &zero, sizeof zero) == 0;
}

} // namespace

class TestGroupPrimitives : public QObject
{
    Q_OBJECT

private slots:
    void newGroup();
    void restoredGroupKeepsItsCodes();
    void plainGroupBuildsNoBuffer();
    void shownEvenWithInvalidGrid();
    void movingTheGroupMovesItsMembers();
    void nestedGroupsCarryTheirMembers();
};

void TestGroupPrimitives::newGroup()
{
    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    QCOMPARE(group.name, QStringLiteral("Group"));
    QCOMPARE(group.category, int(MapPrimitive::CategoryGroup));
    QCOMPARE(group.objectType, int(MapPrimitive::ObjectGroup));
    QCOMPARE(group.cornerCount(), 4);
    QVERIFY(!group.ownMesh);
    QVERIFY(group.parameters() == nullptr);
}

void TestGroupPrimitives::restoredGroupKeepsItsCodes()
{
    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    group.ownMesh = true;
    // ownMesh is set before saving, yet the record read back has it cleared, so the flag does not
    // travel through the saved record.
    ReadRecord<GroupPrimitives> read(fx.context.get(), savedRecord(group), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    // The codes are compared with plain numbers rather than the enum constants used in newGroup.
    QCOMPARE(read.primitive->objectType, 6);
    QCOMPARE(read.primitive->category, 4);
    QVERIFY(!read.primitive->ownMesh);
    QVERIFY(read.primitive->renderState() == &read.primitive->meshBuffers);
    QVERIFY(isAllZero(read.primitive->meshBuffers));
}

void TestGroupPrimitives::plainGroupBuildsNoBuffer()
{
    PrimitiveFixture fx;
    MapPrimitive::initMeshIndices(false);
    GroupPrimitives group(fx.context.get());
    QVERIFY(group.updateGeometry());
    QVERIFY(group.gridReady);
    QCOMPARE(group.outline.points.size(), 4 * 16);
    QCOMPARE(group.vertexBuffer, 0u);
    QVERIFY(group.vertexBytes().isEmpty());
    QVERIFY(isAllZero(group.meshBuffers));
    // With nothing changed since the last build, updateGeometry reports no rebuild.
    QVERIFY(!group.updateGeometry());

    // With its own mesh the group fills the record (no GL here: data only).
    group.ownMesh = true;
    // Without invalidate the next updateGeometry would return false, as the call above shows, and
    // the mesh record would stay zero.
    group.invalidate();
    QVERIFY(group.updateGeometry());
    QCOMPARE(group.meshBuffers.quality, 1);
    // At quality 1 the record expects 17 * 17 * 16 vertex bytes, while vertexBuffer stays 0.
    QCOMPARE(group.meshBuffers.vertexBytes, 17 * 17 * 16);
    QCOMPARE(group.meshBuffers.vertexBuffer, 0u);
}

void TestGroupPrimitives::shownEvenWithInvalidGrid()
{
    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    // The corner at x = 1e9 gives a grid the group treats as invalid.
    group.setOutputPolygon(poly({{0, 1}, {1e9, 1}, {1, 0}, {0, 0}}));
    group.updateGeometry();
    // An invalid grid makes the group not visible, but it is still reported as shown.
    QVERIFY(!group.isVisible());
    QVERIFY(group.isShown());
    QVERIFY(group.isShownForCurrent());
}

void TestGroupPrimitives::movingTheGroupMovesItsMembers()
{
    PrimitiveFixture fx;
    auto *group = new GroupPrimitives(fx.context.get());
    fx.project->primitives.insert(group->id(), group);
    group->setOutputPolygon(poly({{0, 1}, {2, 1}, {2, 0}, {0, 0}}));
    auto *member = fx.add();
    member->setOutputPolygon(unitQuad);
    member->setGroupId(group->id());
    group->setChildIds({member->id()});

    // The unit quad relative to the 2 by 1 group maps onto the group's own corners.
    QCOMPARE(member->outputPolygon(), poly({{0, 1}, {2, 1}, {2, 0}, {0, 0}}));
    member->updateGeometry();
    QVERIFY(!member->dirty);

    // Dragging the group's right top corner through its parameters.
    group->outputCornerParameters()[2]->setNormalizedValue(2.0);
    group->outputCornerParameters()[3]->setNormalizedValue(2.0);
    group->invalidate();
    QVERIFY(member->dirty);
    // The member's absolute right top corner follows the group, while its stored contour stays the
    // unit quad.
    QCOMPARE(member->outputPolygon()[1], QPointF(2, 2));
    QCOMPARE(member->storedOutputPolygon(), unitQuad);

    // The member's rebuilt grid follows the new shape.
    member->updateGeometry();
    // n is the last grid index, so grid[n][n] and grid[0][0] are the grid's opposite corners.
    const int n = member->gridColumns() - 1;
    QCOMPARE(member->grid[n][n], QPointF(2, 2));
    QCOMPARE(member->grid[0][0], QPointF(0, 0));
}

void TestGroupPrimitives::nestedGroupsCarryTheirMembers()
{
    PrimitiveFixture fx;
    auto *outer = new GroupPrimitives(fx.context.get());
    auto *inner = new GroupPrimitives(fx.context.get());
    fx.project->primitives.insert(outer->id(), outer);
    fx.project->primitives.insert(inner->id(), inner);
    auto *member = fx.add();
    outer->setOutputPolygon(poly({{0, 4}, {4, 4}, {4, 0}, {0, 0}}));
    // The inner group takes the outer group's right half.
    inner->setOutputPolygon(poly({{0.5, 1}, {1, 1}, {1, 0}, {0.5, 0}}));
    inner->setGroupId(outer->id());
    outer->setChildIds({inner->id()});
    // The member takes the inner group's top half.
    member->setOutputPolygon(poly({{0, 1}, {1, 1}, {1, 0.5}, {0, 0.5}}));
    member->setGroupId(inner->id());
    inner->setChildIds({member->id()});

    // Inner x 0.5..1 of the 0..4 outer gives x 2..4; the member's top half y 0.5..1 of inner's
    // full height gives y 2..4.
    QCOMPARE(member->outputPolygon(), poly({{2, 4}, {4, 4}, {4, 2}, {2, 2}}));
    member->updateGeometry();
    // Doubling the outer square doubles the member's absolute corners, to x and y 4..8.
    outer->setOutputPolygon(poly({{0, 8}, {8, 8}, {8, 0}, {0, 0}}));
    outer->invalidate();
    // One invalidate on the outer group reaches both levels below it.
    QVERIFY(inner->dirty);
    QVERIFY(member->dirty);
    QCOMPARE(member->outputPolygon(), poly({{4, 8}, {8, 8}, {8, 4}, {4, 4}}));
}

ORBEL_TEST_MAIN(TestGroupPrimitives)
#include "tst_groupprimitives.moc"
