#include "testsupport.h"

#include "editorwindow.h"
#include "xinput.h"

#include "GUI/areasselectorwidget.h"
#include "GUI/vslider.h"
#include "canvas.h"
#include "mainwindow.h"
#include "destinations/pixeldestination.h"
#include "pixMapDevices/pixelmappingform.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "sources/mediamanagerform.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTreeWidget>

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

// Generous: the editor paints with a software GL under a sanitizer.
constexpr int WaitMs = 30000;

// Counts the events of one type that reach an object.
class EventCounter : public QObject
{
public:
    EventCounter(QObject *watched, QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

// The media manager's master column: volume, then opacity.
QList<VSlider *> masterSliders(Editor &editor)
{
    MediaManagerForm *manager = editor.context.mediaManager;
    auto *column = manager ? manager->findChild<QWidget *>(QStringLiteral("panelLeftButtons")) : nullptr;
    return column ? column->findChildren<VSlider *>(QString(), Qt::FindDirectChildrenOnly) : QList<VSlider *>();
}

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
    void newProjectFromTheMenuStartsAfresh_data();
    void newProjectFromTheMenuStartsAfresh();
    void fileOfAnotherProgramStaysSavedWithoutAnEdit_data();
    void fileOfAnotherProgramStaysSavedWithoutAnEdit();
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

void TestMainWindowProject::newProjectFromTheMenuStartsAfresh_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("slices");
    QTest::newRow("with one quad") << "actionWith_one_quad" << 1;
    QTest::newRow("with 2x2") << "actionWith_2x2" << 4;
}

// Project > New, clicked, then Ctrl+Z pressed: the new project stays as it
// was made, with a new project's master opacity and volume, and a save
// writes it and nothing of the project open before.
void TestMainWindowProject::newProjectFromTheMenuStartsAfresh()
{
    QFETCH(QString, entry);
    QFETCH(int, slices);
    TempFolder folder;
    const QString former = saveProjectFile(folder.file(QStringLiteral("former.orb")), 3, 2);
    QVERIFY(!former.isEmpty());
    {
        ProjectFixture fixture;
        QVERIFY(fixture.project->loadProject(former, false));
        fixture.project->setGlobalOpacity(0.8f);
        fixture.project->globalVolume = 0.5f;
        QFile file(former);
        QVERIFY(fixture.project->saveProject(&file, false));
    }

    Editor editor(former);
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    QCOMPARE(project->primitives.size(), 6);
    QCOMPARE(project->globalOpacity, 0.8f);
    const QList<VSlider *> master = masterSliders(editor);
    QCOMPARE(master.size(), 2);
    QCOMPARE(master.at(1)->value(), 0.8f);

    PromptRecorder prompts(QMessageBox::Discard);
    auto *action = editor.window->findChild<QAction *>(entry);
    QVERIFY(action);
    QSignalSpy made(project, &Project::newProjectLoaded);
    QVERIFY(clickMenuEntry(editor, editor.ui()->menuProject, editor.ui()->menu_New, action));
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, WaitMs);
    QCOMPARE(project->slices(true).size(), slices);

    QSignalSpy restored(project, &Project::historyRestored);
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, WaitMs);
    QCOMPARE(project->primitives.size(), slices);
    QVERIFY(project->saved);
    QVERIFY(!editor.window->windowTitle().contains(QLatin1Char('*')));

    QCOMPARE(project->globalOpacity, 1.0f);
    QCOMPARE(project->globalVolume, 1.0f);
    QCOMPARE(master.at(0)->value(), 1.0f);
    QCOMPARE(master.at(1)->value(), 1.0f);
    auto *slice = qobject_cast<Area *>(project->slices(true).value(0));
    QVERIFY(slice);
    QCOMPARE(slice->renderDescriptor.opacity, 1.0f);

    const QString made2 = folder.file(QStringLiteral("new.orb"));
    QFile file(made2);
    QVERIFY(project->saveProject(&file, false));
    ProjectFixture reader;
    QVERIFY(reader.project->loadProject(made2, false));
    QCOMPARE(reader.project->primitives.size(), slices);
    QCOMPARE(reader.project->globalOpacity, 1.0f);
    QCOMPARE(reader.project->globalVolume, 1.0f);
    QCOMPARE(prompts.texts, QStringList());
}

