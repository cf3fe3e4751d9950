// A slice's geometry is built from precomputed contour terms and from the
// corrector's and the spline edges' results kept on their inputs. These
// tests hold that to two things: every processor combination at every
// quality, on ordinary and odd contours, still lands on the very same grid,
// outline and vertex bytes as the plain per-point computation gave (its
// digests are recorded below; a changed digest means slices now land on
// other pixels); and a slice whose input changed, in any way the editor
// changes it, rebuilds to exactly what a fresh slice with the same inputs
// builds, so no kept result ever outlives its inputs.
#include "primitives/area.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "processors/splineedgefx.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"

#include "sourcesfixture.h"
#include "testsupport.h"

#include <QCryptographicHash>

#include <cstring>

#include <array>
#include <functional>
#include <memory>

using orbeltest::SourcesFixture;

namespace {

const QPolygonF Keystone(QVector<QPointF>{{0.2, 0.85}, {0.8, 0.9}, {0.95, 0.1}, {0.05, 0.15}});

struct Shape
{
    const char *name;
    QPolygonF contour;
};

const Shape Shapes[] = {
    {"keystone", Keystone},
    {"rectangle", QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}})},
    {"mirrored", QPolygonF(QVector<QPointF>{{0.8, 0.85}, {0.2, 0.9}, {0.05, 0.1}, {0.95, 0.15}})},
    {"beyond frame", QPolygonF(QVector<QPointF>{{-0.5, 1.5}, {1.4, 1.2}, {1.5, -0.5}, {-0.3, -0.2}})},
    {"nearly a triangle", QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.5 + 1e-7}, {0.9, 0.5 - 1e-7}, {0.1, 0.1}})},
    {"tiny", QPolygonF(QVector<QPointF>{{0.5, 0.5 + 1e-9}, {0.5 + 1e-9, 0.5 + 1e-9}, {0.5 + 1e-9, 0.5}, {0.5, 0.5}})},
    {"concave", QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.9}, {0.5, 0.6}, {0.1, 0.1}})},
    {"bow tie", QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.1}})},
    {"collinear", QPolygonF(QVector<QPointF>{{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.9}, {0.3, 0.3}})},
    {"triangle", QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.8}, {0.5, 0.1}})},
};

// Everything a slice's grid follows from.
struct SliceInputs
{
    QPolygonF contour = Keystone;
    int quality = 2;
    bool perspective = true;
    bool spline = true;
    bool warp = true;
    // Touched corners keep these handle values (A x, A y, B x, B y per
    // corner); the others follow the grid.
    std::array<bool, 4> touched{{true, false, true, false}};
    std::array<double, 16> handles{{0.1, 0.15, 0.0, -0.2, 0, 0, 0, 0, -0.12, 0.02, 0.03, 0.04, 0, 0, 0, 0}};
    bool splineBypassed = false;
    // Scales the warp's offset pattern; 0 takes the warp away.
    float warpScale = 1.0f;
};

SplineEdgeFx *splineOf(Area *slice)
{
    return qobject_cast<SplineEdgeFx *>(slice->chain.processorByName(SplineEdgeFx::TypeId));
}

WarpProcessor *warpOf(Area *slice)
{
    return qobject_cast<WarpProcessor *>(slice->chain.processorByName(WarpProcessor::TypeId));
}

void setSplineValues(SplineEdgeFx *spline, const SliceInputs &inputs)
{
    for (int corner = 0; corner < 4; ++corner) {
        spline->touched[corner]->setValue(inputs.touched[size_t(corner)]);
        if (!inputs.touched[size_t(corner)])
            continue;
        for (int k = 0; k < 4; ++k)
            spline->handles[4 * corner + k]->setValue(inputs.handles[size_t(4 * corner + k)]);
    }
    spline->bypass->setValue(inputs.splineBypassed);
}

void setWarpPattern(WarpProcessor *warp, float scale)
{
    WarpGrid &level = warp->matrix->currentGrid();
    for (int i = 0; i < level.count; ++i) {
        level.offsets[size_t(i)] = WarpOffset{scale * (0.002f * float(i % 7) - 0.006f),
                                              scale * (0.001f * float(i % 5) - 0.002f)};
    }
    if (scale == 0.0f)
        warp->matrix->clearLevels();
    else
        warp->matrix->markCurrentLevelEdited();
}

