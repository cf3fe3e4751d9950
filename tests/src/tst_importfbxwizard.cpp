// The 3D import wizard on scenes the tests write and on the importer's own
// test models: which faces become slices and in which order, their corners
// where the scene's camera (or our default camera) sees them, or at their
// texture coordinates, shared texture sources, the mesh quality of detailed
// scenes, the preview, and the cases that must leave the project as it was.
#include "colladascene.h"
#include "fbxtextscene.h"
#include "importfbxwizard.h"
#include "loglines.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "projectfixture.h"
#include "sources/areasource.h"
#include "testsupport.h"
#include "ui_importfbxwizard.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMatrix4x4>

#include <cmath>

using namespace orbeltest;

namespace {

constexpr double Tolerance = 1e-4;

QList<Area *> slicesOf(Project *project)
{
    QList<Area *> slices;
    for (MapPrimitive *primitive : project->slices(true)) {
        if (auto *area = qobject_cast<Area *>(primitive))
            slices.append(area);
    }
    return slices;
}

bool within(const QPolygonF &polygon, const QRectF &box)
{
    const QRectF grown = box.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance);
    for (const QPointF &p : polygon) {
        if (!grown.contains(p))
            return false;
    }
    return !polygon.isEmpty();
}

// The preview's fill: grey, nearly opaque, over black.
bool isFace(QRgb rgb)
{
    return qAbs(qRed(rgb) - 55) <= 2 && qRed(rgb) == qGreen(rgb) && qGreen(rgb) == qBlue(rgb);
}

bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (qAbs(a[i].x() - b[i].x()) > Tolerance || qAbs(a[i].y() - b[i].y()) > Tolerance)
            return false;
    }
    return true;
}

// A project of one slice, and a scene file beside it.
struct ImportFixture
{
    ImportFixture() { fx.project->newProject(); }

    QString write(const ColladaScene &scene, const QString &name = QStringLiteral("scene.dae"))
    {
        const QString path = folder.file(name);
        return scene.write(path) ? path : QString();
    }

    QString write(const FbxTextScene &scene, const QString &name = QStringLiteral("scene.fbx"))
    {
        const QString path = folder.file(name);
        return scene.write(path) ? path : QString();
    }

    // Opens the scene in a wizard, lets the test set its choices, and
    // closes it with the result, as its buttons would; the result the
    // wizard finished with is kept.
    bool import(const QString &path, const std::function<void(ImportFBXWizard &)> &choose = {},
                int result = QDialog::Accepted)
    {
        ImportFBXWizard wizard;
        wizard.setWorkContext(&fx.context);
        if (!wizard.open(path))
            return false;
        if (choose)
            choose(wizard);
        if (result == QDialog::Accepted)
            wizard.accept();
        else
            wizard.reject();
        finishedWith = wizard.result();
        return true;
    }

    // The slices the last imports added after the project's own one.
    QList<Area *> imported() const { return slicesOf(fx.project.get()).mid(1); }

    TempFolder folder;
    ProjectFixture fx;
    PromptRecorder prompts;
    int finishedWith = -1;
};

// The six faces of a box, corners counter-clockwise seen from outside.
QList<QList<QVector3D>> boxFaces(const QVector3D &centre, const QVector3D &half)
{
    QList<QList<QVector3D>> faces;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {1.0f, -1.0f}) {
            // The two other axes, in the order whose cross product points
            // along this one.
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            QList<QVector3D> face;
            for (const QPointF &k : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)}) {
                QVector3D p = centre;
                p[axis] += side * half[axis];
                p[u] += float(k.x()) * half[u];
                p[v] += float(k.y()) * half[v];
                face << p;
            }
            if (side < 0)
                std::reverse(face.begin(), face.end());
            faces << face;
        }
    }
    return faces;
}

// A frame position (0..1 across the output) of a point the output camera
// sees at normalised device coordinates.
QPointF framePoint(const QPointF &ndc)
{
    return QPointF(ndc.x() * 0.5 + 0.5, ndc.y() * 0.5 + 0.5);
}

