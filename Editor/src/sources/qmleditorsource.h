#pragma once

#include "osc/osclistener.h"
#include "sources/areasource.h"
#include "utils/coalescingmailbox.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QQuickView>
#include <QRect>
#include <QVariant>

class OrbelSupportClass;
class QErrorMessage;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQuickRenderControl;
class QQuickItem;
class QScreen;
class SelectorParameter;

// A QML sketch written by the user, shown on slices. It renders offscreen,
// on the GUI thread in a GL context of its own that shares with the canvas:
// every frame Qt Quick renders is copied on the GPU into one of two
// textures that form the source's double buffer. No window shows it: a
// window that is closed, minimised or covered stops Qt Quick from
// rendering, and the sketch would freeze on every slice and output; the
// sketch is worked through its parameters and OSC instead. The sketch's
// SourceProperty items become parameters of the source, saved with the
// project and reachable by OSC under "/orbel/qml/<sketch name>/<property
// key>".
//
// Sketches are opened only as local files; a relative path is taken in the
// editor's data folder. The view, its QML engine and its renderer come to
// life when the source is loaded, so a source that only reads a project
// record (as the project reader's trial pass does) costs no engine and no
// OSC address.
class QMLEditorSource : public AreaSource, public OSCListener
{
    Q_OBJECT

public:
    // Without a suffix the source takes a fresh one, so every sketch added
    // from a menu is a source of its own.
    QMLEditorSource(WorkContext *context, const QString &path, const QString &suffix);
    ~QMLEditorSource() override;

    void load() override;
    bool isLoaded() override;
    void unload() override;
    int type() const override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString displayName() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void start() override;
    void stop() override;
    bool isPlaying() override;

    // The sketch file (relative paths taken in the data folder).
    QString sketchFile() const;
    // The file's base name, lower-case, without blanks and "/".
    static QString oscNameOf(const QString &path);
    QString oscName() const { return m_oscName; }
    // The captured part of the window: window pixels before the device
    // pixel ratio, top and bottom counted from the window's bottom edge.
    QRect contentRect() const;
    // The sketch's view: a Qt Quick window that is never shown.
    QQuickView *view() const { return m_view; }
    // Frames rendered since the source was made.
    quint64 renderedFrames() const { return m_renderedFrames; }

    // The sketch parameters, one per OSC key, shared by the items that name
    // that key; a parameter goes with the last item that uses it.
    QList<Parameter *> sketchParameters() const { return m_sketchParameters; }
    Parameter *sketchParameter(const QString &oscKey) const;
    void addSketchParameter(Parameter *parameter);
    void acquireSketchParameter(Parameter *parameter);
    void releaseSketchParameter(Parameter *parameter);

    // The sketch folder of the menus: "QML-sketches" in the data folder.
    static QString sketchFolder();

public slots:
    // Runs on the OSC thread; hands the message to the GUI thread.
    void oscHandler(const QString &address, const QVariantList &arguments);
    void beforeRendering();
    void afterRendering();
    void resize(int);
    void resize();
    void screenChanged(QScreen *screen);
    void statusChanged(QQuickView::Status status);
    void reload();

private:
    void createView();
    void connectView();
    void loadQml();
    // Renders the scene when it asks for it; polish and sync only when it
    // changed. A stopped sketch renders nothing.
    void requestRender(bool sceneChanged);
    void renderFrame();
    // The media manager's thumbnail from the frame just rendered; the render
    // context is current. False when the frame holds none of the content.
    bool takeThumbnail();
    bool makeRendererCurrent();
    // The view lays its root item out at its size.
    void syncViewSize();
    void releaseRenderer();
    void updateContentRect(QQuickItem *item = nullptr);
    QQuickItem *contentItem() const;
    void showErrors();
    void resolutionChanged();
    void transparencyChanged();
    void registerOSC();
    void unregisterOSC();
    // address: the whole address, for the log line of one that no property takes.
    void offerOSC(const QString &address, const QString &subAddress, const QVariantList &arguments);
    void applySketchValues(const QHash<QString, QVariant> &values);
    // While the scene renders, under the mutex.
    void captureFrame();
    GLuint captureTexture(int index, QSize size);
    // GUI thread: the captured textures and framebuffer go.
    void releaseCapture();

    QString m_oscName;
    QQuickView *m_view = nullptr;
    QQuickRenderControl *m_renderControl = nullptr;
    QOpenGLContext *m_renderContext = nullptr;
    QOffscreenSurface *m_renderSurface = nullptr;
    QOpenGLFramebufferObject *m_renderTarget = nullptr;
    QTimer *m_renderTimer = nullptr;
    bool m_sceneChanged = true;
    bool m_running = false;
    bool m_rendererFailed = false;
    // Set by every load of the sketch: its first frame becomes the thumbnail.
    bool m_thumbnailWanted = false;
    quint64 m_renderedFrames = 0;
    OrbelSupportClass *m_support = nullptr;
    QErrorMessage *m_errorWindow = nullptr;
    bool m_loaded = false;
    bool m_oscRegistered = false;
    // The sketch's OSC, on its way to the GUI thread.
    CoalescingMailbox m_oscMailbox{QStringLiteral("OSC"), CoalescingMailbox::DefaultCapacity, this};
    QList<Parameter *> m_sketchParameters;
    QHash<Parameter *, int> m_sketchParameterUsers;
    // Values read before the sketch was loaded; applied when it is.
    QHash<QString, QVariant> m_pendingValues;
    SelectorParameter *m_resolution = nullptr;
    Parameter *m_transparent = nullptr;
    Parameter *m_reload = nullptr;

    // Shared with the canvas's frame swap under the mutex.
    QRect m_content;
    double m_pixelRatio = 1.0;
    bool m_capturing = false;
    GLuint m_captureTextures[2] = {0, 0};
    QSize m_captureSizes[2];
    GLuint m_captureFramebuffer = 0;
    bool m_blitMissingReported = false;
    QElapsedTimer m_renderClock;
};

// Creates the sketch source of the file and binds it to the selection
// (assignSourceToSelection), when the current primitive is a slice or a
// group; otherwise does nothing and returns null.
AreaSource *addQmlSource(WorkContext *context, const QString &path, bool replace);
