/*
 * Tests a blend processor that, attached to a slice, derives one blend zone per side from the
 * slice's input contour and can widen that contour. BlendSlice builds an Area, adds a processor
 * made through the Computer registry (filled in initTestCase) to its chain and binds it. Its set()
 * writes one side's width and auto-overlap flag, and rebuild() recomputes the geometry, after
 * which blendZones and inputContour are checked. Expected zones are given before a margin that
 * moves each vertex outward by a step set by the project's target size, and are mirrored in y for
 * a flipped source. The parameter layout, the bypass threshold, triangle slices, non-slice
 * primitives and clone() are checked too.
 */
#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"

#include "primitivefixture.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"

#include <cmath>
#include <memory>

using orbeltest::SourcesFixture;
using orbeltest::TestSource;

namespace {

using Side = BlendProcessor::Side;

// The input contour of the examples: P0 (0, 0), P1 (1, 0), P2 (1, 1), P3 (0, 1).
const QPolygonF Square(QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});

// One vertex move of the margin at 1024 x 768: 1.5 pixels along each axis.
constexpr double MarginAt1024x768 = 0.00244140625;

// A source whose texture is flipped, to check that zones are mirrored in y while the input contour
// is not.
class FlippedSource : public TestSource
{
public:
    explicit FlippedSource(WorkContext *context)
        : TestSource(context, QStringLiteral("flipped"))
    {
        textureFlipped = true;
    }
};

// Euclidean distance between two points, used as the tolerance measure for zone vertices.
double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A slice with a blend processor in its chain and the given input contour.
struct BlendSlice
{
    // fx is declared before slice, so it is built first and the context handed to the Area exists;
    // members are destroyed in reverse, so the slice goes before its context. The processor is
    // added to the chain under its type id, then the order is updated and the chain bound to the
    // slice.
    explicit BlendSlice(const QPolygonF &input = Square, int corners = 4)
        : slice(std::make_unique<Area>(&fx.context, corners))
    {
        slice->setInputPolygon(input);
        blend = qobject_cast<BlendProcessor *>(Computer::createProcessor(BlendProcessor::TypeId));
        slice->chain.processors.insert(blend->typeId, blend);
        slice->chain.updateOrder();
        slice->bindChain();
    }

    // Sets both parameters of one side; autoOverlap defaults to off, so a call without it also
    // clears a flag set earlier.
    void set(Side side, double width, bool autoOverlap = false)
    {
        blend->width(side)->setValue(width);
        blend->autoOverlap(side)->setValue(autoOverlap);
    }

    // Invalidates the slice, then updates its geometry, which recomputes the blend zones and input
    // contour the tests read.
    void rebuild()
    {
        slice->invalidate();
        slice->updateGeometry();
    }

    SourcesFixture fx;
    std::unique_ptr<Area> slice;
    BlendProcessor *blend = nullptr;
};

QPolygonF quad(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d)
{
    return QPolygonF(QVector<QPointF>{a, b, c, d});
}

// An axis-aligned rectangular zone after the margin: every vertex moves
// outwards by the margin along the diagonal, so by margin / sqrt 2 on each
// axis; then y is mirrored for a flipped source.
QPolygonF expectedWithMargin(const QPolygonF &zone, double margin, bool flipped)
{
    // The centre is the mean of the vertices. For the left zone [0, 0.1] x [0, 1] it is (0.05,
    // 0.5), and with a step of about 0.001726, the vertex (0, 0) moves to (-0.001726, -0.001726).
    QPointF centre;
    for (const QPointF &p : zone)
        centre += p / zone.size();
    const double step = margin / std::sqrt(2.0);
    QPolygonF result;
    for (const QPointF &p : zone) {
        QPointF moved(p.x() + (p.x() > centre.x() ? step : -step), p.y() + (p.y() > centre.y() ? step : -step));
        if (flipped)
            moved.setY(1.0 - moved.y());
        result.append(moved);
    }
    return result;
}