// Empty when every output corner of the slices lies within a pixel of the
// frame of one of the expected points (normalised device coordinates) and
// every expected point is met; else what is off.
QString cornersOffByMoreThanAPixel(const QList<Area *> &slices, const QList<QPointF> &expected, const QSize &frame)
{
    QVector<bool> met(expected.size(), false);
    for (Area *slice : slices) {
        for (const QPointF &corner : slice->outputPolygon()) {
            int hit = -1;
            for (int i = 0; i < expected.size() && hit < 0; ++i) {
                const QPointF e = framePoint(expected[i]);
                if (qAbs(corner.x() - e.x()) * frame.width() <= 1.0 && qAbs(corner.y() - e.y()) * frame.height() <= 1.0)
                    hit = i;
            }
            if (hit < 0)
                return QStringLiteral("slice corner (%1, %2) px is none of the expected corners")
                    .arg(corner.x() * frame.width())
                    .arg(corner.y() * frame.height());
            met[hit] = true;
        }
    }
    for (int i = 0; i < expected.size(); ++i) {
        if (!met[i]) {
            const QPointF e = framePoint(expected[i]);
            return QStringLiteral("no slice corner at (%1, %2) px")
                .arg(e.x() * frame.width())
                .arg(e.y() * frame.height());
        }
    }
    return QString();
}

// Twice the signed area of a slice's output corners: positive when the
// camera sees them counter-clockwise.
double windingOf(Area *slice)
{
    const QPolygonF p = slice->outputPolygon();
    double area = 0.0;
    for (int k = 0; k < p.size(); ++k)
        area += p[k].x() * p[(k + 1) % p.size()].y() - p[(k + 1) % p.size()].x() * p[k].y();
    return area;
}

QString testModel(const char *name)
{
    return QStringLiteral(ORBEL_ASSIMP_MODELS "/") + QLatin1String(name);
}

} // namespace

class TestImportFBXWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerEditorProcessors(); }
    void importsFacesSeenByTheCamera();
    void cornersWhereTheCameraSeesThem_data();
    void cornersWhereTheCameraSeesThem();
    void modelCubeThroughItsCamera();
    void boxSeenFrontOnGivesItsFrontFace_data();
    void boxSeenFrontOnGivesItsFrontFace();
    void sceneWithoutCameraGetsOurs();
    void modelBoxWithoutCamera();
    void removesExistingSlicesInOneUndoPoint();
    void hidingKeepsFacesSeenEdgeOn_data();
    void hidingKeepsFacesSeenEdgeOn();
    void texturedFacesShareOneSource();
    void detailedScenesGetLowQuality_data();
    void detailedScenesGetLowQuality();
    void nothingToImportIsSaid();
    void leavesTheProjectAsItWas();
    void previewShowsTheFaces();
};

// A near and a far face in front of the camera and one turned away: the
// two front faces (two triangles each) follow the existing slice, nearest
// first, their corners where the camera sees them, outside the frame
// allowed from now on.
void TestImportFBXWizard::importsFacesSeenByTheCamera()
{
    ImportFixture f;
    ColladaScene scene;
    scene.faces = {ColladaScene::square(1, 0, -4, 2), ColladaScene::square(-0.5f, 0, -2, 1),
                   ColladaScene::square(0, 0, -3, 1, false)};
    const QString path = f.write(scene);
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        QCOMPARE(wizard.form()->comboCameraOut->count(), 1);
        QCOMPARE(wizard.form()->comboCameraOut->itemText(0), QStringLiteral("Projector"));
        QCOMPARE(wizard.form()->comboCameraIn->itemText(0), QStringLiteral("The same as in the Output"));
        QCOMPARE(wizard.form()->comboCameraIn->itemData(0).toInt(), -1);
        QCOMPARE(wizard.form()->comboBoxNormals->currentText(), QStringLiteral("Hide backside"));
    }));

    const QList<Area *> slices = slicesOf(f.fx.project.get());
    QCOMPARE(slices.size(), 5);
    // x -1..0 and y -0.5..0.5 at depth 2, x 0..2 and y -1..1 at depth 4, in
    // a view 90 degrees wide: a quarter and a half of the frame's width.
    const QRectF nearBox(0.25, 0.375, 0.25, 0.25);
    const QRectF farBox(0.5, 0.375, 0.25, 0.25);
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(slices[i]->cornerCount(), 3);
        const QPolygonF output = slices[i]->outputPolygon();
        QVERIFY2(within(output, i < 3 ? nearBox : farBox), qPrintable(QStringLiteral("slice %1").arg(i)));
        QVERIFY(samePolygon(slices[i]->inputPolygon(), output));
        QCOMPARE(slices[i]->meshQuality(), 1);
    }
    QCOMPARE(f.fx.project->currentPrimitive, slices.last());
    QVERIFY(f.fx.project->allowOutside);
}

