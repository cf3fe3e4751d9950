/*
 * Tests the base map primitive through TestPrimitive objects added to a fixture project. It covers
 * default corners and their parameters, changing and rotating corners, the float rounding of
 * stored corners, the corner setters, rectangle input linking pairs of input parameters,
 * group-relative contours and nested groups, the handling of group cycles and missing child ids,
 * copying, corner ranges and clamping, and the mesh quality bounds. Corner parameters always come
 * as X, Y pairs in corner order, so parameter i belongs to corner i / 2, x when i is even and y
 * when odd. A member's stored contour stays relative to its group, while outputPolygon and
 * inputPolygon give it in absolute terms.
 */
#include "primitivefixture.h"
#include "processors/parameter.h"
#include "testsupport.h"
#include "utils/quadmapping.h"

#include <QSignalSpy>

using orbeltest::PrimitiveFixture;
using orbeltest::TestPrimitive;

namespace {

// Builds a polygon from a brace list of points, in the order given.
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Left top, right top, right bottom, left bottom, with y = 1 at the top.
const QPolygonF unitQuad = poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}});

// Reads each parameter as a double, keeping the list's order so results compare with
// corner-ordered expectations.
QList<double> values(const QList<Parameter *> &list)
{
    QList<double> out;
    for (Parameter *p : list)
        out << p->toDouble();
    return out;
}

// Returns the first parameter with that name, or nullptr if none has it.
Parameter *named(const QList<Parameter *> &list, const QString &name)
{
    for (Parameter *p : list) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

// A processor that changes nothing, with one "Amount" parameter, so a chain can be cloned and its
// values checked in copyConstructor.
class NullProcessor : public Processor
{
public:
    NullProcessor() : Processor(QStringLiteral("null"), QStringLiteral("NULLPROC"), 3)
    {
        parameters.append(new Parameter(QStringLiteral("Amount"), Parameter::TYPE_DOUBLE, true, 0.0, nullptr));
    }
    void update() override {}
    void afterUpdate() override {}
    void apply(GridPoints &) override {}
    // The clone copies parameter values, which is how 0.5 reaches the copy's processor.
    Processor *clone() override
    {
        auto *copy = new NullProcessor;
        copy->copyValuesFrom(*this);
        return copy;
    }
};

} // namespace

class TestMapPrimitive : public QObject
{
    Q_OBJECT

private slots:
    void newQuad();
    void newTriangle();
    void idsAreConsecutive();
    void setCornerCount();
    void rotateCorners();
    void cornerValuesAreSinglePrecision();
    void cornerSetters();
    void rectangleInputLinksPairs_data();
    void rectangleInputLinksPairs();
    void groupMemberIsRelative();
    void nestedGroupsAndInvalidate();
    void groupCyclesAreBroken_data();
    void groupCyclesAreBroken();
    void childIdsWithoutPrimitiveAreSkipped();
    void copyConstructor();
    void cornerRanges();
    void clampCorners();
    void meshQualityIsBounded_data();
    void meshQualityIsBounded();
};

void TestMapPrimitive::newQuad()
{
    PrimitiveFixture f;
    // A new quad starts as the unit square on both sides.
    TestPrimitive *p = f.add(4);
    QCOMPARE(p->storedInputPolygon(), unitQuad);
    QCOMPARE(p->storedOutputPolygon(), unitQuad);
    QStringList names;
    for (Parameter *param : p->inputCornerParameters())
        names << param->name();
    QCOMPARE(names, QStringList({"Left top X", "Left top Y", "Right top X", "Right top Y", "Right bottom X",
                                 "Right bottom Y", "Left bottom X", "Left bottom Y"}));
    QCOMPARE(values(p->inputCornerParameters()), QList<double>({0, 1, 1, 1, 1, 0, 0, 0}));
    QCOMPARE(values(p->outputCornerParameters()), QList<double>({0, 1, 1, 1, 1, 0, 0, 0}));
    QCOMPARE(p->groupId(), -1);
    QCOMPARE(p->meshQuality(), 1);
    QVERIFY(!p->locked && !p->rectangleInput);
    QVERIFY(p->deletable && p->inputEditable && p->outputEditable);
    // A fresh primitive starts dirty, so its first update builds geometry.
    QVERIFY(p->dirty);
    QVERIFY(p->clockwise());
    QVERIFY(!p->iconChanged());
    QCOMPARE(p->parameters(), nullptr);
    QCOMPARE(p->renderState(), nullptr);
}

