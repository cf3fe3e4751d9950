// The camera a scene without camera nodes is seen through, as its file's
// global settings name it: one of the format's producer cameras, framing
// the scene, or none.
#include "testsupport.h"

#include "fbxtextscene.h"
#include "scenestate.h"

#include <QTemporaryDir>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <memory>

using meshgate::SceneState;

namespace {

// A box centred at (10, 20, 30) with half sides 4, 1 and 2 along X, Y, Z.
const QVector3D Centre(10, 20, 30);
const QVector3D Half(4, 1, 2);

QList<QList<QVector3D>> boxFaces()
{
    const auto corner = [](int sx, int sy, int sz) {
        return Centre + QVector3D(sx * Half.x(), sy * Half.y(), sz * Half.z());
    };
    return {
        {corner(-1, -1, 1), corner(1, -1, 1), corner(1, 1, 1), corner(-1, 1, 1)},
        {corner(1, -1, -1), corner(-1, -1, -1), corner(-1, 1, -1), corner(1, 1, -1)},
        {corner(1, -1, 1), corner(1, -1, -1), corner(1, 1, -1), corner(1, 1, 1)},
        {corner(-1, -1, -1), corner(-1, -1, 1), corner(-1, 1, 1), corner(-1, 1, -1)},
        {corner(-1, 1, 1), corner(1, 1, 1), corner(1, 1, -1), corner(-1, 1, -1)},
        {corner(-1, -1, -1), corner(1, -1, -1), corner(1, -1, 1), corner(-1, -1, 1)},
    };
}

// The extent of the box along a unit axis of the scene.
double extentAlong(const QVector3D &axis)
{
    return std::abs(Half.x() * axis.x()) + std::abs(Half.y() * axis.y()) + std::abs(Half.z() * axis.z());
}

} // namespace

class TestSceneState : public QObject
{
    Q_OBJECT

private slots:
    void defaultCameraOfTheSettings_data();
    void defaultCameraOfTheSettings();
};

void TestSceneState::defaultCameraOfTheSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("camera"); // empty: none
    QTest::addColumn<bool>("orthographic");
    QTest::addColumn<QVector3D>("right"); // the picture's x axis in the scene
    QTest::addColumn<QVector3D>("up");    // its y axis
    QTest::addColumn<QVector3D>("towardsEye");

    const QString perspective = QStringLiteral("Producer Perspective");
    QTest::newRow("no setting") << QString() << perspective << false << QVector3D(1, 0, 0) << QVector3D(0, 1, 0)
                                << QVector3D(0, 0, 1);
    QTest::newRow("perspective") << perspective << perspective << false << QVector3D(1, 0, 0)
                                 << QVector3D(0, 1, 0) << QVector3D(0, 0, 1);
    QTest::newRow("top") << "Producer Top" << "Producer Top" << true << QVector3D(1, 0, 0) << QVector3D(0, 0, -1)
                         << QVector3D(0, 1, 0);
    QTest::newRow("bottom") << "Producer Bottom" << "Producer Bottom" << true << QVector3D(1, 0, 0)
                            << QVector3D(0, 0, 1) << QVector3D(0, -1, 0);
    QTest::newRow("front") << "Producer Front" << "Producer Front" << true << QVector3D(1, 0, 0)
                           << QVector3D(0, 1, 0) << QVector3D(0, 0, 1);
    QTest::newRow("back") << "Producer Back" << "Producer Back" << true << QVector3D(-1, 0, 0)
                          << QVector3D(0, 1, 0) << QVector3D(0, 0, -1);
    QTest::newRow("right") << "Producer Right" << "Producer Right" << true << QVector3D(0, 0, -1)
                           << QVector3D(0, 1, 0) << QVector3D(1, 0, 0);
    QTest::newRow("left") << "Producer Left" << "Producer Left" << true << QVector3D(0, 0, 1)
                          << QVector3D(0, 1, 0) << QVector3D(-1, 0, 0);
    // A node of that name exists, but it carries no camera.
    QTest::newRow("the mesh's node") << "Faces" << QString() << false << QVector3D() << QVector3D() << QVector3D();
    QTest::newRow("no such node") << "Nobody" << QString() << false << QVector3D() << QVector3D() << QVector3D();
}