void compareZone(const QPolygonF &actual, const QPolygonF &expected)
{
    // A failing check returns only from this helper; the test is marked failed, but the caller
    // goes on.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QVERIFY2(distance(actual[i], expected[i]) < 1e-7,
                 qPrintable(QStringLiteral("vertex %1: (%2, %3) instead of (%4, %5)")
                                .arg(i)
                                .arg(actual[i].x())
                                .arg(actual[i].y())
                                .arg(expected[i].x())
                                .arg(expected[i].y())));
    }
}

} // namespace

// Lets Side be used as a QTest data column and read with QFETCH.
Q_DECLARE_METATYPE(Side)

class TestBlendProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parametersBySide_data();
    void parametersBySide();
    void bypassedUntilAWidthExceedsTheLimit();
    void zones_data();
    void zones();
    void everySideAtOnce();
    void marginStep_data();
    void marginStep();
    void triangleHasNoBottom();
    void otherPrimitivesAreLeftAlone();
    void cloneCopiesWidthsAndFlags();
};

void TestBlendProcessor::initTestCase()
{
    // Registers a processor so that Computer::createProcessor(BlendProcessor::TypeId) can make
    // blend processors for BlendSlice.
    Computer::registerProcessor(new BlendProcessor);
}

void TestBlendProcessor::parametersBySide_data()
{
    QTest::addColumn<Side>("side");
    QTest::addColumn<QString>("widthName");
    QTest::addColumn<int>("widthPosition");
    QTest::addColumn<QString>("flagName");
    QTest::addColumn<int>("flagPosition");
    // Widths are saved Left, Right, Top, Bottom; flags top, right, bottom, left.
    QTest::newRow("top") << BlendProcessor::Top << "Top" << 2 << "1 Auto overlap of input" << 4;
    QTest::newRow("right") << BlendProcessor::Right << "Right" << 1 << "2 Auto overlap of input" << 5;
    QTest::newRow("bottom") << BlendProcessor::Bottom << "Bottom" << 3 << "3 Auto overlap of input" << 6;
    QTest::newRow("left") << BlendProcessor::Left << "Left" << 0 << "4 Auto overlap of input" << 7;
}

void TestBlendProcessor::parametersBySide()
{
    QFETCH(Side, side);
    QFETCH(QString, widthName);
    QFETCH(int, widthPosition);
    QFETCH(QString, flagName);
    QFETCH(int, flagPosition);

    BlendProcessor blend;
    QCOMPARE(blend.typeId, QStringLiteral("BLENDPROC"));
    QCOMPARE(blend.name, QStringLiteral("BLENDPROC"));
    QCOMPARE(blend.order, 1000);
    QCOMPARE(blend.parameters.size(), 8);

    Parameter *width = blend.width(side);
    QCOMPARE(width, blend.parameters[widthPosition]);
    QCOMPARE(width->name(), widthName);
    QCOMPARE(width->type(), int(Parameter::TYPE_DOUBLE));
    QCOMPARE(width->value(), QVariant(0.0));
    QVERIFY(width->shown);
    // Only the first width, Left at position 0, starts a group.
    QCOMPARE(width->groupStart, widthPosition == 0);

    Parameter *flag = blend.autoOverlap(side);
    QCOMPARE(flag, blend.parameters[flagPosition]);
    QCOMPARE(flag->name(), flagName);
    QCOMPARE(flag->type(), int(Parameter::TYPE_BOOL));
    // Made holding the real 0.0, as older chains store it.
    QCOMPARE(flag->value().userType(), int(QMetaType::Double));
    QVERIFY(!flag->toBool());
    // Widths are shown, flags are hidden.
    QVERIFY(!flag->shown);
}

