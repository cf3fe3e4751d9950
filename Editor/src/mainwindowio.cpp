// The input entries of the Source menu, the start options, the colour scheme
// and the states of the option actions. The outputs are in
// mainwindowoutputs.cpp.

#include "mainwindow.h"
#include "sources/areasourcesgroup.h"
#include "ui_mainwindow.h"

#include "GUI/areasselectorwidget.h"
#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/mediamanagerform.h"
#include "sources/moviesource.h"
#include "sources/selectionbinding.h"
#include "sources/sourcesfactory.h"
#include "theme.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>

namespace {

// Keys into context->parameters, which saveSettings writes out. AUTOLOAD holds a project file
// name, AUTOSTART holds "1" or "0", and STYLE holds the colour scheme number as text.
const QString AutoLoadKey = QStringLiteral("AUTOLOAD");
const QString AutoStartKey = QStringLiteral("AUTOSTART");
const QString StyleKey = QStringLiteral("STYLE");

// The project was read from or written to a file of its own (a new or
// recovered project is untitled).
bool hasOwnFile(const Project *project)
{
    return !project->untitled && !project->loadedFileName.isEmpty();
}

// Hides each listed action. It is used for entries that the current mode of the editor does not
// offer.
void hideEntries(std::initializer_list<QAction *> actions)
{
    for (QAction *action : actions)
        action->setVisible(false);
}

} // namespace

// Builds the project path for an agent editor. It takes the first data location, or the home
// folder when Qt reports none, creates that folder if needed and appends "project_" and the agent
// key. A key "abc" gives "<folder>/project_abc".
QString MainWindow::agentProjectPath() const
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DataLocation);
    const QString folder = locations.isEmpty() ? QDir::homePath() : locations.first();
    QDir().mkpath(folder);
    return QStringLiteral("%1/project_%2").arg(folder, context->agentKey);
}

// Chooses which Source and output entries are shown and connects their handlers. The Kinect and
// Syphon entries are hidden in every mode. The manager entry shows only while a media manager
// exists.
void MainWindow::initInputsOutputs()
{
    hideEntries({ui->actionInputKinect});
    ui->actionManager->setVisible(context->mediaManager != nullptr);
    hideEntries({ui->actionOutputSyphon, ui->menuSyphon->menuAction()});

    // With an agent key, FFGL is the only input and output, shown checked and disabled so it
    // cannot be unchecked. The early return skips every connect below, so no handler is bound to
    // any entry in this mode.
    if (!context->agentKey.isEmpty()) {
        hideEntries({ui->actionDestPixelDevices, ui->actionOutputDisplay, ui->actionOutputMultiDisplay,
                     ui->actionSpoutDst});
        ui->actionOutputFFGL->setCheckable(true);
        ui->actionOutputFFGL->setChecked(true);
        ui->actionOutputFFGL->setEnabled(false);
        hideEntries({ui->actionOutputNone, ui->actionInputNone, ui->actionInputImage, ui->actionInputMovie,
                     ui->actionShowInfo, ui->actionSourceColor});
        ui->actionInputFFGL->setCheckable(true);
        ui->actionInputFFGL->setChecked(true);
        ui->actionInputFFGL->setEnabled(false);
        hideEntries({ui->menuSpout->menuAction(), ui->menuQMLsketchMenu->menuAction(),
                     ui->menuCaptureDevices->menuAction()});
        return;
    }

    // Without an agent key the FFGL entries are hidden, and the "None" input entry is renamed
    // "Remove" because it clears the sources of the selection.
    ui->actionInputNone->setVisible(true);
    hideEntries({ui->actionOutputFFGL, ui->actionInputFFGL});
    ui->actionOutputNone->setVisible(true);
    ui->actionOutputNone->setCheckable(true);
    initOutputEntries();
    ui->actionInputNone->setText(tr("Remove"));

    connect(ui->actionManager, &QAction::triggered, this, [this] {
        // The manager is looked up again when the entry is triggered, so a manager that is gone by
        // then is simply skipped.
        if (MediaManagerForm *manager = context->mediaManager) {
            manager->show();
            manager->raise();
            manager->activateWindow();
        }
    });
    connect(ui->actionInputNone, &QAction::triggered, this, [this] { removeSelectionSources(); });
    connect(ui->actionInputImage, &QAction::triggered, this, [this] {
        QApplication::setActiveWindow(this);
        openImageSource(context, true);
    });
    connect(ui->actionInputMovie, &QAction::triggered, this, [this] {
        QApplication::setActiveWindow(this);
        openMovieSource(context, true);
    });
    connect(ui->actionSourceColor, &QAction::triggered, this, [this] { addColorSource(context, true); });
    // The Spout and QML sketch menus are rebuilt each time they are about to open, so their lists
    // reflect what exists at that moment.
    connect(ui->menuSpout, &QMenu::aboutToShow, this, [this] { fillSpoutSendersMenu(ui->menuSpout, true); });
    connect(ui->menuQMLsketchMenu, &QMenu::aboutToShow, this,
            [this] { fillQmlSketchesMenu(ui->menuQMLsketchMenu, true); });
    // A chosen capture device is bound to the selection in the same way as the other sources.
    initCaptureDevicesMenu(ui->menuCaptureDevices,
                           [this](AreaSource *source) { assignSourceToSelection(context, source, true); });

    connect(ui->actionSetAutoLoading, &QAction::triggered, this, [this] {
        Project *project = context->project;
        // The file name is stored or removed only for a project with a file of its own. Settings
        // are saved in every case, even for an untitled project whose setting stays unchanged.
        if (hasOwnFile(project)) {
            if (ui->actionSetAutoLoading->isChecked())
                context->parameters.insert(AutoLoadKey, project->loadedFileName);
            else
                context->parameters.remove(AutoLoadKey);
        }
        saveSettings();
    });
    // Forgets the auto-load file whichever project is open.
    connect(ui->actionResetAutoLoad, &QAction::triggered, this, [this] {
        context->parameters.remove(AutoLoadKey);
        saveSettings();
    });
    connect(ui->actionStartMedia, &QAction::triggered, this, [this] {
        // Readers compare this value against "1", so any other stored value counts as off.
        context->parameters.insert(AutoStartKey, ui->actionStartMedia->isChecked() ? QStringLiteral("1")
                                                                                    : QStringLiteral("0"));
        saveSettings();
    });
}

