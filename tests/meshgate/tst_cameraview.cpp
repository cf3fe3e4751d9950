#include "testsupport.h"

#include "cameraview.h"

#include <assimp/camera.h>

#include <cmath>
#include <limits>

using meshgate::CameraView;
using meshgate::SceneMatrix;
using meshgate::SceneVector;

namespace {

aiCamera fbxCamera(float fovDegrees, float aspect, float zNear, float zFar)
{
    aiCamera camera;
    camera.mPosition = aiVector3D(0, 0, 0);
    camera.mLookAt = aiVector3D(1, 0, 0);
    camera.mUp = aiVector3D(0, 1, 0);
    camera.mHorizontalFOV = float(fovDegrees * M_PI / 180.0);
    camera.mAspect = aspect;
    camera.mClipPlaneNear = zNear;
    camera.mClipPlaneFar = zFar;
    return camera;
}

// The planes of a projection, back from its depth row.
void planes(const SceneMatrix &p, double &zNear, double &zFar)
{
    const double a = p.at(2, 2), b = p.at(2, 3);
    zNear = b / (a - 1.0);
    zFar = b / (a + 1.0);
}

} // namespace

class TestCameraView : public QObject
{
    Q_OBJECT

private slots:
    void fieldOfViewAcross_data();
    void fieldOfViewAcross();
    void aspectFromTheWindowWhenTheCameraHasNone();
    void orthographicBox();
    void unusablePlanesAndAngles();
    void placedByItsNode();
    void upAlongTheView();
};

// The horizontal angle spans the picture's width, whatever the aspect; the
// FBX reader gives the whole angle, other readers half of it.
void TestCameraView::fieldOfViewAcross_data()
{
    QTest::addColumn<float>("fov");
    QTest::addColumn<bool>("fullAngle");
    QTest::addColumn<float>("aspect");
    QTest::newRow("fbx square") << 90.0f << true << 1.0f;
    QTest::newRow("fbx wide") << 40.0f << true << float(16.0 / 9.0);
    QTest::newRow("half angle") << 30.0f << false << 1.5f;
}

void TestCameraView::fieldOfViewAcross()
{
    QFETCH(float, fov);
    QFETCH(bool, fullAngle);
    QFETCH(float, aspect);
    const aiCamera camera = fbxCamera(fov, aspect, 1, 100);
    const CameraView view(camera, SceneMatrix(), fullAngle);
    const double whole = fullAngle ? fov : 2.0 * fov;
    const SceneMatrix p = view.projection(1, 1);
    QVERIFY(std::abs(p.at(0, 0) - 1.0 / std::tan(whole * M_PI / 360.0)) < 1e-5);
    QVERIFY(std::abs(p.at(1, 1) / p.at(0, 0) - aspect) < 1e-5);
    QCOMPARE(view.aspectRatio(1, 1), double(aspect));
}

void TestCameraView::aspectFromTheWindowWhenTheCameraHasNone()
{
    const aiCamera camera = fbxCamera(60, 0, 1, 100);
    const CameraView view(camera, SceneMatrix(), true);
    QCOMPARE(view.aspectRatio(1920, 1080), 1920.0 / 1080.0);
    QCOMPARE(view.aspectRatio(0, 0), 1.0);
}

// The half width the camera gives, and the height from the aspect.
void TestCameraView::orthographicBox()
{
    aiCamera camera = fbxCamera(0, 2, 1, 11);
    camera.mOrthographicWidth = 5;
    const SceneMatrix p = CameraView(camera, SceneMatrix(), true).projection(1, 1);
    QCOMPARE(p.map({5, 2.5, -1}).x, 1.0);
    QCOMPARE(p.map({5, 2.5, -1}).y, 1.0);
    QCOMPARE(p.map({5, 2.5, -1}).z, -1.0);
    QCOMPARE(p.map({0, 0, -11}).z, 1.0);
}

// Values that make no picture fall back to the importer's defaults, so no
// record comes out not a number: planes 0.1 and 1000, a right angle.
void TestCameraView::unusablePlanesAndAngles()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    aiCamera camera = fbxCamera(0, nan, 0, -5);
    camera.mHorizontalFOV = nan;
    const SceneMatrix p = CameraView(camera, SceneMatrix(), true).projection(1, 1);
    double zNear = 0, zFar = 0;
    planes(p, zNear, zFar);
    QVERIFY(std::abs(zNear - 0.1) < 1e-9);
    QVERIFY(std::abs(zFar - 1000.0) < 1e-6);
    QVERIFY(std::abs(p.at(0, 0) - 1.0) < 1e-9);

    camera.mHorizontalFOV = float(M_PI * 1.5); // more than a half turn
    camera.mClipPlaneNear = 5;
    camera.mClipPlaneFar = 5; // no depth between the planes
    const SceneMatrix q = CameraView(camera, SceneMatrix(), true).projection(1, 1);
    planes(q, zNear, zFar);
    QVERIFY(std::abs(zNear - 5.0) < 1e-9);
    QVERIFY(std::abs(zFar - 1000.0) < 1e-6);
    QVERIFY(std::abs(q.at(0, 0) - 1.0) < 1e-9);
}

// The node places the camera: its translation is the eye, its rotation
// turns the view (+x of the node) and the up direction (+y), its scaling
// stretches the planes.
void TestCameraView::placedByItsNode()
{
    // Turned 90 degrees about y (x goes to -z), scaled by 3, at (1, 2, 3).
    const SceneMatrix node = SceneMatrix::fromRows({0, 0, 3, 1,
                                                    0, 3, 0, 2,
                                                    -3, 0, 0, 3,
                                                    0, 0, 0, 1});
    const aiCamera camera = fbxCamera(90, 1, 1, 10);
    const CameraView view(camera, node, true);
    QCOMPARE(view.eye().x, 1.0);
    QCOMPARE(view.forward().z, -1.0);
    QCOMPARE(view.up().y, 1.0);

    const SceneVector ahead = view.view().map({1, 2, -7});
    QVERIFY(std::abs(ahead.x) < 1e-12 && std::abs(ahead.y) < 1e-12);
    QCOMPARE(ahead.z, -10.0);

    double zNear = 0, zFar = 0;
    planes(view.projection(1, 1), zNear, zFar);
    QVERIFY(std::abs(zNear - 3.0) < 1e-9);
    QVERIFY(std::abs(zFar - 30.0) < 1e-9);
}

// An up direction along the view (or none) still gives an upright,
// square view.
void TestCameraView::upAlongTheView()
{
    aiCamera camera = fbxCamera(60, 1, 1, 10);
    camera.mUp = aiVector3D(1, 0, 0);
    const CameraView along(camera, SceneMatrix(), true);
    QVERIFY(std::abs(along.up().dot(along.forward())) < 1e-12);
    QVERIFY(std::abs(along.up().length() - 1.0) < 1e-12);

    camera.mUp = aiVector3D(0, 0, 0);
    camera.mLookAt = aiVector3D(0, 0, 0);
    const CameraView none(camera, SceneMatrix(), true);
    QVERIFY(std::abs(none.forward().length() - 1.0) < 1e-12);
    QVERIFY(std::abs(none.up().length() - 1.0) < 1e-12);
    const SceneMatrix v = none.view();
    for (int i = 0; i < 16; ++i)
        QVERIFY(std::isfinite(v.data()[i]));
}

ORBEL_TEST_MAIN(TestCameraView)
#include "tst_cameraview.moc"
