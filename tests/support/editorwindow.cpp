#include "editorwindow.h"

#include "canvas.h"
#include "myproxystyle.h"
#include "orbelresources.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "project.h"

#include <QDir>
#include <QSignalSpy>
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
    // A start that waits for the first frame takes well over 20 s on a
    // machine with twice as many busy processes as cores.
    return started.wait(60000);
}

Canvas *EditorWindow::canvas() const
{
    return qobject_cast<Canvas *>(context.canvas);
}

void resetEditorState()
{
    QSettings settings = editorSettings();
    settings.clear();
    settings.sync();
    QDir(Project::autosaveFolder()).removeRecursively();
}

void resumeEventLoops()
{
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
