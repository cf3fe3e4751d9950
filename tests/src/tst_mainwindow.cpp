/*
 * Tests of the editor's main window, each driving a real window with its WorkContext and checking
 * the project, prompts, title, settings and actions it ends up with. Most tests build an Editor,
 * wait for its start to finish and then call window slots, trigger ui actions or send keys, while
 * a PromptRecorder or FileDialogAnswer stands in for the user's answers. A few tests build a
 * MainWindow directly so they can control when it is shown relative to its start. Settings written
 * through editorSettings before construction are what the window reads while starting. init and
 * cleanup bracket each test row, so hooks and flags set by one row are cleared before the next.
 */
#include "testsupport.h"

#include "GUI/togglebuttonwidget.h"
#include "canvas.h"
#include "editorwindow.h"
#include "filedialoganswer.h"
#include "history.h"
#include "loglines.h"
#include "mainwindow.h"
#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "primitives/vectorfigure.h"
#include "project.h"
#include "projectfixture.h"
#include "schemecolours.h"
#include "sources/sourcesfactory.h"
#include "ui_mainwindow.h"
#include "utils/performancecounter.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QtEndian>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QThread>

#include <memory>

using namespace orbeltest;

namespace {

using Editor = EditorWindow;


} // namespace

// Qt Test runs each private slot below as a test; a slot named with a _data suffix fills the rows
// its namesake is then run once for.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test row.
    void init();
    // Runs after every test row, even one that failed part way.
    void cleanup();

    void startsWithServicesAndNewProject();
    void loadsFileOrAutoload_data();
    void loadsFileOrAutoload();
    void missingStartFileIsTold_data();
    void missingStartFileIsTold();
    void startFollowsTheFirstFrame_data();
    void startFollowsTheFirstFrame();
    void heldFrameSizeIsUnsaved_data();
    void heldFrameSizeIsUnsaved();
    void agentStartWritesItsProjectFile();
    void closeAsksOnlyWithUnsavedChanges_data();
    void closeAsksOnlyWithUnsavedChanges();
    void saveAnswerWritesChosenFile();
    void lockIsUndoneOnItsOwn();
    void replacingCommandsAskFirst_data();
    void replacingCommandsAskFirst();
    void titleFollowsFile_data();
    void titleFollowsFile();
    void settingsRoundTrip();
    void restartRequestNeedsSetting();
    void restartKeepsUnsavedWork();
    void frameRateLabel();
    void viewOptionsFollowProject();
    void sliceCommands();
    void flipAndMaskShapes();
    void syncEditingCopiesEditedSide();
    void controlPanelSwitches_data();
    void controlPanelSwitches();
};

void TestMainWindow::init()
{
    // Every row starts from the same editor state, so a setting or flag left by an earlier row
    // does not change what a later row sees.
    resetEditorState();
}

void TestMainWindow::cleanup()
{
    // Replacement prompt functions are dropped here so a hook installed by one test never answers
    // the prompts of the next.
    Prompt::setMessageFunction(nullptr);
    Prompt::setDialogFunction(nullptr);
    // appInstance can be null; the restart flag is cleared because restartKeepsUnsavedWork sets it
    // and restartRequestNeedsSetting expects it unset.
    if (appInstance)
        appInstance->setRestartRequested(false);
    resumeEventLoops();
}

void TestMainWindow::startsWithServicesAndNewProject()
{
    Editor editor;
    WorkContext &context = editor.context;
    // The services already exist right after construction, before waitStarted, so they are made
    // when the window is built rather than when it starts.
    QVERIFY(context.project && context.oscPort && context.sources && context.canvas && context.iconEngine);
    QVERIFY(context.primitivesOSCListener);
    QCOMPARE(context.mainWindow, editor.window.get());
    QCOMPARE(mainWindowInstance, editor.window.get());
    QVERIFY(context.fpsLabel);
    QCOMPARE(context.fpsLabel->text(), QStringLiteral("FPS: ---"));
    // Before the start there are 15 help lines; the start adds one more, the restart server
    // address, giving the 16 checked after waitStarted.
    QCOMPARE(editor.window->helpLines().size(), 15);

    // The style takes the keyboard focus from every widget of the main window.
    auto *spin = new QSpinBox(editor.window.get());
    spin->show();
    QCOMPARE(spin->focusPolicy(), Qt::NoFocus);
    // Elsewhere a value box takes it by click or Tab, not from the wheel.
    QSpinBox elsewhere;
    elsewhere.show();
    QCOMPARE(elsewhere.focusPolicy(), Qt::StrongFocus);

    QVERIFY(editor.waitStarted());
    QCOMPARE(editor.project()->primitives.size(), 1);
    QCOMPARE(editor.window->windowTitle(), QStringLiteral("ORBEL 2 Pro - new"));
    QCOMPARE(editor.window->helpLines().size(), 16);
    QCOMPARE(editor.window->helpLines().last(), QStringLiteral("/orbel/system/restartserver"));
    // The canvas's first paint sets up the renderers.
    QTRY_VERIFY_WITH_TIMEOUT(context.glReady, 20000);
    QVERIFY(context.masterRender);
}

