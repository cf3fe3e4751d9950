/*
 * Tests a slice primitive's chain of real processors, the perspective corrector, spline edges and
 * blend, through save and restore. editedSlice builds a slice, adds each processor with add<T>(),
 * which inserts the clone, reorders the chain and binds it to the primitive, and then sets values
 * away from their defaults. roundTrip restores into a fresh slice and compares order, each
 * parameter's value and type, the grid and the saved bytes. nonFiniteValuesAreRefused saves a
 * chain with one NaN or infinite value and expects restore to warn, keep the prototype's value,
 * and still produce a finite grid.
 */
#include "chainbytes.h"
#include "primitivefixture.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "processors/warpprocessor.h"
#include "testsupport.h"

#include <cmath>
#include <limits>

using orbeltest::PrimitiveFixture;
using orbeltest::restoreChain;
using orbeltest::savedChain;
using orbeltest::TestPrimitive;

namespace {

const QPolygonF Skewed(QVector<QPointF>{{0.2, 0.85}, {0.8, 0.9}, {0.95, 0.1}, {0.05, 0.15}});

TestPrimitive *slice(PrimitiveFixture &fixture)
{
    TestPrimitive *p = fixture.add();
    p->category = MapPrimitive::CategorySlice;
    p->setOutputPolygon(Skewed);
    // updateGeometry fills the grid before any processor is added, so a slice from slice() already
    // has a plain grid to restore into.
    p->setMeshQuality(2);
    p->updateGeometry();
    return p;
}

template <typename T>
T *add(MapPrimitive *p)
{
    Processor *processor = Computer::createProcessor(T::TypeId);
    p->chain.processors.insert(processor->typeId, processor);
    p->chain.updateOrder();
    // Binding after updateOrder ties the processors to the primitive; roundTrip checks this
    // through blend->primitive().
    p->bindChain();
    return qobject_cast<T *>(processor);
}

// A slice with perspective on, a touched corner with a moved handle, and
// blend widths and flags on different sides.
TestPrimitive *editedSlice(PrimitiveFixture &fixture)
{
    TestPrimitive *p = slice(fixture);
    add<PerspectiveCorrector>(p)->parameters[0]->setValue(true);
    SplineEdgeFx *spline = add<SplineEdgeFx>(p);
    spline->touched[1]->setValue(true);
    // Handles 4 and 5 are the first pair of corner 1, the corner marked touched just above, so
    // their values are kept instead of following the grid.
    spline->handles[4]->setValue(-0.125);
    spline->handles[5]->setValue(0.25);
    BlendProcessor *blend = add<BlendProcessor>(p);
    blend->width(BlendProcessor::Top)->setValue(0.2);
    blend->width(BlendProcessor::Left)->setValue(0.05);
    blend->autoOverlap(BlendProcessor::Left)->setValue(true);
    p->updateGeometry();
    return p;
}

QStringList chainOrder(const MapPrimitive *p)
{
    QStringList ids;
    for (const Processor *processor : p->chain.orderedProcessors)
        ids << processor->typeId;
    return ids;
}

} // namespace

class TestGeometryChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void nonFiniteValuesAreRefused_data();
    void nonFiniteValuesAreRefused();
};

void TestGeometryChain::initTestCase()
{
    SplineEdgeFx::initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new SplineEdgeFx);
    Computer::registerProcessor(new WarpProcessor);
    Computer::registerProcessor(new BlendProcessor);
}

void TestGeometryChain::roundTrip()
{
    PrimitiveFixture fx;
    TestPrimitive *original = editedSlice(fx);
    const QByteArray bytes = savedChain(original);

    TestPrimitive *restored = slice(fx);
    QVERIFY(restoreChain(restored, bytes));
    QCOMPARE(chainOrder(restored), (QStringList{PerspectiveCorrector::TypeId, SplineEdgeFx::TypeId,
                                                BlendProcessor::TypeId}));
    for (const Processor *processor : original->chain.orderedProcessors) {
        const Processor *copy = restored->chain.processorByName(processor->typeId);
        QCOMPARE(copy->parameters.size(), processor->parameters.size());
        for (int i = 0; i < processor->parameters.size(); ++i) {
            QCOMPARE(copy->parameters[i]->value(), processor->parameters[i]->value());
            // Comparing the type as well catches a value that comes back with the right number but
            // a different QVariant type, such as a flag read as a double.
            QCOMPARE(copy->parameters[i]->value().userType(), processor->parameters[i]->value().userType());
        }
    }
    auto *blend = qobject_cast<BlendProcessor *>(restored->chain.processorByName(BlendProcessor::TypeId));
    QCOMPARE(blend->width(BlendProcessor::Top)->toDouble(), 0.2);
    QVERIFY(blend->autoOverlap(BlendProcessor::Left)->toBool());
    QVERIFY(!blend->autoOverlap(BlendProcessor::Top)->toBool());
    // The restored blend is bound to the slice it was restored into, not to the original.
    QCOMPARE(blend->primitive(), restored);

    // Same chain, same grid, same bytes.
    for (int i = 0; i < MeshGridSize; ++i) {
        for (int k = 0; k < MeshGridSize; ++k)
            QCOMPARE(restored->grid[i][k], original->grid[i][k]);
    }
    // Saving the restored chain gives the same bytes as the original save, so nothing is lost or
    // reordered in either direction.
    QCOMPARE(savedChain(restored), bytes);
}

void TestGeometryChain::nonFiniteValuesAreRefused_data()
{
    QTest::addColumn<QString>("typeId");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("value");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("spline handle NaN") << SplineEdgeFx::TypeId << 7 << std::nan("");
    QTest::newRow("spline handle inf") << SplineEdgeFx::TypeId << 9 << inf;
    QTest::newRow("blend width -inf") << BlendProcessor::TypeId << 2 << -inf;
    QTest::newRow("blend flag NaN") << BlendProcessor::TypeId << 7 << std::nan("");
}

void TestGeometryChain::nonFiniteValuesAreRefused()
{
    QFETCH(QString, typeId);
    QFETCH(int, position);
    QFETCH(double, value);

    PrimitiveFixture fx;
    TestPrimitive *original = editedSlice(fx);
    Parameter *broken = original->chain.processorByName(typeId)->parameters[position];
    // setValueQuietly writes the non-finite value directly, so it reaches the saved bytes.
    broken->setValueQuietly(value);
    const QByteArray bytes = savedChain(original);
    broken->setValueQuietly(0.0);

    TestPrimitive *restored = slice(fx);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a finite number; it keeps its value"));
    QVERIFY(restoreChain(restored, bytes));
    const Processor *copy = restored->chain.processorByName(typeId);
    // The refused value leaves the prototype's; the others arrive.
    std::unique_ptr<Processor> fresh(Computer::createProcessor(typeId));
    for (int i = 0; i < copy->parameters.size(); ++i) {
        if (i == position)
            QCOMPARE(copy->parameters[i]->value(), fresh->parameters[i]->value());
        else if (typeId != SplineEdgeFx::TypeId) // binding resets untouched spline handles
            QCOMPARE(copy->parameters[i]->value(), original->chain.processorByName(typeId)->parameters[i]->value());
    }
    for (int i = 0; i < MeshGridSize; ++i) {
        for (int k = 0; k < MeshGridSize; ++k)
            QVERIFY(std::isfinite(restored->grid[i][k].x()) && std::isfinite(restored->grid[i][k].y()));
    }
}

ORBEL_TEST_MAIN(TestGeometryChain)
#include "tst_geometrychain.moc"
