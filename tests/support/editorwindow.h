#pragma once

#include "editorsettings.h"

#include "mainwindow.h"
#include "orbelapplication.h"
#include "utils/workcontext.h"

#include <QSettings>
#include <QString>

#include <memory>

class Canvas;
class Project;
class QAction;
class QMenu;

namespace orbeltest {

// One editor window as the program makes it, shown; waitStarted waits for
// the end of its start (project open, OSC listening).
struct EditorWindow
{
    explicit EditorWindow(const QString &file = QString(), bool disableRestore = true,
                          const QString &agentKey = QString());
    ~EditorWindow();

    bool waitStarted();
    Project *project() const { return context.project; }
    Canvas *canvas() const;
    Ui::MainWindow *ui() const { return window->form(); }

    WorkContext context;
    std::unique_ptr<MainWindow> window;
};

// The entry of a menu of the menu bar (through its sub-menu, when given)
// clicked with the real mouse, as a user clicks it.
bool clickMenuEntry(EditorWindow &editor, QMenu *menu, QMenu *subMenu, QAction *entry);

// Every editor test starts as a first run: no settings, no autosave files.
void resetEditorState();

// A window that closed ended the application's event loops; a short exec of
// the application's own lets the next test's loops run again.
void resumeEventLoops();

// What the start-up sets up around the application object before a main
// window can exist: resources, style, processors, curve tables.
void prepareEditorApplication(OrbelApplication &app);

} // namespace orbeltest

// ORBEL_TEST_MAIN for tests that open editor windows: the application is an
// OrbelApplication set up as the start-up sets it up.
#define ORBEL_EDITOR_TEST_MAIN(TestObject)                            \
    int main(int argc, char *argv[])                                  \
    {                                                                 \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);   \
        orbeltest::prepareApplication();                              \
        OrbelApplication app(argc, argv);                             \
        orbeltest::prepareEditorApplication(app);                     \
        TestObject tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                    \
        return QTest::qExec(&tc, argc, argv);                         \
    }
