// The main window's panels, buttons and the connections of its actions.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "GUI/areaiconengine.h"
#include "GUI/areasselectorwidget.h"
#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "kinect/kinectdriver.h"
#include "project.h"
#include "theme.h"
#include "tools/toolscontroller.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QScrollArea *parametersPage(QWidget *parent)
{
    // The vertical scroll bar is always shown, so a page's width does not change when its content
    // grows past the height. Horizontal scrolling is off because each view is fixed at 220 pixels
    // wide.
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

ButtonWidget *imageButton(QWidget *parent, const char *image, QSize minimum, const QString &statusTip)
{
    // The button has no text, and the second image passed is empty.
    auto *button = new ButtonWidget(QString(), parent, resourceImage(QLatin1String(image)), QImage());
    button->setMinimumSize(minimum);
    button->setStatusTip(statusTip);
    return button;
}

} // namespace

void MainWindow::buildInterface()
{
    setFont(QApplication::font());

    // The canvas is created first. createOutputs() and buildCanvasArea() run after it, and the
    // latter reaches the canvas only through canvasOf(context).
    auto *canvas = new Canvas(context, this);
    // Queued, so initializeGLContext runs from the event loop after the canvas's signal has
    // returned, not inside the canvas's own GL setup.
    connect(canvas, &Canvas::initializeOpenGLContext, this, &MainWindow::initializeGLContext, Qt::QueuedConnection);
    createOutputs();

    context->iconEngine = new AreaIconEngine(context, this);

    QFont menuFont = QApplication::font();
    // Pixel sizes do not scale with the screen's dots per inch: menus use 20 pixels and the status
    // bar 12.
    menuFont.setPixelSize(20);
    ui->menuBar->setFont(menuFont);
    QFont statusFont = QApplication::font();
    statusFont.setPixelSize(12);
    ui->statusBar->setFont(statusFont);

    // The control panel must be built before the canvas area, because buildCanvasArea() adds
    // toolOptionsLayout, which is created here, to its button row.
    buildControlPanel();
    buildCanvasArea();

    setupNewProjectActions();
    setupEditingOptions();

    ui->actionShow_Tools_panel->setStatusTip(tr("Hide\\show panel of controls, shortkey 'P'."));
    connect(ui->actionShow_Tools_panel, &QAction::triggered, this, &MainWindow::hideShowControls);
    // The action's check mark and the panel's visibility both start from controlsVisible.
    // buildControlPanel() hid the panel frame, and hideShowControls() decides from here on.
    ui->actionShow_Tools_panel->setChecked(controlsVisible);
    hideShowControls(controlsVisible);

    connectActions();
    setupDeleteAction();

    // A QActionGroup is exclusive by default, so one of the four styles is checked at a time. Each
    // action passes its index, 0 to 3.
    auto *styles = new QActionGroup(this);
    QAction *styleActions[] = {ui->actionStyle0, ui->actionStyle1, ui->actionStyle2, ui->actionStyle3};
    for (int i = 0; i < 4; ++i) {
        styles->addAction(styleActions[i]);
        connect(styleActions[i], &QAction::triggered, this, [this, i] { setStyle(i); });
    }
    // setStyle() is called once here with -1, outside the range 0 to 3 that the actions pass.
    setStyle(-1);

    // Exit goes through close(), so closeEvent() and its save question run just as they do for a
    // window close.
    connect(ui->actionExit, &QAction::triggered, this, [this] {
        QApplication::setActiveWindow(this);
        close();
    });

    connect(canvas, &Canvas::areaSelect, this, &MainWindow::areaSelectByCanvas);
    connect(canvas, &Canvas::areasChanged, this, &MainWindow::areaChangedByCanvas);
    connect(canvas, &Canvas::areasChanging, this, &MainWindow::areaChangingByCanvas);
    connect(ui->actionLock, &QAction::triggered, this, &MainWindow::lockChecked);
    connect(ui->actionFlip_Horizontal, &QAction::triggered, this, [this] { flipSelection(true); });
    connect(ui->actionFlip_Vertical, &QAction::triggered, this, [this] { flipSelection(false); });

    // The "Existing sources" submenu exists only when there is no agent key.
    if (context->agentKey.isEmpty()) {
        // A submenu: its arrow says that more follows, so no "...".
        existingSourcesMenu = new QMenu(tr("Existing sources"));
        // The parent is set while the menu's own window flags are kept, so it remains a popup but
        // is owned and deleted by the main window.
        existingSourcesMenu->setParent(this, existingSourcesMenu->windowFlags());
        connect(existingSourcesMenu, &QMenu::aboutToShow, this, [this] { fillExistingSourcesMenu(existingSourcesMenu); });
        const QList<QAction *> entries = ui->menuSources->actions();
        // The submenu is inserted before the Sources menu's second entry. When the menu has fewer
        // than two entries, value(1) is null and the submenu is appended at the end.
        ui->menuSources->insertMenu(entries.value(1), existingSourcesMenu);
    }
}