void TestMapPrimitive::newTriangle()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add(3);
    // Three corners give left top, right top, and a bottom midpoint.
    const QPolygonF triangle = poly({{0, 1}, {1, 1}, {0.5, 0}});
    QCOMPARE(p->storedInputPolygon(), triangle);
    QCOMPARE(p->storedOutputPolygon(), triangle);
    QCOMPARE(p->inputCornerParameters().size(), 6);
    QCOMPARE(p->outputCornerParameters().size(), 6);
}

void TestMapPrimitive::idsAreConsecutive()
{
    PrimitiveFixture f;
    // The counter holds the next id handed out, here 41 and then 42.
    f.project->idCounter = 41;
    QCOMPARE(f.add()->id(), 41);
    QCOMPARE(f.add()->id(), 42);
}

void TestMapPrimitive::setCornerCount()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add(3);
    p->setCornerCount(4);
    // Growing a triangle to four corners appends (0, 0); shrinking drops the last corner.
    QCOMPARE(p->storedOutputPolygon(), poly({{0, 1}, {1, 1}, {0.5, 0}, {0, 0}}));
    QCOMPARE(p->storedInputPolygon().size(), 4);
    QCOMPARE(p->outputCornerParameters().size(), 8);
    p->setCornerCount(3);
    QCOMPARE(p->storedInputPolygon(), poly({{0, 1}, {1, 1}, {0.5, 0}}));
    QCOMPARE(p->inputCornerParameters().size(), 6);
}

void TestMapPrimitive::rotateCorners()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    const QPointF a(0, 1), b(1, 1), c(1, 0), d(0, 0);
    p->dirty = false;
    // -1 moves the last corner to the front: a, b, c, d becomes d, a, b, c; two +1 steps then give
    // a, b, c, d and b, c, d, a.
    p->rotateCorners(-1);
    QCOMPARE(p->storedOutputPolygon(), poly({d, a, b, c}));
    QVERIFY(p->dirty);
    p->rotateCorners(1);
    p->rotateCorners(1);
    QCOMPARE(p->storedOutputPolygon(), poly({b, c, d, a}));
    // The parameters are not touched.
    QCOMPARE(values(p->outputCornerParameters()), QList<double>({0, 1, 1, 1, 1, 0, 0, 0}));
    QCOMPARE(p->storedInputPolygon(), unitQuad);
}

void TestMapPrimitive::cornerValuesAreSinglePrecision()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->inputCornerParameters()[0]->setValue(0.1);
    // The contour stores 0.1 rounded to float, 0.100000001490116119384765625, while the parameter
    // keeps the double.
    QCOMPARE(p->storedInputPolygon()[0].x(), 0.100000001490116119384765625);
    QCOMPARE(p->storedInputPolygon()[0].x(), double(0.1f));
    // The parameter keeps what it was given.
    QCOMPARE(p->inputCornerParameters()[0]->toDouble(), 0.1);
}

