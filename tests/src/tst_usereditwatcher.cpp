/*
 * Drives one editor window with real mouse and keyboard input to change, row by row, each setting
 * the project file holds, then checks that the project counts as unsaved and that its autosave
 * file carries the new value. settingChanges builds the rows, each a name, a gesture that returns
 * whether it was carried out, and a reader that pulls the setting out of a Project as a QVariant.
 * The data slot passes only names, and the test slot looks its row up again through settingChange.
 * One editor lasts the whole run; init gives each row a fresh folder, and cleanup discards the
 * row's project before that folder is removed.
 */
#include "testsupport.h"

#include "editorwindow.h"
#include "filedialoganswer.h"
#include "projectfixture.h"
#include "xinput.h"

#include "GUI/vslider.h"
#include "mainwindow.h"
#include "outputsettingsform.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/mediamanagerform.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QFileInfo>
#include <QImage>

#include <functional>
#include <memory>

using namespace orbeltest;

namespace {

using Editor = EditorWindow;

// Generous: the editor paints with a software GL under a sanitizer.
constexpr int WaitMs = 30000;

using Change = std::function<bool(Editor &, const QString &folder)>;

// A setting the project file holds, changed in the window as a user
// changes it, and read from a project.
struct SettingChange
{
    QString name;
    Change change;
    std::function<QVariant(const Project &)> value;
};

// The reader yields true or false for one bit, so a toggle shows as a change of the QVariant
// whichever way the bit started.
std::function<QVariant(const Project &)> flag(quint32 bit)
{
    return [bit](const Project &project) { return (project.flags() & bit) != 0; };
}

// Menus and entries are pointers to members of the generated form, so the table can be built
// before any editor exists and resolved against editor.ui() only when the gesture runs; a null
// subMenu means the entry sits directly in menu.
Change menuEntry(QMenu *Ui::MainWindow::*menu, QMenu *Ui::MainWindow::*subMenu, QAction *Ui::MainWindow::*entry)
{
    return [=](Editor &editor, const QString &) {
        Ui::MainWindow *ui = editor.ui();
        return clickMenuEntry(editor, ui->*menu, subMenu ? ui->*subMenu : nullptr, ui->*entry);
    };
}

// Destination > Output settings..., worked in the dialog with the real mouse
// and keyboard.
Change inOutputSettings(std::function<bool(QDialog *)> work)
{
    return [work](Editor &editor, const QString &) {
        bool worked = false;
        bool done = false;
        // Every dialog shown through Prompt during the gesture comes here: only the output
        // settings form is shown and worked, but any dialog is hidden, marks done and hands back
        // its own result.
        Prompt::setDialogFunction([&](QDialog *dialog) {
            if (qobject_cast<OutputSettingsForm *>(dialog)) {
                dialog->show();
                worked = QTest::qWaitForWindowExposed(dialog, WaitMs) && focusWindow(dialog) && work(dialog);
            }
            dialog->hide();
            done = true;
            return dialog->result();
        });
        // The click only opens the dialog, so waiting for done keeps the gesture from returning
        // before the dialog has closed.
        const bool clicked = clickMenuEntry(editor, editor.ui()->menuDestinations, nullptr,
                                            editor.ui()->actionOutSettings)
                             && QTest::qWaitFor([&done] { return done; }, WaitMs);
        // Cleared before returning, since the handler captures this call's locals by reference.
        Prompt::setDialogFunction(nullptr);
        return clicked && worked;
    };
}

bool clickChild(QWidget *parent, const QString &name)
{
    // findChild searches all descendants by object name; a missing child gives false instead of a
    // click.
    auto *child = parent->findChild<QWidget *>(name);
    return child && clickAt(child, child->rect().center());
}

MediaManagerForm *openMediaManager(Editor &editor)
{
    MediaManagerForm *manager = editor.context.mediaManager;
    // Null comes back when there is no manager, the F8 press fails, or the window is not visible
    // and exposed within WaitMs.
    if (!manager || !pressKeys(editor.window.get(), {QStringLiteral("F8")})
        || !QTest::qWaitFor([manager] { return manager->isVisible(); }, WaitMs)
        || !QTest::qWaitForWindowExposed(manager, WaitMs))
        return nullptr;
    return manager;
}

// The slider dragged down by the real mouse.
bool dragDown(QWidget *slider, int pixels)
{
    const QPoint from = slider->rect().center();
    // Button 1 is held from the centre through a stop halfway to the full distance; with 30 pixels
    // the pointer goes to 15, then 30 pixels below the centre, before release.
    return pointerTo(slider, from) && xdotool({QStringLiteral("mousedown"), QStringLiteral("1")})
           && pointerTo(slider, from + QPoint(0, pixels / 2)) && pointerTo(slider, from + QPoint(0, pixels))
           && xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

Change inMasterColumn(std::function<bool(MediaManagerForm *)> work)
{
    return [work](Editor &editor, const QString &) {
        MediaManagerForm *manager = openMediaManager(editor);
        return manager && work(manager);
    };
}

QList<SettingChange> settingChanges()
{
    using Form = Ui::MainWindow;
    QList<SettingChange> c;
    // Adds a row whose gesture clicks the menu entry and whose reader tests the given flag bit.
    const auto menuFlag = [&c](const char *name, QMenu *Form::*menu, QMenu *Form::*subMenu, QAction *Form::*entry,
                               quint32 bit) {
        c.append({QLatin1String(name), menuEntry(menu, subMenu, entry), flag(bit)});
    };
    menuFlag("solo edit", &Form::menuEdit, nullptr, &Form::actionSolo_edit, Project::FlagSoloEdit);
    menuFlag("allow to drag outside", &Form::menuSettings_2, nullptr, &Form::actionAllow_to_drag_outside,
             Project::FlagAllowOutside);
    menuFlag("guide lines 1/2", &Form::menuView, &Form::menuGuides, &Form::actionGuide1_2, Project::FlagPart2Rules);
    menuFlag("guide lines 1/3", &Form::menuView, &Form::menuGuides, &Form::actionGuide1_3, Project::FlagPart3Rules);
    menuFlag("guide lines 1/4", &Form::menuView, &Form::menuGuides, &Form::actionGuide1_4, Project::FlagPart4Rules);
    menuFlag("highlight slice mode", &Form::menuView, &Form::menuOutput_overlay, &Form::actionContrast_edge_mode,
             Project::FlagEdgeRefine);
    menuFlag("show mouse", &Form::menuView, &Form::menuOutput_overlay, &Form::actionShow_mouse_cursor,
             Project::FlagShowMouse);
    menuFlag("show vertices", &Form::menuView, &Form::menuOutput_overlay, &Form::actionShow_vertices,
             Project::FlagShowVertices);
    menuFlag("show grid", &Form::menuView, &Form::menuOutput_overlay, &Form::actionShow_grid, Project::FlagShowGrid);
    menuFlag("show info", &Form::menuView, &Form::menuOutput_overlay, &Form::actionShowInfo, Project::FlagShowInfo);
    menuFlag("show labels", &Form::menuView, nullptr, &Form::actionShowLabels, Project::FlagShowLabels);
    menuFlag("show slice content", &Form::menuView, nullptr, &Form::actionShowSliceContent, Project::FlagShowContent);

    c.append({QStringLiteral("background image"),
              [](Editor &editor, const QString &folder) {
                  // A small picture is written into the row's folder so the file dialog has a real
                  // file to answer with.
                  const QString picture = folder + QStringLiteral("/backdrop.png");
                  QImage image(32, 24, QImage::Format_RGB32);
                  image.fill(Qt::darkCyan);
                  if (!image.save(picture))
                      return false;
                  FileDialogAnswer answer(picture);
                  // The gesture succeeds once the menu entry was clicked and answer's captions are
                  // no longer empty within WaitMs.
                  return clickMenuEntry(editor, editor.ui()->menuView, nullptr, editor.ui()->actionImage_background)
                         && QTest::qWaitFor([&answer] { return !answer.captions.isEmpty(); }, WaitMs);
              },
              [](const Project &project) { return QFileInfo(project.backgroundImage).fileName(); }});
    c.append({QStringLiteral("output size"), inOutputSettings([](QDialog *dialog) {
                  // Select all makes the typed 800 replace the width instead of adding to its
                  // digits.
                  return clickChild(dialog, QStringLiteral("spinBoxWidth")) && pressKey(QStringLiteral("ctrl+a"))
                         && typeText(QStringLiteral("800")) && clickChild(dialog, QStringLiteral("pushButtonSave"));
              }),
              [](const Project &project) { return project.targetSize; }});
    c.append({QStringLiteral("output window always on top"), inOutputSettings([](QDialog *dialog) {
                  // The dialog is left with Cancel, yet the row still expects the flag to differ
                  // afterwards.
                  return clickChild(dialog, QStringLiteral("checkBoxAlwayTop"))
                         && clickChild(dialog, QStringLiteral("pushButtonCancel"));
              }),
              flag(Project::FlagAlwaysOnTop)});
    c.append({QStringLiteral("master mute"), inMasterColumn([](MediaManagerForm *manager) {
                  return clickChild(manager, QStringLiteral("muteAllButton"));
              }),
              flag(Project::FlagMute)});
    c.append({QStringLiteral("master volume"),
              inMasterColumn([](MediaManagerForm *manager) { return dragDown(manager->volumeSlider(), 30); }),
              [](const Project &project) { return project.globalVolume; }});
    c.append({QStringLiteral("master opacity"),
              inMasterColumn([](MediaManagerForm *manager) { return dragDown(manager->opacitySlider(), 30); }),
              [](const Project &project) { return project.globalOpacity; }});
    return c;
}

SettingChange settingChange(const QString &name)
{
    // The whole table is built again for each lookup; an unknown name gives a default row whose
    // empty change fails the test's first check.
    for (const SettingChange &change : settingChanges()) {
        if (change.name == name)
            return change;
    }
    return {};
}

} // namespace

// A user's gestures in the windows, after which the project looks for a
// change of what it saves beside the undo states.
class TestUserEditWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingChangedInTheWindowIsUnsavedWork_data();
    void settingChangedInTheWindowIsUnsavedWork();

private:
    // One editor for all rows: each opens a file of its own in it.
    std::unique_ptr<Editor> m_editor;
    // Made in init and reset in cleanup, so each row writes into a folder of its own.
    std::unique_ptr<TempFolder> m_folder;
};