void MainWindow::buildControlPanel()
{
    parametersTabs = new QTabWidget(this);
    parametersTabs->setContentsMargins(0, 0, 4, 0);
    QScrollArea *inputPage = parametersPage(parametersTabs);
    QScrollArea *outputPage = parametersPage(parametersTabs);
    QScrollArea *toolPage = parametersPage(parametersTabs);
    // The views get no parent here; setWidget() below gives each one to its scroll area.
    inputParameters = new ParametersView();
    outputParameters = new ParametersView();
    toolParameters = new ParametersView();
    // Tab order is input (0), output (1), tool (2). setCurrentIndex(2) below opens on the tool
    // page.
    parametersTabs->addTab(inputPage, QString());
    parametersTabs->addTab(outputPage, QString());
    parametersTabs->addTab(toolPage, QString());
    parametersTabs->setFocusPolicy(Qt::NoFocus);
    parametersTabs->setIconSize(QSize(24, 38));
    parametersTabs->setTabIcon(0, resourceIcon(QStringLiteral(":/img/input_icon.png")));
    parametersTabs->setTabIcon(1, resourceIcon(QStringLiteral(":/img/output_icon.png")));
    parametersTabs->setTabIcon(2, resourceIcon(QStringLiteral(":/img/effects_icon.png")));
    parametersTabs->setCurrentIndex(2);
    parametersTabs->setFont(themeFont);
    parametersTabs->setUsesScrollButtons(false);
    parametersTabs->tabBar()->setStatusTip(tr("Input/Output/Other settings of the current slice."));
    parametersTabs->setTabToolTip(0, tr("Input settings of the current slice."));
    parametersTabs->setTabToolTip(1, tr("Output settings of the current slice."));
    parametersTabs->setTabToolTip(2, tr("Other settings of the current slice."));

    toolOptionsLayout = new QHBoxLayout();
    Project *project = context->project;
    // The panel starts from the project's current modes and follows them afterwards through
    // followInputMode and followEditMode.
    toolsPanel = new ToolsPanelWidget(project->inputMode, project->editMode);
    connect(toolsPanel, &ToolsPanelWidget::inputModeChanged, project, &Project::setInputMode);
    // The panel's flag becomes the project's editMode (0 for slice editing, 1 otherwise). The
    // signal is emitted only when the value changes, so the panel's followEditMode is not fed back
    // a change that did not happen.
    connect(toolsPanel, &ToolsPanelWidget::editModeChanged, this, [this](bool sliceEditing) {
        Project *project = context->project;
        const int mode = sliceEditing ? 0 : 1;
        if (project->editMode != mode) {
            project->editMode = mode;
            emit project->editModeChanged(sliceEditing);
        }
    });
    connect(project, &Project::inputModeChanged, toolsPanel, &ToolsPanelWidget::followInputMode);
    connect(project, &Project::editModeChanged, toolsPanel, &ToolsPanelWidget::followEditMode);

    // Each view is paired with its scroll area by content, not by tab order.
    const std::pair<ParametersView *, QScrollArea *> pages[] = {
        {toolParameters, toolPage}, {inputParameters, inputPage}, {outputParameters, outputPage}};
    for (const auto &page : pages) {
        page.first->setFixedWidth(220);
        page.first->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        page.second->setWidget(page.first);
    }

    // The editing tools fill the panel's pages and the three parameter views.
    auto *tools = new ToolsController(context, toolsPanel, toolOptionsLayout, toolParameters, inputParameters,
                                      outputParameters);
    // The controller is stored in the work context before createTools() runs.
    context->tools = tools;
    tools->createTools();

    auto *layout = new QVBoxLayout(ui->frameControls);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->addWidget(toolsPanel);
    layout->addSpacing(2);
    layout->addWidget(parametersTabs);
    // The frame is hidden here; hideShowControls() in buildInterface() then shows it or not.
    ui->frameControls->hide();
}