// Each producer view frames the box in its 4:3 picture: the box's centre in
// the middle, the box filling 0.9 of the height or of the width, nearer
// corners nearer in depth; the axis views without perspective.
void TestSceneState::defaultCameraOfTheSettings()
{
    QFETCH(QString, setting);
    QFETCH(QString, camera);
    QFETCH(bool, orthographic);
    QFETCH(QVector3D, right);
    QFETCH(QVector3D, up);
    QFETCH(QVector3D, towardsEye);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    orbeltest::FbxTextScene scene;
    scene.withCamera = false;
    scene.faces = boxFaces();
    scene.defaultCamera = setting;
    const QString path = folder.filePath(QStringLiteral("box.fbx"));
    QVERIFY(scene.write(path));

    auto state = std::make_unique<SceneState>();
    QCOMPARE(state->load(path.toLocal8Bit().constData()), 0);
    if (camera.isEmpty()) {
        QCOMPARE(state->camerasCount(), 0);
        QCOMPARE(state->cameraAspectRatio(), -1.0f);
        return;
    }
    QCOMPARE(state->camerasCount(), 1);
    char name[64] = {};
    QCOMPARE(state->cameraName(0, name, sizeof name), 0);
    QCOMPARE(QString::fromUtf8(name), camera);
    QVERIFY(std::abs(state->cameraAspectRatio() - 4.0f / 3.0f) < 1e-6f);
    QCOMPARE(state->render(), 0);
    QCOMPARE(state->primitivesCount(), 12);

    // Expected picture coordinates of an orthographic view.
    const double halfHeight = std::max(extentAlong(up), extentAlong(right) * 3.0 / 4.0) / 0.9;
    const double halfWidth = halfHeight * 4.0 / 3.0;
    double reachX = 0;
    double reachY = 0;
    for (int i = 0; i < state->primitivesCount(); ++i) {
        ScenePrimitive face;
        QCOMPARE(state->primitive(i, &face), 0);
        for (int k = 0; k < face.vertexCount; ++k) {
            const ScenePrimitiveVertex &v = face.vertices[k];
            const QVector3D p(v.position[0], v.position[1], v.position[2]);
            const QVector3D d = p - Centre;
            const double x = v.output[0];
            const double y = v.output[1];
            reachX = std::max(reachX, std::abs(x));
            reachY = std::max(reachY, std::abs(y));
            // Seen the right way round: more to the right, more up.
            QVERIFY2(x * QVector3D::dotProduct(d, right) > 0, qPrintable(QString::number(x)));
            QVERIFY2(y * QVector3D::dotProduct(d, up) > 0, qPrintable(QString::number(y)));
            // The corner nearer the eye is nearer in depth.
            const double towards = QVector3D::dotProduct(d, towardsEye);
            QVERIFY(v.output[2] > -1 && v.output[2] < 1);
            if (orthographic) {
                QVERIFY2(std::abs(x - QVector3D::dotProduct(d, right) / halfWidth) < 1e-5, qPrintable(QString::number(x)));
                QVERIFY2(std::abs(y - QVector3D::dotProduct(d, up) / halfHeight) < 1e-5, qPrintable(QString::number(y)));
            }
            for (int j = 0; j < face.vertexCount; ++j) {
                const ScenePrimitiveVertex &w = face.vertices[j];
                const QVector3D q(w.position[0], w.position[1], w.position[2]);
                const double otherTowards = QVector3D::dotProduct(q - Centre, towardsEye);
                if (towards > otherTowards + 1e-3)
                    QVERIFY(v.output[2] < w.output[2]);
            }
        }
    }
    // Inside the picture, filling 0.9 of it one way.
    QVERIFY2(std::abs(std::max(reachX, reachY) - 0.9) < 1e-5,
             qPrintable(QStringLiteral("%1 %2").arg(reachX).arg(reachY)));
}

ORBEL_TEST_MAIN(TestSceneState)
#include "tst_scenestate.moc"
