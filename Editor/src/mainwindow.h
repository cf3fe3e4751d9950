#pragma once

#include "osc/osclistener.h"
#include "primitives/mapprimitive.h"

#include <QMainWindow>
#include <QOpenGLContext>
#include <QWindow>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class AboutWindow;
class AreaSource;
class AreaDestination;
class DisplayDestination;
class MultiDisplayDestination;
class PixelDestination;
class QActionGroup;
class AreasSelectorWidget;
class ButtonWidget;
class MainFormEventFilter;
class QDialog;
class QLabel;
class QHBoxLayout;
class QMenu;
class QTabWidget;
class ParametersView;
class Project;
class ToolsPanelWidget;
class WorkContext;

namespace Ui {
class MainWindow;
}

// The editor's one top-level window. It decides the order in which the
// editor's services come to life and fills the work context with them,
// finishes the start 200 ms after construction (the project to open, OSC),
// sets up the renderers once the canvas has a GL context, refreshes the
// frame-rate label once a second, and on close asks to save, stores its
// settings and stops everything in a fixed order.
//
// Its commands are spread over several source files by subject: the project
// commands (mainwindowproject.cpp), the slice commands (mainwindowslices.cpp),
// the inputs and outputs (mainwindowio.cpp), the sender and sketch input
// menus (mainwindowinputs.cpp), the interface build
// (mainwindowinterface.cpp) and the keyboard map with the help page
// (mainwindowkeys.cpp).
class MainWindow : public QMainWindow, public OSCListener
{
    Q_OBJECT

public:
    // The product text of the window title.
    static const QString ProductTitle;

    MainWindow(WorkContext *context, QWidget *parent, const QString &agentKey, const QString &fileArgument,
               bool disableRestore);
    ~MainWindow() override;

    void saveSettings();
    void restoreSettings();
    // A size that fits the screen, in its middle.
    void fitToScreen();
    // The save question that guards closing and replacing the project; false
    // when the caller must stop what it was doing.
    bool askSaveProject();
    void updateTitle(const QString &path);
    // The project file of an agent: "<data folder>/project_<key>".
    QString agentProjectPath() const;
    // Brings the option actions' checked states in line with the project.
    void updateActionStates();
    void refreshCanvas();

    WorkContext *workContext() const { return context; }
    Ui::MainWindow *form() const { return ui; }
    AreasSelectorWidget *slicesSelector() const { return areasSelector; }
    QTabWidget *settingsTabs() const { return parametersTabs; }
    bool initCompleted() const { return m_initCompleted; }

    // Public so that the editor's other windows can hand their keys here
    // (MainFormEventFilter).
    void keyPressEvent(QKeyEvent *event) override;
    // Triggers the enabled command whose shortcut the key is, as the main
    // window's shortcuts take keys pressed in it; whether one was. For the
    // windows of no widget (the output window), whose keys Qt matches with
    // no widget's shortcuts.
    bool triggerShortcut(const QKeyEvent *event);
    // Shows the help page; built on the first call, shown again afterwards.
    void showHelp();
    // Rebuild the menus of the texture senders and the QML sketches that
    // exist now; their entries bind to the selection, replacing a bound
    // playlist with replace, else adding to it.
    void fillSpoutSendersMenu(QMenu *menu, bool replace);
    void fillQmlSketchesMenu(QMenu *menu, bool replace);
    // Rebuilds the menu with the cameras, capture devices, screens and the
    // media link each time it is about to show; a chosen source goes to the
    // handler.
    void initCaptureDevicesMenu(QMenu *menu, std::function<void(AreaSource *)> handler);
    void fillCaptureDevicesMenu(QMenu *menu, const std::function<void(AreaSource *)> &handler);
    // Rebuilds "Existing sources": one entry per playlist that exists, named
    // by its first item and its number of items,
    // binding it to the selected slices in place of what they show.
    void fillExistingSourcesMenu(QMenu *menu);