void MainWindow::buildCanvasArea()
{
    areasSelector = new AreasSelectorWidget(context, this);
    areasSelector->setStatusTip(tr("One click to select a slice. Double-click to collapse/expand a group."));
    areasSelector->setToolTip(tr("One click to select a slice. Double-click to collapse/expand a group."));

    // The canvas area stacks the button row, an 8-pixel gap, and a row holding the slice selector
    // and the canvas.
    auto *area = new QVBoxLayout();
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    auto *mainRow = new QHBoxLayout();
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    mainRow->addWidget(areasSelector);
    mainRow->addSpacing(8);
    mainRow->addWidget(canvasOf(context));
    area->addLayout(buttons);
    area->addSpacing(8);
    area->addLayout(mainRow);

    addSliceButton = imageButton(this, ":/img/images/addAreaIcon.png", QSize(46, 46), tr("Add slice, shortkey 'Q'."));
    // Q, T and R are set on the buttons themselves rather than on menu actions.
    addSliceButton->setShortcut(QKeySequence(QStringLiteral("Q")));
    addTriangleButton = imageButton(this, ":/img/images/addTriAreaIcon.png", QSize(46, 46),
                                    tr("Add triangle slice, shortkey 'T'."));
    addTriangleButton->setShortcut(QKeySequence(QStringLiteral("T")));
    customSlicesButton = imageButton(this, ":/img/images/addCustomIcon.png", QSize(70, 46),
                                     tr("Custom slices menu, shortkey 'R'."));
    customSlicesButton->setShortcut(QKeySequence(QStringLiteral("R")));
    connect(addSliceButton, &ButtonWidget::clicked, this, &MainWindow::addArea);
    connect(addTriangleButton, &ButtonWidget::clicked, this, &MainWindow::addTriArea);

    auto *customMenu = new QMenu(this);
    customMenu->setObjectName(QStringLiteral("AddCustomSlice"));
    customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addTriMaskAreaIcon.png")), tr("Triangle"), this,
                          &MainWindow::addTriMaskArea);
    customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addPentagonMaskAreaIcon.png")), tr("Pentagon"), this,
                          &MainWindow::addPentagonMaskArea);
    customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addHexagonMaskAreaIcon.png")), tr("Hexagon"), this,
                          &MainWindow::addHexagonMaskArea);
    customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addCircleMaskAreaIcon.png")), tr("Ellipse"), this,
                          &MainWindow::addCircleMaskArea);
    const QIcon kinectIcon = resourceIcon(QStringLiteral(":/img/images/addKinectIcon.png"));
    // Both Kinect entries are kept so that updateKinectEntries() can enable or disable them again
    // once the start has looked for the camera.
    m_kinectEntries = {customMenu->addAction(kinectIcon, tr("Kinect P1"), this, &MainWindow::addKinectGroup),
                       customMenu->addAction(kinectIcon, tr("Kinect P2"), this, &MainWindow::addKinectGroup2)};
    updateKinectEntries();
    // As with "Existing sources", the sensor entries are added only when there is no agent key.
    if (context->agentKey.isEmpty()) {
        customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addSensorMatrixIcon.png")), tr("Matrix sensor"), this,
                              &MainWindow::addSensorMatrix);
        customMenu->addAction(resourceIcon(QStringLiteral(":/img/images/addSensorAutoIcon.png")), tr("Auto-sensor"), this,
                              &MainWindow::addSensorAuto);
    }
    // The pushed state is cleared and toggled(false) is emitted by hand, so the button looks
    // released whether the menu closed through a choice or was dismissed.
    connect(customMenu, &QMenu::aboutToHide, this, [this] {
        customSlicesButton->setPushed(false);
        emit customSlicesButton->toggled(false);
        customSlicesButton->update();
    });
    connect(customSlicesButton, &ButtonWidget::clicked, this, [this, customMenu] {
        // exec() blocks until the menu closes. The menu opens at the button's bottom-left corner:
        // for a 46-pixel-high button, 45 pixels below its top, overlapping it by one pixel.
        customMenu->exec(customSlicesButton->mapToGlobal(QPoint(0, customSlicesButton->height() - 1)));
    });

    deleteSliceButton = imageButton(this, ":/img/images/deleteArea.png", QSize(46, 46), tr("Remove the current slice."));
    connect(deleteSliceButton, &ButtonWidget::clicked, this, &MainWindow::delArea);

    ui->actionLock->setStatusTip(tr("Lock/Unlock the slices, shortkey 'L'."));
    // A disabled filler button with a stretch of 20000 takes all spare width in the row, which
    // keeps the other buttons packed to the left.
    auto *filler = new ButtonWidget(QString(), this);
    filler->setEnabled(false);
    filler->setMaximumWidth(5000);

    buttons->addWidget(addSliceButton);
    buttons->addSpacing(2);
    buttons->addWidget(addTriangleButton);
    buttons->addSpacing(2);
    buttons->addWidget(customSlicesButton);
    buttons->addSpacing(8);
    buttons->addWidget(deleteSliceButton);
    buttons->addSpacing(8);
    // The tool options layout created in buildControlPanel() sits between the delete button and
    // the filler.
    buttons->addLayout(toolOptionsLayout);
    buttons->addWidget(filler, 20000);

    ui->frameCanvas->setLayout(area);
}

