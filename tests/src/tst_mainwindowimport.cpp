// The 3D import in a real editor: File > 3D import asks for a model, the
// wizard imports its faces as textured slices, and the project saves and
// loads with them.
#include "colladascene.h"
#include "editorwindow.h"
#include "importfbxwizard.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "sources/areasource.h"
#include "shownmedium.h"
#include "testsupport.h"
#include "ui_importfbxwizard.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>

#include <functional>

using namespace orbeltest;

namespace {

// A scene of four faces in a row, the middle two turned away, sharing a
// texture beside the scene file.
QString writeScene(const TempFolder &folder)
{
    QImage texture(16, 16, QImage::Format_RGB32);
    texture.fill(QColor(0, 160, 255));
    if (!texture.save(folder.file(QStringLiteral("blue.png"))))
        return QString();
    ColladaScene scene;
    scene.textureFile = QStringLiteral("blue.png");
    scene.faces = {ColladaScene::square(-1.5f, 0, -3, 0.8f), ColladaScene::square(-0.5f, 0, -3, 0.8f, false),
                   ColladaScene::square(0.5f, 0, -3, 0.8f, false), ColladaScene::square(1.5f, 0, -3, 0.8f)};
    const QString path = folder.file(QStringLiteral("row.dae"));
    return scene.write(path) ? path : QString();
}

// Answers the model file dialog with path, and runs the wizard through the
// test's function.
class ImportAnswers
{
public:
    ImportAnswers(const QString &path, std::function<int(ImportFBXWizard *)> wizard)
    {
        Prompt::setDialogFunction([path, wizard](QDialog *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->selectFile(path);
                return int(QDialog::Accepted);
            }
            if (auto *import = qobject_cast<ImportFBXWizard *>(dialog))
                return wizard(import);
            return int(QDialog::Rejected);
        });
    }
    ~ImportAnswers() { Prompt::setDialogFunction(nullptr); }
};

QList<Area *> slicesOf(Project *project)
{
    QList<Area *> slices;
    for (MapPrimitive *primitive : project->slices(true)) {
        if (auto *area = qobject_cast<Area *>(primitive))
            slices.append(area);
    }
    return slices;
}

} // namespace

class TestMainWindowImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void importTexturedSlicesSaveAndLoad();
    // Not a check: the wizard's first page for the screenshot script,
    // written into ORBEL_SCREENSHOT_DIR.
    void screenshotWizard();
};

void TestMainWindowImport::init()
{
    resetEditorState();
}

void TestMainWindowImport::importTexturedSlicesSaveAndLoad()
{
    TempFolder folder;
    const QString scene = writeScene(folder);
    QVERIFY(!scene.isEmpty());
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QVERIFY(editor.ui()->action3dImport->isEnabled());

    ImportAnswers answers(scene, [](ImportFBXWizard *wizard) {
        wizard->form()->radioUVMap->setChecked(true);
        wizard->form()->checkBoxUseTexture->setChecked(true);
        wizard->form()->checkBoxRemoveExist->setChecked(true);
        wizard->accept();
        return wizard->result();
    });
    editor.ui()->action3dImport->trigger();

    const QList<Area *> slices = slicesOf(editor.project());
    QCOMPARE(slices.size(), 4);
    const QString texture = QDir::cleanPath(folder.file(QStringLiteral("blue.png")));
    for (Area *slice : slices) {
        QVERIFY(orbeltest::shownMedium(slice));
        QCOMPARE(orbeltest::shownMedium(slice)->key(), texture);
    }
    QVERIFY(editor.ui()->actionAllow_to_drag_outside->isChecked() || editor.project()->allowOutside);

    const QString saved = folder.file(QStringLiteral("imported.orb"));
    QFile file(saved);
    QVERIFY(editor.project()->saveProject(&file, false));

    ProjectFixture reopened;
    PromptRecorder quiet;
    QVERIFY(reopened.project->loadProject(saved, false));
    const QList<Area *> loaded = slicesOf(reopened.project.get());
    QCOMPARE(loaded.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(loaded[i]->cornerCount(), 3);
        QCOMPARE(loaded[i]->outputPolygon(), slices[i]->outputPolygon());
        QVERIFY(orbeltest::shownMedium(loaded[i]));
        QCOMPARE(orbeltest::shownMedium(loaded[i])->key(), texture);
    }
    QVERIFY(reopened.project->allowOutside);
}

void TestMainWindowImport::screenshotWizard()
{
    const QString out = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    TempFolder folder;
    const QString scene = writeScene(folder);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    ImportFBXWizard wizard(editor.window.get());
    wizard.setWorkContext(&editor.context);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(wizard.open(scene));
    wizard.form()->comboBoxNormals->setCurrentIndex(ImportFBXWizard::NoHide);
    QVERIFY(wizard.grab().save(QDir(out).filePath(QStringLiteral("import-wizard-output.png"))));
    wizard.next();
    QVERIFY(wizard.grab().save(QDir(out).filePath(QStringLiteral("import-wizard-input.png"))));
    wizard.next();
    QVERIFY(wizard.grab().save(QDir(out).filePath(QStringLiteral("import-wizard-finish.png"))));
    wizard.reject();
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowImport)
#include "tst_mainwindowimport.moc"