// Unbinds sources from the selection. A selected slice loses its source. For any other selected
// primitive, only its direct slice children are cleared; slices nested deeper are not reached.
void MainWindow::removeSelectionSources()
{
    auto *canvas = canvasOf(context);
    if (canvas) {
        for (MapPrimitive *primitive : canvas->selectedPrimitives(true)) {
            if (primitive->category == MapPrimitive::CategorySlice) {
                // The cast relies on CategorySlice marking a primitive that is an Area.
                static_cast<Area *>(primitive)->setSource(nullptr);
                continue;
            }
            for (MapPrimitive *child : primitive->childPrimitives()) {
                if (child->category == MapPrimitive::CategorySlice)
                    static_cast<Area *>(child)->setSource(nullptr);
            }
        }
    }
    // The notification, the history state, and the tools refresh all run even when there is no
    // canvas or nothing was selected.
    emit context->sources->attachedChanged();
    HistoryStack::demandState();
    if (canvas)
        canvas->update();
    context->toolsFocusChanged();
}

void MainWindow::fillExistingSourcesMenu(QMenu *menu)
{
    // Lists the existing playlists that can be bound to the selection. A default source is created
    // if missing, and it is left out of the menu along with ghost playlists.
    menu->clear();
    if (SourcesFactory *factory = context->sources) {
        if (!factory->defaultSource())
            factory->createDefaultSource();
        for (AreaSource *playlist : factory->playlists()) {
            if (playlist->isGhost() || playlist == factory->defaultSource())
                continue;
            // The playlist may go (its last slice unbound) while the menu
            // waits for a choice: the entry then binds nothing.
            const QPointer<AreaSource> chosen(playlist);
            // A playlist's own name ("Sources list 2") tells nothing of
            // what it holds.
            auto *group = qobject_cast<AreaSourcesGroup *>(playlist);
            QString text = group ? group->summary() : playlist->displayName();
            // Doubling "&" makes Qt show it literally instead of treating it as a mnemonic marker:
            // "A&B" becomes "A&&B".
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
            menu->addAction(text, this, [this, chosen] {
                if (chosen)
                    assignSourceToSelection(context, chosen, true);
            });
        }
    }
    // An empty menu gets one disabled "None" entry, so it never opens blank.
    if (menu->isEmpty())
        menu->addAction(tr("None"))->setEnabled(false);
}

