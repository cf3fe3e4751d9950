/*
 * Checks that SceneAxes, built from metadata shaped like the FBX reader's, gives a conversion that
 * moves the point (1, 2, 3) to the expected place for each axis layout and unit. metadata() fills
 * eight indexed slots, and conversion() takes one table row at a time. The last test stores the
 * unit as a double, and also passes no metadata at all. Rows with a broken axis, sign or unit, or
 * from another reader, expect the point unchanged; only the unit of the out-of-range row still
 * scales it.
 */
#include "testsupport.h"

#include "sceneaxes.h"

#include <assimp/commonMetaData.h>
#include <assimp/scene.h>

#include <memory>

using meshgate::SceneAxes;
using meshgate::SceneVector;

// Needed before QTest::addColumn and QFETCH can carry SceneVector as a column type.
Q_DECLARE_METATYPE(SceneVector)

namespace {

struct MetadataDeleter
{
    void operator()(aiMetadata *m) const { delete m; }
};

// Metadata as the FBX reader leaves it: the six axis entries, the unit
// (single precision, as the reader stores it) and the reader's name.
std::unique_ptr<aiMetadata, MetadataDeleter> metadata(const QVector<int> &axes, float unit, const char *format)
{
    // Slots 0 to 5 take the axes, slot 6 the unit and slot 7 the format, so each of the eight
    // allocated slots is filled once.
    std::unique_ptr<aiMetadata, MetadataDeleter> m(aiMetadata::Alloc(8));
    const char *keys[] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
    for (unsigned i = 0; i < 6; ++i)
        m->Set(i, keys[i], int32_t(axes[int(i)]));
    m->Set(6, "UnitScaleFactor", unit);
    m->Set(7, AI_METADATA_SOURCE_FORMAT, aiString(std::string(format)));
    return m;
}

} // namespace

class TestSceneAxes : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void unitStoredInDoublePrecision();
};

void TestSceneAxes::conversion_data()
{
    QTest::addColumn<QVector<int>>("axes"); // up, sign, front, sign, coord, sign
    QTest::addColumn<float>("unit");
    QTest::addColumn<QString>("format");
    QTest::addColumn<SceneVector>("expected"); // where (1, 2, 3) goes

    const QString fbx = "Autodesk FBX Importer";
    // Y up, front +Z and coord +X is already the target layout, so with unit 1 the point stays (1,
    // 2, 3).
    QTest::newRow("y up, centimetres") << QVector<int>{1, 1, 2, 1, 0, 1} << 1.0f << fbx << SceneVector{1, 2, 3};
    // Z up with front −Y: the new y is the old z (3), and the new z is the negated old y (−2).
    QTest::newRow("z up") << QVector<int>{2, 1, 1, -1, 0, 1} << 1.0f << fbx << SceneVector{1, 3, -2};
    // The unit multiplies every coordinate of the z-up result: (1, 3, −2) × 100.
    QTest::newRow("z up, metres") << QVector<int>{2, 1, 1, -1, 0, 1} << 100.0f << fbx << SceneVector{100, 300, -200};
    QTest::newRow("left-handed y up") << QVector<int>{1, 1, 2, -1, 0, 1} << 1.0f << fbx << SceneVector{1, 2, -3};
    // Up axis 3 lies outside 0 to 2, so the axes are ignored, yet unit 2 still scales the point to
    // (2, 4, 6).
    QTest::newRow("axis out of range") << QVector<int>{3, 1, 1, -1, 0, 1} << 2.0f << fbx << SceneVector{2, 4, 6};
    QTest::newRow("one axis twice") << QVector<int>{1, 1, 1, 1, 0, 1} << 1.0f << fbx << SceneVector{1, 2, 3};
    QTest::newRow("sign of 0") << QVector<int>{2, 0, 1, -1, 0, 1} << 1.0f << fbx << SceneVector{1, 2, 3};
    // Units of zero or below leave the scale at 1.
    QTest::newRow("negative unit") << QVector<int>{1, 1, 2, 1, 0, 1} << -3.0f << fbx << SceneVector{1, 2, 3};
    QTest::newRow("zero unit") << QVector<int>{1, 1, 2, 1, 0, 1} << 0.0f << fbx << SceneVector{1, 2, 3};
    // For a reader that is not FBX, neither the z-up axes nor the unit 100 are applied.
    QTest::newRow("another reader") << QVector<int>{2, 1, 1, -1, 0, 1} << 100.0f << QString("glTF2 Importer")
                                    << SceneVector{1, 2, 3};
}

void TestSceneAxes::conversion()
{
    QFETCH(QVector<int>, axes);
    QFETCH(float, unit);
    QFETCH(QString, format);
    QFETCH(SceneVector, expected);

    // The UTF-8 buffer lives until the end of this statement, and metadata() copies it into an
    // aiString before that.
    const auto m = metadata(axes, unit, format.toUtf8().constData());
    const SceneAxes sceneAxes(m.get());
    QCOMPARE(sceneAxes.readAsFbx(), format.contains("FBX"));
    const SceneVector got = sceneAxes.conversion().map({1, 2, 3});
    QCOMPARE(got.x, expected.x);
    QCOMPARE(got.y, expected.y);
    QCOMPARE(got.z, expected.z);
}

void TestSceneAxes::unitStoredInDoublePrecision()
{
    std::unique_ptr<aiMetadata, MetadataDeleter> m(aiMetadata::Alloc(2));
    // The 2.5 literal is a double, so this entry is double typed, not float like the unit written
    // by metadata().
    m->Set(0, "UnitScaleFactor", 2.5);
    m->Set(1, AI_METADATA_SOURCE_FORMAT, aiString(std::string("Autodesk FBX Importer")));
    QCOMPARE(SceneAxes(m.get()).conversion().map({1, 0, 0}).x, 2.5);
    // Null metadata gives an identity conversion.
    QCOMPARE(SceneAxes(nullptr).conversion().map({1, 0, 0}).x, 1.0);
}

ORBEL_TEST_MAIN(TestSceneAxes)
#include "tst_sceneaxes.moc"