// A camera looking down -Z at a quad ten units ahead (orthographic ones see
// it at the given scale): each slice corner lies within a pixel of the
// frame where the quad's corner falls by the camera's own definition,
// worked out here from the file's terms. across and up: for a perspective
// camera the tangents of its half angles across and up the picture, for an
// orthographic one its half width and height. The picture fills the frame.
void TestImportFBXWizard::cornersWhereTheCameraSeesThem_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<bool>("orthographic");
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("up");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("scale");

    const auto half = [](double degrees) { return std::tan(degrees * M_PI / 360.0); };
    const QString dae = QStringLiteral("dae");
    const QString fbx = QStringLiteral("fbx");
    const QString planes = QStringLiteral("<znear>1</znear><zfar>100</zfar>");
    const auto perspective = [&](const QString &optics) {
        return QStringLiteral("<perspective>%1%2</perspective>").arg(optics, planes);
    };
    const auto orthographic = [&](const QString &optics) {
        return QStringLiteral("<orthographic>%1%2</orthographic>").arg(optics, planes);
    };
    const QPointF centred(0, 0);

    // COLLADA: the whole angles in degrees, any two of across, up and
    // aspect; one alone takes the window's aspect (1 by 1).
    QTest::newRow("dae xfov, aspect") << dae << perspective("<xfov>60</xfov><aspect_ratio>2</aspect_ratio>") << false
                                      << half(60) << half(60) / 2 << centred << 0.0 << 1.0;
    QTest::newRow("dae yfov, aspect") << dae << perspective("<yfov>30</yfov><aspect_ratio>2</aspect_ratio>") << false
                                      << 2 * half(30) << half(30) << centred << 0.0 << 1.0;
    QTest::newRow("dae xfov, yfov") << dae << perspective("<xfov>60</xfov><yfov>30</yfov>") << false << half(60)
                                    << half(30) << centred << 0.0 << 1.0;
    QTest::newRow("dae yfov alone") << dae << perspective("<yfov>40</yfov>") << false << half(40) << half(40)
                                    << centred << 0.0 << 1.0;
    QTest::newRow("dae xfov alone") << dae << perspective("<xfov>50</xfov>") << false << half(50) << half(50)
                                    << centred << 0.0 << 1.0;
    QTest::newRow("dae xmag, ymag") << dae << orthographic("<xmag>3</xmag><ymag>1.5</ymag>") << true << 3.0 << 1.5
                                    << centred << 0.0 << 1.0;
    QTest::newRow("dae xmag, aspect") << dae << orthographic("<xmag>4</xmag><aspect_ratio>2</aspect_ratio>") << true
                                      << 4.0 << 2.0 << centred << 0.0 << 1.0;

    // FBX: the field of view as the aperture mode gives it, the film's
    // shape as the aspect (the render size, AspectWidth and AspectHeight,
    // does not enter), the film offset in halves of the film.
    QTest::newRow("fbx vertical") << fbx
                                  << "ApertureMode=2 FieldOfView=30 FilmWidth=1 FilmHeight=0.5 AspectWidth=640 "
                                     "AspectHeight=480"
                                  << false << 2 * half(30) << half(30) << centred << 0.0 << 1.0;
    QTest::newRow("fbx horizontal") << fbx << "ApertureMode=1 FieldOfView=60 FilmWidth=1 FilmHeight=0.5" << false
                                    << half(60) << half(60) / 2 << centred << 0.0 << 1.0;
    QTest::newRow("fbx focal length") << fbx << "ApertureMode=3 FocalLength=50 FilmWidth=1.2 FilmHeight=0.9" << false
                                      << 1.2 * 25.4 / 50 / 2 << 0.9 * 25.4 / 50 / 2 << centred << 0.0 << 1.0;
    QTest::newRow("fbx both ways") << fbx
                                   << "ApertureMode=0 FieldOfViewX=50 FieldOfViewY=25 FilmWidth=0.8 FilmHeight=0.6"
                                   << false << half(25) * 4 / 3 << half(25) << centred << 0.0 << 1.0;
    QTest::newRow("fbx defaults") << fbx << "FieldOfView=40" << false << half(40) * 0.816 / 0.612 << half(40)
                                  << centred << 0.0 << 1.0;
    QTest::newRow("fbx squeezed film") << fbx
                                       << "ApertureMode=2 FieldOfView=30 FilmWidth=0.5 FilmHeight=0.5 "
                                          "FilmSqueezeRatio=2"
                                       << false << 2 * half(30) << half(30) << centred << 0.0 << 1.0;
    QTest::newRow("fbx film offset") << fbx
                                     << "ApertureMode=2 FieldOfView=30 FilmWidth=1 FilmHeight=1 FilmOffsetX=0.1 "
                                        "FilmOffsetY=-0.05"
                                     << false << half(30) << half(30) << QPointF(0.2, -0.1) << 0.0 << 1.0;
    QTest::newRow("fbx roll") << fbx << "ApertureMode=2 FieldOfView=30 FilmWidth=1 FilmHeight=0.5 Roll=30" << false
                              << 2 * half(30) << half(30) << centred << 30.0 << 1.0;
    // Orthographic FBX cameras show the format's box, 356 cm high, as wide
    // as the window's shape (square) makes it.
    QTest::newRow("fbx orthographic") << fbx << "CameraProjectionType=1 OrthoZoom=3" << true << 178.0 << 178.0
                                      << centred << 0.0 << 50.0;
}