void TestMapPrimitive::cornerSetters()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setOutputCorners({0.125, 0.875}, {0.75, 1}, {1, 0.25}, {0, 0.5});
    QCOMPARE(p->storedOutputPolygon(), poly({{0.125, 0.875}, {0.75, 1}, {1, 0.25}, {0, 0.5}}));
    p->setInputCornerValues(poly({{0.5, 0.5}, {0.75, 0.5}, {0.75, 0.25}, {0.5, 0.25}}));
    QCOMPARE(p->storedInputPolygon(), poly({{0.5, 0.5}, {0.75, 0.5}, {0.75, 0.25}, {0.5, 0.25}}));
    // A short polygon writes only the corners it has.
    p->setInputCornerValues(poly({{0, 0}}));
    // The second corner keeps the value from the previous call.
    QCOMPARE(p->storedInputPolygon()[1], QPointF(0.75, 0.5));

    TestPrimitive *triangle = f.add(3);
    // A triangle ignores the fourth corner given, here (9, 9).
    triangle->setInputCorners({0.25, 1}, {1, 0.75}, {0.5, 0.125}, {9, 9});
    QCOMPARE(triangle->storedInputPolygon(), poly({{0.25, 1}, {1, 0.75}, {0.5, 0.125}}));
}

void TestMapPrimitive::rectangleInputLinksPairs_data()
{
    QTest::addColumn<int>("corners");
    QTest::addColumn<QString>("edited");
    // Each row names the parameter edited and the one expected to take the same value.
    QTest::addColumn<QString>("partner"); // empty: none
    QTest::newRow("left top X, left bottom X") << 4 << "Left top X" << "Left bottom X";
    QTest::newRow("right top X, right bottom X") << 4 << "Right top X" << "Right bottom X";
    QTest::newRow("left top Y, right top Y") << 4 << "Left top Y" << "Right top Y";
    QTest::newRow("left bottom Y, right bottom Y") << 4 << "Left bottom Y" << "Right bottom Y";
    // On a triangle the left top X has no partner, while the right top X still pairs with the
    // right bottom X.
    QTest::newRow("triangle: left top X has no partner") << 3 << "Left top X" << "";
    QTest::newRow("triangle: right top X, right bottom X") << 3 << "Right top X" << "Right bottom X";
}

void TestMapPrimitive::rectangleInputLinksPairs()
{
    QFETCH(int, corners);
    QFETCH(QString, edited);
    QFETCH(QString, partner);
    PrimitiveFixture f;
    TestPrimitive *p = f.add(corners);
    p->rectangleInput = true;
    const QList<Parameter *> &list = p->inputCornerParameters();
    // e and k index the parameter list, so corner e / 2 and its x or y follow from them.
    const int e = list.indexOf(named(list, edited));
    const int k = partner.isEmpty() ? -1 : list.indexOf(named(list, partner));
    const QPolygonF before = p->storedInputPolygon();
    // The partner's spy checks that linking moves the partner's value without emitting
    // valueChange.
    QScopedPointer<QSignalSpy> partnerSpy(k >= 0 ? new QSignalSpy(list[k], &Parameter::valueChange) : nullptr);

    list[e]->setValue(0.2);

    const QPolygonF after = p->storedInputPolygon();
    // Stored corners are float-rounded, so 0.2 is compared as double(0.2f).
    const double stored = double(0.2f);
    QCOMPARE(e % 2 == 0 ? after[e / 2].x() : after[e / 2].y(), stored);
    for (int i = 0; i < list.size(); ++i) {
        const double now = i % 2 == 0 ? after[i / 2].x() : after[i / 2].y();
        const double was = i % 2 == 0 ? before[i / 2].x() : before[i / 2].y();
        if (i == e || i == k)
            QCOMPARE(now, stored);
        else
            QCOMPARE(now, was);
    }
    if (k >= 0) {
        QCOMPARE(list[k]->toDouble(), stored);
        QCOMPARE(partnerSpy->count(), 0);
    }

    // The output side never links.
    const QPolygonF outputBefore = p->storedOutputPolygon();
    // The same index edited on the output side leaves every other output value as it was.
    p->outputCornerParameters()[e]->setValue(0.3);
    for (int i = 0; i < list.size(); ++i) {
        if (i == e)
            continue;
        const QPointF &c = p->storedOutputPolygon()[i / 2];
        QCOMPARE(i % 2 == 0 ? c.x() : c.y(), i % 2 == 0 ? outputBefore[i / 2].x() : outputBefore[i / 2].y());
    }
}