// A slice built from nothing with the given inputs, processors added to a
// built slice as the tools add them.
std::unique_ptr<Area> build(SourcesFixture &fx, const SliceInputs &inputs)
{
    auto slice = std::make_unique<Area>(&fx.context, inputs.contour.size() == 3 ? 3 : 4);
    slice->setOutputPolygon(inputs.contour);
    slice->setMeshQuality(inputs.quality);
    slice->meshQualityChanged(true);
    slice->setAutoPerspective(inputs.perspective);
    slice->bindChain();
    slice->updateGeometry();
    if (!inputs.spline && !inputs.warp)
        return slice;
    for (const QString &typeId : {SplineEdgeFx::TypeId, WarpProcessor::TypeId}) {
        if ((typeId == SplineEdgeFx::TypeId && inputs.spline) || (typeId == WarpProcessor::TypeId && inputs.warp))
            slice->chain.processors.insert(typeId, Computer::createProcessor(typeId));
    }
    slice->chain.updateOrder();
    slice->bindChain();
    if (inputs.spline)
        setSplineValues(splineOf(slice.get()), inputs);
    if (inputs.warp)
        setWarpPattern(warpOf(slice.get()), inputs.warpScale);
    slice->invalidate();
    slice->updateGeometry();
    return slice;
}

// The part of the grid the mesh is drawn from, the outline and the vertex
// bytes, bit for bit.
QByteArray geometryBytes(Area &slice)
{
    QByteArray bytes;
    const int n = slice.gridColumns() - 1;
    for (int i = 0; i <= n; ++i)
        bytes.append(reinterpret_cast<const char *>(&slice.grid[i][0]), int(sizeof(QPointF)) * (n + 1));
    bytes.append(reinterpret_cast<const char *>(slice.outline.points.constData()),
                 int(sizeof(QPointF)) * slice.outline.points.size());
    bytes.append(slice.vertexBytes());
    bytes.append(char(slice.geometryInvalid));
    return bytes;
}

// Where two slices' grids first differ, for the failure message.
QString firstDifference(Area &a, Area &b)
{
    if (a.gridColumns() != b.gridColumns())
        return QStringLiteral("grid sizes %1 and %2").arg(a.gridColumns()).arg(b.gridColumns());
    const int n = a.gridColumns() - 1;
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) {
            if (std::memcmp(&a.grid[i][k], &b.grid[i][k], sizeof(QPointF)) != 0)
                return QStringLiteral("grid[%1][%2]: (%3, %4) and (%5, %6)")
                    .arg(i)
                    .arg(k)
                    .arg(a.grid[i][k].x(), 0, 'g', 17)
                    .arg(a.grid[i][k].y(), 0, 'g', 17)
                    .arg(b.grid[i][k].x(), 0, 'g', 17)
                    .arg(b.grid[i][k].y(), 0, 'g', 17);
        }
    }
    return geometryBytes(a) == geometryBytes(b) ? QString() : QStringLiteral("outline or vertex bytes");
}

enum Combination { Plain, Persp, Warp, Spline, PerspWarp, PerspSpline, SplineWarp, All, Combinations };

const char *const CombinationNames[Combinations] = {"plain",       "perspective",  "warp",        "spline",
                                                    "persp+warp", "persp+spline", "spline+warp", "all"};

SliceInputs inputsFor(const QPolygonF &contour, int combination, int quality)
{
    SliceInputs inputs;
    inputs.contour = contour;
    inputs.quality = quality;
    inputs.perspective = combination == Persp || combination == PerspWarp || combination == PerspSpline
                       || combination == All;
    inputs.spline = combination == Spline || combination == PerspSpline || combination == SplineWarp
                  || combination == All;
    inputs.warp = combination == Warp || combination == PerspWarp || combination == SplineWarp || combination == All;
    return inputs;
}