    // The filter that the editor's other windows install to hand their keys here.
    MainFormEventFilter *keyForwarder() const { return formEventFilter; }

    // The outputs. Those that do not exist in the editor's mode are null.
    DisplayDestination *displayOutput() const { return m_displayOutput; }
    MultiDisplayDestination *multiDisplayOutput() const { return m_multiDisplayOutput; }
    PixelDestination *pixelOutput() const { return m_pixelOutput; }
    AreaDestination *spoutOutput() const { return m_spoutOutput; }
    AreaDestination *agentOutput() const { return m_agentOutput; }
    // Makes the output (null: none) the current one and stores the choice
    // in the project.
    void setCurrentDestination(AreaDestination *destination);
    // Switches an additional output on or off and stores the list.
    void setSecondaryDestination(bool on, AreaDestination *destination);

public slots:
    void setStyle(int scheme);
    void openQMLScketchSlot();
    void openAndAddQMLScketchSlot();
    void focusWindowChanged(QWindow *window);
    void projectLoadingComplete();
    void on_actionLoad_triggered();
    // Opens a project file dropped onto the canvas, after the save question.
    void openProjectFile(const QString &path);
    void on_actionSave_triggered();
    void newEmpty();
    void newGrid2x2();
    void newGrid1x2();
    void newGrid1x3();
    void newCustomGrid();
    void newCustomRadGrid();
    void rotateAreaC();
    void rotateAreaCC();
    void copyAreaTo();
    void areaMoveDown();
    void areaMoveUp();
    void zoomOut();
    void zoomNormal();
    void zoomIn();
    void lockAspectRatioToggle(bool);
    void inputModeToggle(bool);
    void currentAreaChangeApply();
    void addArea();
    void addTriArea();
    void addTriMaskArea();
    void addPentagonMaskArea();
    void addHexagonMaskArea();
    void addCircleMaskArea();
    void addKinectGroup();
    void addKinectGroup2();
    void addSensorMatrix();
    void addSensorAuto();
    void delArea();
    void areaChangingByCanvas(QVector<MapPrimitive *> primitives);
    void areaChangedByCanvas(QVector<MapPrimitive *> primitives);
    void areaChangedByOSC();
    void lockChangedByOSC(MapPrimitive *primitive);
    void areaSelectByCanvas(int id);
    void hideShowControls(bool visible);
    void readonlyChecked(bool on);
    void lockChecked(bool);
    void soloEditChecked(bool on);
    void part2RulesChecked(bool on);
    void part3RulesChecked(bool on);
    void part4RulesChecked(bool on);
    void allowOutSideChecked(bool on);
    void backgroundImageClick(bool on);
    void on_actionAbout_triggered();
    void on_actionHelp_triggered();
    void undoAction();
    void redoAction();
    void import3dAction();
    void importSVGAction();
    void initInputsOutputs();
    void initializeGLContext(QOpenGLContext *canvasContext);
    void initComplete();
    void startWithoutFirstFrame();
    void ActivityTimerCallback();
    // Ends the editor as a window close does, without the save question:
    // unsaved work stays in the autosave file for the next start (SIGTERM,
    // SIGINT).
    void endWithoutQuestion(int signalNumber);

signals:
    // The start finished: the project is open and OSC listens.
    void started();
    // Once, after the canvas's first frame and the start's work that the
    // frame did not wait for.
    void firstFrameShown();
    // Once, as the start goes on after the first frame, before its project
    // loads: the place for what a project needs and no first frame does
    // (the depth camera's device scan).
    void aboutToLoadStartProject();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addKinectGroupFor(int player);
    void updateKinectEntries();
    void buildInterface();
    void buildControlPanel();
    void buildCanvasArea();
    void setupNewProjectActions();
    void setupEditingOptions();
    void connectActions();
    void connectViewToggle(QAction *action, bool Project::*flag);
    void setPattern(int pattern);
    // The canvas shows the background image the project holds (after a
    // load, New, undo or redo), and the menu entry says whether it has one.
    void showProjectBackground();
    void applyLockState(bool locked);
    void handleRestartRequest();
    // Keeps unsaved work in the autosave file, then closes without asking.
    void closeWithoutQuestion();
    // The clipboard commands: copy the selection (slices, or fully selected
    // masks in mask editing); paste what the clipboard holds, telling the
    // user why when it is refused.
    void copySelection();
    void pasteClipboard();
    void newGrid(int columns, int rows);
    void addMaskedSlice(const QVector<QPointF> &points);
    void rotateSelection(int direction);
    void flipSelection(bool horizontal);
    // "Remove": the selected slices show the default source again.
    void removeSelectionSources();
    // The Edit menu's "Delete" (Delete and Backspace keys): in slice editing
    // the selected slices go, in mask editing the selected mask points; one
    // undo step.
    void setupDeleteAction();
    void deleteSelection();
    void connectProjectSignals();
    // The start's work that no first frame needs: the render programs and
    // framebuffers no frame has used yet, and the settings the start
    // changed. Runs once, queued behind the first frame.
    void finishStartAfterFirstFrame();
    void applyKeyMap(QKeyEvent *event);
    void selectByDigit(QKeyEvent *event);
    void buildHelpDialog();
    // The help page with the OSC addresses and the state of OSC input as
    // they are now.
    QString helpPageText() const;
    // What the status bar and the help say of OSC input: on, off and why.
    QString oscInputStateText() const;
    void showOSCInputState(bool on);
    void createOutputs();
    void deleteOutputs();
    void initOutputEntries();
    void restoreOutputs();
    void restoreAdditionalOutputs();
    // Tells the load's report when the file's pixel output switch cannot be
    // found (its block's name damaged) or read whole.
    void tellAdditionalOutputsDamage(bool stored, const QByteArray &block);
    void updateOutputStates();
    void stopOutputs();
    void saveOutputSettings();
    void openOutputSettings();