void TestMainWindowProject::fileOfAnotherProgramStaysSavedWithoutAnEdit_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("grid") << "grid";
    QTest::newRow("groups, sensors, a mask, a colour") << "groups";
}

// A valid project written by another program, opened and given, once the
// pixel mapping has taken it in, gestures that edit nothing (a click on the
// empty part of the slice list and on the canvas margin, a key that only
// frames the view, F8 for the media manager): it stays saved and leaves no
// autosave file to offer. What the load made of it (a colour bound straight
// to a slice wrapped in a playlist, the pixel mapping's block) is no edit;
// an edit still counts.
void TestMainWindowProject::fileOfAnotherProgramStaysSavedWithoutAnEdit()
{
    QFETCH(QString, file);
    TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    QVERIFY(QFile::copy(qEnvironmentVariable("ORBEL_TEST_DATA")
                            + QStringLiteral("/projectfile/%1-written-elsewhere.orb").arg(file),
                        show));
    QVERIFY(QFile::setPermissions(show, QFile::ReadOwner | QFile::WriteOwner));
    const QString autosave = folder.file(QStringLiteral(".show.orb.autosave"));
    Editor editor(show);
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    QVERIFY(project->slices(true).size() > 1);
    QVERIFY(project->saved);
    // The pixel mapping has read the opened document.
    auto *pixels = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    QVERIFY(pixels);
    QTRY_VERIFY_WITH_TIMEOUT(!pixels->rebuildTimer()->isActive(), WaitMs);

    auto *list = editor.window->findChild<AreasSelectorWidget *>();
    QVERIFY(list);
    auto *tree = list->findChild<QTreeWidget *>();
    QVERIFY(tree);
    QWidget *room = tree->viewport();
    const QPoint empty(room->width() / 2, room->height() - 4);
    QVERIFY(!tree->itemAt(empty));
    Canvas *canvas = editor.canvas();
    QVERIFY(canvas);
    const QStringList gestures{"slice list", "canvas margin", "key", "F8"};
    for (const QString &gesture : gestures) {
        const bool key = gesture == QLatin1String("key") || gesture == QLatin1String("F8");
        int ends = 0;
        EventCounter counter(qApp, key ? QEvent::KeyRelease : QEvent::MouseButtonRelease, &ends);
        if (gesture == QLatin1String("slice list")) {
            QVERIFY(clickAt(room, empty));
        } else if (gesture == QLatin1String("canvas margin")) {
            QVERIFY(clickAt(canvas, QPoint(canvas->width() - 4, canvas->height() / 2)));
        } else if (gesture == QLatin1String("key")) {
            QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("n")}));
        } else {
            QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F8")}));
            QTRY_VERIFY_WITH_TIMEOUT(editor.context.mediaManager->isVisible(), WaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ends > 0, WaitMs);
        // The check after the gesture runs in the next turn of the loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY2(project->saved, qPrintable(gesture));
        QVERIFY2(!project->hasUnsettledChange(), qPrintable(gesture));
        QVERIFY2(!editor.window->windowTitle().contains(QLatin1Char('*')), qPrintable(gesture));
        QVERIFY2(!QFileInfo::exists(autosave), qPrintable(gesture));
    }

    project->globalVolume = 0.25f;
    QVERIFY(clickAt(room, empty));
    QTRY_VERIFY_WITH_TIMEOUT(!project->saved, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(autosave), WaitMs);
    PromptRecorder discard(QMessageBox::Discard);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowProject)

#include "tst_mainwindowproject.moc"