void TestMainWindow::loadsFileOrAutoload_data()
{
    QTest::addColumn<bool>("onCommandLine");
    // The two rows reach the same file either as the constructor's path or through the AUTOLOAD
    // entry of the saved parameters.
    QTest::newRow("file argument") << true;
    QTest::newRow("autoload parameter") << false;
}

void TestMainWindow::loadsFileOrAutoload()
{
    QFETCH(bool, onCommandLine);
    TempFolder folder;
    // A 2 by 2 grid saves four slices, which is the primitive count checked after loading.
    const QString path = saveProjectFile(folder.file(QStringLiteral("grid.orb")), 2, 2);
    QVERIFY(!path.isEmpty());
    if (!onCommandLine) {
        QMap<QString, QString> parameters;
        parameters.insert(QStringLiteral("AUTOLOAD"), path);
        QSettings settings = editorSettings();
        settings.setValue(QStringLiteral("parameters"), serialiseParameters(parameters));
        // sync writes the settings out before the Editor below reads them at construction.
        settings.sync();
    }
    // An empty path means no file on the command line, so only the AUTOLOAD setting can supply
    // one.
    Editor editor(onCommandLine ? path : QString());
    QVERIFY(editor.waitStarted());
    QCOMPARE(editor.project()->primitives.size(), 4);
    // A loaded file puts its name and then " [ " and its folder in the title; only the prefix is
    // fixed, since the folder is a temporary one.
    QVERIFY(editor.window->windowTitle().startsWith(QStringLiteral("ORBEL 2 Pro - grid.orb [ ")));
}

void TestMainWindow::missingStartFileIsTold_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("onCommandLine");
    // The relative row is resolved against the working directory, which is why the expected
    // message is built from the absolute path.
    QTest::newRow("absolute path") << QDir::temp().filePath(QStringLiteral("no-such-show-1f3a.orb")) << true;
    QTest::newRow("relative path") << QStringLiteral("no-such-show-1f3a.orb") << true;
    QTest::newRow("autoload parameter") << QDir::temp().filePath(QStringLiteral("no-such-show-1f3a.orb")) << false;
}

// A start with a project file that is not there says so, in the log and in
// a box naming the file where it was looked for, and goes on with a new
// project.
void TestMainWindow::missingStartFileIsTold()
{
    QFETCH(QString, given);
    QFETCH(bool, onCommandLine);
    // Precondition: the test means nothing if a file of that name happens to exist.
    QVERIFY(!QFile::exists(given));
    if (!onCommandLine) {
        QMap<QString, QString> parameters;
        parameters.insert(QStringLiteral("AUTOLOAD"), given);
        QSettings settings = editorSettings();
        settings.setValue(QStringLiteral("parameters"), serialiseParameters(parameters));
        settings.sync();
    }
    const QString absolute = QFileInfo(given).absoluteFilePath();
    // The recorder and the log capture are made before the Editor so they see the prompt and log
    // line raised while starting.
    PromptRecorder prompt;
    LogLines log;
    Editor editor(onCommandLine ? given : QString());
    QVERIFY(editor.waitStarted());
    QCOMPARE(prompt.titles, QStringList{"Project not opened"});
    QCOMPARE(prompt.texts,
             QStringList{QStringLiteral("The project %1 was not opened: there is no such file.").arg(absolute)});
    // The two filters leave the lines that hold both the absolute path and "does not exist";
    // exactly one such line must be logged.
    QVERIFY2(log.lines().filter(absolute).filter(QStringLiteral("does not exist")).size() == 1,
             qPrintable(log.lines().join('\n')));
    // After the failure the start goes on as for no file: one primitive and the title of a new
    // project.
    QCOMPARE(editor.project()->primitives.size(), 1);
    QCOMPARE(editor.window->windowTitle(), QStringLiteral("ORBEL 2 Pro - new"));
}

