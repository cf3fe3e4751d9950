/*
 * Builds one MainWindow around the struct's own WorkContext. It also holds helpers that set up the
 * application before any window exists and clear state between tests. waitStarted returns at once
 * if start-up has already finished, and otherwise waits for the started signal, so callers may use
 * it before or after that signal. clickMenuEntry uses the real pointer: it focuses the window,
 * clicks the menu's title on the bar, opens the sub-menu when one is given, then clicks the entry.
 */
#include "editorwindow.h"

#include "canvas.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "project.h"
#include "xinput.h"

#include <QDebug>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace orbeltest {

EditorWindow::EditorWindow(const QString &file, bool disableRestore, const QString &agentKey)
{
    window = std::make_unique<MainWindow>(&context, nullptr, agentKey, file, disableRestore);
    window->show();
}

EditorWindow::~EditorWindow()
{
    window.reset();
}

bool EditorWindow::waitStarted()
{
    if (window->initCompleted())
        return true;
    QSignalSpy started(window.get(), &MainWindow::started);
    return started.wait(20000);
}

Canvas *EditorWindow::canvas() const
{
    return qobject_cast<Canvas *>(context.canvas);
}

bool clickMenuEntry(EditorWindow &editor, QMenu *menu, QMenu *subMenu, QAction *entry)
{
    // Generous: the editor paints with a software GL under a sanitizer.
    constexpr int WaitMs = 30000;
    QMenuBar *bar = editor.window->menuBar();
    if (!focusWindow(editor.window.get()) || !clickAt(bar, bar->actionGeometry(menu->menuAction()).center())
        || !QTest::qWaitFor([menu] { return menu->isVisible(); }, WaitMs)) {
        qWarning() << "The menu" << menu->title() << "did not open";
        return false;
    }
    QMenu *shown = menu;
    if (subMenu) {
        const QPoint at = menu->actionGeometry(subMenu->menuAction()).center();
        if (!pointerTo(menu, at - QPoint(4, 0)) || !clickAt(menu, at)
            || !QTest::qWaitFor([subMenu] { return subMenu->isVisible(); }, WaitMs)) {
            qWarning() << "The menu" << subMenu->title() << "did not open";
            return false;
        }
        shown = subMenu;
    }
    const QPoint at = shown->actionGeometry(entry).center();
    return pointerTo(shown, at - QPoint(4, 0)) && clickAt(shown, at);
}

void resetEditorState()
{
    QSettings settings = editorSettings();
    // sync writes the emptied settings to storage before the next window reads them.
    settings.clear();
    settings.sync();
    QDir(Project::autosaveFolder()).removeRecursively();
}

void resumeEventLoops()
{
    // The queued quit fires only once exec is running, so exec returns after a single pass of the
    // event loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

void prepareEditorApplication(OrbelApplication &app)
{
    appInstance = &app;
    app.setAttribute(Qt::AA_Use96Dpi, true);
    initOrbelResources();
    QApplication::setStyle(new MyProxyStyle);
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
}

} // namespace orbeltest