void MainWindow::updateActionStates()
{
    const Project *project = context->project;
    // Each row pairs a checkable action with the project flag it mirrors. A new toggle needs a row
    // here to follow project loads.
    const struct {
        QAction *action;
        bool checked;
    } states[] = {
        {ui->actionShowLabels, project->showLabels},
        {ui->actionShow_grid, project->showGrid},
        {ui->actionShow_mouse_cursor, project->showMouse},
        {ui->actionShow_vertices, project->showVertices},
        {ui->actionAllow_to_drag_outside, project->allowOutside},
        {ui->actionGuide1_2, project->part2Rules},
        {ui->actionGuide1_3, project->part3Rules},
        {ui->actionGuide1_4, project->part4Rules},
        {ui->actionSolo_edit, project->soloEdit},
        {ui->actionSync_IO_edit, project->syncEditing},
        {ui->actionShowSliceContent, project->showContent},
        {ui->actionShowInfo, project->showInfo},
        {ui->actionContrast_edge_mode, project->edgeRefine},
    };
    for (const auto &state : states)
        state.action->setChecked(state.checked);
    if (auto *canvas = canvasOf(context))
        ui->actionLock_aspect_ration->setChecked(canvas->keepAspect);

    // In an agent editor the autostart menu is disabled, and the output and auto-load states are
    // left untouched.
    if (!context->agentKey.isEmpty()) {
        ui->menuAutostart_options->menuAction()->setEnabled(false);
        return;
    }
    updateOutputStates();
    ui->actionStartMedia->setChecked(context->parameters.value(AutoStartKey) == QLatin1String("1"));
    // Auto-loading can be set only for a project with a file of its own. The entry is checked when
    // the stored name equals this project's file name.
    ui->actionSetAutoLoading->setEnabled(hasOwnFile(project));
    ui->actionSetAutoLoading->setChecked(context->parameters.value(AutoLoadKey) == project->loadedFileName);
}

// Brings the window in line with a freshly loaded project. It refreshes toggles, background, tool,
// view fit, outputs, the areas list and the preview, then starts media when autostart is on.
void MainWindow::projectLoadingComplete()
{
    updateActionStates();
    showProjectBackground();
    if (ToolsController *tools = toolsOf(context))
        tools->selectDefaultTool();
    if (auto *canvas = canvasOf(context))
        canvas->fitToView();
    restoreOutputs();
    if (areasSelector)
        areasSelector->areasChanged();
    context->updatePreview();
    // The manager hears of the load after this window: its panels are
    // brought up to date first.
    if (context->mediaManager && context->parameters.value(AutoStartKey) == QLatin1String("1")) {
        context->mediaManager->fetchSources();
        context->mediaManager->startAll();
    }
}

void MainWindow::setStyle(int scheme)
{
    // A value of -1 means "use the stored STYLE". Without a stored value, -1 goes on to
    // applyColorScheme unchanged.
    if (scheme == -1 && context->parameters.contains(StyleKey))
        scheme = context->parameters.value(StyleKey).toInt();
    applyColorScheme(scheme);
    QAction *styles[] = {ui->actionStyle0, ui->actionStyle1, ui->actionStyle2, ui->actionStyle3};
    // Checks the one style action that matches the scheme. A scheme outside 0 to 3, such as -1,
    // leaves all four unchecked.
    for (int i = 0; i < 4; ++i)
        styles[i]->setChecked(i == scheme);
    // The value is stored even when it is -1, so a later setStyle(-1) reads -1 back.
    context->parameters.insert(StyleKey, QString::number(scheme));
    setBackgroundRole(QPalette::Window);
    update();
    // The start's call waits for the first frame: the settings file's syncs
    // would hold up the window's first picture.
    if (m_firstFrameShown)
        saveSettings();
    else
        m_settingsSavePending = true;
}
