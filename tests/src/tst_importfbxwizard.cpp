// The 3D import wizard on scenes the tests write: which faces become slices
// and in which order, their corners through the camera or the texture
// coordinates, shared texture sources, the mesh quality of detailed scenes,
// the preview, and the cases that must leave the project as it was.
#include "colladascene.h"
#include "importfbxwizard.h"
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

    // Opens the scene in a wizard, lets the test set its choices, and
    // closes it with the result, as its buttons would.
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
        return true;
    }

    TempFolder folder;
    ProjectFixture fx;
    PromptRecorder prompts;
};

} // namespace

class TestImportFBXWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerEditorProcessors(); }
    void importsFacesSeenByTheCamera();
    void removesExistingSlicesInOneUndoPoint();
    void hidingKeepsFacesSeenEdgeOn_data();
    void hidingKeepsFacesSeenEdgeOn();
    void texturedFacesShareOneSource();
    void detailedScenesGetLowQuality_data();
    void detailedScenesGetLowQuality();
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
    QTest::addColumn<float>("normalZ");
    QTest::addColumn<bool>("hidden");
    const struct {
        int hiding;
        float z;
        bool hidden;
    } cases[] = {
        {ImportFBXWizard::HideBackside, -1, true},  {ImportFBXWizard::HideBackside, 0, false},
        {ImportFBXWizard::HideBackside, 1, false},  {ImportFBXWizard::HideFrontside, -1, false},
        {ImportFBXWizard::HideFrontside, 0, false}, {ImportFBXWizard::HideFrontside, 1, true},
        {ImportFBXWizard::NoHide, -1, false},       {ImportFBXWizard::NoHide, 1, false},
    };
    for (const auto &c : cases)
        QTest::addRow("hiding %d, z %g", c.hiding, double(c.z)) << c.hiding << c.z << c.hidden;
}

void TestImportFBXWizard::hidingKeepsFacesSeenEdgeOn()
{
    QFETCH(int, hiding);
    QFETCH(float, normalZ);
    QFETCH(bool, hidden);
    ScenePrimitive face = {};
    face.vertexCount = 3;
    face.vertices[0].normal[2] = normalZ;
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

// No camera, every face hidden with "Remove the existing slices." asked, a
// cancelled wizard, a file that is no scene: the project stays as it was.
void TestImportFBXWizard::leavesTheProjectAsItWas()
{
    ImportFixture f;
    Project *project = f.fx.project.get();
    const QList<Area *> before = slicesOf(project);

    ColladaScene cameraless;
    cameraless.withCamera = false;
    cameraless.faces = {ColladaScene::square(0, 0, -2, 1)};
    QVERIFY(f.import(f.write(cameraless, QStringLiteral("cameraless.dae"))));
    QCOMPARE(f.prompts.titles, QStringList{QStringLiteral("Import error")});
    QCOMPARE(f.prompts.texts, QStringList{QStringLiteral("Not found camera in the scene. Unable to continue.")});

    ColladaScene front;
    front.faces = {ColladaScene::square(0, 0, -2, 1)};
    const QString path = f.write(front);
    QVERIFY(f.import(path, [](ImportFBXWizard &wizard) {
        wizard.form()->comboBoxNormals->setCurrentIndex(ImportFBXWizard::HideFrontside);
        wizard.form()->checkBoxRemoveExist->setChecked(true);
    }));
    QVERIFY(f.import(path, {}, QDialog::Rejected));

    const QString notAScene = f.folder.file(QStringLiteral("notes.dae"));
    QVERIFY(writeFileBytes(notAScene, "not a scene"));
    QVERIFY(!f.import(notAScene));

    QCOMPARE(slicesOf(project), before);
    QVERIFY(!project->allowOutside);
}

// The preview shows the faces the output camera sees, filled, on black;
// the hidden one is left out.
void TestImportFBXWizard::previewShowsTheFaces()
{
    ImportFixture f;
    ColladaScene scene;
    scene.faces = {ColladaScene::square(-1, 0, -2, 1), ColladaScene::square(1, 0, -2, 1, false)};
    const QString path = f.write(scene);
    ImportFBXWizard wizard;
    wizard.setWorkContext(&f.fx.context);
    wizard.resize(496, 384);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(wizard.open(path));
    const QImage preview = wizard.previewLabel()->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(preview.size(), wizard.previewLabel()->size());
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
