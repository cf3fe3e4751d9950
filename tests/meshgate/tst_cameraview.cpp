#include "testsupport.h"

#include "cameralens.h"
#include "cameraview.h"
#include "fbxcamerareader.h"

#include <assimp/camera.h>

#include <cmath>
#include <limits>

using meshgate::CameraLens;
using meshgate::CameraView;
using meshgate::FbxCameraSettings;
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

// A camera of another format, as the importer hands it over.
CameraView importedView(const aiCamera &camera, const SceneMatrix &global = SceneMatrix())
{
    return CameraView(camera, global, CameraLens::fromImporter(camera));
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
    void fbxBoxFollowsTheWindow_data();
    void fbxBoxFollowsTheWindow();
    void fbxUnusableFieldsFallBack_data();
    void fbxUnusableFieldsFallBack();
};

// The importer gives other formats' cameras the whole horizontal angle
// (as its COLLADA and FBX readers do, whatever its header says), which
// spans the picture's width, whatever the aspect.
void TestCameraView::fieldOfViewAcross_data()
{
    QTest::addColumn<float>("fov");
    QTest::addColumn<float>("aspect");
    QTest::newRow("square") << 90.0f << 1.0f;
    QTest::newRow("wide") << 40.0f << float(16.0 / 9.0);
    QTest::newRow("tall") << 30.0f << 0.5f;
}

void TestCameraView::fieldOfViewAcross()
{
    QFETCH(float, fov);
    QFETCH(float, aspect);
    const aiCamera camera = fbxCamera(fov, aspect, 1, 100);
    const CameraView view = importedView(camera);
    const SceneMatrix p = view.projection(1, 1);
    QVERIFY(std::abs(p.at(0, 0) - 1.0 / std::tan(fov * M_PI / 360.0)) < 1e-5);
    QVERIFY(std::abs(p.at(1, 1) / p.at(0, 0) - aspect) < 1e-5);
    QCOMPARE(view.aspectRatio(1, 1), double(aspect));
}

void TestCameraView::aspectFromTheWindowWhenTheCameraHasNone()
{
    const aiCamera camera = fbxCamera(60, 0, 1, 100);
    const CameraView view = importedView(camera);
    QCOMPARE(view.aspectRatio(1920, 1080), 1920.0 / 1080.0);
    QCOMPARE(view.aspectRatio(0, 0), 1.0);
}

// The half width the camera gives, and the height from the aspect.
void TestCameraView::orthographicBox()
{
    aiCamera camera = fbxCamera(0, 2, 1, 11);
    camera.mOrthographicWidth = 5;
    const SceneMatrix p = importedView(camera).projection(1, 1);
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
    const SceneMatrix p = importedView(camera).projection(1, 1);
    double zNear = 0, zFar = 0;
    planes(p, zNear, zFar);
    QVERIFY(std::abs(zNear - 0.1) < 1e-9);
    QVERIFY(std::abs(zFar - 1000.0) < 1e-6);
    QVERIFY(std::abs(p.at(0, 0) - 1.0) < 1e-9);

    camera.mHorizontalFOV = float(M_PI * 1.5); // more than a half turn
    camera.mClipPlaneNear = 5;
    camera.mClipPlaneFar = 5; // no depth between the planes
    const SceneMatrix q = importedView(camera).projection(1, 1);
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
    const CameraView view = importedView(camera, node);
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
    const CameraView along = importedView(camera);
    QVERIFY(std::abs(along.up().dot(along.forward())) < 1e-12);
    QVERIFY(std::abs(along.up().length() - 1.0) < 1e-12);

    camera.mUp = aiVector3D(0, 0, 0);
    camera.mLookAt = aiVector3D(0, 0, 0);
    const CameraView none = importedView(camera);
    QVERIFY(std::abs(none.forward().length() - 1.0) < 1e-12);
    QVERIFY(std::abs(none.up().length() - 1.0) < 1e-12);
    const SceneMatrix v = none.view();
    for (int i = 0; i < 16; ++i)
        QVERIFY(std::isfinite(v.data()[i]));
}

void TestCameraView::fbxBoxFollowsTheWindow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("pixelRatio");
    QTest::addColumn<double>("halfWidth");
    QTest::addColumn<double>("halfHeight");
    QTest::newRow("unit window") << 1 << 1 << 1.0 << 178.0 << 178.0;
    // Wider than high: 356 high, as wide as the whole pixels across make it.
    QTest::newRow("wide") << 1024 << 768 << 1.0 << 178.0 * 1024 / 768 << 178.0;
    QTest::newRow("wide, narrow pixels") << 1000 << 500 << 0.5005 << 178.0 * 500 / 500 << 178.0;
    // Higher than wide: the pixels' aspect across, the window's shape up.
    QTest::newRow("tall") << 400 << 800 << 1.5 << 178.0 * 1.5 << 178.0 * 2;
}

// An orthographic FBX camera shows the format's fixed box (its zoom does
// not enter), shaped by the window and the pixels' aspect.
void TestCameraView::fbxBoxFollowsTheWindow()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, pixelRatio);
    QFETCH(double, halfWidth);
    QFETCH(double, halfHeight);
    FbxCameraSettings settings;
    settings.own = {{"CameraProjectionType", 1}, {"PixelAspectRatio", pixelRatio}, {"OrthoZoom", 7}};
    const SceneMatrix p = CameraLens::fromFbx(settings).projection({1, 1, 1}, width, height);
    QVERIFY(std::abs(p.at(0, 0) - 1.0 / halfWidth) < 1e-12);
    QVERIFY(std::abs(p.at(1, 1) - 1.0 / halfHeight) < 1e-12);
}

void TestCameraView::fbxUnusableFieldsFallBack_data()
{
    QTest::addColumn<int>("aperture");
    QTest::addColumn<double>("fieldOfView");
    QTest::addColumn<double>("focalLength");
    QTest::newRow("unknown aperture mode") << 7 << 30.0 << 35.0;
    QTest::newRow("no focal length") << 3 << 30.0 << 0.0;
    QTest::newRow("flat angle") << 2 << 180.0 << 35.0;
    QTest::newRow("not a number") << 2 << std::nan("") << 35.0;
}

// A field of view that makes no picture gives the importer's right angle
// (up the picture), on the film's aspect; never a record that is not a
// number.
void TestCameraView::fbxUnusableFieldsFallBack()
{
    QFETCH(int, aperture);
    QFETCH(double, fieldOfView);
    QFETCH(double, focalLength);
    FbxCameraSettings settings;
    settings.own = {{"ApertureMode", aperture}, {"FieldOfView", fieldOfView}, {"FocalLength", focalLength},
                    {"FilmWidth", 2}, {"FilmHeight", 1}};
    const SceneMatrix p = CameraLens::fromFbx(settings).projection({1, 1, 1}, 1, 1);
    QVERIFY(std::abs(p.at(1, 1) - 1.0) < 1e-12);
    QVERIFY(std::abs(p.at(0, 0) - 0.5) < 1e-12);
}

ORBEL_TEST_MAIN(TestCameraView)
#include "tst_cameraview.moc"