// Recorded from the per-point computation, by shape and combination; each
// covers Low, Middle and High.
const char *const Recorded[][Combinations] = {
    /* keystone */ {"d86ef004f7b871a4", "451a284ef759549d", "b346b2b00aa6f2ac", "2057d734902c2afc", "b403499a6a807a3c", "6763a1d55ab41093", "59face93f1f6900f", "926cdbeb1f1056d2"},
    /* rectangle */ {"9fb7f80d13059882", "f50929e2453bae9b", "65b00088b5cbae3b", "a03b13c70b716b83", "194285658573f84a", "e632eed2a8345d44", "19b9e8b2afedb7b4", "7c2c0a12caa76fef"},
    /* mirrored */ {"6beeee99ac184f41", "db874edfa80b90b8", "a1ac7ae37c2a6b8d", "2685d0673375029c", "c62f0f42651d88a5", "b4fc1d340345a2e6", "83f241bafc84eedb", "4abed2de3c3a9d4d"},
    /* beyond frame */ {"bb0b9240bfc24e55", "edd6e728bdd4ef78", "c6539d22c766caab", "ce53fa9bc71ec0d9", "274cdc82960541c9", "9010de6f606cc7ce", "f6e0d7877789da6e", "19d8a740a76eb020"},
    /* nearly a triangle */ {"1f0887f2769fbeac", "936c59f8da34d3a5", "cc9a62b84db935a3", "b51d54aa1dff9bc7", "11dc5c0a20283722", "2e9650e2eec1480f", "4ece657b6fa1cba9", "b3928a93e7589d03"},
    /* tiny */ {"9cb21f46b7510ac7", "441d65054c8e1fd1", "c631b979bc133379", "1f83f83bd20d2128", "9dc00618659c2128", "a262ecf25ca743c5", "7c41217a266fafec", "4eb7b7dfcd75e226"},
    /* concave */ {"62252d8d00af76cd", "62252d8d00af76cd", "02af36d9ea8f08ed", "d61631cba934ff24", "02af36d9ea8f08ed", "d61631cba934ff24", "73cb2ecdb82c9baf", "73cb2ecdb82c9baf"},
    /* bow tie */ {"4c5c32d0f46a650e", "4c5c32d0f46a650e", "ffeeb9bb5bba8462", "9c17a594347ac444", "ffeeb9bb5bba8462", "9c17a594347ac444", "f5213ee5e520e606", "f5213ee5e520e606"},
    /* collinear */ {"13c8bed58ae6350b", "13c8bed58ae6350b", "e4eba2b5a1cda2b1", "9576a3e7f473cf3a", "e4eba2b5a1cda2b1", "9576a3e7f473cf3a", "d46ca97b5a59c050", "d46ca97b5a59c050"},
    /* triangle */ {"ae36244e95cd9864", "ae36244e95cd9864", "8a5d955fe10d2a63", "7dc1b6acb0a52c73", "8a5d955fe10d2a63", "7dc1b6acb0a52c73", "97493d8261afbab9", "97493d8261afbab9"},
};

// The same per-point computation built by gcc with optimisation lands on
// other last bits where the spline edges follow a perspective outline (the
// compilers evaluate its library calls differently); the rows where it
// does, as that build of it gave them.
#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)
#define ORBEL_GCC_OPTIMISED 1
struct OtherBuild
{
    int shape;
    int combination;
    const char *digest;
};
const OtherBuild RecordedGccOptimised[] = {
    {0, PerspSpline, "ad3a3a00fa9b7705"}, {0, All, "8b78ce0ebd698937"},
    {1, PerspSpline, "717ef8f5e6956cef"}, {1, All, "c7e9f8e1ed36e26b"},
    {2, PerspSpline, "14d27bf8718ae21c"}, {2, All, "a9804f61c89ce1e8"},
    {3, PerspSpline, "ae5cfdb0422e9c2b"}, {3, All, "025a66daca40590c"},
    {4, PerspSpline, "f8e9b0b695c7a10a"}, {4, All, "9cc012f6071c5bc5"},
};
#endif

QString recordedDigest(int shape, int combination)
{
#ifdef ORBEL_GCC_OPTIMISED
    for (const OtherBuild &row : RecordedGccOptimised) {
        if (row.shape == shape && row.combination == combination)
            return QString::fromLatin1(row.digest);
    }
#endif
    return QString::fromLatin1(Recorded[shape][combination]);
}

} // namespace

class TestGeometryReuse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameGeometryAsBefore_data();
    void sameGeometryAsBefore();
    void changedInputRebuildsAsNew_data();
    void changedInputRebuildsAsNew();
};

void TestGeometryReuse::initTestCase()
{
    SplineEdgeFx::initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new SplineEdgeFx);
    Computer::registerProcessor(new WarpProcessor);
    MapPrimitive::initMeshIndices(false);
}

void TestGeometryReuse::sameGeometryAsBefore_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("combination");
    QTest::addColumn<QString>("recorded");
    for (int s = 0; s < int(std::size(Shapes)); ++s) {
        for (int c = 0; c < Combinations; ++c) {
            QTest::addRow("%s, %s", Shapes[s].name, CombinationNames[c])
                << s << c << recordedDigest(s, c);
        }
    }
}

