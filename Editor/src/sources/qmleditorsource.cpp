/*
 * Renders a QML sketch offscreen and hands its frames to the canvas as a source. A QQuickView
 * driven by a QQuickRenderControl renders into a framebuffer object, in a context of its own that
 * shares with the canvas. After each render, the content item's rectangle is blitted into one of
 * two capture textures, which the canvas shows. Render requests are merged by a single-shot
 * zero-timeout timer, and load, start, stop and unload gate rendering and capture through
 * m_loaded, m_running and m_capturing. The sketch's properties become user-counted parameters,
 * saved with the source's own ones and set by OSC messages under a per-sketch name.
 */
#include "sources/qmleditorsource.h"

#include "colors.h"
#include "osc/oscmessage.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/QML/line.h"
#include "sources/QML/orbelsupportclass.h"
#include "sources/QML/sourceproperty.h"
#include "sources/defaultsource.h"
#include "sources/frametexture.h"
#include "sources/mediamanagerform.h"
#include "sources/selectionbinding.h"
#include "sources/sourcerecord.h"
#include "sources/sourcesfactory.h"
#include "utils/boundedinteger.h"
#include "utils/loadreport.h"
#include "utils/performancecounter.h"
#include "utils/prompt.h"
#include "utils/storeblock.h"
#include "utils/variantreader.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QErrorMessage>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>

namespace {

const QString OSCPrefix = QStringLiteral("/orbel/qml/");
const QList<QSize> Resolutions = {QSize(160, 120), QSize(320, 240), QSize(640, 480), QSize(1024, 768),
                                  QSize(1920, 1080)};
// An index into Resolutions, which selects 640x480.
constexpr int DefaultResolution = 2;
// The version that reload passes to restore for data it has just written with save.
constexpr quint32 CurrentVersion = 0x20102;
// Smallest saved sketch value: an empty name (4 bytes) and an invalid
// variant (type id and null flag, 5 bytes).
constexpr qint64 MinSketchValueBytes = 9;
// The farthest a sketch's content may reach, in pixels, either way.
constexpr double MaxContentPixels = 1 << 20;

void registerModule()
{
    // The QML types are registered once per process, when the first source is constructed.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterAnonymousType<COLORS>("orbel.support", 1);
    qmlRegisterType<SourceProperty>("orbel.support", 1, 0, "SourceProperty");
    qmlRegisterType<Line>("orbel.support", 1, 0, "Line");
    qmlRegisterType<OrbelSupportClass>("orbel.support", 1, 0, "OrbelSupportClass");
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The saved sketch values, read with the checks of every outside value: a
// bounded count and plain values only.
bool readSketchValues(QDataStream &stream, QHash<QString, QVariant> &values)
{
    quint32 count = 0;
    stream >> count;
    const qint64 available = stream.device() ? stream.device()->bytesAvailable() : 0;
    // Every value takes at least 9 bytes, so a count above the bytes left divided by 9 cannot be
    // real; for example 90 bytes left allow at most 10 values. A corrupted count is refused before
    // the loop starts.
    if (stream.status() != QDataStream::Ok || qint64(count) > available / MinSketchValueBytes) {
        qWarning() << "QML source: the saved sketch values are unreadable (count" << count << ")";
        // The stream is marked corrupt so the caller sees the read as failed.
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        QVariant value;
        stream >> name;
        // A failure at any value stops the whole read; restore then applies none of the values,
        // not even those read before it.
        if (stream.status() != QDataStream::Ok || !readPlainVariant(stream, value)) {
            qWarning() << "QML source: the saved sketch value" << i << "is unreadable";
            LoadReport::note(QCoreApplication::translate("QMLEditorSource", "The saved values of a QML sketch could "
                                                                            "not be read; it starts with its own."));
            return false;
        }
        // A repeated name keeps its later value.
        values.insert(name, value);
    }
    return true;
}

// The sketch's view renders offscreen. Standing in for a window on screen,
// the view itself gives the device pixel ratio: the scene is laid out in
// window pixels and rendered in device pixels.
class SketchRenderControl : public QQuickRenderControl
{
public:
    QWindow *renderWindow(QPoint *offset) override
    {
        // The offset is always zero because the view covers the whole of its window.
        if (offset)
            *offset = QPoint();
        return window;
    }
    QWindow *window = nullptr;
};

// The display text of an error's file: the parent folder and the name.
QString shortUrl(const QString &url)
{
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    // With no slash, or only a slash at the start, the url is shown whole.
    if (slash < 1)
        return url;
    const int parent = url.lastIndexOf(QLatin1Char('/'), slash - 1);
    return parent > 0 ? QStringLiteral("...") + url.mid(parent) : url;
}

} // namespace

// An empty suffix is replaced by a new UUID string.
QMLEditorSource::QMLEditorSource(WorkContext *context, const QString &path, const QString &suffix)
    : AreaSource(context, path, suffix.isEmpty() ? QUuid::createUuid().toString() : suffix)
    , OSCListener(context)
    , m_oscName(oscNameOf(path))
{
    registerModule();
    keepAsGhost = false;
    m_textureTarget = GL_TEXTURE_2D;

    m_resolution = new SelectorParameter(QStringLiteral("Render resolution"), true, DefaultResolution,
                                         {QStringLiteral("160x120"), QStringLiteral("320x240"),
                                          QStringLiteral("640x480"), QStringLiteral("1024x768"),
                                          QStringLiteral("1920x1080")},
                                         [this](const QVariant &) { resolutionChanged(); });
    m_resolution->groupStart = true;
    m_resolution->groupCaption = QStringLiteral("QML source");
    m_transparent = new Parameter(QStringLiteral("Transparent background"), Parameter::TYPE_BOOL, true, false,
                                  [this](const QVariant &) { transparencyChanged(); });
    m_reload = new Parameter(QStringLiteral("Reload"), Parameter::TYPE_BUTTON, true, QVariant(),
                             [this](const QVariant &) { reload(); });
}

QMLEditorSource::~QMLEditorSource()
{
    // OSC goes first, so no message reaches a source that is being torn down.
    unregisterOSC();
    if (m_loaded)
        unload();
    // The timer is deleted before the renderer, so no pending renderFrame can run against freed GL
    // objects.
    delete m_renderTimer;
    // This must come before the view and the render control are deleted, because it calls
    // invalidate on the control and clears the view's render target.
    releaseRenderer();
    // The sketch's items give their parameters back while this still exists.
    delete m_view;
    m_view = nullptr;
    delete m_renderControl;
    m_renderControl = nullptr;
    delete m_errorWindow;
    delete m_resolution;
    delete m_transparent;
    delete m_reload;
    // These are the sketch parameters still held after the view's items have released theirs.
    qDeleteAll(m_sketchParameters);
}

QString QMLEditorSource::oscNameOf(const QString &path)
{
    // For example "My Ring.qml" gives "myring"; baseName stops at the first dot.
    return QFileInfo(path).baseName().toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('/'));
}