void TestImportFBXWizard::cornersWhereTheCameraSeesThem()
{
    QFETCH(QString, format);
    QFETCH(QString, camera);
    QFETCH(bool, orthographic);
    QFETCH(double, across);
    QFETCH(double, up);
    QFETCH(QPointF, offset);
    QFETCH(double, roll);
    QFETCH(double, scale);

    const double distance = 10;
    // Not centred, wider than high: a swapped axis, a mirrored one or a
    // wrong aspect all move some corner.
    QList<QPointF> quad;
    for (const QPointF &corner : {QPointF(-2, -1), QPointF(3, -1), QPointF(3, 2), QPointF(-2, 2)})
        quad << corner * scale;

    ImportFixture f;
    QString path;
    if (format == QLatin1String("dae")) {
        ColladaScene scene;
        scene.cameraOptics = camera;
        ColladaScene::Face face;
        for (const QPointF &c : quad)
            face.corners << QVector3D(float(c.x()), float(c.y()), float(-distance));
        scene.faces = {face};
        path = f.write(scene);
    } else {
        FbxTextScene scene;
        scene.cameraDistance = distance;
        for (const QString &item : camera.split(QLatin1Char(' '))) {
            const QStringList pair = item.split(QLatin1Char('='));
            scene.cameraProperties << qMakePair(pair[0], pair[1].toDouble());
        }
        QList<QVector3D> face;
        for (const QPointF &c : quad)
            face << QVector3D(float(c.x()), float(c.y()), 0);
        scene.faces = {face};
        path = f.write(scene);
    }
    QVERIFY(!path.isEmpty());
    QVERIFY(f.import(path));

    // By hand: turned by the roll, then across and up the picture.
    const double r = roll * M_PI / 180.0;
    QList<QPointF> expected;
    for (const QPointF &c : quad) {
        const double x = c.x() * std::cos(r) - c.y() * std::sin(r);
        const double y = c.y() * std::cos(r) + c.x() * std::sin(r);
        const double depth = orthographic ? 1.0 : distance;
        expected << QPointF(x / (depth * across), y / (depth * up)) + offset;
    }
    const QList<Area *> slices = f.imported();
    QCOMPARE(slices.size(), 2);
    const QString off = cornersOffByMoreThanAPixel(slices, expected, f.fx.project->targetSize);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

// The importer's cube through the file's camera "Camera" (37.85 degrees
// high, square, the cube of side 100 seen from above, left and front): the
// three faces it sees as six triangles, their corners where the cube's
// corners fall, worked out here from the file's node transforms.
void TestImportFBXWizard::modelCubeThroughItsCamera()
{
    const QString path = testModel("Collada/cube_triangulate.dae");
    QVERIFY2(QFileInfo::exists(path), "scripts/install-deps.sh installs the importer's test models");
    ImportFixture f;
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        QCOMPARE(wizard.form()->comboCameraOut->currentText(), QStringLiteral("Camera"));
        QCOMPARE(wizard.form()->comboBoxNormals->currentIndex(), int(ImportFBXWizard::HideBackside));
    }));

    QMatrix4x4 camera;
    camera.translate(-427.749f, 333.855f, 655.017f);
    camera.rotate(-33, 0, 1, 0);
    camera.rotate(-22.1954f, 1, 0, 0);
    const QMatrix4x4 view = camera.inverted();
    const double up = std::tan(37.8493 * M_PI / 360.0);
    const QVector3D eye = camera.map(QVector3D());
    QList<QPointF> expected;
    int facing = 0;
    for (const QList<QVector3D> &face : boxFaces(QVector3D(), QVector3D(50, 50, 50))) {
        const QVector3D normal = QVector3D::crossProduct(face[1] - face[0], face[2] - face[0]);
        if (QVector3D::dotProduct(normal, eye - face[0]) <= 0)
            continue;
        ++facing;
        for (const QVector3D &corner : face) {
            const QVector3D v = view.map(corner);
            const QPointF ndc(v.x() / (-v.z() * up), v.y() / (-v.z() * up));
            if (!expected.contains(ndc))
                expected << ndc;
        }
    }
    QCOMPARE(facing, 3);
    const QList<Area *> slices = f.imported();
    QCOMPARE(slices.size(), 6);
    const QString off = cornersOffByMoreThanAPixel(slices, expected, f.fx.project->targetSize);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    for (Area *slice : slices)
        QVERIFY(windingOf(slice) > 0);
}

