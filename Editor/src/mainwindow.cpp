#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "GUI/areaiconengine.h"
#include "canvas.h"
#include "destinations/agentdestination.h"
#include "destinations/areadestination.h"
#include "destinations/displaydestination.h"
#include "destinations/multidisplaydestination.h"
#include "destinations/pixeldestination.h"
#include "editorsettings.h"
#include "mainformeventfilter.h"
#include "masterrender.h"
#include "orbelapplication.h"
#include "usereditwatcher.h"
#include "osc/oscport.h"
#include "osc/primitivesosclistener.h"
#include "processors/parameter.h"
#include "productinfo.h"
#include "project.h"
#include "screenwindow.h"
#include "sources/mediamanagerform.h"
#include "sources/sourcesfactory.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"
#include "winapi/systemrestart.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

#include <cmath>

MainWindow *mainWindowInstance = nullptr;

const QString MainWindow::ProductTitle = QLatin1String(ProductInfo::Name);

namespace {

const char *const RestartAddress = "/orbel/system/restartserver";

// The share of the screen's free area a first start takes.
constexpr double StartScreenShare = 0.9;

// A shown window waits this many polls for its first frame before its
// start goes on without it (a canvas that stays unexposed).
constexpr int StartPollMs = 200;
constexpr int MaxStartPolls = 25;

// The colour-source addresses of the playlists, printed by the help page.
const char *const PlaylistColourHelp[] = {
    "Color source: /orbel/playlistN/itemM/...",
    ".../hue f, [0.0-1.0]",
    ".../saturation f, [0.0-1.0]",
    ".../brightness f, [0.0-1.0], 0.5 = the full colour, 1.0 = white, 0.0 = black",
    ".../alpha f, [0.0-1.0]",
    ".../gradient i, [0;1]",
    ".../gradienttype i, [0;1;2]",
    ".../gradientparam f, [0.0-1.0]",
    ".../hue2 f, [0.0-1.0]",
    ".../saturation2 f, [0.0-1.0]",
    ".../brightness2 f, [0.0-1.0], 0.5 = the full colour, 1.0 = white, 0.0 = black",
    ".../alpha2 f, [0.0-1.0]",
    ".../duration f, seconds, 0 to 300",
    ".../fadein f, seconds, 0 to 30",
    ".../fadeout f, seconds, 0 to 30",
};

QString rateText(double value)
{
    return QStringLiteral("%1").arg(value, 4, 'f', 1, QLatin1Char(' '));
}

double averageMs(const PerformanceCounter *counter)
{
    // 0/0 stays not-a-number on purpose: a counter without samples shows so.
    return double(counter->total) / double(counter->count) / 1000000.0;
}

} // namespace

