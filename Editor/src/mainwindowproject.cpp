// Commands on the project as a whole: new, open, save, the save question,
// the title, undo and redo, the project-wide modes and view options, and the
// about box.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "GUI/aboutwindow.h"
#include "canvas.h"
#include "exportsvgwizard.h"
#include "importfbxwizard.h"
#include "project.h"
#include "sources/imagesource.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {

const char *const ProjectFilter = QT_TRANSLATE_NOOP("MainWindow", "ORBEL 2 files (*.orb);;All files(*.*)");
// Added to a name typed without an extension, so that the Open dialog's
// filter shows the file.
const QString ProjectSuffix = QStringLiteral("orb");

// Where the project file dialogs start: at the project's own file, so that
// Enter saves it where it came from, or in the folder of an untitled one. A
// file dialog handed a folder that does not exist offers the folder's name
// as the file name, so a missing folder gives way to the home folder.
QString projectDialogStart(const Project &project)
{
    if (!project.untitled && !project.loadedFileName.isEmpty()) {
        const QFileInfo file(project.loadedFileName);
        if (file.absoluteDir().exists())
            return file.absoluteFilePath();
        return QDir::home().filePath(file.fileName());
    }
    const QFileInfo folder(project.projectFolder);
    return folder.isDir() ? folder.absoluteFilePath() : QDir::homePath();
}

} // namespace