void TestMainWindow::startFollowsTheFirstFrame_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown window") << true;
    QTest::newRow("window not shown") << false;
}

// A shown window loads the project of its command line and starts its
// services once the canvas's first frame is out, which that work would
// otherwise hold up; a window that is never shown starts all the same.
void TestMainWindow::startFollowsTheFirstFrame()
{
    QFETCH(bool, shown);
    TempFolder folder;
    const QString path = saveProjectFile(folder.file(QStringLiteral("grid.orb")), 2, 2);
    QVERIFY(!path.isEmpty());
    WorkContext context;
    // A bare MainWindow with its own WorkContext is used instead of an Editor so the test decides
    // whether and when it is shown.
    MainWindow window(&context, nullptr, QString(), path, true);
    bool framed = false;
    connect(&window, &MainWindow::firstFrameShown, &window, [&] {
        framed = true;
        // Runs inside the first frame's signal: the start must not have completed by then.
        QVERIFY(!window.initCompleted());
    });
    bool framedAtStart = false;
    // Connected before the spy, so at the moment started is emitted it records whether the first
    // frame had already come.
    connect(&window, &MainWindow::started, &window, [&] { framedAtStart = framed; });
    QSignalSpy started(&window, &MainWindow::started);
    // A start that a busy machine slows: the window shows only after the
    // start's first timer is due.
    QThread::msleep(400);
    if (shown)
        window.show();
    QVERIFY(started.wait(20000));
    // Shown, the frame comes before the start; never shown, the start runs without any frame, so
    // the flag stays false.
    QCOMPARE(framedAtStart, shown);
    QCOMPARE(started.count(), 1);
    QCOMPARE(context.project->primitives.size(), 4);
    QCOMPARE(window.helpLines().last(), QStringLiteral("/orbel/system/restartserver"));
    if (shown) {
        // The first frame's own queued call runs the start once only.
        QTRY_VERIFY_WITH_TIMEOUT(framed, 20000);
        resumeEventLoops();
        // After the frame's own queued call has run, started is still counted once, so the start
        // does not run twice.
        QCOMPARE(started.count(), 1);
    }
    window.close();
    // Drains events queued by the close before the locals are destroyed.
    resumeEventLoops();
}

void TestMainWindow::heldFrameSizeIsUnsaved_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("load after the GL limits") << true;
    QTest::newRow("load without GL") << false;
}

// The file's frame size is wider than any render holds: the document the
// start loads differs from its file, whichever came first, the canvas's GL
// limits or the load.
void TestMainWindow::heldFrameSizeIsUnsaved()
{
    QFETCH(bool, shown);
    TempFolder folder;
    // A 1 by 1 grid saved under wide.orb, whose header is then patched.
    const QString path = saveProjectFile(folder.file(QStringLiteral("wide.orb")), 1, 1);
    QVERIFY(!path.isEmpty());
    QByteArray bytes = fileBytes(path);
    // The frame's width and height in the file header.
    constexpr int HeaderSizeAt = 22 + 20;
    // The expected warning shows MaxTargetSide + 4000 as 20384, so the cap is 16384; keeping the
    // shape, the height becomes 700 × 16384 / 20384 ≈ 562.6, shown as 563.
    qToLittleEndian<qint32>(Project::MaxTargetSide + 4000, bytes.data() + HeaderSizeAt);
    qToLittleEndian<qint32>(700, bytes.data() + HeaderSizeAt + 4);
    QVERIFY(writeFileBytes(path, bytes));

    // Ok answers any box; the only one expected is titled Loading....
    PromptRecorder prompts(QMessageBox::Ok);
    // ignoreMessage also makes the row fail if this warning is never emitted, so the scaling must
    // be reported once.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Project: the output frame size 20384 x 700 from the project "
                                                          "file .* scaled down to 16384 x 563, keeping its shape\\.$"));
    WorkContext context;
    MainWindow window(&context, nullptr, QString(), path, true);
    QSignalSpy started(&window, &MainWindow::started);
    if (shown)
        window.show();
    QVERIFY(started.wait(20000));
    // The shape of the frame is kept.
    QCOMPARE(context.project->targetSize, QSize(Project::MaxTargetSide, 563));
    // GL is only ready when the window was shown, so the two rows cover a load after the GL limits
    // are known and one without them.
    QCOMPARE(context.glReady, shown);
    // The frame size in memory no longer matches the file, so the document counts as unsaved and
    // the title marks the name with an asterisk.
    QVERIFY(!context.project->saved);
    QVERIFY(window.windowTitle().contains(QStringLiteral("wide.orb*")));
    QCOMPARE(prompts.titles, QStringList {QStringLiteral("Loading...")});
    window.close();
    resumeEventLoops();
}