void TestImportFBXWizard::boxSeenFrontOnGivesItsFrontFace_data()
{
    QTest::addColumn<int>("hiding");
    QTest::addColumn<int>("slices");
    QTest::newRow("hide backside") << int(ImportFBXWizard::HideBackside) << 2;
    QTest::newRow("hide frontside") << int(ImportFBXWizard::HideFrontside) << 10;
    QTest::newRow("no hide") << int(ImportFBXWizard::NoHide) << 12;
}

// A box straight ahead of a perspective camera: its sides run along the
// view, yet the camera sees them from behind, hidden by the front face.
// "Hide backside" imports the front face alone, as the preview shows it;
// "Hide frontside" the back and the sides.
void TestImportFBXWizard::boxSeenFrontOnGivesItsFrontFace()
{
    QFETCH(int, hiding);
    QFETCH(int, slices);
    ImportFixture f;
    FbxTextScene scene;
    scene.cameraProperties = {{QStringLiteral("ApertureMode"), 2}, {QStringLiteral("FieldOfView"), 40}};
    scene.faces = boxFaces(QVector3D(), QVector3D(1, 1, 1));
    QVERIFY(f.import(f.write(scene), [hiding](ImportFBXWizard &wizard) {
        wizard.form()->comboBoxNormals->setCurrentIndex(hiding);
    }));
    const QList<Area *> imported = f.imported();
    QCOMPARE(imported.size(), slices);
    if (hiding == ImportFBXWizard::HideBackside) {
        // The front face, 9 units from the camera.
        const double reach = 1.0 / (9 * std::tan(20 * M_PI / 180));
        const QList<QPointF> expected = {{-reach * 0.75, -reach}, {reach * 0.75, -reach}, {reach * 0.75, reach},
                                         {-reach * 0.75, reach}};
        const QString off = cornersOffByMoreThanAPixel(imported, expected, f.fx.project->targetSize);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }
}

// Without a camera the scene is seen through ours, "Producer Perspective":
// from the front (+Z), looking at the centre of its bounds, 25.1 degrees
// high on a 4:3 picture, from where the bounds fill nine tenths of the
// picture's width (or height, whichever comes first). It imports through
// the camera and by the texture coordinates.
void TestImportFBXWizard::sceneWithoutCameraGetsOurs()
{
    ImportFixture f;
    FbxTextScene scene;
    scene.withCamera = false;
    // 4 wide, 2 high, 3 deep, centred at (0.5, 0.25, -3).
    scene.faces = boxFaces(QVector3D(0.5f, 0.25f, -3), QVector3D(2, 1, 1.5f));
    const QString path = f.write(scene);
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        QCOMPARE(wizard.form()->comboCameraOut->count(), 1);
        QCOMPARE(wizard.form()->comboCameraOut->itemText(0), QStringLiteral("Producer Perspective"));
        QCOMPARE(wizard.form()->comboCameraIn->itemText(1), QStringLiteral("Producer Perspective"));
    }));
    QVERIFY(f.prompts.titles.isEmpty());
    QCOMPARE(f.finishedWith, int(QDialog::Accepted));

    // The width limits: 2 / (tan(12.56 degrees) * 4 / 3) is the distance
    // from the front face at which it fills the picture's width.
    const double up = std::tan(25.114999771118164 * M_PI / 360.0);
    const double reach = 2.0 / (up * 4.0 / 3.0) / 0.9;
    const double x = 0.9;
    const double y = 1.0 / (reach * up);
    const QList<QPointF> front = {{-x, -y}, {x, -y}, {x, y}, {-x, y}};
    const QList<Area *> byCamera = f.imported();
    QCOMPARE(byCamera.size(), 2);
    QString off = cornersOffByMoreThanAPixel(byCamera, front, f.fx.project->targetSize);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    for (Area *slice : byCamera)
        QVERIFY(samePolygon(slice->inputPolygon(), slice->outputPolygon()));

    // By the texture coordinates: ((x + 2) / 4, (y + 2) / 4) of the front
    // face's corners x -1.5..2.5, y -0.75..1.25.
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) { wizard.form()->radioUVMap->setChecked(true); }));
    const QList<Area *> byUV = f.imported().mid(2);
    QCOMPARE(byUV.size(), 2);
    const QRectF uvs(QPointF(0.125, 0.3125), QPointF(1.125, 0.8125));
    for (Area *slice : byUV) {
        for (const QPointF &corner : slice->inputPolygon()) {
            const bool atACorner =
                (qAbs(corner.x() - uvs.left()) < Tolerance || qAbs(corner.x() - uvs.right()) < Tolerance)
                && (qAbs(corner.y() - uvs.top()) < Tolerance || qAbs(corner.y() - uvs.bottom()) < Tolerance);
            QVERIFY2(atACorner, qPrintable(QStringLiteral("%1 %2").arg(corner.x()).arg(corner.y())));
        }
    }
    off = cornersOffByMoreThanAPixel(byUV, front, f.fx.project->targetSize);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

