#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class AreaDestination;
class AreaIconEngine;
class MasterRender;
class MediaManagerForm;
class OSCPort;
class PrimitivesOSCListener;
class Project;
class QLabel;
class QOpenGLContext;
class QRecursiveMutex;
class QWidget;
class QWindow;
class SourcesFactory;
struct PerformanceCounter;

// The one shared editing context of an editor process: a switchboard whose
// pointers the main window and the canvas fill in as they create the objects
// it names. It owns only its mutex and its counters.
class WorkContext : public QObject
{
    Q_OBJECT

public:
    WorkContext();
    ~WorkContext() override;

    // The project's next object id; the counter advances by one.
    int nextId();

    PerformanceCounter *const canvasRender;
    PerformanceCounter *const screenWaitVSync;
    PerformanceCounter *const projectRender;
    PerformanceCounter *const qmlRender;

    // Serialises GL work on the shared contexts and the renderers' reading
    // of the project. Recursive: a holder may lock it again.
    QRecursiveMutex *const glMutex;

    bool glReady = false;
    // GL_MAX_TEXTURE_SIZE of the canvas context, 0 until it is known; no
    // render is asked for a larger frame.
    int maxTextureSize = 0;
    QWidget *mainWindow = nullptr;
    QString agentKey;
    // A headless agent load: no window, no canvas, no GL context.
    bool headless = false;

    // The editing canvas (a Canvas). Held as its QObject: this context only
    // ever reaches it through its "update" slot by name, which is what makes
    // updateCanvas safe from any thread; code that needs the Canvas itself
    // takes it with qobject_cast, which also tells a missing canvas apart.
    // Set on the GUI thread before any other thread may call updateCanvas.
    QObject *canvas = nullptr;
    QOpenGLContext *canvasContext = nullptr;
    QWindow *canvasWindow = nullptr;

    QOpenGLContext *outputContext = nullptr;
    QWindow *outputWindow = nullptr;
    MasterRender *masterRender = nullptr;

    Project *project = nullptr;
    // The editing tools (a ToolsController), held as its QObject for the same
    // reason as the canvas: reached through its "focusChanged" slot by name.
    QObject *tools = nullptr;
    AreaDestination *currentOutput = nullptr;
    QList<AreaDestination *> additionalOutputs;
    SourcesFactory *sources = nullptr;
    AreaIconEngine *iconEngine = nullptr;
    MediaManagerForm *mediaManager = nullptr;

    // The application parameter map, stored as the settings value "parameters".
    QMap<QString, QString> parameters;
    QLabel *fpsLabel = nullptr;
    bool closing = false;

    OSCPort *oscPort = nullptr;
    PrimitivesOSCListener *primitivesOSCListener = nullptr;

    // One-shot marks that the agent output copies into its next render-data
    // packet and then clears together.
    bool rebuildMark = false;
    bool blendMark = false;
    bool thirdMark = false;

public slots:
    // Asks the canvas to repaint; callable from any thread (queued off the
    // GUI thread, merged by Qt). Nothing happens before a canvas is set.
    void updateCanvas();
    void toolsFocusChanged();
    void updatePreview();
    void toScreenGLContext();
    void toCanvasGLContext();

signals:
    void refreshIcons();
};