QString QMLEditorSource::sketchFolder()
{
    return QDir(dataFolder()).filePath(QStringLiteral("QML-sketches"));
}

QString QMLEditorSource::sketchFile() const
{
    // A relative path is taken from the application data folder.
    if (QDir::isRelativePath(path()))
        return QDir(dataFolder()).filePath(path());
    return path();
}

int QMLEditorSource::type() const
{
    return QML_EDITOR;
}

QString QMLEditorSource::displayName()
{
    return QStringLiteral("QML: ") + QFileInfo(path()).baseName();
}

QList<Parameter *> QMLEditorSource::parameters()
{
    // The editor order is the three own parameters, then the sketch's, then duration and fades.
    QList<Parameter *> list {m_resolution, m_transparent, m_reload};
    for (int i = 0; i < m_sketchParameters.size(); ++i) {
        Parameter *p = m_sketchParameters.at(i);
        // Only the first sketch parameter opens the "QML properties" group; the flags are set
        // again on each call because the list changes with the sketch.
        p->groupStart = i == 0;
        p->groupCaption = i == 0 ? QStringLiteral("QML properties") : QString();
        list << p;
    }
    return list << durationParam << fadeIn << fadeOut;
}

// --- loading -----------------------------------------------------------

void QMLEditorSource::load()
{
    clearGhostMark();
    // The first load builds the view and reads the sketch. A load after unload only reconnects the
    // view that was kept, without reading the QML again.
    if (!m_view) {
        createView();
        loadQml();
    } else if (!m_loaded) {
        connectView();
    }
    m_loaded = true;
    registerOSC();
}

bool QMLEditorSource::isLoaded()
{
    return m_loaded;
}