// The importer's box, which has no camera: seen through ours and framed.
// Its texture coordinate layer is empty, so "UV texture map" imports it
// too, its input corners from the camera view.
void TestImportFBXWizard::modelBoxWithoutCamera()
{
    const QString path = testModel("FBX/box.fbx");
    QVERIFY2(QFileInfo::exists(path), "scripts/install-deps.sh installs the importer's test models");
    ImportFixture f;
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        QCOMPARE(wizard.form()->comboCameraOut->currentText(), QStringLiteral("Producer Perspective"));
    }));
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        wizard.next();
        wizard.form()->radioUVMap->setChecked(true);
    }));
    QVERIFY(f.prompts.titles.isEmpty());
    const QList<Area *> slices = f.imported();
    // The box is turned: the camera sees three of its faces, each time.
    QCOMPARE(slices.size(), 12);
    QRectF bounds;
    for (int i = 0; i < slices.size(); ++i) {
        QVERIFY(windingOf(slices[i]) > 0);
        QCOMPARE(slices[i]->outputPolygon(), slices[i % 6]->outputPolygon());
        QVERIFY(samePolygon(slices[i]->inputPolygon(), slices[i]->outputPolygon()));
        bounds = bounds.united(slices[i]->outputPolygon().boundingRect());
    }
    // Framed: within nine tenths of the picture, filling most of it.
    const QRectF framed = QRectF(0.05, 0.05, 0.9, 0.9).adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance);
    QVERIFY2(framed.contains(bounds), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                     .arg(bounds.x())
                                                     .arg(bounds.y())
                                                     .arg(bounds.width())
                                                     .arg(bounds.height())));
    QVERIFY(bounds.width() > 0.6 && bounds.height() > 0.6);
}

void TestImportFBXWizard::removesExistingSlicesInOneUndoPoint()
{
    ImportFixture f;
    const int before = slicesOf(f.fx.project.get()).first()->id();
    ColladaScene scene;
    scene.faces = {ColladaScene::square(0, 0, -2, 1)};
    QVERIFY(f.import(f.write(scene), [](ImportFBXWizard &wizard) { wizard.form()->checkBoxRemoveExist->setChecked(true); }));
    QCOMPARE(slicesOf(f.fx.project.get()).size(), 2);
    QCOMPARE(slicesOf(f.fx.project.get()).first()->id() == before, false);

    f.fx.project->undo();
    const QList<Area *> undone = slicesOf(f.fx.project.get());
    QCOMPARE(undone.size(), 1);
    QCOMPARE(undone.first()->id(), before);
}

void TestImportFBXWizard::hidingKeepsFacesSeenEdgeOn_data()
{
    QTest::addColumn<int>("hiding");
    QTest::addColumn<int>("winding");
    QTest::addColumn<bool>("hidden");
    // winding: 1 the camera sees the corners counter-clockwise (the front),
    // -1 clockwise (the back), 0 in a line (edge-on).
    const struct {
        int hiding;
        int winding;
        bool hidden;
    } cases[] = {
        {ImportFBXWizard::HideBackside, -1, true},  {ImportFBXWizard::HideBackside, 0, false},
        {ImportFBXWizard::HideBackside, 1, false},  {ImportFBXWizard::HideFrontside, -1, false},
        {ImportFBXWizard::HideFrontside, 0, false}, {ImportFBXWizard::HideFrontside, 1, true},
        {ImportFBXWizard::NoHide, -1, false},       {ImportFBXWizard::NoHide, 1, false},
    };
    for (const auto &c : cases)
        QTest::addRow("hiding %d, winding %d", c.hiding, c.winding) << c.hiding << c.winding << c.hidden;
}