MainWindow::MainWindow(WorkContext *work, QWidget *parent, const QString &agentKey, const QString &file,
                       bool disableRestore)
    : QMainWindow(parent)
    , OSCListener(work)
    , ui(new Ui::MainWindow)
{
    mainWindowInstance = this;
    fileArgument = file;
    context = work;
    qRegisterMetaType<Parameter *>("Parameter*");
    formEventFilter = new MainFormEventFilter(this);

    context->agentKey = agentKey;
    context->mainWindow = this;
    controlsVisible = true;

    ui->setupUi(this);

    auto *fps = new QLabel(QStringLiteral("FPS: ---"), ui->statusBar);
    // The tool's hint runs up to the permanent labels: a gap keeps its last
    // word apart from them.
    fps->setContentsMargins(12, 0, 0, 0);
    context->fpsLabel = fps;
    ui->statusBar->addPermanentWidget(fps, 0);

    restoreSettings();

    auto *project = new Project(context, agentKey);
    context->project = project;
    project->disableRestore = disableRestore;
    qApp->installEventFilter(new UserEditWatcher(project, this));

    context->oscPort = new OSCPort(QHostAddress::Any, QHostAddress::Any);
    context->oscPort->setReceiveBufferBytes(OSCPort::receiveBufferSetting());
    // A desk's commands are lost while input is off: the window says so, and
    // says it again when the port comes free.
    oscStateLabel = new QLabel(ui->statusBar);
    oscStateLabel->setObjectName(QStringLiteral("oscInputState"));
    oscStateLabel->hide();
    ui->statusBar->addPermanentWidget(oscStateLabel, 0);
    connect(context->oscPort, &OSCPort::inputStateChanged, this, [this](bool on) { showOSCInputState(on); },
            Qt::QueuedConnection);
    context->sources = new SourcesFactory(context, this);
    context->mediaManager = nullptr;

    connectProjectSignals();
    buildInterface();

    // The start's project load and services follow the canvas's first frame
    // (finishStartAfterFirstFrame); the timer starts a window that is not
    // shown, or whose frame does not come, all the same.
    connect(&initTimer, &QTimer::timeout, this, &MainWindow::startWithoutFirstFrame);
    initTimer.setSingleShot(true);
    initTimer.start(StartPollMs);

    activityTimer.setSingleShot(false);
    activityTimer.setInterval(1000);
    connect(&activityTimer, &QTimer::timeout, this, &MainWindow::ActivityTimerCallback);

    context->primitivesOSCListener = new PrimitivesOSCListener(context, this);
    connect(context->primitivesOSCListener, &PrimitivesOSCListener::primitiveChanged, this,
            &MainWindow::areaChangedByOSC);
    connect(context->primitivesOSCListener, &PrimitivesOSCListener::lockChanged, this,
            &MainWindow::lockChangedByOSC);
    // The media manager comes last; an agent has none.
    if (agentKey.isEmpty())
        context->mediaManager = new MediaManagerForm(context, this);

    for (const char *line : PlaylistColourHelp)
        appendHelpLine(QLatin1String(line));
}

MainWindow::~MainWindow()
{
    detachFromPort();
    activityTimer.stop();

    // The outputs and the output window go while the canvas context that
    // made their GL objects still exists.
    deleteOutputs();
    delete context->outputWindow;
    context->outputWindow = nullptr;
    context->outputContext = nullptr;

    // The media manager's panels hold slices and playlists: it goes first.
    delete context->mediaManager;
    context->mediaManager = nullptr;

    delete context->project;
    context->project = nullptr;
    delete context->sources;
    context->sources = nullptr;
    delete context->canvas;
    context->canvas = nullptr;

    delete helpDialog;
    helpDialog = nullptr;

    delete context->primitivesOSCListener;
    context->primitivesOSCListener = nullptr;
    delete context->oscPort;
    context->oscPort = nullptr;

    qDebug() << "Main form destroyed";
    delete ui;
}

void MainWindow::connectProjectSignals()
{
    Project *project = context->project;
    connect(project, &Project::currentPrimitiveChanged, this, &MainWindow::currentAreaChangeApply);
    connect(project, &Project::newProjectLoaded, this, &MainWindow::projectLoadingComplete);
    connect(project, &Project::historyRestored, this, &MainWindow::showProjectBackground);
    connect(project, &Project::areasChanged, this, [this] { updateActionStates(); }, Qt::DirectConnection);
    // The title follows the file the project holds, whatever caption the
    // signal carries; a project without a file of its own shows its caption
    // ("new").
    const auto title = [this] {
        const Project *project = context->project;
        updateTitle(project->untitled ? project->caption : project->loadedFileName);
    };
    connect(project, &Project::captionChanged, this, title, Qt::DirectConnection);
    connect(project, &Project::savedChanged, this, title, Qt::DirectConnection);
    connect(project, &Project::inputModeChanged, this, &MainWindow::inputModeToggle);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::focusWindowChanged);
}