void QMLEditorSource::unload()
{
    if (!m_loaded)
        return;
    // stop clears m_running first, so no new frame is rendered during the teardown.
    stop();
    ready = false;
    if (m_view) {
        // This drops every view connection made by connectView, which the next load makes again.
        disconnect(m_view, nullptr, this, nullptr);
        if (m_support)
            disconnect(m_view, nullptr, m_support, nullptr);
    }
    releaseCapture();
    unregisterOSC();
    m_loaded = false;
}

void QMLEditorSource::createView()
{
    auto *control = new SketchRenderControl;
    m_renderControl = control;
    // Built on the render control, the view renders offscreen and never needs to be shown.
    m_view = new QQuickView(QUrl(), m_renderControl);
    // renderWindow returns this view, so Qt Quick takes its device pixel ratio from it.
    control->window = m_view;
    m_view->setColor(QColor(0, 0, 0, 0));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    // The index is bounded so an out-of-range choice still gives a size.
    m_view->resize(Resolutions.at(qBound(0, m_resolution->toInt(), Resolutions.size() - 1)));
    m_support = new OrbelSupportClass(m_view, this);
    m_pixelRatio = m_view->screen() ? m_view->screen()->devicePixelRatio() : m_view->devicePixelRatio();
    m_renderTimer = new QTimer;
    m_renderTimer->setSingleShot(true);
    connect(m_renderTimer, &QTimer::timeout, this, &QMLEditorSource::renderFrame);
    // A scene that changed is polished and synchronised before it renders;
    // an animation step asks for a render alone.
    connect(m_renderControl, &QQuickRenderControl::renderRequested, this, [this] { requestRender(false); });
    connect(m_renderControl, &QQuickRenderControl::sceneChanged, this, [this] { requestRender(true); });
    connectView();
}

void QMLEditorSource::connectView()
{
    // With a direct connection the slots run inside render(), while the render context is current,
    // which captureFrame needs.
    connect(m_view, &QQuickWindow::beforeRendering, this, &QMLEditorSource::beforeRendering, Qt::DirectConnection);
    connect(m_view, &QQuickWindow::afterRendering, this, &QMLEditorSource::afterRendering, Qt::DirectConnection);
    connect(m_view, &QWindow::widthChanged, this, qOverload<int>(&QMLEditorSource::resize));
    connect(m_view, &QWindow::heightChanged, this, qOverload<int>(&QMLEditorSource::resize));
    connect(m_view, &QWindow::screenChanged, this, &QMLEditorSource::screenChanged);
    connect(m_view, &QQuickView::statusChanged, this, &QMLEditorSource::statusChanged);
    if (m_support)
        connect(m_view, &QWindow::screenChanged, m_support, &OrbelSupportClass::screenChanged);
    // m_capturing is set under the mutex that afterRendering and releaseCapture also take.
    QMutexLocker lock(&mutex);
    m_capturing = true;
}

// --- offscreen rendering ----------------------------------------------

void QMLEditorSource::requestRender(bool sceneChanged)
{
    // The flag is combined with OR, so a scene change is not lost when a plain render request
    // comes in before the timer fires.
    m_sceneChanged = m_sceneChanged || sceneChanged;
    // Requests coming together make one frame.
    if (m_renderTimer && m_running && !m_renderTimer->isActive())
        m_renderTimer->start(0);
}

bool QMLEditorSource::makeRendererCurrent()
{
    // Once the context exists it is only made current again.
    if (m_renderContext)
        return m_renderContext->makeCurrent(m_renderSurface);
    // Said once: a context that cannot be made now will not be made later.
    if (m_rendererFailed)
        return false;
    // The canvas context is preferred as the share partner so the capture textures can be read by
    // the canvas; otherwise the global share context is used.
    QOpenGLContext *share = workContext()->canvasContext ? workContext()->canvasContext
                                                         : QOpenGLContext::globalShareContext();
    if (!share)
        return false; // no canvas yet: tried again at the next frame
    QSurfaceFormat format = share->format();
    // A compatibility profile with depth, stencil and alpha buffers; the alpha buffer lets a
    // transparent background pass through.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(8);
    format.setAlphaBufferSize(8);
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    context->setShareContext(share);
    auto surface = std::make_unique<QOffscreenSurface>();
    bool made = context->create();
    if (made) {
        surface->setFormat(context->format());
        surface->create();
        made = context->makeCurrent(surface.get());
    }
    if (!made) {
        qWarning() << "QML source" << key() << ": no GL context to render the sketch in";
        // After one failure every later call returns false without trying again.
        m_rendererFailed = true;
        return false;
    }
    m_renderContext = context.release();
    m_renderSurface = surface.release();
    // The render control is initialised exactly once, with this context.
    m_renderControl->initialize(m_renderContext);
    return true;
}