void TestImportFBXWizard::hidingKeepsFacesSeenEdgeOn()
{
    QFETCH(int, hiding);
    QFETCH(int, winding);
    QFETCH(bool, hidden);
    // Dyadic corners: the area of the edge-on one is exactly 0.
    const QPointF ccw[] = {{0.25, 0.5}, {0.75, 0.5}, {0.5, 1.0}};
    const QPointF cw[] = {{0.25, 0.5}, {0.5, 1.0}, {0.75, 0.5}};
    const QPointF inLine[] = {{0.25, 0.5}, {0.75, 0.75}, {0.5, 0.625}};
    const QPointF *corners = winding > 0 ? ccw : winding < 0 ? cw : inLine;
    ScenePrimitive face = {};
    face.vertexCount = 3;
    for (int k = 0; k < 3; ++k) {
        face.vertices[k].output[0] = float(corners[k].x());
        face.vertices[k].output[1] = float(corners[k].y());
    }
    // The normal points the other way: it does not decide.
    face.vertices[0].normal[2] = -winding;
    QCOMPARE(ImportFBXWizard::isHidden(hiding, face), hidden);
}

// Input corners from the texture coordinates, and every face with the same
// texture file on one image source, which outlives the wizard.
void TestImportFBXWizard::texturedFacesShareOneSource()
{
    ImportFixture f;
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::red);
    QVERIFY(QDir().mkpath(f.folder.file(QStringLiteral("maps"))));
    const QString textureFile = f.folder.file(QStringLiteral("maps/red.png"));
    QVERIFY(texture.save(textureFile));
    ColladaScene scene;
    scene.textureFile = QStringLiteral("maps/red.png");
    scene.faces = {ColladaScene::square(-1, 0, -3, 1), ColladaScene::square(1, 0, -3, 1)};
    QVERIFY(f.import(f.write(scene), [](ImportFBXWizard &wizard) {
        wizard.form()->radioUVMap->setChecked(true);
        wizard.form()->checkBoxUseTexture->setChecked(true);
    }));

    const QList<Area *> slices = slicesOf(f.fx.project.get()).mid(1);
    QCOMPARE(slices.size(), 4);
    AreaSource *shared = slices.first()->source();
    QVERIFY(shared);
    QCOMPARE(shared->type(), int(AreaSource::IMAGE));
    QCOMPARE(shared->key(), QFileInfo(textureFile).absoluteFilePath());
    for (Area *slice : slices) {
        QCOMPARE(slice->source(), shared);
        // The scene's texture spans -2..2: the left face's corners lie in
        // its left half, the right face's in its right half.
        const QPolygonF input = slice->inputPolygon();
        QVERIFY(within(input, QRectF(0, 0.375, 1, 0.25)));
    }
    QVERIFY(within(slices[0]->inputPolygon(), QRectF(0.125, 0.375, 0.25, 0.25))
            || within(slices[0]->inputPolygon(), QRectF(0.625, 0.375, 0.25, 0.25)));
}

void TestImportFBXWizard::detailedScenesGetLowQuality_data()
{
    QTest::addColumn<int>("squares");
    QTest::addColumn<bool>("extraTriangle");
    QTest::addColumn<int>("quality");
    QTest::newRow("100 faces") << 50 << false << 1;
    QTest::newRow("101 faces") << 50 << true << 0;
}

void TestImportFBXWizard::detailedScenesGetLowQuality()
{
    QFETCH(int, squares);
    QFETCH(bool, extraTriangle);
    QFETCH(int, quality);
    ImportFixture f;
    ColladaScene scene;
    for (int i = 0; i < squares; ++i)
        scene.faces << ColladaScene::square(-1.5f + (i % 10) * 0.3f, -1 + (i / 10) * 0.4f, -3, 0.2f);
    if (extraTriangle)
        scene.faces << ColladaScene::Face{{{0, 1.5f, -3}, {0.2f, 1.5f, -3}, {0.1f, 1.7f, -3}}, true};
    QVERIFY(f.import(f.write(scene)));
    const QList<Area *> slices = slicesOf(f.fx.project.get()).mid(1);
    QCOMPARE(slices.size(), 2 * squares + (extraTriangle ? 1 : 0));
    for (Area *slice : slices)
        QCOMPARE(slice->meshQuality(), quality);
}