void TestMainWindow::agentStartWritesItsProjectFile()
{
    // The agent name given here becomes the suffix of the project file's name.
    Editor editor(QString(), true, QStringLiteral("agent_1"));
    QVERIFY(editor.waitStarted());
    const QString path = editor.window->agentProjectPath();
    QVERIFY(path.endsWith(QStringLiteral("/project_agent_1")));
    QVERIFY(QFile::exists(path));
    // For an agent start the FFGL output action is checked and disabled, and the autostart menu is
    // disabled too.
    QVERIFY(editor.ui()->actionOutputFFGL->isChecked());
    QVERIFY(!editor.ui()->actionOutputFFGL->isEnabled());
    QVERIFY(!editor.ui()->menuAutostart_options->menuAction()->isEnabled());

    // Closing never asks: the project goes to the agent's file.
    PromptRecorder prompts(QMessageBox::Cancel);
    editor.project()->addPrimitive(editor.project()->createArea());
    const QDateTime before = QFileInfo(path).lastModified();
    QVERIFY(editor.window->close());
    QVERIFY(prompts.texts.isEmpty());
    ProjectFixture reread;
    QVERIFY(reread.project->loadProject(path, false));
    // Two primitives: the one of the new project plus the area added before closing.
    QCOMPARE(reread.project->primitives.size(), 2);
    Q_UNUSED(before);
    QFile::remove(path);
}

void TestMainWindow::closeAsksOnlyWithUnsavedChanges_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    // Rows give whether the project is edited, the answer to the save question, whether it should
    // be asked and whether the window should close.
    QTest::newRow("saved: no question") << false << int(QMessageBox::Cancel) << false << true;
    QTest::newRow("edited, cancel keeps running") << true << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("edited, discard closes") << true << int(QMessageBox::Discard) << true << true;
}

void TestMainWindow::closeAsksOnlyWithUnsavedChanges()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    TempFolder folder;
    const QString path = saveProjectFile(folder.file(QStringLiteral("p.orb")), 1, 1);
    Editor editor(path);
    QVERIFY(editor.waitStarted());
    if (edit)
        editor.project()->addPrimitive(editor.project()->createArea());

    // The answer is kept as an int in the row data and cast back to a button here.
    PromptRecorder prompts{QMessageBox::StandardButton(answer)};
    QCOMPARE(editor.window->close(), closed);
    QCOMPARE(prompts.texts.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(prompts.texts.first(), QStringLiteral("Do you want to save the project?"));
    // context.closing is set only when the close goes through; a cancelled close leaves it false.
    QCOMPARE(editor.context.closing, closed);
    QCOMPARE(editor.window->isVisible(), !closed);
}

void TestMainWindow::saveAnswerWritesChosenFile()
{
    TempFolder folder;
    Editor editor;
    QVERIFY(editor.waitStarted());
    editor.project()->addPrimitive(editor.project()->createArea());
    PromptRecorder prompts(QMessageBox::Save);
    const QString target = folder.file(QStringLiteral("chosen.orb"));
    {
        // An empty answer cancels the file dialog: the save question got Save, yet askSaveProject
        // returns false and nothing is written.
        FileDialogAnswer cancel{QString()};
        QVERIFY(!editor.window->askSaveProject());
        QVERIFY(!QFile::exists(target));
    }
    // The second dialog answer is the target path, and the save writes there.
    FileDialogAnswer files(target);
    QVERIFY(editor.window->askSaveProject());
    // Only the second dialog's caption is in this recorder, since the cancelling one went out of
    // scope.
    QCOMPARE(files.captions, QStringList{QStringLiteral("Save ORBEL 2 project")});
    QVERIFY(editor.project()->saved);
    ProjectFixture reread;
    QVERIFY(reread.project->loadProject(target, false));
    QCOMPARE(reread.project->primitives.size(), 2);
    // After saving, the title names the chosen file.
    QVERIFY(editor.window->windowTitle().startsWith(QStringLiteral("ORBEL 2 Pro - chosen.orb")));
}