void QMLEditorSource::renderFrame()
{
    // Nothing renders while stopped, without a view, or while the view has no source.
    if (!m_running || !m_view || m_view->status() == QQuickView::Null)
        return;
    if (!makeRendererCurrent()) {
        // The canvas context is made current again even on failure, because the GUI thread's GL
        // work expects it.
        workContext()->toCanvasGLContext();
        return;
    }
    // The target is sized in device pixels; for example 640x480 at ratio 2 gives 1280x960.
    const QSize size(qRound(m_pixelRatio * m_view->width()), qRound(m_pixelRatio * m_view->height()));
    if (!m_renderTarget || m_renderTarget->size() != size) {
        delete m_renderTarget;
        // A new target must be polished and synced before it renders, so m_sceneChanged is forced.
        m_renderTarget = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        m_view->setRenderTarget(m_renderTarget);
        m_sceneChanged = true;
    }
    if (m_sceneChanged) {
        m_sceneChanged = false;
        m_renderControl->polishItems();
        m_renderControl->sync();
    }
    // beforeRendering and afterRendering come from within; the frame is
    // captured there.
    m_renderControl->render();
    m_renderContext->functions()->glFlush();
    ++m_renderedFrames;
    // A thumbnail is taken only when one is wanted, which is once after each loadQml, and while
    // the render context is still current.
    const bool newThumbnail = m_thumbnailWanted && takeThumbnail();
    // The canvas context is the one the GUI thread's GL work expects.
    m_renderContext->doneCurrent();
    workContext()->toCanvasGLContext();
    workContext()->updateCanvas();
    // The preview is refreshed only for a source in the playlist, and only when a media manager
    // exists.
    if (newThumbnail && playlist() && workContext()->mediaManager)
        workContext()->mediaManager->refreshSourcePreview(this);
}

bool QMLEditorSource::takeThumbnail()
{
    m_thumbnailWanted = false;
    const QImage frame = m_renderTarget->toImage();
    // The content rectangle counts from the bottom edge; the image from the top.
    const QRect content = contentRect();
    const int width = qRound(m_pixelRatio * content.width());
    const int height = qRound(m_pixelRatio * content.height());
    // The y flip works like this: with frame height 960, ratio 2, content top 40 and height 100,
    // height becomes 200 and y = 960 − 80 − 200 = 680.
    const QRect shown(qRound(m_pixelRatio * content.left()),
                      frame.height() - qRound(m_pixelRatio * content.top()) - height, width, height);
    // A rectangle that lies partly outside the frame is clipped. One wholly outside gives no
    // thumbnail, and none is asked for again until the next load.
    const QRect inside = shown.intersected(frame.rect());
    if (inside.isEmpty())
        return false;
    makeThumbnail(frame.copy(inside));
    return true;
}

void QMLEditorSource::syncViewSize()
{
    if (!m_view)
        return;
    // A view that is never shown gets no resize events of its own.
    QResizeEvent event(m_view->size(), m_view->size());
    QCoreApplication::sendEvent(m_view, &event);
    requestRender(true);
}

void QMLEditorSource::releaseRenderer()
{
    if (!m_renderContext)
        return;
    // GL objects are freed only when the context can be made current; the context and the surface
    // are deleted either way.
    if (m_renderContext->makeCurrent(m_renderSurface)) {
        m_renderControl->invalidate();
        if (m_view)
            m_view->setRenderTarget(nullptr);
        delete m_renderTarget;
        m_renderTarget = nullptr;
        if (m_captureFramebuffer)
            m_renderContext->functions()->glDeleteFramebuffers(1, &m_captureFramebuffer);
        // The capture framebuffer belongs to the render context, so it is freed here and not in
        // releaseCapture.
        m_captureFramebuffer = 0;
        m_renderContext->doneCurrent();
    }
    delete m_renderContext;
    m_renderContext = nullptr;
    delete m_renderSurface;
    m_renderSurface = nullptr;
    workContext()->toCanvasGLContext();
}