bool MainWindow::askSaveProject()
{
    Project *project = context->project;
    if (!project->instanceName.isEmpty()) {
        QFile file(agentProjectPath());
        return project->saveProject(&file, false);
    }
    if (project->saved)
        return true;

    QApplication::setActiveWindow(this);
    const QMessageBox::StandardButton answer =
        Prompt::message(Prompt::Warning, this, QStringLiteral("Warning"),
                        QStringLiteral("Do you want to save the project?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Discard);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;

    const QString name = Prompt::saveFileName(this, tr("Save ORBEL 2 project"), projectDialogStart(*project),
                                              tr(ProjectFilter), ProjectSuffix);
    if (name.isEmpty())
        return false;
    saveOutputSettings();
    QFile file(name);
    return project->saveProject(&file, true);
}

void MainWindow::on_actionLoad_triggered()
{
    QApplication::setActiveWindow(this);
    if (askSaveProject()) {
        const QString path = Prompt::openFileName(this, tr("Open ORBEL 2 project..."),
                                                  projectDialogStart(*context->project), tr(ProjectFilter),
                                                  tr("ORBEL 2 files (*.orb)"));
        if (!path.isEmpty()) {
            context->project->loadProject(path, true);
            refreshCanvas();
        }
    }
    QGuiApplication::sync();
}

void MainWindow::openProjectFile(const QString &path)
{
    QApplication::setActiveWindow(this);
    if (!askSaveProject())
        return;
    context->project->loadProject(path, true);
    refreshCanvas();
}

void MainWindow::on_actionSave_triggered()
{
    QApplication::setActiveWindow(this);
    const QString name = Prompt::saveFileName(this, tr("Save ORBEL 2 project..."),
                                              projectDialogStart(*context->project), tr(ProjectFilter), ProjectSuffix);
    if (name.isEmpty())
        return;
    saveOutputSettings();
    QFile file(name);
    context->project->saveProject(&file, true);
}

void MainWindow::updateTitle(const QString &path)
{
    const QString text = QDir::fromNativeSeparators(path);
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    // Changes that the file does not hold yet are marked after the name.
    const QString unsaved = context->project && !context->project->saved ? QStringLiteral("*") : QString();
    QString title;
    if (slash < 0) {
        title = ProductTitle + QStringLiteral(" - ") + text + unsaved;
    } else {
        const QString name = text.mid(slash + 1) + unsaved;
        QString folder = text.left(slash);
        const QString home = QDir::homePath();
        if (folder.startsWith(home, Qt::CaseSensitive))
            folder.replace(home, QStringLiteral("~"));
        title = ProductTitle + QStringLiteral(" - ") + name + QStringLiteral(" [ ") + folder + QStringLiteral(" ]");
    }
    setWindowTitle(title);
}

void MainWindow::newEmpty()
{
    if (!askSaveProject())
        return;
    context->project->newProject();
}

void MainWindow::refreshCanvas()
{
    if (Canvas *canvas = canvasOf(context))
        canvas->update();
    context->toolsFocusChanged();
}

void MainWindow::undoAction()
{
    context->project->undo();
    context->toolsFocusChanged();
    refreshCanvas();
}

void MainWindow::redoAction()
{
    context->project->redo();
    context->toolsFocusChanged();
    refreshCanvas();
}

void MainWindow::soloEditChecked(bool on)
{
    context->project->soloEdit = on;
    context->toolsFocusChanged();
    if (Canvas *canvas = canvasOf(context))
        canvas->update();
}

namespace {

void setFlagAndRepaint(WorkContext *context, bool Project::*flag, bool on)
{
    context->project->*flag = on;
    if (Canvas *canvas = canvasOf(context))
        canvas->update();
}

} // namespace

void MainWindow::part2RulesChecked(bool on)
{
    setFlagAndRepaint(context, &Project::part2Rules, on);
}

void MainWindow::part3RulesChecked(bool on)
{
    setFlagAndRepaint(context, &Project::part3Rules, on);
}

void MainWindow::part4RulesChecked(bool on)
{
    setFlagAndRepaint(context, &Project::part4Rules, on);
}

void MainWindow::allowOutSideChecked(bool on)
{
    context->project->allowOutside = on;
}

void MainWindow::readonlyChecked(bool on)
{
    context->project->readOnly = on;
}

void MainWindow::setPattern(int pattern)
{
    context->project->testPattern = pattern;
    if (Canvas *canvas = canvasOf(context))
        canvas->update();
}

void MainWindow::lockAspectRatioToggle(bool)
{
    // The action's state, not the argument: a direct call cannot disagree with the menu.
    if (Canvas *canvas = canvasOf(context))
        canvas->keepAspect = ui->actionLock_aspect_ration->isChecked();
}

// The project file holds the image's path: it comes back with the project.
void MainWindow::backgroundImageClick(bool on)
{
    Project *project = context->project;
    if (on) {
        QApplication::setActiveWindow(this);
        const QString file = askImageFile(this, QFileInfo(project->backgroundImage).path());
        if (!file.isEmpty())
            project->backgroundImage = file;
    } else {
        project->backgroundImage.clear();
    }
    showProjectBackground();
    // The file dialog's gestures ended before the choice was taken.
    project->checkSettings();
}

void MainWindow::showProjectBackground()
{
    const QString &file = context->project->backgroundImage;
    {
        // Checking the entry asks for a file.
        const QSignalBlocker quiet(ui->actionImage_background);
        ui->actionImage_background->setChecked(!file.isEmpty());
    }
    // Read from the disk only when it is another image: an undo or redo
    // mostly keeps it.
    Canvas *canvas = canvasOf(context);
    if (!canvas || file == m_shownBackground)
        return;
    m_shownBackground = file;
    canvas->setBackgroundImage(file);
    canvas->update();
}

void MainWindow::hideShowControls(bool visible)
{
    ui->frameControls->setVisible(visible);
}

void MainWindow::inputModeToggle(bool)
{
}

void MainWindow::focusWindowChanged(QWindow *)
{
}

void MainWindow::import3dAction()
{
    const QString filters = QStringLiteral("All supported (*.fbx *.dae);;Collada (v1.4, v1.5) (*.dae);;FBX (*.fbx);;"
                                           "Any files (*.*)");
    QApplication::setActiveWindow(this);
    const QString path = Prompt::openFileName(this, tr("Open 3D model..."), QString(), filters);
    if (path.isEmpty())
        return;
    ImportFBXWizard wizard(this);
    wizard.setWorkContext(context);
    if (wizard.open(path) && Prompt::exec(&wizard) == QDialog::Accepted)
        qDebug() << "Import accepted.";
}

void MainWindow::importSVGAction()
{
    QApplication::setActiveWindow(this);
    runExportSVGWizard(context, this);
}

void MainWindow::on_actionAbout_triggered()
{
    if (!aboutWindow)
        aboutWindow = new AboutWindow(this);
    // Over the editor: without a window manager a new window would open at
    // the top left of the screen.
    aboutWindow->adjustSize();
    QRect placed(QPoint(), aboutWindow->size());
    placed.moveCenter(frameGeometry().center());
    aboutWindow->move(placed.topLeft());
    aboutWindow->show();
}