    Ui::MainWindow *ui = nullptr;
    QString fileArgument;
    QTabWidget *parametersTabs = nullptr;
    ToolsPanelWidget *toolsPanel = nullptr;
    ParametersView *toolParameters = nullptr;
    ParametersView *inputParameters = nullptr;
    ParametersView *outputParameters = nullptr;
    QHBoxLayout *toolOptionsLayout = nullptr;
    QMenu *existingSourcesMenu = nullptr;
    AreasSelectorWidget *areasSelector = nullptr;
    ButtonWidget *addSliceButton = nullptr;
    ButtonWidget *customSlicesButton = nullptr;
    ButtonWidget *addTriangleButton = nullptr;
    ButtonWidget *deleteSliceButton = nullptr;
    QTimer initTimer;
    QTimer activityTimer;
    WorkContext *context = nullptr;
    bool controlsVisible = true;
    QDialog *helpDialog = nullptr;
    QLabel *helpLabel = nullptr;
    // Shown in the status bar once OSC input could not start.
    QLabel *oscStateLabel = nullptr;
    MainFormEventFilter *formEventFilter = nullptr;
    AboutWindow *aboutWindow = nullptr;
    bool m_initCompleted = false;
    bool m_initStarted = false;
    QList<QAction *> m_kinectEntries;
    int m_startWaits = 0;
    bool m_firstFrameShown = false;
    // The background image the canvas was given last.
    QString m_shownBackground;
    bool m_settingsSavePending = false;
    bool m_closeWithoutQuestion = false;
    DisplayDestination *m_displayOutput = nullptr;
    MultiDisplayDestination *m_multiDisplayOutput = nullptr;
    PixelDestination *m_pixelOutput = nullptr;
    // Built with the texture-sharing and the agent links; null until then.
    AreaDestination *m_spoutOutput = nullptr;
    AreaDestination *m_agentOutput = nullptr;
    QActionGroup *m_outputGroup = nullptr;
};

// The one main window of the process; set by its constructor, never cleared.
extern MainWindow *mainWindowInstance;