void TestUserEditWatcher::initTestCase()
{
    resetEditorState();
    m_editor = std::make_unique<Editor>();
    QVERIFY(m_editor->waitStarted());
}

void TestUserEditWatcher::cleanupTestCase()
{
    m_editor.reset();
    resumeEventLoops();
}

void TestUserEditWatcher::init()
{
    m_folder = std::make_unique<TempFolder>();
}

void TestUserEditWatcher::cleanup()
{
    // Cleared here as well, so a row that failed inside a dialog gesture leaves no handler to the
    // next row.
    Prompt::setDialogFunction(nullptr);
    if (m_editor) {
        if (m_editor->context.mediaManager)
            m_editor->context.mediaManager->close();
        // The row's file and its autosave lock go with its folder.
        PromptRecorder discard(QMessageBox::Discard);
        // The recorder answers Discard to any question about the row's unsaved change, so newEmpty
        // cannot block, and it runs before the folder holding the file is removed.
        m_editor->window->newEmpty();
    }
    m_folder.reset();
}

void TestUserEditWatcher::settingChangedInTheWindowIsUnsavedWork_data()
{
    QTest::addColumn<QString>("setting");
    for (const SettingChange &change : settingChanges())
        QTest::newRow(qPrintable(change.name)) << change.name;
}