void TestMainWindow::replacingCommandsAskFirst_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("slicesAfter");
    // Each row names a window slot and the slice count left after it replaces the project.
    QTest::newRow("new") << "newEmpty" << 1;
    QTest::newRow("grid 2x2") << "newGrid2x2" << 4;
    QTest::newRow("grid 1x3") << "newGrid1x3" << 3;
}

void TestMainWindow::replacingCommandsAskFirst()
{
    QFETCH(QString, command);
    QFETCH(int, slicesAfter);
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    project->addPrimitive(project->createArea());
    // With two areas added the project has three primitives and unsaved changes, so each command
    // asks first.
    project->addPrimitive(project->createArea());
    {
        PromptRecorder cancel(QMessageBox::Cancel);
        // The slot is called by name, so it must be known to the meta-object system; the Cancel
        // answer leaves all three primitives.
        QVERIFY(QMetaObject::invokeMethod(editor.window.get(), command.toLatin1().constData()));
        QCOMPARE(cancel.texts.size(), 1);
        QCOMPARE(project->primitives.size(), 3);
    }
    PromptRecorder discard(QMessageBox::Discard);
    QVERIFY(QMetaObject::invokeMethod(editor.window.get(), command.toLatin1().constData()));
    QCOMPARE(discard.texts.size(), 1);
    // Discard lets the command replace the project, leaving the row's slice count.
    QCOMPARE(project->primitives.size(), slicesAfter);
}

void TestMainWindow::titleFollowsFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // A bare name shows no folder, a path shows its folder in brackets, and a folder under home
    // shows as ~.
    QTest::newRow("no folder") << "new" << "ORBEL 2 Pro - new";
    QTest::newRow("folder") << "/srv/shows/a.orb" << "ORBEL 2 Pro - a.orb [ /srv/shows ]";
    QTest::newRow("home") << QDir::homePath() + "/shows/b.orb" << "ORBEL 2 Pro - b.orb [ ~/shows ]";
}

void TestMainWindow::titleFollowsFile()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    // Started: the new document is then the one it was made as, unmarked.
    Editor editor;
    QVERIFY(editor.waitStarted());
    // updateTitle is given the path directly; the title is built from it alone, not from the
    // project's file.
    editor.window->updateTitle(path);
    QCOMPARE(editor.window->windowTitle(), title);
}

void TestMainWindow::settingsRoundTrip()
{
    {
        Editor editor;
        QVERIFY(editor.waitStarted());
        editor.window->resize(900, 700);
        // Hiding the controls is saved as controlPanelHide set to true.
        editor.window->hideShowControls(false);
        editor.window->setStyle(2);
        editor.window->saveSettings();
    }
    QSettings settings = editorSettings();
    QVERIFY(settings.value(QStringLiteral("controlPanelHide")).toBool());
    QVERIFY(!settings.value(QStringLiteral("geometry")).toByteArray().isEmpty());

    // The second editor is not started; style, panel and size are already applied at construction.
    Editor editor;
    QCOMPARE(editor.context.parameters.value(QStringLiteral("STYLE")), QStringLiteral("2"));
    QVERIFY(editor.ui()->actionStyle2->isChecked());
    QVERIFY(!editor.ui()->actionShow_Tools_panel->isChecked());
    QVERIFY(editor.ui()->frameControls->isHidden());
    QCOMPARE(editor.window->size(), QSize(900, 700));
}

void TestMainWindow::restartRequestNeedsSetting()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    // The remote restart setting is not enabled here, so the message must be ignored.
    OSCMessage message(QStringLiteral("/orbel/system/restartserver"));
    editor.window->dispatchOSC(QDateTime::currentDateTime(), &message);
    // Lets any queued handling run before checking nothing happened.
    QCoreApplication::processEvents();
    QVERIFY(editor.window->isVisible());
    QVERIFY(!appInstance->restartRequested());
}

