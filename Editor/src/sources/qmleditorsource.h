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
class QOpenGLContext;
class QQuickItem;
class QScreen;
class SelectorParameter;

// A QML sketch written by the user, running in a window of its own and
// shown on slices: every frame Qt Quick renders into that window is copied
// on the GPU (on the thread that renders it) into one of two textures that
// form the source's double buffer. The sketch's SourceProperty items become
// parameters of the source, saved with the project and reachable by OSC
// under "/orbel/qml/<sketch name>/<property key>".
//
// Sketches are opened only as local files; a relative path is taken in the
// editor's data folder. The window and its QML engine come to life when the
// source is loaded, so a source that only reads a project record (as the
// project reader's trial pass does) costs no engine, no window and no OSC
// address.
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
    QQuickView *view() const { return m_view; }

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
    void updateContentRect(QQuickItem *item = nullptr);
    QQuickItem *contentItem() const;
    void showErrors();
    void nudgeLayout(int widthChange);
    void resolutionChanged();
    void transparencyChanged();
    void registerOSC();
    void unregisterOSC();
    void offerOSC(const QString &subAddress, const QVariantList &arguments);
    void applySketchValues(const QHash<QString, QVariant> &values);
    // Render thread, under the mutex.
    void captureFrame();
    GLuint captureTexture(int index, QSize size);
    // GUI thread: the captured textures and framebuffer go.
    void releaseCapture();

    QString m_oscName;
    QQuickView *m_view = nullptr;
    OrbelSupportClass *m_support = nullptr;
    QErrorMessage *m_errorWindow = nullptr;
    QTimer *m_layoutTimer = nullptr;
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

    // Shared with the render thread under the mutex.
    QRect m_content;
    double m_pixelRatio = 1.0;
    bool m_capturing = false;
    GLuint m_captureTextures[2] = {0, 0};
    QSize m_captureSizes[2];
    GLuint m_captureFramebuffer = 0;
    QOpenGLContext *m_captureContext = nullptr;
    bool m_blitMissingReported = false;
    // Render thread only.
    QElapsedTimer m_renderClock;
};

// Creates the sketch source of the file and binds it to the selection
// (assignSourceToSelection), when the current primitive is a slice or a
// group; otherwise does nothing and returns null.
AreaSource *addQmlSource(WorkContext *context, const QString &path, bool replace);