void QMLEditorSource::loadQml()
{
    if (!m_view)
        return;
    // The cache is cleared so that a reload reads the file from disk again rather than a cached
    // component.
    m_view->engine()->clearComponentCache();
    QQmlContext *root = m_view->rootContext();
    root->setContextProperty(QStringLiteral("OrbelStyle"), appColors);
    // The context properties are set before setSource, so the sketch sees them while its items are
    // being created.
    root->setContextProperty(QStringLiteral("ORBELSOURCE_PTR"), QVariant::fromValue<QObject *>(this));
    root->setContextProperty(QStringLiteral("Orbel"), m_support);

    const QString file = sketchFile();
    if (!QFileInfo(file).isFile()) {
        qDebug() << "Error! Scketch " << path() << " not found!";
        Prompt::message(Prompt::Warning, workContext()->mainWindow, QStringLiteral("Sources loading"),
                        QStringLiteral("Loading [") + path() + QStringLiteral("] is failed. Scketch not found."));
        return;
    }
    // A local file only: a sketch is never fetched from the network.
    m_view->setSource(QUrl::fromLocalFile(file));
    m_transparent->notifyValueChange();

    if (QQuickItem *item = contentItem()) {
        // UniqueConnection keeps repeated loads from connecting the same item twice.
        connect(item, &QQuickItem::widthChanged, this, qOverload<>(&QMLEditorSource::resize), Qt::UniqueConnection);
        connect(item, &QQuickItem::heightChanged, this, qOverload<>(&QMLEditorSource::resize), Qt::UniqueConnection);
    }
    updateContentRect();
    // A fresh thumbnail is asked for after each load.
    m_thumbnailWanted = true;
    syncViewSize();

    // Values restored while no sketch was loaded are applied here, once the sketch's items exist,
    // and then dropped.
    if (!m_pendingValues.isEmpty()) {
        applySketchValues(m_pendingValues);
        m_pendingValues.clear();
    }
}

void QMLEditorSource::reload()
{
    // A reload keeps the current values: it saves them, reads the QML again and restores them,
    // using Qt_5_3 on both sides so the formats match.
    QByteArray saved;
    {
        QDataStream out(&saved, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        save(out);
    }
    loadQml();
    QDataStream in(saved);
    in.setVersion(QDataStream::Qt_5_3);
    restore(in, CurrentVersion);
}

void QMLEditorSource::statusChanged(QQuickView::Status status)
{
    if (status == QQuickView::Ready)
        workContext()->toolsFocusChanged();
    else if (status == QQuickView::Error)
        showErrors();
}

void QMLEditorSource::showErrors()
{
    if (!m_view)
        return;
    // Without widgets (a headless reader of projects) the errors go to the log.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (const QQmlError &error : m_view->errors())
            qWarning().noquote() << "QML source:" << error.toString();
        return;
    }
    if (!m_errorWindow) {
        m_errorWindow = new QErrorMessage();
        m_errorWindow->setWindowTitle(QStringLiteral("QML errors"));
    }
    QString text;
    for (const QQmlError &error : m_view->errors()) {
        // The description is HTML-escaped because the message is shown as rich text.
        text += QStringLiteral("Error line:%1, position:%2 in %3<br/>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;%4<br/>")
                    .arg(error.line())
                    .arg(error.column())
                    .arg(shortUrl(error.url().toDisplayString()), error.description().toHtmlEscaped());
    }
    // The error window takes the main window's width and keeps its own height.
    if (QWidget *main = workContext()->mainWindow)
        m_errorWindow->resize(main->width(), m_errorWindow->height());
    m_errorWindow->showMessage(text);
}

// --- own parameters -----------------------------------------------------

void QMLEditorSource::resolutionChanged()
{
    const int index = m_resolution->toInt();
    // An out-of-range choice falls back to the default quietly, without running this callback
    // again.
    if (index < 0 || index >= Resolutions.size()) {
        qWarning() << "QML source" << key() << ": no render resolution at the choice" << m_resolution->value();
        m_resolution->setValueQuietly(DefaultResolution);
    }
    if (!m_view)
        return; // the window takes the size when it is made
    m_view->resize(Resolutions.at(m_resolution->toInt()));
    // The sketch is loaded again at the new size, and reload keeps its values.
    reload();
}