// Player groups follow tracked players: without the depth camera runtime,
// or with one of depth alone, the entries stay, disabled, and their tooltip
// (which the menu shows) says why. Set again once the start has looked for
// the camera.
void MainWindow::updateKinectEntries()
{
    // With tracking available, each tooltip is just the entry's text. Without it, the tooltip
    // gives the reason, and the owning menu shows tooltips only in that case.
    const bool tracking = isKinectPlayerTrackingAvailable();
    const QString reason = tracking ? QString() : kinectPlayerTrackingUnavailableReason();
    for (QAction *entry : qAsConst(m_kinectEntries)) {
        entry->setEnabled(tracking);
        entry->setToolTip(tracking ? entry->text() : reason);
        // Actions made by QMenu::addAction are parented to that menu, which is how the menu is
        // found here.
        if (QMenu *menu = qobject_cast<QMenu *>(entry->parent()))
            menu->setToolTipsVisible(!tracking);
    }
}

void MainWindow::setupNewProjectActions()
{
    ui->actionWith_one_quad->setStatusTip(tr("Empty project. One slice."));
    ui->actionWith_1x2->setStatusTip(tr("Initialization of 2x1 grid."));
    ui->actionWith_1x3->setStatusTip(tr("Initialization of 3x1 grid."));
    ui->actionWith_2x2->setStatusTip(tr("Initialization of 2x2 grid."));
    ui->actionWith_custom_grid->setStatusTip(tr("Initialization of custom size grid."));
    ui->actionWith_radial_grid->setStatusTip(tr("Initialization of custom size radial grid."));
    // Each New entry calls its own slot, which builds the project's starting slices.
    connect(ui->actionWith_one_quad, &QAction::triggered, this, &MainWindow::newEmpty);
    connect(ui->actionWith_1x2, &QAction::triggered, this, &MainWindow::newGrid1x2);
    connect(ui->actionWith_1x3, &QAction::triggered, this, &MainWindow::newGrid1x3);
    connect(ui->actionWith_2x2, &QAction::triggered, this, &MainWindow::newGrid2x2);
    connect(ui->actionWith_custom_grid, &QAction::triggered, this, &MainWindow::newCustomGrid);
    connect(ui->actionWith_radial_grid, &QAction::triggered, this, &MainWindow::newCustomRadGrid);
}