void MainWindow::initializeGLContext(QOpenGLContext *canvasContext)
{
    if (context->iconEngine)
        context->iconEngine->initializeGL();

    if (context->agentKey.isEmpty()) {
        auto *window = new ScreenWindow(context, nullptr, canvasContext);
        context->outputWindow = window;
        context->outputContext = window->glContext();
    }
    context->toCanvasGLContext();

    Project *project = context->project;
    if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
        GLint side = 0;
        gl->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        project->applyRenderLimit(int(side));
    }
    context->masterRender = new MasterRender(project, this);
    context->masterRender->initializeGL(canvasContext != nullptr);
    context->masterRender->setSize(project->targetSize.width(), project->targetSize.height());

    connect(project, &Project::targetSizeChanged, this, [this] {
        context->toCanvasGLContext();
        const QSize size = context->project->targetSize;
        context->masterRender->setSize(size.width(), size.height());
        context->updateCanvas();
    }, Qt::QueuedConnection);

    if (canvasContext) {
        const QSurfaceFormat format = canvasContext->format();
        qDebug() << "OpenGL version: " << format.majorVersion() << "." << format.minorVersion() << " profile:"
                 << int(format.profile());
    }
    for (AreaDestination *output : {static_cast<AreaDestination *>(m_displayOutput),
                                    static_cast<AreaDestination *>(m_multiDisplayOutput),
                                    static_cast<AreaDestination *>(m_pixelOutput), m_spoutOutput, m_agentOutput}) {
        if (output)
            output->initializeGL(canvasContext);
    }
    context->glReady = true;
    QMetaObject::invokeMethod(this, &MainWindow::finishStartAfterFirstFrame, Qt::QueuedConnection);
}

void MainWindow::finishStartAfterFirstFrame()
{
    {
        QMutexLocker lock(context->glMutex);
        context->toCanvasGLContext();
        BaseRender::compileDeferredPrograms();
        if (Canvas *canvas = canvasOf(context))
            canvas->blendingFramebuffer();
        if (context->masterRender)
            context->masterRender->prepareFramebuffers();
    }
    m_firstFrameShown = true;
    if (m_settingsSavePending) {
        m_settingsSavePending = false;
        saveSettings();
    }
    emit firstFrameShown();
    // The project, the restore question, the inputs and outputs and the OSC
    // port come once the frame is on the screen, in a turn of their own.
    QTimer::singleShot(0, this, &MainWindow::initComplete);
}

void MainWindow::startWithoutFirstFrame()
{
    if (m_initStarted)
        return;
    // A shown window's canvas paints soon, and a start that ran first would
    // hold up that frame (on a busy machine the timer often wins).
    if (isVisible() && !m_firstFrameShown && ++m_startWaits < MaxStartPolls) {
        initTimer.start(StartPollMs);
        return;
    }
    initComplete();
}

void MainWindow::initComplete()
{
    // Once: the restore question's event loop may let the other trigger in.
    if (m_initStarted)
        return;
    m_initStarted = true;
    initTimer.stop();
    emit aboutToLoadStartProject();
    updateKinectEntries();
    if (fileArgument.isEmpty() && context->parameters.contains(QStringLiteral("AUTOLOAD")))
        fileArgument = context->parameters.value(QStringLiteral("AUTOLOAD"));

    Project *project = context->project;
    const QString path = context->agentKey.isEmpty() ? fileArgument : agentProjectPath();
    if (!path.isEmpty() && QFile::exists(path)) {
        // A file that cannot be read leaves the editor with a new project,
        // as a start without one would.
        if (!project->loadProject(path, false) && !project->isEnding())
            project->newProject();
    } else if (!context->agentKey.isEmpty()) {
        project->newProject();
        QFile file(path);
        project->saveProject(&file, false);
    } else {
        // A file named at start or by the autoload setting that is not there
        // is told; the start goes on as one without a file.
        if (!path.isEmpty()) {
            const QString absolute = QFileInfo(path).absoluteFilePath();
            qWarning() << "The project file" << absolute << "does not exist; the start goes on without it";
            project->loadFailed(absolute, tr("there is no such file"));
        }
        if (!project->checkAutosaves() && !project->isEnding())
            project->newProject();
    }
    // A signal came while the start asked about a backup: the shut-down has
    // run already, and nothing more is started (no new document, whose
    // autosave file would only be made to be removed, no OSC listening).
    if (project->isEnding()) {
        qDebug() << "The editor ends before its start is complete";
        return;
    }

    initInputsOutputs();
    updateActionStates();
    context->oscPort->startListening();
    if (auto *agentOutput = qobject_cast<AgentDestination *>(m_agentOutput))
        agentOutput->startCommunications();

    appendHelpLine(QLatin1String(RestartAddress));
    addHandler(QLatin1String(RestartAddress), [this](OSCMessage *) { handleRestartRequest(); });

    activityTimer.start();
    m_initCompleted = true;
    qDebug() << "Start complete";
    emit started();
}