void QMLEditorSource::transparencyChanged()
{
    if (!m_view)
        return;
    // A non-transparent background is opaque black.
    m_view->setColor(m_transparent->toBool() ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
    requestRender(true);
}

// --- playback -------------------------------------------------------------

void QMLEditorSource::initGL(QOpenGLContext *)
{
    m_textureTarget = GL_TEXTURE_2D;
    ready = true;
    start();
}

void QMLEditorSource::start()
{
    // A sketch pasted from the clipboard waits unloaded for its first start.
    if (!m_loaded)
        load();
    AreaSource::start();
    // Running only when the view has a source, so renderFrame and requestRender stay idle
    // otherwise.
    m_running = m_view && m_view->status() != QQuickView::Null;
    requestRender(true);
}

void QMLEditorSource::stop()
{
    if (m_view && m_view->status() != QQuickView::Null) {
        QMutexLocker lock(&mutex);
        // This runs under the mutex that capture and the content rectangle share.
        stopTimers();
        updateFade();
    }
    // No new frames: the slices keep the last one.
    m_running = false;
}

bool QMLEditorSource::isPlaying()
{
    return m_running;
}

// --- content rectangle -------------------------------------------------

QQuickItem *QMLEditorSource::contentItem() const
{
    QObject *root = m_view ? m_view->rootObject() : nullptr;
    if (!root)
        return nullptr;
    // The root item itself may be the content item; otherwise it is looked up by name among the
    // root's descendants.
    if (root->objectName() == OrbelSupportClass::contentItemName())
        return qobject_cast<QQuickItem *>(root);
    return root->findChild<QQuickItem *>(OrbelSupportClass::contentItemName());
}

void QMLEditorSource::resize(int)
{
    updateContentRect();
}

void QMLEditorSource::resize()
{
    updateContentRect();
}

void QMLEditorSource::screenChanged(QScreen *screen)
{
    QMutexLocker lock(&mutex);
    // With no screen the ratio falls back to 1.0.
    m_pixelRatio = screen ? screen->devicePixelRatio() : 1.0;
    // The mutex is unlocked before updateContentRect, which locks it again itself.
    lock.unlock();
    updateContentRect();
}

void QMLEditorSource::updateContentRect(QQuickItem *item)
{
    if (!m_view)
        return;
    if (!item)
        item = contentItem();
    // Without a content item, the whole view is the content.
    QRect content(0, 0, m_view->width(), m_view->height());
    if (item) {
        const QRectF box = item->boundingRect();
        const QPointF p0 = item->mapToScene(QPointF(0, 0));
        const QPointF p1 = item->mapToScene(QPointF(box.width() - 1, box.height() - 1));
        // A sketch may size and place its item anywhere: its pixels are held
        // to what a frame can hold, so that no sum of them overflows.
        const auto pixels = [](double x) {
            // Each value is held to ±2^20 before it becomes an int.
            return boundedInteger<int>(qBound(-MaxContentPixels, x, MaxContentPixels));
        };
        const int left = pixels(p0.x());
        const int width = pixels(p1.x() - p0.x());
        const int height = pixels(p1.y() - p0.y());
        // Top is counted from the bottom edge; for example with view height 480, p0.y 40 and p1.y
        // 239, top = 480 − 199 − 40 = 241.
        const int top = pixels(m_view->geometry().height() - (p1.y() - p0.y()) - p0.y());
        content = QRect(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
    }
    QMutexLocker lock(&mutex);
    m_content = content;
    // The wanted frame size in device pixels is taken under the same lock as the rectangle, so
    // both come from one ratio.
    const QSize wanted(qRound(m_pixelRatio * content.width()), qRound(m_pixelRatio * content.height()));
    lock.unlock();
    setFrameSize(wanted);
}

QRect QMLEditorSource::contentRect() const
{
    // The mutex member is const_cast so it can be locked in a const method.
    QMutexLocker lock(const_cast<QMutex *>(&mutex));
    return m_content;
}

// --- capture (while the scene renders) ---------------------------------

void QMLEditorSource::beforeRendering()
{
    m_renderClock.start();
}

void QMLEditorSource::afterRendering()
{
    {
        QMutexLocker lock(&mutex);
        if (m_capturing)
            captureFrame();
    }
    // The interval is zero when the clock was never started.
    workContext()->qmlRender->addInterval(m_renderClock.isValid() ? m_renderClock.nsecsElapsed() : 0, 0);
}

GLuint QMLEditorSource::captureTexture(int index, QSize size)
{
    GLuint &texture = m_captureTextures[index];
    // Each of the two textures is reused while its size stays the same.
    if (texture && m_captureSizes[index] == size)
        return texture;
    // The back texture is not on show, so it may go.
    if (texture)
        QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &texture);
    texture = createFrameTexture(size);
    m_captureSizes[index] = size;
    // The first frame shows through both halves until the second exists.
    textures[0] = m_captureTextures[0];
    textures[1] = m_captureTextures[1] ? m_captureTextures[1] : m_captureTextures[0];
    uploadOnSwap = false;
    return texture;
}

void QMLEditorSource::captureFrame()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !m_view)
        return;
    // glBlitFramebuffer needs GL 3.0 or one of these extensions; the lack is logged only once.
    if (context->format().version() < qMakePair(3, 0) && !context->hasExtension("GL_ARB_framebuffer_object")
        && !context->hasExtension("GL_EXT_framebuffer_blit")) {
        if (!m_blitMissingReported)
            qWarning() << "QML source: the sketch's GL context cannot copy its frames (no framebuffer blit)";
        m_blitMissingReported = true;
        return;
    }
    // afterRendering holds the mutex here, so m_content is read directly.
    const QRect content = m_content;
    const QSize size(qRound(m_pixelRatio * content.width()), qRound(m_pixelRatio * content.height()));
    if (size.isEmpty())
        return;
    const int index = bufferIndex;
    const GLuint texture = captureTexture(index, size);

    QOpenGLExtraFunctions *gl = context->extraFunctions();
    // Framebuffer objects belong to one context: the render context's own.
    if (!m_captureFramebuffer)
        gl->glGenFramebuffers(1, &m_captureFramebuffer);
    // The current bindings are saved and restored, so Qt Quick's framebuffer state is left as it
    // was found.
    GLint readFramebuffer = 0;
    GLint drawFramebuffer = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_captureFramebuffer);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_view->renderTargetId());
    const int x = qRound(m_pixelRatio * content.left());
    const int y = qRound(m_pixelRatio * content.top());
    // The source rectangle uses the frame's bottom-up y, as the content top does.
    gl->glBlitFramebuffer(x, y, x + size.width(), y + size.height(), 0, 0, size.width(), size.height(),
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    // The canvas reads the texture in its own context.
    gl->glFlush();
    markNewFrame();
}

