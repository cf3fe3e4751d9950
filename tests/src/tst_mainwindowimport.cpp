// The 3D import in a real editor: File > 3D import asks for a model, the
// wizard imports its faces as textured slices, and the project saves and
// loads with them; "Import accepted." is logged only for an import that
// added slices; a damaged scene is refused and the editor goes on.
#include "canvas.h"
#include "colladascene.h"
#include "editorwindow.h"
#include "history.h"
#include "importfbxwizard.h"
#include "loglines.h"
#include "primitives/area.h"
#include "processors/parameter.h"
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
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>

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
    void acceptedOnlyWhenSlicesAreAdded_data();
    void acceptedOnlyWhenSlicesAreAdded();
    void damagedBinarySceneIsRefusedAndTheEditorGoesOn();
    // Not a check: the wizard's pages, and the importer's cube imported
    // beside the wizard's preview of it, for the screenshot script, written
    // into ORBEL_SCREENSHOT_DIR.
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

void TestMainWindowImport::acceptedOnlyWhenSlicesAreAdded_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("hiding");
    QTest::addColumn<int>("slices");
    QTest::addColumn<QString>("error");
    // The importer's box has no camera: ours sees three of its faces.
    QTest::newRow("box without camera") << QStringLiteral(ORBEL_ASSIMP_MODELS "/FBX/box.fbx")
                                        << int(ImportFBXWizard::HideBackside) << 6 << QString();
    // A square facing its camera (written by the test).
    QTest::newRow("every face hidden") << QString() << int(ImportFBXWizard::HideFrontside) << 0
                                       << QStringLiteral("All the faces are hidden. Nothing is imported.");
}

// Finishing the wizard logs "Import accepted." after an import that added
// slices; where nothing is imported the wizard says why, the log says the
// same, and no acceptance follows.
void TestMainWindowImport::acceptedOnlyWhenSlicesAreAdded()
{
    QFETCH(QString, model);
    QFETCH(int, hiding);
    QFETCH(int, slices);
    QFETCH(QString, error);
    TempFolder folder;
    if (model.isEmpty()) {
        ColladaScene square;
        square.faces = {ColladaScene::square(0, 0, -2, 1)};
        model = folder.file(QStringLiteral("square.dae"));
        QVERIFY(square.write(model));
    }
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    const int before = slicesOf(editor.project()).size();
    PromptRecorder prompts;
    LogLines log;
    ImportAnswers answers(model, [hiding](ImportFBXWizard *wizard) {
        wizard->form()->comboBoxNormals->setCurrentIndex(hiding);
        wizard->accept();
        return wizard->result();
    });
    editor.ui()->action3dImport->trigger();

    QCOMPARE(slicesOf(editor.project()).size(), before + slices);
    QCOMPARE(log.lines().contains(QStringLiteral("Import accepted.")), slices > 0);
    if (error.isEmpty()) {
        QVERIFY(prompts.texts.isEmpty());
    } else {
        QCOMPARE(prompts.texts, QStringList{error});
        QVERIFY(log.lines().contains(QStringLiteral("Import error: ") + error));
    }
}

// A binary FBX file whose records lie about their lengths (a fuzzer's find)
// stopped the importer, and the editor with it. The import now refuses it
// with its message; the slices and the open work are as they were, and the
// next import (the importer's box) goes through in the same editor.
void TestMainWindowImport::damagedBinarySceneIsRefusedAndTheEditorGoesOn()
{
    TempFolder folder;
    const QString damaged = folder.file(QStringLiteral("damaged.fbx"));
    QVERIFY(QFile::copy(QStringLiteral(ORBEL_DAMAGED_BINARY_SCENE), damaged));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    Area *slice = slicesOf(project).value(0);
    QVERIFY(slice);
    QVERIFY(slice->opacity);
    slice->opacity->setValue(0.5);
    project->addHistoryState();
    const QByteArray work = project->snapshot();
    const int undoPoints = project->history->count();
    {
        PromptRecorder prompts;
        LogLines log;
        ImportAnswers answers(damaged, [](ImportFBXWizard *) { return int(QDialog::Rejected); });
        editor.ui()->action3dImport->trigger();
        const QString refusal = QStringLiteral("Unable to load a 3D model from %1. Nothing is imported.")
                                    .arg(QDir::toNativeSeparators(damaged));
        QCOMPARE(prompts.titles, QStringList{QStringLiteral("Import error")});
        QCOMPARE(prompts.texts, QStringList{refusal});
        QVERIFY(log.lines().contains(QStringLiteral("Import error: ") + refusal));
    }
    QCOMPARE(project->snapshot(), work);
    QCOMPARE(project->history->count(), undoPoints);
    QVERIFY(editor.window->isVisible());

    PromptRecorder quiet;
    ImportAnswers box(QStringLiteral(ORBEL_ASSIMP_MODELS "/FBX/box.fbx"), [](ImportFBXWizard *wizard) {
        wizard->accept();
        return wizard->result();
    });
    editor.ui()->action3dImport->trigger();
    QVERIFY(slicesOf(project).size() > 1);
    QVERIFY(quiet.texts.isEmpty());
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

    // The importer's cube through File > 3D import: the wizard's first
    // page as the user finishes it, and the editor with the imported
    // slices, side by side.
    QImage wizardPicture;
    ImportAnswers answers(QStringLiteral(ORBEL_ASSIMP_MODELS "/Collada/cube_triangulate.dae"),
                          [&wizardPicture](ImportFBXWizard *cube) {
                              cube->show();
                              const bool drawn = QTest::qWaitForWindowExposed(cube) && QTest::qWaitFor([cube] {
                                  return cube->previewLabel()->pixmap(Qt::ReturnByValue).size()
                                      == cube->previewLabel()->size();
                              });
                              if (!drawn)
                                  return int(QDialog::Rejected);
                              wizardPicture = cube->grab().toImage();
                              cube->accept();
                              return cube->result();
                          });
    editor.window->resize(1280, 800);
    editor.ui()->action3dImport->trigger();
    QVERIFY(!wizardPicture.isNull());
    QTRY_VERIFY(editor.canvas()->width() > 700);
    editor.canvas()->fitToView();
    // The canvas draws with OpenGL: what the screen shows of the window,
    // after a few paints.
    QSignalSpy painted(editor.canvas(), &Canvas::endPaint);
    for (int i = 0; i < 3; ++i) {
        editor.canvas()->update();
        QVERIFY(painted.wait(10000));
    }
    QCoreApplication::processEvents();
    const QImage editorPicture = editor.window->screen()->grabWindow(editor.window->winId()).toImage();
    QImage both(wizardPicture.width() + editorPicture.width() + 16,
                qMax(wizardPicture.height(), editorPicture.height()), QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawImage(0, 0, wizardPicture);
    painter.drawImage(wizardPicture.width() + 16, 0, editorPicture);
    painter.end();
    QVERIFY(both.save(QDir(out).filePath(QStringLiteral("import-cube.png"))));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowImport)
#include "tst_mainwindowimport.moc"