void TestBlendProcessor::bypassedUntilAWidthExceedsTheLimit()
{
    BlendSlice s;
    QVERIFY(s.blend->isBypassed());
    // A width of 0.00001 leaves the processor bypassed and every zone empty, while 0.0000101 below
    // lifts the bypass, so the limit lies between the two.
    s.set(BlendProcessor::Bottom, 0.00001);
    s.rebuild();
    QVERIFY(s.blend->isBypassed());
    for (const QPolygonF &zone : s.slice->blendZones)
        QVERIFY(zone.isEmpty());

    // Once one width is over the limit, every positive width gets a zone.
    s.set(BlendProcessor::Right, 0.0000101);
    s.rebuild();
    QVERIFY(!s.blend->isBypassed());
    // The bottom width of 0.00001, too small on its own, now also gets a four-point zone; top and
    // left, still 0, get none.
    QCOMPARE(s.slice->blendZones[BlendProcessor::Right].size(), 4);
    QCOMPARE(s.slice->blendZones[BlendProcessor::Bottom].size(), 4);
    QVERIFY(s.slice->blendZones[BlendProcessor::Top].isEmpty());
    QVERIFY(s.slice->blendZones[BlendProcessor::Left].isEmpty());

    // Bypassing by hand clears every zone again.
    s.blend->bypass->setValue(true);
    s.rebuild();
    for (const QPolygonF &zone : s.slice->blendZones)
        QVERIFY(zone.isEmpty());
}

void TestBlendProcessor::zones_data()
{
    QTest::addColumn<Side>("side");
    QTest::addColumn<bool>("autoOverlap");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<QPolygonF>("zone");    // before the margin, unflipped
    QTest::addColumn<QPolygonF>("contour"); // the input contour afterwards

    const QPolygonF &c = Square;
    for (bool flipped : {false, true}) {
        const char *source = flipped ? " flipped" : "";
        QTest::addRow("left%s", source) << BlendProcessor::Left << false << flipped
                                        << quad({0, 0}, {0, 1}, {0.1, 1}, {0.1, 0}) << c;
        QTest::addRow("right%s", source) << BlendProcessor::Right << false << flipped
                                         << quad({1, 1}, {1, 0}, {0.9, 0}, {0.9, 1}) << c;
        QTest::addRow("bottom%s", source) << BlendProcessor::Bottom << false << flipped
                                          << quad({0, 1}, {1, 1}, {1, 0.9}, {0, 0.9}) << c;
        QTest::addRow("top%s", source) << BlendProcessor::Top << false << flipped
                                       << quad({1, 0}, {0, 0}, {0, 0.1}, {1, 0.1}) << c;
        QTest::addRow("left auto%s", source)
            << BlendProcessor::Left << true << flipped << quad({-0.05, 0}, {-0.05, 1}, {0.05, 1}, {0.05, 0})
            << quad({-0.05, 0}, {1, 0}, {1, 1}, {-0.05, 1});
        QTest::addRow("right auto%s", source)
            << BlendProcessor::Right << true << flipped << quad({1.05, 1}, {1.05, 0}, {0.95, 0}, {0.95, 1})
            << quad({0, 0}, {1.05, 0}, {1.05, 1}, {0, 1});
        QTest::addRow("bottom auto%s", source)
            << BlendProcessor::Bottom << true << flipped << quad({0, 1.05}, {1, 1.05}, {1, 0.95}, {0, 0.95})
            << quad({0, 0}, {1, 0}, {1, 1.05}, {0, 1.05});
        QTest::addRow("top auto%s", source)
            << BlendProcessor::Top << true << flipped << quad({1, -0.05}, {0, -0.05}, {0, 0.05}, {1, 0.05})
            << quad({0, -0.05}, {1, -0.05}, {1, 1}, {0, 1});
    }
}

void TestBlendProcessor::zones()
{
    QFETCH(Side, side);
    QFETCH(bool, autoOverlap);
    QFETCH(bool, flipped);
    QFETCH(QPolygonF, zone);
    QFETCH(QPolygonF, contour);

    BlendSlice s;
    if (flipped)
        s.slice->setSource(new FlippedSource(&s.fx.context));
    QCOMPARE(s.slice->isSourceFlipped(), flipped);
    s.set(side, 0.1, autoOverlap);
    s.rebuild();

    // Only the chosen side may have a zone.
    for (int other = 0; other < BlendProcessor::SideCount; ++other) {
        if (other != side)
            QVERIFY(s.slice->blendZones[other].isEmpty());
    }
    // The expected zone is the row's zone after the 1024 x 768 margin and, for a flipped source,
    // mirrored in y.
    compareZone(s.slice->blendZones[side], expectedWithMargin(zone, MarginAt1024x768, flipped));
    // The input contour is never mirrored.
    compareZone(s.slice->inputContour, contour);
}