void TestMainWindow::restartKeepsUnsavedWork()
{
    QSettings settings = editorSettings();
    // Enabling remote restart makes the restart message close the window.
    settings.setValue(QStringLiteral("remoteRestart/enabled"), true);
    settings.sync();
    QString autosave;
    {
        Editor editor(QString(), false);
        QVERIFY(editor.waitStarted());
        editor.project()->addPrimitive(editor.project()->createArea());
        autosave = editor.project()->autosaveFile;
        QVERIFY(!autosave.isEmpty());
        // Cancel would keep the window open if a save question came up; the message closes it with
        // none.
        PromptRecorder prompts(QMessageBox::Cancel);
        // With arguments or without: the handler ignores them.
        OSCMessage message(QStringLiteral("/orbel/system/restartserver"), {QVariant(1)});
        editor.window->dispatchOSC(QDateTime::currentDateTime(), &message);
        // The close can come later than the dispatch, so the check is retried.
        QTRY_VERIFY(!editor.window->isVisible());
        QVERIFY(prompts.texts.isEmpty());
        QVERIFY(appInstance->restartRequested());
    }
    // The unsaved work outlives the window, for the recovery at the next start.
    ProjectFixture reread;
    QVERIFY(QFile::exists(autosave));
    QVERIFY(reread.project->loadProject(autosave, false));
    // Two primitives: the new project's one plus the unsaved area.
    QCOMPARE(reread.project->primitives.size(), 2);
    QFile::remove(autosave);
}

void TestMainWindow::frameRateLabel()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    WorkContext &context = editor.context;
    // A canvas that stopped painting: no rate window is open.
    context.canvasRender->rateTimer.invalidate();
    context.canvasRender->rate = 0.0;
    context.projectRender->rate = 59.94;
    context.qmlRender->count = 0;
    context.qmlRender->total = 0;
    editor.window->ActivityTimerCallback();
    // With no canvas rate the label shows the project render's 59.94, rounded to one decimal as
    // 59.9.
    QCOMPARE(context.fpsLabel->text(), QStringLiteral("FPS: 59.9"));
    // A counter without samples shows not-a-number.
    QVERIFY(context.fpsLabel->toolTip().contains(QStringLiteral("QML render - avr.time:  nan msec")));
}

void TestMainWindow::viewOptionsFollowProject()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    Ui::MainWindow *ui = editor.ui();
    Project *project = editor.project();

    // Each triggered action sets the matching project field.
    ui->actionShow_grid->trigger();
    QVERIFY(project->showGrid);
    ui->actionGuide1_3->trigger();
    QVERIFY(project->part3Rules);
    ui->actionPattern_3->trigger();
    QCOMPARE(project->testPattern, 3);
    ui->actionSolo_edit->trigger();
    QVERIFY(project->soloEdit);

    project->showLabels = false;
    project->allowOutside = true;
    // The other direction: project fields changed directly are pushed into the actions by
    // updateActionStates.
    editor.window->updateActionStates();
    QVERIFY(!ui->actionShowLabels->isChecked());
    QVERIFY(ui->actionAllow_to_drag_outside->isChecked());
    // Show info was not touched here, so it is checked by default.
    QVERIFY(ui->actionShowInfo->isChecked());

    // The aspect lock follows the action's state, not the slot's argument.
    ui->actionLock_aspect_ration->setChecked(false);
    editor.window->lockAspectRatioToggle(true);
    QVERIFY(!editor.canvas()->keepAspect);
}