// Every setting the project file holds, changed from the menus or panels
// as a user changes it, makes the project unsaved (the title's "*", a
// question on closing) and reaches the autosave file, so that a kill does
// not lose it.
void TestUserEditWatcher::settingChangedInTheWindowIsUnsavedWork()
{
    QFETCH(QString, setting);
    const SettingChange change = settingChange(setting);
    QVERIFY(change.change);
    const TempFolder &folder = *m_folder;
    const QString show = saveProjectFile(folder.file(QStringLiteral("show.orb")), 2, 1);
    QVERIFY(!show.isEmpty());
    // The autosave sits beside the file, named with a leading dot and ".autosave" added.
    const QString autosave = folder.file(QStringLiteral(".show.orb.autosave"));
    Editor &editor = *m_editor;
    Project *project = editor.project();
    {
        // Discard answers any question about unsaved work left by an earlier row, so the open goes
        // ahead.
        PromptRecorder discard(QMessageBox::Discard);
        editor.window->openProjectFile(show);
    }
    QCOMPARE(project->loadedFileName, show);
    QVERIFY(project->saved);
    QVERIFY(!editor.window->windowTitle().contains(QLatin1Char('*')));
    // Read before the gesture, so the test waits for any change rather than a set value.
    const QVariant before = change.value(*project);

    QVERIFY(change.change(editor, folder.path()));
    // Input may reach the project after the gesture returns, so the value is polled until it
    // differs.
    QTRY_VERIFY2_WITH_TIMEOUT(change.value(*project) != before, qPrintable(setting), WaitMs);
    const QVariant after = change.value(*project);
    QTRY_VERIFY_WITH_TIMEOUT(editor.window->windowTitle().contains(QLatin1Char('*')), WaitMs);
    QVERIFY(!project->saved);

    // Waiting for both the file and no unsettled change means the autosave holds the final value;
    // a separate ProjectFixture then reads that file, not the editor's project.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(autosave) && !project->hasUnsettledChange(), WaitMs);
    ProjectFixture reader;
    QVERIFY(reader.project->loadProject(autosave, false));
    QCOMPARE(change.value(*reader.project), after);
}

ORBEL_EDITOR_TEST_MAIN(TestUserEditWatcher)

#include "tst_usereditwatcher.moc"