void TestBlendProcessor::everySideAtOnce()
{
    BlendSlice s;
    // A zero target size gives no margin step, so the zones keep their computed vertices.
    s.fx.project.targetSize = QSize(0, 0);
    s.set(BlendProcessor::Top, 0.1, true);
    s.set(BlendProcessor::Right, 0.2, true);
    s.set(BlendProcessor::Bottom, 0.3, true);
    s.set(BlendProcessor::Left, 0.4, true);
    s.rebuild();
    // Left, right, top, bottom widen in turn, each from the points as the
    // one before left them.
    compareZone(s.slice->inputContour, quad({-0.2, -0.05}, {1.1, -0.05}, {1.1, 1.15}, {-0.2, 1.15}));
    compareZone(s.slice->blendZones[BlendProcessor::Left],
                quad({-0.2, -0.05}, {-0.2, 1.15}, {0.2, 1.15}, {0.2, -0.05}));
    compareZone(s.slice->blendZones[BlendProcessor::Right],
                quad({1.1, 1.15}, {1.1, -0.05}, {0.9, -0.05}, {0.9, 1.15}));
    compareZone(s.slice->blendZones[BlendProcessor::Bottom],
                quad({-0.2, 1.15}, {1.1, 1.15}, {1.1, 0.85}, {-0.2, 0.85}));
    compareZone(s.slice->blendZones[BlendProcessor::Top],
                quad({1.1, -0.05}, {-0.2, -0.05}, {-0.2, 0.05}, {1.1, 0.05}));
}

void TestBlendProcessor::marginStep_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<double>("step");
    // The step is the length of a 1.5-pixel move on each axis. At 1024 x 768 the legs are 1.5/1024
    // = 0.00146484375 and 1.5/768 = 0.001953125, and their hypotenuse is 0.00244140625.
    QTest::newRow("1024 x 768") << QSize(1024, 768) << MarginAt1024x768;
    // Built from float squares of 1.5/1920 and 1.5/1080, then widened to double.
    QTest::newRow("1920 x 1080") << QSize(1920, 1080)
                                 << double(std::sqrt(float(1.5 / 1920) * float(1.5 / 1920)
                                                     + float(1.5 / 1080) * float(1.5 / 1080)));
    // No pixels to step by: the zone keeps its vertices, and no division by
    // zero reaches them.
    QTest::newRow("empty") << QSize(0, 0) << 0.0;
    QTest::newRow("zero width") << QSize(0, 768) << 0.0;
    QTest::newRow("zero height") << QSize(1024, 0) << 0.0;
    QTest::newRow("negative") << QSize(-1, -1) << 0.0;
}