void MainWindow::setupEditingOptions()
{
    ui->actionSolo_edit->setShortcut(QKeySequence(QStringLiteral("CTRL+E")));
    ui->actionSolo_edit->setStatusTip(tr("The current slice editing only, shortkey 'CTRL/CMD+E'."));
    // toggled also fires when the checked state is set from code, so updateActionStates() setting
    // these actions runs these slots as well.
    connect(ui->actionSolo_edit, &QAction::toggled, this, &MainWindow::soloEditChecked);
    for (QAction *guide : {ui->actionGuide1_2, ui->actionGuide1_3, ui->actionGuide1_4})
        guide->setStatusTip(tr("Show vertical and horizontal guide lines."));
    connect(ui->actionGuide1_2, &QAction::toggled, this, &MainWindow::part2RulesChecked);
    connect(ui->actionGuide1_3, &QAction::toggled, this, &MainWindow::part3RulesChecked);
    connect(ui->actionGuide1_4, &QAction::toggled, this, &MainWindow::part4RulesChecked);
    ui->actionAllow_to_drag_outside->setStatusTip(tr("Allow to drag a points outside."));
    connect(ui->actionAllow_to_drag_outside, &QAction::toggled, this, &MainWindow::allowOutSideChecked);
    ui->actionContrast_edge_mode->setShortcut(QKeySequence(QStringLiteral("E")));
    ui->actionContrast_edge_mode->setStatusTip(tr("Enable edge refine mode."));
    // Edge refine is wired with connectViewToggle, so its project flag is written only when the
    // action is triggered, not when the check mark is set from code.
    connectViewToggle(ui->actionContrast_edge_mode, &Project::edgeRefine);
    ui->actionImage_background->setStatusTip(tr("Load a image for the canvas background."));
    connect(ui->actionImage_background, &QAction::toggled, this, &MainWindow::backgroundImageClick);
}

void MainWindow::connectViewToggle(QAction *action, bool Project::*flag)
{
    // The pointer to member lets one lambda write any bool field of Project; for example
    // &Project::showGrid sets project->showGrid. The lambda reacts to triggered only, so
    // setChecked() from code leaves the project unchanged.
    connect(action, &QAction::triggered, this, [this, action, flag] {
        context->project->*flag = action->isChecked();
        // The canvas may not exist; the flag is stored either way.
        if (Canvas *canvas = canvasOf(context))
            canvas->update();
    });
}