void TestMainWindow::sliceCommands()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    // One initial slice plus two added gives three, and the triangle is left current with three
    // corners.
    editor.window->addArea();
    editor.window->addTriArea();
    QCOMPARE(project->primitives.size(), 3);
    QCOMPARE(project->currentPrimitive->cornerCount(), 3);

    editor.window->delArea();
    QCOMPARE(project->primitives.size(), 2);

    // Deleting on the input side of a read-only project does nothing.
    project->inputMode = true;
    // On the input side a read-only project refuses the delete, so the count stays at 2.
    editor.window->readonlyChecked(true);
    editor.window->delArea();
    QCOMPARE(project->primitives.size(), 2);
    project->inputMode = false;

    // Locking the current slice disables its delete and reshaping commands.
    editor.window->lockChecked(false);
    QVERIFY(project->currentPrimitive->locked);
    QVERIFY(!editor.ui()->actionRotate_CC->isEnabled());
    editor.window->lockChecked(false);
    QVERIFY(editor.ui()->actionRotate_CC->isEnabled());

    // A 32 by 32 grid gives 1024 slices; at that count both add commands leave it unchanged.
    project->newGrid(32, 32, 0);
    QCOMPARE(project->primitives.size(), 1024);
    editor.window->addArea();
    editor.window->addTriArea();
    QCOMPARE(project->primitives.size(), 1024);
}

// The lock is an edit of its own: undo takes back the lock alone, redo
// brings it back.
void TestMainWindow::lockIsUndoneOnItsOwn()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    stepHistoryClock(project);
    project->addPrimitive(project->createArea());
    // Lets the history record the added area before its index is read.
    QCoreApplication::processEvents();
    const int edited = project->history->currentIndex();
    // The key shortcuts below only reach an active window.
    QApplication::setActiveWindow(editor.window.get());

    QTest::keyClick(editor.window.get(), Qt::Key_L);
    QVERIFY(project->currentPrimitive->locked);
    QTRY_COMPARE(project->history->currentIndex(), edited + 1);

    // Ctrl+Z undoes the lock alone: the added area is still there, giving two primitives.
    QTest::keyClick(editor.window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(project->primitives.size(), 2);
    QVERIFY(!project->currentPrimitive->locked);
    QTest::keyClick(editor.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(project->currentPrimitive->locked);
    // The slice came back from the snapshot locked through and through.
    QVERIFY(project->currentPrimitive->outputCornerParameters().first()->readOnly);
}

void TestMainWindow::flipAndMaskShapes()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    // An 800 by 600 frame gives the 4:3 ratio that appears in the expected corner value.
    project->setTargetSize(QSize(800, 600));

    editor.window->addPentagonMaskArea();
    auto *slice = static_cast<Area *>(project->currentPrimitive);
    const QList<Parameter *> &out = slice->outputCornerParameters();
    QCOMPARE(out[0]->toDouble(), 0.375);
    // Worked: 0.5 + 0.125 × 4 / 3 ≈ 0.66667, the y of the pentagon slice's first corner on this
    // frame.
    QVERIFY(qAbs(out[1]->toDouble() - (0.5 + 0.125 * 4.0 / 3.0)) < 1e-9);
    QCOMPARE(slice->inFigures.size(), 1);
    const VectorFigure &pentagon = slice->inFigures.first();
    QCOMPARE(pentagon.path.size(), 5);
    // The pentagon is the slice's only input figure and it is inverted.
    QVERIFY(pentagon.isInverted());
    QVERIFY(qAbs(pentagon.path[1].x - 0.99930) < 1e-4 && qAbs(pentagon.path[1].y - 0.63723) < 1e-4);
    QVERIFY(qAbs(pentagon.path[3].x - 0.19141) < 1e-4 && qAbs(pentagon.path[3].y - 0.05027) < 1e-4);

    editor.window->addTriArea();
    MapPrimitive *triangle = project->currentPrimitive;
    triangle->setInputCorners(QPointF(0.1, 0.9), QPointF(0.6, 0.8), QPointF(0.3, 0.2), QPointF());
    editor.canvas()->selectAreas({triangle});
    editor.ui()->actionFlip_Vertical->trigger();
    // The parameters run as x, y pairs per corner: in[0] and in[2] are the first two x values,
    // in[1] and in[5] the y of the first and third corners.
    const QList<Parameter *> &in = triangle->inputCornerParameters();
    QVERIFY(qAbs(in[1]->toDouble() - 0.1) < 1e-9);
    // The vertical flip takes the first corner's y from 0.9 to 0.1 and the third's from 0.2 to
    // 0.8.
    QVERIFY(qAbs(in[5]->toDouble() - 0.8) < 1e-9);
    editor.ui()->actionFlip_Horizontal->trigger();
    QVERIFY(qAbs(in[0]->toDouble() - 0.6) < 1e-9);
    // The horizontal flip then swaps the first two x values, 0.1 and 0.6.
    QVERIFY(qAbs(in[2]->toDouble() - 0.1) < 1e-9);
}