// Where nothing can be imported the wizard says so, the log says the same,
// nothing is added, and the wizard does not finish as accepted (so no
// "Import accepted." follows): a file that is no scene, a scene without
// faces, a scene whose faces the chosen hiding all hides (here with
// "Remove the existing slices." asked, which must not empty the project).
void TestImportFBXWizard::nothingToImportIsSaid()
{
    ImportFixture f;
    Project *project = f.fx.project.get();
    const QList<Area *> before = slicesOf(project);
    LogLines log;

    const QString notAScene = f.folder.file(QStringLiteral("notes.dae"));
    QVERIFY(writeFileBytes(notAScene, "not a scene"));
    QVERIFY(!f.import(notAScene));
    const QString unreadable = QStringLiteral("Unable to load a 3D model from %1. Nothing is imported.")
                                   .arg(QDir::toNativeSeparators(notAScene));

    ColladaScene empty;
    QVERIFY(!f.import(f.write(empty, QStringLiteral("camera-only.dae"))));
    const QString faceless = QStringLiteral("Not found faces in the scene. Nothing is imported.");

    ColladaScene front;
    front.faces = {ColladaScene::square(0, 0, -2, 1)};
    QVERIFY(f.import(f.write(front), [](ImportFBXWizard &wizard) {
        wizard.form()->comboBoxNormals->setCurrentIndex(ImportFBXWizard::HideFrontside);
        wizard.form()->checkBoxRemoveExist->setChecked(true);
    }));
    QCOMPARE(f.finishedWith, int(QDialog::Rejected));
    const QString hidden = QStringLiteral("All the faces are hidden. Nothing is imported.");

    const QString title = QStringLiteral("Import error");
    QCOMPARE(f.prompts.titles, (QStringList{title, title, title}));
    QCOMPARE(f.prompts.texts, (QStringList{unreadable, faceless, hidden}));
    for (const QString &text : {unreadable, faceless, hidden})
        QVERIFY2(log.lines().contains(QStringLiteral("Import error: ") + text), qPrintable(text));
    QCOMPARE(slicesOf(project), before);
    QVERIFY(!project->allowOutside);
}

// A cancelled wizard changes nothing.
void TestImportFBXWizard::leavesTheProjectAsItWas()
{
    ImportFixture f;
    Project *project = f.fx.project.get();
    const QList<Area *> before = slicesOf(project);
    ColladaScene front;
    front.faces = {ColladaScene::square(0, 0, -2, 1)};
    QVERIFY(f.import(f.write(front), {}, QDialog::Rejected));
    QCOMPARE(f.finishedWith, int(QDialog::Rejected));
    QVERIFY(f.prompts.titles.isEmpty());
    QCOMPARE(slicesOf(project), before);
    QVERIFY(!project->allowOutside);
}

// The preview shows the faces the output camera sees, filled, on black;
// the hidden one is left out. Drawn when the scene is opened, before the
// wizard is shown (as the main window runs it), it follows the size the
// preview takes in the shown wizard.
void TestImportFBXWizard::previewShowsTheFaces()
{
    ImportFixture f;
    ColladaScene scene;
    scene.faces = {ColladaScene::square(-1, 0, -2, 1), ColladaScene::square(1, 0, -2, 1, false)};
    const QString path = f.write(scene);
    ImportFBXWizard wizard;
    wizard.setWorkContext(&f.fx.context);
    QVERIFY(wizard.open(path));
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(wizard.previewLabel()->width() > 300);
    QTRY_COMPARE(wizard.previewLabel()->pixmap(Qt::ReturnByValue).size(), wizard.previewLabel()->size());
    const QImage preview = wizard.previewLabel()->pixmap(Qt::ReturnByValue).toImage();
    const int w = preview.width();
    const int h = preview.height();
    // Left face: x -1.5..-0.5 at depth 2 is -0.75..-0.25 across the view;
    // the points looked at are off the faces' triangle edges.
    QVERIFY(isFace(preview.pixel(w / 5, h / 2)));
    QCOMPARE(QColor(preview.pixel(7 * w / 10, h / 2)), QColor(Qt::black));

    wizard.form()->comboBoxNormals->setCurrentIndex(ImportFBXWizard::NoHide);
    const QImage all = wizard.previewLabel()->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(isFace(all.pixel(7 * w / 10, h / 2)));
}

ORBEL_TEST_MAIN(TestImportFBXWizard)
#include "tst_importfbxwizard.moc"