void TestMapPrimitive::groupMemberIsRelative()
{
    PrimitiveFixture f;
    TestPrimitive *group = f.add();
    TestPrimitive *member = f.add();
    member->setGroupId(group->id());
    group->setChildIds({member->id()});
    const QPolygonF stored = poly({{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.5, 0.5}});
    member->setOutputPolygon(stored);
    member->setInputPolygon(stored);

    QCOMPARE(member->outputPolygon(), stored);
    QCOMPARE(member->parentGroup(), group);
    QCOMPARE(group->childPrimitives(), QList<MapPrimitive *>({member}));

    // Moving the group's right top corner to (2, 1.5) makes the member's absolute contour differ
    // from its stored one.
    group->setOutputCorners({0, 1}, {2, 1.5}, {1, 0}, {0, 0});
    const QPolygonF absolute = member->outputPolygon();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(absolute[i], QuadMapping::fromAreaCoords(stored[i], group->storedOutputPolygon()));
    QVERIFY(absolute[1] != stored[1]);
    QCOMPARE(member->storedOutputPolygon(), stored);
    // The input side follows the group's input contour, still the unit square.
    QCOMPARE(member->inputPolygon(), stored);

    // A group that is gone leaves its member's contours absolute as stored.
    f.project->primitives.remove(group->id());
    // Once the group is out of the project's map, the member no longer finds it and uses its
    // stored contour as absolute.
    QCOMPARE(member->parentGroup(), nullptr);
    QCOMPARE(member->outputPolygon(), stored);
    // The group is deleted here after being taken out of the project's map.
    delete group;
}

void TestMapPrimitive::nestedGroupsAndInvalidate()
{
    PrimitiveFixture f;
    TestPrimitive *outer = f.add();
    TestPrimitive *inner = f.add();
    TestPrimitive *member = f.add();
    inner->setGroupId(outer->id());
    outer->setChildIds({inner->id()});
    member->setGroupId(inner->id());
    inner->setChildIds({member->id()});

    // Outer spans x 0..0.5, y 0.5..1; inner's stored x 0.5..1 of that gives x 0.25..0.5, y
    // 0.75..1.
    outer->setOutputPolygon(poly({{0, 1}, {0.5, 1}, {0.5, 0.5}, {0, 0.5}}));
    inner->setOutputPolygon(poly({{0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5}}));
    member->setOutputPolygon(poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    // Outer spans the left top quarter, inner the right top quarter of it.
    QCOMPARE(member->outputPolygon(), poly({{0.25, 1}, {0.5, 1}, {0.5, 0.75}, {0.25, 0.75}}));

    // Clearing dirty first shows that invalidate, not construction, sets it.
    for (MapPrimitive *p : {static_cast<MapPrimitive *>(outer), static_cast<MapPrimitive *>(inner),
                            static_cast<MapPrimitive *>(member)})
        p->dirty = false;
    outer->invalidate();
    QVERIFY(outer->dirty && inner->dirty && member->dirty);
}

void TestMapPrimitive::groupCyclesAreBroken_data()
{
    QTest::addColumn<int>("cycleLength");
    QTest::newRow("group of itself") << 1;
    QTest::newRow("two groups in each other") << 2;
    QTest::newRow("three groups in a ring") << 3;
}

void TestMapPrimitive::groupCyclesAreBroken()
{
    QFETCH(int, cycleLength);
    PrimitiveFixture f;
    QList<TestPrimitive *> ring;
    for (int i = 0; i < cycleLength; ++i)
        ring << f.add();
    // Each primitive is grouped into the next, so the last closes the ring; with length 1 a
    // primitive is its own group.
    for (int i = 0; i < cycleLength; ++i) {
        TestPrimitive *next = ring[(i + 1) % cycleLength];
        ring[i]->setGroupId(next->id());
        next->setChildIds({ring[i]->id()});
        ring[i]->setOutputPolygon(poly({{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}}));
    }
    // A member hanging off the ring is in a cycle too, through its group.
    TestPrimitive *hanger = f.add();
    hanger->setGroupId(ring[0]->id());

    // A primitive in a cycle is treated as ungrouped, so its absolute contour equals its stored
    // one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("form a cycle; it is treated as ungrouped"));
    QCOMPARE(ring[0]->outputPolygon(), ring[0]->storedOutputPolygon());
    // Reported once per primitive, not at every paint.
    QCOMPARE(ring[0]->outputPolygon(), ring[0]->storedOutputPolygon());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("form a cycle"));
    // The hanger is not in the ring but reaches it through its group, so it too falls back to its
    // stored contour.
    QCOMPARE(hanger->inputPolygon(), hanger->storedInputPolygon());

    for (TestPrimitive *p : ring)
        p->dirty = false;
    // Invalidating a ring still ends, warns about the cycle, and marks every primitive in it
    // dirty.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a group cycle"));
    ring[0]->invalidate();
    for (TestPrimitive *p : ring)
        QVERIFY(p->dirty);
}