void TestMainWindow::syncEditingCopiesEditedSide()
{
    Editor editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    MapPrimitive *slice = project->currentPrimitive;
    // The output sits 0.1 inside the frame while the input fills it, so a copy between the sides
    // is easy to see.
    slice->setOutputCorners(QPointF(0.1, 0.9), QPointF(0.9, 0.9), QPointF(0.9, 0.1), QPointF(0.1, 0.1));
    slice->setInputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));

    editor.window->areaChangedByCanvas({slice});
    // With sync editing off, a canvas change leaves the input corner at 0.0.
    QCOMPARE(slice->inputCornerParameters()[0]->toDouble(), 0.0);

    editor.ui()->actionSync_IO_edit->trigger();
    QVERIFY(project->syncEditing);
    editor.window->areaChangingByCanvas({slice});
    // With sync on, the edited output side is copied to the input: its first value becomes 0.1.
    QVERIFY(qAbs(slice->inputCornerParameters()[0]->toDouble() - 0.1) < 1e-9);
}

void TestMainWindow::controlPanelSwitches_data()
{
    // One row per colour scheme, each with its control and selected colours.
    addSchemeColourRows();
}

// The INPUT/OUTPUT and SLICE/MASK switches of the control panel show their
// whole labels, and their selected half stands out in every scheme, the
// grey one included.
void TestMainWindow::controlPanelSwitches()
{
    QFETCH(int, scheme);
    QFETCH(QColor, control);
    QFETCH(QColor, selected);
    Editor editor;
    QVERIFY(editor.waitStarted());
    editor.window->setStyle(scheme);
    // The window must be exposed before grab can paint the switches.
    QVERIFY(QTest::qWaitForWindowExposed(editor.window.get()));
    // The switches' image sits between their halves.
    const int imageHalf = QImage(QStringLiteral(":/img/images/io_btn_icon.png")).width() / 2;
    QVERIFY(imageHalf > 0);

    int shown = 0;
    for (ToggleButtonWidget *toggle : editor.window->findChildren<ToggleButtonWidget *>()) {
        if (!toggle->isVisible())
            continue;
        ++shown;
        // Each visible switch lies inside the controls frame, in window coordinates.
        QVERIFY(editor.ui()->frameControls->geometry().contains(
            QRect(toggle->mapTo(editor.window.get(), QPoint(0, 0)), toggle->size())));
        const int half = toggle->width() / 2;
        const QFontMetrics metrics(toggle->font());
        for (const QString &label : {toggle->firstLabel(), toggle->secondLabel()})
            QVERIFY2(metrics.horizontalAdvance(label) + imageHalf <= half,
                     qPrintable(QStringLiteral("%1 in a half of %2 px").arg(label).arg(half)));

        // Along the bottom edge, clear of the texts: the selected half
        // carries a mark of its own, the other shows its plain face.
        const QImage image = toggle->grab().toImage();
        // The row MarkerHeight pixels above the bottom one, below the labels.
        const int y = toggle->height() - 1 - ToggleButtonWidget::MarkerHeight;
        const int firstX = half / 2;
        // The middle of each half: a 200 pixel switch has half 100, so pixels are read at x 50 and
        // 150.
        const int secondX = half + half / 2;
        const QColor inSelected = image.pixelColor(toggle->isFirst() ? firstX : secondX, y);
        const QColor inOther = image.pixelColor(toggle->isFirst() ? secondX : firstX, y);
        // The unselected half shows exactly the scheme's control colour.
        QCOMPARE(inOther, control);
        // A contrast ratio of at least 3 against both colours keeps the selected mark visible in
        // every scheme.
        QVERIFY2(contrastRatio(inSelected, selected) >= 3.0,
                 qPrintable(inSelected.name() + QStringLiteral(" on ") + selected.name()));
        QVERIFY2(contrastRatio(inSelected, control) >= 3.0,
                 qPrintable(inSelected.name() + QStringLiteral(" beside ") + control.name()));
    }
    // Exactly two switches are visible: INPUT/OUTPUT and SLICE/MASK.
    QCOMPARE(shown, 2);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