void QMLEditorSource::releaseCapture()
{
    {
        QMutexLocker lock(&mutex);
        m_capturing = false;
        // While not capturing, both halves show the shared default texture.
        textures[0] = textures[1] = DefaultSource::sharedTexture();
    }
    if (!m_captureTextures[0] && !m_captureTextures[1])
        return;
    // The textures are shared with the canvas context; the framebuffer that
    // fills them stays with the render context.
    workContext()->toCanvasGLContext();
    // The capture textures are deleted in the canvas context they are shared with.
    if (QOpenGLContext *current = QOpenGLContext::currentContext())
        current->functions()->glDeleteTextures(2, m_captureTextures);
    m_captureTextures[0] = m_captureTextures[1] = 0;
    m_captureSizes[0] = m_captureSizes[1] = QSize();
}

// --- sketch parameters -------------------------------------------------

Parameter *QMLEditorSource::sketchParameter(const QString &oscKey) const
{
    // The search runs backwards, so the newest parameter with a given key wins.
    for (auto it = m_sketchParameters.crbegin(); it != m_sketchParameters.crend(); ++it) {
        if ((*it)->oscKey() == oscKey)
            return *it;
    }
    return nullptr;
}

void QMLEditorSource::addSketchParameter(Parameter *parameter)
{
    m_sketchParameters.append(parameter);
    // A new parameter starts with one user; acquire only counts parameters already added here.
    m_sketchParameterUsers.insert(parameter, 1);
}

void QMLEditorSource::acquireSketchParameter(Parameter *parameter)
{
    if (m_sketchParameterUsers.contains(parameter))
        ++m_sketchParameterUsers[parameter];
}

void QMLEditorSource::releaseSketchParameter(Parameter *parameter)
{
    auto users = m_sketchParameterUsers.find(parameter);
    // An unknown parameter, or one with users left, is kept.
    if (users == m_sketchParameterUsers.end() || --users.value() > 0)
        return;
    m_sketchParameterUsers.erase(users);
    m_sketchParameters.removeOne(parameter);
    delete parameter;
}

void QMLEditorSource::applySketchValues(const QHash<QString, QVariant> &values)
{
    QHash<QString, Parameter *> byName;
    // When two parameters share a name, the later one in the list takes the value.
    for (Parameter *p : qAsConst(m_sketchParameters))
        byName.insert(p->name(), p);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A saved value with no matching parameter is ignored.
        if (Parameter *p = byName.value(it.key()))
            p->setValue(it.value());
    }
}

// --- record ---------------------------------------------------------------