void TestMapPrimitive::childIdsWithoutPrimitiveAreSkipped()
{
    PrimitiveFixture f;
    TestPrimitive *group = f.add();
    TestPrimitive *member = f.add();
    // Id 12345 has no primitive in the project, so only the member is returned and invalidated.
    group->setChildIds({12345, member->id()});
    QCOMPARE(group->childPrimitives(), QList<MapPrimitive *>({member}));
    member->dirty = false;
    group->invalidate();
    QVERIFY(member->dirty);
}

void TestMapPrimitive::copyConstructor()
{
    // The processor is registered once by type id, so createProcessor can build it below.
    Computer::registerProcessor(new NullProcessor);
    PrimitiveFixture f;
    TestPrimitive *group = f.add();
    TestPrimitive *original = f.add();
    original->setGroupId(group->id());
    group->setChildIds({original->id()});
    original->name = QStringLiteral("Slice 1");
    original->category = MapPrimitive::CategorySlice;
    original->objectType = MapPrimitive::ObjectArea;
    original->locked = true;
    original->setMeshQuality(2);
    original->setOutputCorners({0.125, 1}, {1, 1}, {1, 0}, {0, 0});
    Processor *processor = Computer::createProcessor(QStringLiteral("NULLPROC"));
    processor->parameters[0]->setValue(0.5);
    original->chain.processors.insert(processor->typeId, processor);
    original->chain.updateOrder();
    // bindChain attaches the chain's processors to this primitive.
    original->bindChain();
    original->dirty = false;

    TestPrimitive *copy = f.adopt(new TestPrimitive(*original));
    // The copy gets a new id but keeps the group id, while the group's child list still names only
    // the original.
    QVERIFY(copy->id() != original->id());
    QCOMPARE(copy->groupId(), group->id());
    QCOMPARE(group->childIds(), QList<int>({original->id()}));
    QCOMPARE(copy->name, original->name);
    QCOMPARE(copy->objectType, int(MapPrimitive::ObjectArea));
    QVERIFY(copy->locked);
    QCOMPARE(copy->meshQuality(), 2);
    QCOMPARE(copy->storedOutputPolygon(), original->storedOutputPolygon());
    // The copy starts dirty, with no masks and no vertex buffer, whatever the original held.
    QVERIFY(copy->dirty);
    QVERIFY(copy->masks.isEmpty());
    QCOMPARE(copy->vertexBuffer, 0u);
    // Corner parameters are new objects carrying the original's values.
    QVERIFY(copy->outputCornerParameters()[0] != original->outputCornerParameters()[0]);
    QCOMPARE(copy->outputCornerParameters()[0]->toDouble(), 0.125);

    Processor *cloned = copy->chain.processorByName(QStringLiteral("NULLPROC"));
    QVERIFY(cloned && cloned != processor);
    QCOMPARE(cloned->parameters[0]->toDouble(), 0.5);
    QCOMPARE(copy->chain.orderedProcessors.size(), 1);
    // Bound when the subclass binds the chain.
    QCOMPARE(cloned->primitive(), nullptr);
    copy->bindChain();
    QCOMPARE(cloned->primitive(), copy);
}