void MainWindow::connectActions()
{
    ui->actionZoom_In->setStatusTip(tr("Zoom in of the workspace, shortkey '+' and mouse wheel."));
    connect(ui->actionZoom_In, &QAction::triggered, this, &MainWindow::zoomIn);
    ui->actionZoomReset->setStatusTip(tr("Return to full view the workspace, shortkey 'N'."));
    connect(ui->actionZoomReset, &QAction::triggered, this, &MainWindow::zoomNormal);
    ui->actionZoom_Out->setStatusTip(tr("Zoom out of the workspace, shortkey '-' and mouse wheel."));
    connect(ui->actionZoom_Out, &QAction::triggered, this, &MainWindow::zoomOut);
    ui->actionRotate_CC->setStatusTip(tr("Rotate Clockwise the video within the selected slice, shortkey '['."));
    connect(ui->actionRotate_CC, &QAction::triggered, this, &MainWindow::rotateAreaC);
    ui->actionRotate_CCW->setStatusTip(
        tr("Rotate CounterClockwise the video within the selected slice, shortkey ']'."));
    connect(ui->actionRotate_CCW, &QAction::triggered, this, &MainWindow::rotateAreaCC);
    ui->actionMake_equal_IO->setStatusTip(tr("Reset the selected slice like in the opposite mode"));
    connect(ui->actionMake_equal_IO, &QAction::triggered, this, &MainWindow::copyAreaTo);
    ui->actionMove_up->setStatusTip(
        tr("Move the selected slice in front of another slice - slice number will change, shortkey 'u'."));
    connect(ui->actionMove_up, &QAction::triggered, this, &MainWindow::areaMoveUp);
    ui->actionMove_down->setStatusTip(
        tr("Move the selected slice behind another slice - slice number will change, shortkey 'j'."));
    connect(ui->actionMove_down, &QAction::triggered, this, &MainWindow::areaMoveDown);
    ui->actionLock_aspect_ration->setStatusTip(tr("Lock apect ratio."));
    connect(ui->actionLock_aspect_ration, &QAction::toggled, this, &MainWindow::lockAspectRatioToggle);
    connect(ui->actionUndo, &QAction::triggered, this, &MainWindow::undoAction);
    connect(ui->actionRedo, &QAction::triggered, this, &MainWindow::redoAction);
    ui->action3dImport->setStatusTip(tr("Import 3d files. It supports only low-poly model."));
    connect(ui->action3dImport, &QAction::triggered, this, &MainWindow::import3dAction);
    ui->actionImgExport->setStatusTip(tr("Export to a PNG \\ SVG file."));
    connect(ui->actionImgExport, &QAction::triggered, this, &MainWindow::importSVGAction);
    ui->actionSync_IO_edit->setStatusTip(tr("Synchronized editing of Input and Output maps."));
    // Sync editing only stores the flag; nothing is redrawn here.
    connect(ui->actionSync_IO_edit, &QAction::triggered, this,
            [this] { context->project->syncEditing = ui->actionSync_IO_edit->isChecked(); });
    ui->actionLiveMode->setStatusTip(tr("Live show mode"));
    connect(ui->actionLiveMode, &QAction::triggered, this, [this] {
        // Live mode redraws the canvas at once after the flag changes.
        context->project->liveShow = ui->actionLiveMode->isChecked();
        context->updateCanvas();
    });
    ui->actionCopy->setStatusTip(tr("Copy a current slice."));
    connect(ui->actionCopy, &QAction::triggered, this, [this] { copySelection(); });
    ui->actionPaste->setStatusTip(tr("Paste."));
    connect(ui->actionPaste, &QAction::triggered, this, [this] { pasteClipboard(); });
    connectViewToggle(ui->actionShowSliceContent, &Project::showContent);
    connectViewToggle(ui->actionShowLabels, &Project::showLabels);
    connectViewToggle(ui->actionShow_mouse_cursor, &Project::showMouse);
    connectViewToggle(ui->actionShow_vertices, &Project::showVertices);
    connectViewToggle(ui->actionShow_grid, &Project::showGrid);
    // setChecked() emits toggled but not triggered, so this check mark is set before the
    // connection and project->showInfo is not written here.
    ui->actionShowInfo->setChecked(true);
    connectViewToggle(ui->actionShowInfo, &Project::showInfo);
    QAction *patterns[] = {ui->actionPattern_0, ui->actionPattern_1, ui->actionPattern_2, ui->actionPattern_3,
                           ui->actionPattern_4};
    patterns[0]->setStatusTip(tr("Disable a pattern"));
    // Pattern 0 disables the pattern; the others read, for example, "Enable pattern 3." for i = 3.
    // Each entry calls setPattern() with its index.
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            patterns[i]->setStatusTip(tr("Enable pattern %1.").arg(i));
        connect(patterns[i], &QAction::triggered, this, [this, i] { setPattern(i); });
    }
    // Selecting all needs a canvas, but the canvas is asked to update either way.
    connect(ui->actionSelect_All, &QAction::triggered, this, [this] {
        if (auto *canvas = canvasOf(context))
            canvas->selectAll();
        context->updateCanvas();
    });
}
