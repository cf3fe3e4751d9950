#include "testsupport.h"

#include "editorwindow.h"
#include "mainwindow.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

using namespace orbeltest;

namespace {

using Editor = EditorWindow;

// Where each file dialog started, as the user sees it: the folder it shows
// and the text of its file name field. Every dialog is cancelled.
class FileDialogStart
{
public:
    FileDialogStart()
    {
        Prompt::setDialogFunction([this](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files)
                return int(QDialog::Rejected);
            files->show();
            if (QTest::qWaitForWindowExposed(files)) {
                auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                folders.append(files->directory().absolutePath());
                names.append(name ? name->text() : QStringLiteral("(no name field)"));
            }
            files->hide();
            return int(QDialog::Rejected);
        });
    }
    ~FileDialogStart() { Prompt::setDialogFunction(nullptr); }

    QStringList folders;
    QStringList names;
};

} // namespace

// The main window's commands on the project file: the save question and the
// file dialogs.
class TestMainWindowProject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveQuestionOnlyAfterAChange_data();
    void saveQuestionOnlyAfterAChange();
    void fileDialogsStartAtTheProject_data();
    void fileDialogsStartAtTheProject();
};

void TestMainWindowProject::init()
{
    resetEditorState();
}

void TestMainWindowProject::cleanup()
{
    Prompt::setMessageFunction(nullptr);
    Prompt::setDialogFunction(nullptr);
    resumeEventLoops();
}

void TestMainWindowProject::saveQuestionOnlyAfterAChange_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("asked");
    QTest::newRow("new project") << "" << false;
    QTest::newRow("new grid") << "grid" << false;
    QTest::newRow("new project after discarded changes") << "edit new" << false;
    QTest::newRow("slice added") << "edit" << true;
    QTest::newRow("slice added and saved") << "edit save" << false;
    QTest::newRow("undo after the save") << "edit save undo" << true;
}

// Closing asks only when something changed since the document was made,
// loaded or saved.
void TestMainWindowProject::saveQuestionOnlyAfterAChange()
{
    QFETCH(QString, steps);
    QFETCH(bool, asked);
    TempFolder folder;
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    stepHistoryClock(project);
    PromptRecorder discard(QMessageBox::Discard);
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("grid")) {
            editor.window->newGrid2x2();
        } else if (step == QLatin1String("new")) {
            editor.window->newEmpty();
        } else if (step == QLatin1String("edit")) {
            project->addPrimitive(project->createArea());
        } else if (step == QLatin1String("save")) {
            QFile file(folder.file(QStringLiteral("p.orb")));
            QVERIFY(project->saveProject(&file, true));
        } else if (step == QLatin1String("undo")) {
            editor.ui()->actionUndo->trigger();
        }
        QCoreApplication::processEvents();
    }
    discard.texts.clear();

    PromptRecorder prompts(QMessageBox::Cancel);
    QCOMPARE(editor.window->close(), !asked);
    QCOMPARE(prompts.texts.size(), asked ? 1 : 0);
}

void TestMainWindowProject::fileDialogsStartAtTheProject_data()
{
    QTest::addColumn<QString>("project");   // "file", "untitled", "no documents", "folder gone"
    QTest::addColumn<QString>("folder");    // the folder shown; "home", "project" or "temp"
    QTest::addColumn<QString>("name");      // the file name filled in
    QTest::newRow("loaded file") << "file" << "project" << "show.orb";
    QTest::newRow("untitled") << "untitled" << "temp" << "";
    QTest::newRow("untitled, no documents folder") << "no documents" << "home" << "";
    QTest::newRow("file's folder gone") << "folder gone" << "home" << "show.orb";
}

// Open, save and the save question start at the project's own file, so that
// Enter saves it where it came from; never with a folder's name to save as.
void TestMainWindowProject::fileDialogsStartAtTheProject()
{
    QFETCH(QString, project);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    TempFolder temp;
    const QString projectFolder = temp.file(QStringLiteral("shows"));
    QVERIFY(QDir().mkpath(projectFolder));
    const QString path = saveProjectFile(projectFolder + QStringLiteral("/show.orb"), 1, 1);
    QVERIFY(!path.isEmpty());

    const bool titled = project == QLatin1String("file") || project == QLatin1String("folder gone");
    Editor editor(titled ? path : QString());
    QVERIFY(editor.waitStarted());
    Project *document = editor.project();
    if (project == QLatin1String("untitled")) {
        document->projectFolder = temp.path();
        document->newProject();
    } else if (project == QLatin1String("no documents")) {
        document->projectFolder = temp.file(QStringLiteral("Documents"));
        document->newProject();
    } else if (project == QLatin1String("folder gone")) {
        QVERIFY(QDir(projectFolder).removeRecursively());
    }
    const QString expectedFolder = folder == QLatin1String("home")      ? QDir::homePath()
                                   : folder == QLatin1String("project") ? projectFolder
                                                                        : temp.path();

    FileDialogStart dialogs;
    editor.ui()->actionSave->trigger();
    editor.ui()->actionLoad->trigger();
    document->addPrimitive(document->createArea());
    PromptRecorder save(QMessageBox::Save);
    QVERIFY(!editor.window->askSaveProject());
    const QString shown = QFileInfo(expectedFolder).canonicalFilePath();
    QCOMPARE(dialogs.folders, QStringList({shown, shown, shown}));
    QCOMPARE(dialogs.names, QStringList({name, name, name}));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowProject)

#include "tst_mainwindowproject.moc"