void QMLEditorSource::save(QDataStream &stream)
{
    StoreBlock block(&stream);
    // This order must match the list that restore passes to restoreParameterValues.
    for (Parameter *p : {durationParam, fadeIn, fadeOut, static_cast<Parameter *>(m_resolution), m_transparent})
        p->save(block);
    // Values of a sketch not loaded (yet) are kept for the next save.
    QHash<QString, QVariant> values = m_pendingValues;
    // A live parameter overwrites a pending value of the same name.
    for (Parameter *p : qAsConst(m_sketchParameters))
        values.insert(p->name(), p->value());
    block << values;
}

void QMLEditorSource::restore(QDataStream &stream, quint32 version)
{
    StoreBlock block(&stream, version);
    if (!block.isValid())
        return;
    if (!restoreParameterValues(block, version,
                                {durationParam, fadeIn, fadeOut, m_resolution, m_transparent}))
        return;
    QHash<QString, QVariant> values;
    if (!readSketchValues(block, values))
        return;
    // Values are applied now only when a sketch is loaded; otherwise they replace any earlier
    // pending values for loadQml to apply.
    if (m_view && m_view->status() != QQuickView::Null)
        applySketchValues(values);
    else
        m_pendingValues = values;
}

// --- OSC --------------------------------------------------------------------

void QMLEditorSource::registerOSC()
{
    // With its "/": "/orbel/qml/ring" must not take "/orbel/qml/ringtone/...".
    const QString prefix = OSCPrefix + m_oscName + QLatin1Char('/');
    // If already registered, only the address is registered again; this path is used when another
    // sketch of the same name hands it back.
    if (m_oscRegistered) {
        registerAddress(prefix);
        return;
    }
    m_oscRegistered = true;
    addPrefixHandler(prefix, [this](OSCMessage *message) { oscHandler(message->address(), message->arguments()); });
}

void QMLEditorSource::unregisterOSC()
{
    if (!m_oscRegistered)
        return;
    detachFromPort();
    m_oscRegistered = false;
    // One listener stands under an address: another loaded sketch of the
    // same name takes it back.
    if (!workContext()->sources)
        return;
    for (AreaSource *source : workContext()->sources->sources(QML_EDITOR)) {
        auto *other = static_cast<QMLEditorSource *>(source);
        // Only the first other loaded sketch of the same name takes the address.
        if (other != this && other->m_oscName == m_oscName && other->m_loaded) {
            other->registerOSC();
            break;
        }
    }
}

void QMLEditorSource::oscHandler(const QString &address, const QVariantList &arguments)
{
    // For example "/orbel/qml/ring/size" gives rest "ring/size" and sub "size".
    const QString rest = address.mid(OSCPrefix.size());
    if (!rest.startsWith(m_oscName + QLatin1Char('/')))
        return;
    const QString sub = rest.mid(m_oscName.size() + 1);
    // Every property command sets a value.
    if (arguments.isEmpty()) {
        refuseMissingValue(address);
        return;
    }
    // The sketch's parameters come and go with its items on the GUI thread:
    // they are looked at there.
    // A later message of the address replaces one that has not run yet.
    m_oscMailbox.post(address, [this, address, sub, arguments] { offerOSC(address, sub, arguments); });
}

void QMLEditorSource::offerOSC(const QString &address, const QString &subAddress, const QVariantList &arguments)
{
    // The first parameter that accepts the command ends the search.
    for (Parameter *p : qAsConst(m_sketchParameters)) {
        if (p->parseOSCCommand(subAddress, arguments))
            return;
    }
    refuseCommand(address, QStringLiteral("the sketch %1 has no property \"%2\" (names are lower case, without "
                                          "blanks and \"/\"; Help > Hints gives the rule)")
                               .arg(m_oscName, subAddress.section(QLatin1Char('/'), 0, 0).left(40)));
}

// --- adding ----------------------------------------------------------------

AreaSource *addQmlSource(WorkContext *context, const QString &path, bool replace)
{
    const MapPrimitive *current = context->project ? context->project->currentPrimitive : nullptr;
    // A source is added only while a slice or a group is the current primitive.
    if (!current
        || (current->category != MapPrimitive::CategorySlice && current->category != MapPrimitive::CategoryGroup))
        return nullptr;
    if (!context->sources) {
        qWarning() << "No sources factory to add the sketch" << path << "to";
        return nullptr;
    }
    AreaSource *source = context->sources->createAndLoad(AreaSource::QML_EDITOR, path, QVariant());
    return assignSourceToSelection(context, source, replace);
}