void TestGeometryReuse::sameGeometryAsBefore()
{
    QFETCH(int, shape);
    QFETCH(int, combination);
    QFETCH(QString, recorded);

    SourcesFixture fx;
    QCryptographicHash all(QCryptographicHash::Sha1);
    for (int quality = 0; quality < MeshQualityLevels; ++quality) {
        const std::unique_ptr<Area> slice = build(fx, inputsFor(Shapes[shape].contour, combination, quality));
        all.addData(geometryBytes(*slice));
        // Built twice over, the kept results give the same again.
        const QByteArray first = geometryBytes(*slice);
        slice->invalidate();
        slice->updateGeometry();
        QCOMPARE(geometryBytes(*slice), first);
    }
    QCOMPARE(QString::fromLatin1(all.result().toHex().left(16)), recorded);
}

// Each row changes one input of a built slice with all processors, the way
// the editor changes it, and states the same change for a fresh slice.
using Edit = std::function<void(Area *slice, SliceInputs &inputs)>;
Q_DECLARE_METATYPE(Edit)

void TestGeometryReuse::changedInputRebuildsAsNew_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<Edit>("edit");

    const QList<QPair<const char *, Edit>> edits = {
        {"corner moved", [](Area *s, SliceInputs &inputs) {
             inputs.contour[2] += QPointF(-0.01, 0.005);
             s->setOutputCornerValues(inputs.contour);
             inputs.contour = s->storedOutputPolygon();
         }},
        {"corners rotated", [](Area *s, SliceInputs &inputs) {
             s->rotateCorners(1);
             inputs.contour = s->storedOutputPolygon();
         }},
        {"handle moved", [](Area *s, SliceInputs &inputs) {
             SplineEdgeFx *spline = splineOf(s);
             const ControlItem item = spline->controlItems(2, -1).at(1);
             const QPointF corner = s->outputPolygon()[2];
             spline->moveControlItem(item, item.x + 0.03, item.y - 0.02);
             s->invalidate();
             inputs.handles[10] = spline->handles[10]->toDouble();
             inputs.handles[11] = spline->handles[11]->toDouble();
             QCOMPARE(QPointF(inputs.handles[10], inputs.handles[11]) + corner, QPointF(item.x + 0.03, item.y - 0.02));
         }},
        {"corner touched", [](Area *s, SliceInputs &inputs) {
             SplineEdgeFx *spline = splineOf(s);
             inputs.touched[1] = true;
             for (int k = 0; k < 4; ++k)
                 inputs.handles[size_t(4 + k)] = spline->handles[4 + k]->toDouble() * 1.5;
             setSplineValues(spline, inputs);
             s->invalidate();
         }},
        {"corners untouched", [](Area *s, SliceInputs &inputs) {
             inputs.touched = {{false, false, false, false}};
             setSplineValues(splineOf(s), inputs);
             s->invalidate();
         }},
        {"spline bypassed", [](Area *s, SliceInputs &inputs) {
             inputs.splineBypassed = true;
             setSplineValues(splineOf(s), inputs);
             s->invalidate();
         }},
        {"perspective off", [](Area *s, SliceInputs &inputs) {
             inputs.perspective = false;
             s->perspectiveCorrector->parameters[0]->setValue(false);
             s->invalidate();
         }},
        {"quality changed", [](Area *s, SliceInputs &inputs) {
             inputs.quality = inputs.quality == 2 ? 1 : 2;
             // The warp level that becomes current is filtered from the
             // edited one: a fresh slice gets the same pattern on it.
             s->meshQualityParameter->setValue(inputs.quality);
             setWarpPattern(warpOf(s), inputs.warpScale);
             s->invalidate();
         }},
        {"warp moved", [](Area *s, SliceInputs &inputs) {
             inputs.warpScale = -0.5f;
             setWarpPattern(warpOf(s), inputs.warpScale);
             s->invalidate();
         }},
        {"warp taken away", [](Area *s, SliceInputs &inputs) {
             inputs.warpScale = 0.0f;
             setWarpPattern(warpOf(s), inputs.warpScale);
             s->invalidate();
         }},
    };
    for (int quality : {1, 2}) {
        for (const auto &edit : edits)
            QTest::addRow("%s, quality %d", edit.first, quality) << quality << edit.second;
    }
}

void TestGeometryReuse::changedInputRebuildsAsNew()
{
    QFETCH(int, quality);
    QFETCH(Edit, edit);

    SourcesFixture fx;
    SliceInputs inputs;
    inputs.quality = quality;
    const std::unique_ptr<Area> slice = build(fx, inputs);
    const QByteArray before = geometryBytes(*slice);
    edit(slice.get(), inputs);
    slice->updateGeometry();

    const std::unique_ptr<Area> fresh = build(fx, inputs);
    QVERIFY2(geometryBytes(*fresh) != before, "the edit changes nothing: the row proves nothing");
    const QString difference = firstDifference(*slice, *fresh);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(TestGeometryReuse)
#include "tst_geometryreuse.moc"