void TestBlendProcessor::marginStep()
{
    QFETCH(QSize, target);
    QFETCH(double, step);
    // An irregular quad, so each vertex's move is checked by distance and not per axis.
    BlendSlice s(quad({0.1, 0.2}, {0.8, 0.1}, {0.9, 0.9}, {0.2, 0.7}));
    s.fx.project.targetSize = target;
    s.set(BlendProcessor::Left, 0.15);
    s.rebuild();
    const QPolygonF &zone = s.slice->blendZones[BlendProcessor::Left];
    // Nothing widens the contour here, so computeZones() on it with the same Left width of 0.15
    // and no flags gives the zone without the margin; only the last width entry is set, and only a
    // Left zone is expected.
    QPolygonF unmargined = s.slice->inputContour;
    QPolygonF zones[BlendProcessor::SideCount];
    const float widths[] = {0, 0, 0, 0.15f};
    const bool flags[] = {false, false, false, false};
    BlendProcessor::computeZones(unmargined, false, widths, flags, zones);
    QCOMPARE(zones[BlendProcessor::Left].size(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(std::isfinite(zone[i].x()) && std::isfinite(zone[i].y()));
        // Every vertex must be finite and lie exactly step away from its unmargined position; for
        // the zero and negative targets the step is 0, so the two zones must match.
        QVERIFY(std::abs(distance(zone[i], zones[BlendProcessor::Left][i]) - step) < 1e-9);
    }
}

void TestBlendProcessor::triangleHasNoBottom()
{
    // A triangle's slice stores its third corner twice.
    BlendSlice s(QPolygonF(QVector<QPointF>{{0, 0}, {1, 0}, {0.5, 1}}), 3);
    // A default QSize is invalid and has no pixels to step by, so no margin applies, as in the
    // negative row of marginStep.
    s.fx.project.targetSize = QSize();
    s.set(BlendProcessor::Bottom, 0.2, true);
    s.set(BlendProcessor::Left, 0.1);
    s.rebuild();
    // P2 and P3 are both at (0.5, 1), so the bottom edge has no length: it gets no zone despite
    // its width and auto overlap, and the contour is not widened.
    QVERIFY(s.slice->blendZones[BlendProcessor::Bottom].isEmpty());
    const QPolygonF &left = s.slice->blendZones[BlendProcessor::Left];
    // Along P0 to P2, with both inner points towards P1.
    const QPointF towardsP1 = QPointF(0.5, -1) / std::hypot(0.5, 1.0);
    compareZone(left, quad({0, 0}, {0.5, 1}, QPointF(0.5, 1) + 0.1 * towardsP1, {0.1, 0}));
    compareZone(s.slice->inputContour, quad({0, 0}, {1, 0}, {0.5, 1}, {0.5, 1}));
}

void TestBlendProcessor::otherPrimitivesAreLeftAlone()
{
    orbeltest::PrimitiveFixture fx;
    orbeltest::TestPrimitive *p = fx.add();
    // A test primitive marked with the slice category but not an Area; update() with a Left width
    // of 0.2 must leave its contour as it was.
    p->category = MapPrimitive::CategorySlice;
    std::unique_ptr<Processor> blend(Computer::createProcessor(BlendProcessor::TypeId));
    static_cast<BlendProcessor *>(blend.get())->width(BlendProcessor::Left)->setValue(0.2);
    blend->setPrimitive(p);
    p->inputContour = Square;
    blend->update();
    QCOMPARE(p->inputContour, Square);
}

void TestBlendProcessor::cloneCopiesWidthsAndFlags()
{
    BlendProcessor blend;
    blend.width(BlendProcessor::Top)->setValue(0.25);
    blend.width(BlendProcessor::Left)->setValue(0.125);
    blend.autoOverlap(BlendProcessor::Left)->setValue(true);
    blend.bypass->setValue(true);
    // The clone is not attached to any primitive, and it keeps order 1000 and the bypass.
    std::unique_ptr<Processor> copy(blend.clone());
    auto *clone = qobject_cast<BlendProcessor *>(copy.get());
    QVERIFY(clone);
    QVERIFY(!clone->primitive());
    QCOMPARE(clone->order, 1000);
    QVERIFY(clone->bypass->toBool());
    // All 8 parameters must match in value, visibility and group caption.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(clone->parameters[i]->value(), blend.parameters[i]->value());
        QCOMPARE(clone->parameters[i]->shown, blend.parameters[i]->shown);
        QCOMPARE(clone->parameters[i]->groupCaption, blend.parameters[i]->groupCaption);
    }
    QCOMPARE(clone->width(BlendProcessor::Top)->toDouble(), 0.25);
    QVERIFY(clone->autoOverlap(BlendProcessor::Left)->toBool());
}

ORBEL_TEST_MAIN(TestBlendProcessor)
#include "tst_blendprocessor.moc"