// Runs on the OSC port's thread: it touches no widget and no model, and
// queues the rest onto the GUI thread.
void MainWindow::handleRestartRequest()
{
    if (!remoteRestartEnabled()) {
        qWarning() << "Remote restart request refused: remote restart is not enabled in the settings";
        return;
    }
    QMetaObject::invokeMethod(this, [this] {
        if (appInstance && appInstance->restartRequested())
            return;
        if (appInstance)
            appInstance->setRestartRequested(true);
        closeWithoutQuestion();
    }, Qt::QueuedConnection);
}

void MainWindow::endWithoutQuestion(int signalNumber)
{
    qDebug() << "Signal" << signalNumber << "received: the editor ends without the save question";
    closeWithoutQuestion();
}

void MainWindow::closeWithoutQuestion()
{
    if (m_closeWithoutQuestion)
        return;
    m_closeWithoutQuestion = true;
    // Nobody is asked before this close: nothing unsaved may be lost.
    context->project->preserveUnsavedWork();
    // A close already under way (its save question is open) lets no second
    // one start: the event loops end instead, and the shut-down follows.
    if (!close())
        QCoreApplication::quit();
}

void MainWindow::ActivityTimerCallback()
{
    PerformanceCounter *canvas = context->canvasRender;
    const qint64 elapsed = canvas->rateTimer.isValid() ? canvas->rateTimer.nsecsElapsed() : 0;
    if (elapsed > 2 * qint64(canvas->window)) {
        canvas->rate = double(canvas->rateCount) * 1000000000.0 / double(elapsed);
        canvas->rateCount = 0;
        canvas->rateTimer.restart();
    }

    double rate = canvas->rate;
    if (rate == 0.0 || std::isnan(rate))
        rate = context->projectRender->rate;

    QLabel *label = context->fpsLabel;
    if (!label)
        return;
    label->setText(QStringLiteral("FPS: %1").arg(rateText(rate)));
    label->setToolTip(QStringLiteral("Canvas render - FPS: %1, avr.time: %2 msec\nProject render - avr.time: %3 msec\n"
                                     "QML render - avr.time: %4 msec\nWait vsync avr.time: %5 msec")
                          .arg(rateText(canvas->rate), rateText(averageMs(canvas)),
                               rateText(averageMs(context->projectRender)), rateText(averageMs(context->qmlRender)),
                               rateText(averageMs(context->screenWaitVSync))));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const bool restart = appInstance && appInstance->restartRequested();
    if (!restart && !m_closeWithoutQuestion && !askSaveProject()) {
        event->ignore();
        return;
    }
    saveSettings();
    context->closing = true;
    context->oscPort->stopListening();
    if (context->mediaManager)
        context->mediaManager->close();
    stopOutputs();
    if (helpDialog)
        helpDialog->close();
    context->sources->unloadAll();
    QMainWindow::closeEvent(event);
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::saveSettings()
{
    QSettings settings = editorSettings();
    settings.sync();
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.sync();
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    settings.sync();
    settings.setValue(QStringLiteral("controlPanelHide"), ui->frameControls->isHidden());
    settings.sync();
    settings.setValue(QStringLiteral("parameters"), serialiseParameters(context->parameters));
    settings.sync();
}

void MainWindow::restoreSettings()
{
    QSettings settings = editorSettings();
    settings.sync();
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        fitToScreen();
    const QByteArray state = settings.value(QStringLiteral("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
    const QByteArray parameters = settings.value(QStringLiteral("parameters")).toByteArray();
    if (!parameters.isEmpty()) {
        QMap<QString, QString> map;
        if (readParameters(parameters, &map))
            context->parameters = map;
        else
            qWarning() << "The saved application parameters are damaged and were not read";
    }
    settings.sync();
    controlsVisible = !settings.value(QStringLiteral("controlPanelHide"), false).toBool();
}

// A first start (or one whose saved place is unreadable) takes most of the
// screen, centred, rather than the form's small default size.
void MainWindow::fitToScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = (available.size() * StartScreenShare).expandedTo(minimumSizeHint()).boundedTo(available.size());
    QRect place(QPoint(), size);
    place.moveCenter(available.center());
    setGeometry(place);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    applyKeyMap(event);
}