void TestMapPrimitive::cornerRanges()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    // Ranges of 1024 by 768 make the corner parameters normalized: a stored value v reads as 1 + v
    // * (range - 1), so 0 gives 1 and 1 gives 1024.
    p->setCornerRanges(1024, 768);
    const QList<Parameter *> &out = p->outputCornerParameters();
    QVERIFY(out[0]->isNormalized());
    QCOMPARE(out[0]->realValue(), 1.0);    // left top X, stored 0
    QCOMPARE(out[2]->realValue(), 1024.0); // right top X, stored 1
    QCOMPARE(out[1]->realValue(), 768.0);  // left top Y, stored 1
    QCOMPARE(out[5]->realValue(), 1.0);    // right bottom Y, stored 0
    QCOMPARE(p->inputCornerParameters()[2]->maximum().toInt(), 1024);
    // Values stay normalised; edits still land in the contour as 0..1.
    QCOMPARE(out[2]->toDouble(), 1.0);
    // A value set in range units is stored normalized: (512.5 - 1) / 1023 gives 0.5.
    out[2]->setValue(512.5);
    QCOMPARE(p->storedOutputPolygon()[1].x(), double(float((512.5 - 1) / 1023)));
}

void TestMapPrimitive::clampCorners()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setCornerRanges(1024, 768);
    const QList<Parameter *> &out = p->outputCornerParameters();
    // Normalized values may go past 0..1 until clamped; 1.3 is stored float-rounded.
    out[2]->setNormalizedValue(1.3);
    out[3]->setNormalizedValue(-0.5);
    out[4]->readOnly = true;
    // A read-only parameter is given 2.0 quietly, to show clamping skips it.
    out[4]->setValueQuietly(2.0);
    QCOMPARE(p->storedOutputPolygon()[1], QPointF(double(1.3f), -0.5));
    p->dirty = false;
    QSignalSpy spy(out[2], &Parameter::valueChange);

    // With false the output corner parameters are clamped to 0..1; the one changed value emits a
    // single valueChange and the primitive becomes dirty.
    p->clampCorners(false);
    QCOMPARE(out[2]->toDouble(), 1.0);
    QCOMPARE(out[3]->toDouble(), 0.0);
    QCOMPARE(p->storedOutputPolygon()[1], QPointF(1, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(out[4]->toDouble(), 2.0); // read-only: skipped
    QVERIFY(p->dirty);

    // Unnormalised corner parameters clamp into their own range.
    TestPrimitive *q = f.add();
    q->inputCornerParameters()[0]->setValue(-0.25);
    // With true the input side is clamped, here -0.25 to 0.
    q->clampCorners(true);
    QCOMPARE(q->storedInputPolygon()[0].x(), 0.0);
}

void TestMapPrimitive::meshQualityIsBounded_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 2;
    QTest::newRow("-1") << -1 << 0;
    // Levels above 2 store 2 and levels below 0 store 0, each with a warning; meshSegments gives
    // the same result for a level and its clamped value.
    QTest::newRow("huge") << 0x7fffffff << 2;
}

void TestMapPrimitive::meshQualityIsBounded()
{
    QFETCH(int, level);
    QFETCH(int, stored);
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    if (level != stored)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("mesh quality .* out of range"));
    p->setMeshQuality(level);
    QCOMPARE(p->meshQuality(), stored);
    QCOMPARE(meshSegments(level), meshSegments(stored));
}

ORBEL_TEST_MAIN(TestMapPrimitive)
#include "tst_mapprimitive.moc"
