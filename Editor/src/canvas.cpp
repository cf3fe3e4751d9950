/*
 * Hosts the mapping editor's view: a GL window inside a native window container, with its own
 * compatibility-profile context that becomes the process's global share context. A paint event
 * makes that context current, binds the window's framebuffer and runs paintScene under the work
 * context's GL mutex. paintScene paints the background with a QPainter on a QOpenGLPaintDevice,
 * then applies the view (offsetX/offsetY, scaleX/scaleY) so that positions are in the unit square
 * with y pointing up. paintFrame then draws each canvas item with fixed-function GL between
 * beginNativePaint and endNativePaint, and the finished frame goes to the outputs. For a slice,
 * the output-side draw first renders its input-side masks into a blending framebuffer of the
 * target size and its output-side mask objects into a framebuffer of the window's size, then hands
 * both textures to BaseRender::drawArea.
 */
#include "canvas.h"

#include "baserender.h"
#include "destinations/areadestination.h"
#include "glcanvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "primitives/sensor.h"
#include "primitives/sensorpoint.h"
#include "project.h"
#include "sources/areasource.h"
#include "theme.h"
#include "utils/glloader.h"
#include "utils/glshader.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLTexture>
#include <QPainter>
#include <QResizeEvent>
#include <QStatusTipEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Qt's own switch for the share context of the process; exported by QtGui.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// A compatibility profile, because the canvas draws with immediate-mode GL and the matrix stack.
// It has no multisampling, depth or stencil buffer, and a swap interval of 0 so that swapBuffers
// is not tied to the display refresh.
QSurfaceFormat canvasFormat()
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapInterval(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

} // namespace

// Lets GL calls in the painter's logical coordinates land where the painter would draw. The
// projection maps device pixels with y pointing down. The modelview is the painter's device
// transform laid out column-major: x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy, w = m13·x +
// m23·y + m33. The wide depth range keeps z from clipping anything. Both matrices are pushed, so
// each call must be paired with endNativePaint.
void beginNativePaint(QPainter *painter)
{
    painter->beginNativePainting();
    const QPaintDevice *device = painter->device();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, device->width(), device->height(), 0, -999999, 999999);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const QTransform t = painter->deviceTransform();
    const GLfloat m[16] = {
        GLfloat(t.m11()), GLfloat(t.m12()), 0, GLfloat(t.m13()),
        GLfloat(t.m21()), GLfloat(t.m22()), 0, GLfloat(t.m23()),
        0,                0,                1, 0,
        GLfloat(t.dx()),  GLfloat(t.dy()),  0, GLfloat(t.m33()),
    };
    glLoadMatrixf(m);
    glColor4f(1, 1, 1, 1);
}

void endNativePaint(QPainter *painter)
{
    // Pops the two matrices that beginNativePaint pushed and leaves GL_MODELVIEW as the current
    // mode before handing control back to the painter.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    painter->endNativePainting();
}

// The order matters. setupGLWindow already reads the project through fitToView, so m_project has
// to be set in the initializer list before it runs.
Canvas::Canvas(WorkContext *context, QWidget *parent)
    : QWidget(parent), m_work(context), m_project(context->project)
{
    initEditState();
    setupGLWindow();
    m_work->canvas = this;
    attachProject();
}

void Canvas::initEditState()
{
    m_guidePen = QPen(themeMid, 1, Qt::DotLine);
    m_guidePen.setCosmetic(true);
    m_labelFont = QFont(tr("Dodovud Ivad"));
    const char *corners[4] = {":/img/cor_tl.png", ":/img/cor_tr.png", ":/img/cor_dr.png", ":/img/cor_dl.png"};
    for (int i = 0; i < 4; ++i)
        m_cornerImages[i] = resourcePixmap(QString::fromLatin1(corners[i]));
    // A resource image that fails to load falls back to the arrow cursor. The hot spot is the same
    // number on both axes.
    const auto cursor = [](const char *file, int hot) {
        const QPixmap image = resourcePixmap(QString::fromLatin1(file));
        return image.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(image, hot, hot);
    };
    m_cursors[0] = cursor(":/cursor/mouse-normal.png", 0);
    m_cursors[1] = cursor(":/cursor/mouse-normal_plus.png", 0);
    m_cursors[2] = cursor(":/cursor/mouse-scroll.png", 7);
    animationTimer.setInterval(30);
    connect(&animationTimer, &QTimer::timeout, this, &Canvas::animationTimerTick);
    heldReleaseTimer.setSingleShot(true);
    heldReleaseTimer.setInterval(RepeatPairMs);
    connect(&heldReleaseTimer, &QTimer::timeout, this, &Canvas::letHeldReleaseGo);
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    setStatusHint(QString());
}

void Canvas::setStatusHint(const QString &hint)
{
    // An empty hint restores the default help text.
    const QString text = !hint.isEmpty() ? hint
                                         : tr("Mapping editor. Use the CTRL and ALT key to modify of the mouse "
                                              "behaviour. Mouse double click for a slice selecting.");
    // Returning here when the text is unchanged avoids resending the same tip on every call.
    if (text == statusTip())
        return;
    setStatusTip(text);
    // A status tip is only shown when the mouse enters the widget. Sending the event now updates
    // the status bar while the pointer is already inside.
    if (m_mouseInside) {
        QStatusTipEvent tip(text);
        QCoreApplication::sendEvent(this, &tip);
    }
}

Canvas::~Canvas()
{
    // The work context is only cleared if it still points at this canvas, so a newer canvas is
    // left alone.
    if (m_work->canvas == this)
        m_work->canvas = nullptr;
    // The framebuffers and the background texture belong to this context, so it has to be current
    // when they are released.
    makeCurrent();
    m_blendingFBO.reset();
    m_outputMaskFBO.reset();
    delete m_backgroundTexture;
    m_context->doneCurrent();
    // The application deletes the share context it made itself at exit;
    // it must find its own again, not this canvas's.
    if (QOpenGLContext::globalShareContext() == m_context)
        qt_gl_set_global_share_context(m_previousShareContext);
    // Same rule as above: only the pointers that still refer to this canvas's own context and
    // window are cleared.
    if (m_work->canvasContext == m_context) {
        m_work->canvasContext = nullptr;
        m_work->canvasWindow = nullptr;
    }
}

void Canvas::setupGLWindow()
{
    m_window = new GLCanvas(this);
    const QSurfaceFormat format = canvasFormat();
    m_window->setFormat(format);
    // The native window must exist before a context can be created for it and made current.
    m_window->create();

    m_context = new QOpenGLContext(m_window);
    m_context->setFormat(format);
    // The previous global share context is remembered so that the destructor can put it back. It
    // is also shared with, which keeps textures made before this canvas usable here.
    m_previousShareContext = QOpenGLContext::globalShareContext();
    if (m_previousShareContext)
        m_context->setShareContext(m_previousShareContext);
    m_context->create();
    // From now on, contexts created elsewhere in the process share objects with the canvas
    // context.
    qt_gl_set_global_share_context(m_context);
    m_work->canvasContext = m_context;
    m_work->canvasWindow = m_window;

    m_container = QWidget::createWindowContainer(m_window, this);
    // The GL window lives in a native window of its own container, inside
    // native ancestors. Otherwise it hangs straight from the top-level
    // window, and the native windows that Qt makes for the widgets around
    // it as soon as any window container appears elsewhere (a preview in
    // a scroll area of the media manager) stack over it: the canvas turns
    // black and gets no expose events any more.
    m_container->setAttribute(Qt::WA_NativeWindow);
    // Mouse events pass through the container, so they reach the Canvas widget's own handlers and
    // not the GL window.
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_container->setAttribute(Qt::WA_AcceptTouchEvents);
    m_container->setAttribute(Qt::WA_NoSystemBackground);
    m_container->setFocusPolicy(Qt::WheelFocus);
    m_container->setAutoFillBackground(false);
    m_container->setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);

    // Runs at the end of construction, once the window and context exist, so the renderer and the
    // view are ready before the first paint.
    initializeGL();
}

void Canvas::makeCurrent()
{
    m_context->makeCurrent(m_window);
}

void Canvas::initializeGL()
{
    makeCurrent();
    // Loads the GL entry points for the current context. Every glFunctions call made later depends
    // on this having happened.
    loadGLFunctions(false);
    if (!MapPrimitive::glInUse())
        MapPrimitive::initMeshIndices(true);
    // The renderer gets the widget's size; resizeEvent keeps it up to date afterwards. Only the
    // first initializeOpenGL in the process builds the shared programs and buffers.
    m_renderer = std::make_unique<BaseRender>();
    m_renderer->setSize(width(), height());
    m_renderer->initializeOpenGL();
    initFBO();
    fitToView();
}

void Canvas::initFBO()
{
    makeCurrent();
    // Releases the framebuffer before dropping it, so this context is not left with a deleted
    // framebuffer bound.
    if (m_blendingFBO)
        m_blendingFBO->release();
    // Made again by its first use: making it clears its memory, and a frame
    // without input-side masks never binds it.
    m_blendingFBO.reset();
}

QOpenGLFramebufferObject *Canvas::blendingFramebuffer()
{
    if (!m_blendingFBO) {
        // The framebuffer is created in whichever context is current, so this context is made
        // current first if needed.
        if (QOpenGLContext::currentContext() != m_context)
            makeCurrent();
        // Sized to the project's target size, matching the viewport that prepareInputTexture sets.
        m_blendingFBO = BaseRender::makeFramebuffer(m_project->targetSize);
        if (!m_blendingFBO->isValid())
            qDebug() << "Canvas _blendingFBO is invalid";
    }
    return m_blendingFBO.get();
}

void Canvas::fitToView()
{
    // The view leaves a 22-pixel border on every side. For example, a 644×444 widget with a
    // 1920×1080 target gives aw = 600 and ah = 400. The target's aspect (1.78) is wider than 1.5,
    // so scaleX = 600, scaleY = −337.5, offsetX = 22 and offsetY = 422 + (337.5 − 400)/2 = 390.75.
    // Unit y = 0 then lands at pixel 390.75 and y = 1 at pixel 53.25, leaving equal 53.25-pixel
    // margins above and below.
    const double w = width();
    const double h = height();
    // A widget of 44 pixels or less has no room inside the border; it still
    // gets a scale of at least a pixel, since the view divides by it.
    const double aw = std::max(w - 44, 1.0);
    const double ah = std::max(h - 44, 1.0);
    const QSize target = m_project->targetSize;
    // A target with a zero dimension is treated as square, which avoids dividing by zero.
    const double aspect = target.width() > 0 && target.height() > 0
        ? double(target.width()) / double(target.height()) : 1.0;
    if (!keepAspect) {
        scaleX = aw;
        // scaleY is negative, so unit y grows upwards from the bottom border at h − 22.
        scaleY = -ah;
        offsetX = 22;
        offsetY = h - 22;
    } else if (aspect > aw / ah) {
        scaleX = aw;
        scaleY = -aw / aspect;
        offsetX = 22;
        offsetY = (h - 22) + (aw / aspect - ah) / 2;
    } else {
        scaleX = aspect * ah;
        scaleY = -ah;
        offsetX = 22 + (aw - aspect * ah) / 2;
        offsetY = h - 22;
    }
    // Marks the view as fitted, so resizeEvent refits it instead of shifting it.
    m_fitted = true;
    afterViewChange();
}

void Canvas::afterViewChange()
{
    // Item positions on the canvas depend on the view, so they are recomputed for the new scale
    // and offset.
    for (CanvasItem &item : editSelection.items)
        updateItemGeometry(item);
    if (!busy)
        dirty = true;
    update();
    emit viewChanged();
}

void Canvas::targetSizeChanged()
{
    fitToView();
    // The blending framebuffer is sized to the target, so it is dropped here and rebuilt at the
    // new size on its next use.
    initFBO();
    dirty = true;
    update();
}

void Canvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize now = event->size();
    const QSize before = event->oldSize().isValid() ? event->oldSize() : now;
    if (m_renderer)
        m_renderer->setSize(now.width(), now.height());
    // A view the user has not zoomed or panned stays fitted to the widget.
    if (m_fitted) {
        fitToView();
        return;
    }
    // The view's origin moves by half of the change in the integer half-size. For example, a width
    // going from 800 to 900 changes (w − 1)/2 from 399 to 449, so offsetX moves by 25.
    offsetX += 0.5 * ((now.width() - 1) / 2 - (before.width() - 1) / 2);
    offsetY += 0.5 * ((now.height() - 1) / 2 - (before.height() - 1) / 2);
    afterViewChange();
}

void Canvas::paintEvent(QPaintEvent *)
{
    // An unexposed window cannot be swapped to, so painting is skipped.
    if (!m_window->isExposed())
        return;
    makeCurrent();
    // Renderers that share this context bind framebuffers of their own; the
    // frame goes to the window whatever they left bound.
    glFunctions.glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
    paintScene();
    m_context->swapBuffers(m_window);
}

void Canvas::paintScene()
{
    // initializeOpenGLContext is emitted once, at the first real paint, when the context is
    // current and the window is shown.
    if (firstPaintPending) {
        firstPaintPending = false;
        emit initializeOpenGLContext(m_context);
    }
    m_work->canvasRender->start();
    // The mutex is held for all GL work of the frame. paintFrame drops it briefly around
    // preparePaint.
    m_work->glMutex->lock();

    const qreal ratio = m_window->devicePixelRatio();
    // The paint device is in device pixels, while the painter works in logical pixels through the
    // device pixel ratio.
    const QSize deviceSize(qRound(m_window->width() * ratio), qRound(m_window->height() * ratio));
    QOpenGLPaintDevice device(deviceSize);
    device.setDevicePixelRatio(ratio);
    QPainter painter(&device);
    // Qt 5.15 treats the high-quality hint as plain antialiasing.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), themeBackground);
    painter.fillRect(rect(), themeHatchBrush);
    painter.translate(offsetX, offsetY);
    painter.scale(scaleX, scaleY);

    emit beginPaint();
    // Every primitive's geometry is updated before any item is drawn.
    for (MapPrimitive *primitive : m_project->orderedPrimitives(false))
        primitive->updateGeometry();
    // Slots connected to beginPaint may leave another context current, so this one is made current
    // again before GL drawing.
    makeCurrent();

    if (m_project->liveShow) {
        paintShowMode(painter);
    } else {
        paintFrame(painter);
        painter.end();
    }
    // The mutex is released before the frame is sent to the outputs.
    m_work->glMutex->unlock();
    sendFrameToOutputs();
    emit endPaint();
    m_work->canvasRender->stop();
}

void Canvas::paintShowMode(QPainter &painter)
{
    // The show-mode font is built once and reused on every frame.
    static const QFont showFont = [] {
        QFont font = themeTitleFont;
        font.setPixelSize(50);
        return font;
    }();
    painter.save();
    // The text is centred in widget coordinates, so the view transform is removed.
    painter.resetTransform();
    painter.setFont(showFont);
    painter.setPen(themeSelected);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("The Show!"));
    painter.restore();
    painter.end();
}

// Steps of a normal frame from the target frame to the tools' top layer,
// with the mutex held (released around preparePaint).
void Canvas::paintFrame(QPainter &painter)
{
    const bool inputMode = m_project->inputMode;
    if (inputMode && !busy) {
        // Grows the frame by 4 screen pixels on each side: 4/scaleX in x, and 4/scaleY in y with
        // signs reversed because scaleY is negative. With scaleX = 600, that is about 0.0067
        // units.
        const QRectF grown = frameRect.adjusted(-4 / scaleX, 4 / scaleY, 4 / scaleX, -4 / scaleY);
        painter.fillRect(grown, themeSelected);
    }
    if (m_backgroundTexture) {
        beginNativePaint(&painter);
        drawTexturedRect(frameRect, m_backgroundTexture->textureId());
        glDisable(GL_TEXTURE_2D);
        endNativePaint(&painter);
        QColor veil = themeBackground;
        // A background picture is dimmed by a veil of the background colour at alpha 100 out of
        // 255.
        veil.setAlpha(100);
        painter.fillRect(frameRect, veil);
    } else {
        painter.fillRect(frameRect, themeBackground);
    }

    // The lock is released while preparePaint runs, so that connected slots can take the GL mutex
    // themselves. Afterwards this context is made current again, since those slots may have
    // switched it.
    m_work->glMutex->unlock();
    emit preparePaint();
    m_work->glMutex->lock();
    makeCurrent();

    if (inputMode && !busy)
        drawSourceContent(painter);
    // Item geometry is only rebuilt when something has marked it dirty, and never during the
    // animation.
    if (dirty && !busy)
        updateItems(inputMode);

    emit paintDownLayer(&painter);
    makeCurrent();
    beginNativePaint(&painter);
    const int current = currentItemIndex();
    // Outside input mode and outside the animation every item is drawn. Otherwise only items
    // marked as shown for the current primitive are drawn.
    const auto drawn = [&](const CanvasItem &item) { return !(inputMode || busy) || item.shownForCurrent; };
    for (int i = 0; i < editSelection.items.size(); ++i) {
        if (i != current && drawn(editSelection.items.at(i)))
            drawItem(editSelection.items.at(i));
    }
    // The current item is drawn after all the others, so it sits on top of them.
    if (current >= 0)
        drawItem(editSelection.items.at(current));
    drawHandles(painter, current, drawn);

    drawGuides(&painter);
    if (!busy)
        emit paintTopLayer(&painter);
}

// In input mode: the current slice's source picture over the frame and its
// name above the frame's top-left corner.
void Canvas::drawSourceContent(QPainter &painter)
{
    auto *slice = qobject_cast<Area *>(m_project->currentPrimitive);
    AreaSource *source = slice ? slice->source() : nullptr;
    if (!source)
        return;
    if (m_project->showContent && source->currentTexture()) {
        beginNativePaint(&painter);
        // A flipped texture is drawn over the rectangle (0,0,1,1); any other texture is drawn over
        // frameRect.
        const QRectF area = source->isTextureFlipped() ? QRectF(0, 0, 1, 1) : frameRect;
        drawTexturedRect(area, source->currentTexture());
        glDisable(GL_TEXTURE_2D);
        endNativePaint(&painter);
    }
    painter.save();
    painter.resetTransform();
    painter.setFont(themeFont);
    const QString name = source->displayName();
    const int x = int(offsetX);
    // scaleY + offsetY is the screen y of unit y = 1, which is the frame's top edge. The 25-pixel
    // label sits just above it, with 9 pixels added around the text. In the fitted example above,
    // y = int(27.25) = 27.
    const int y = int(scaleY + offsetY - 26);
    const int textWidth = painter.fontMetrics().horizontalAdvance(name);
    painter.fillRect(QRect(QPoint(x, y), QPoint(x + textWidth + 9, y + 25)), themeSelected);
    painter.setPen(themeText);
    painter.drawText(QRect(QPoint(x, y), QPoint(x + textWidth + 9, y + 25)), Qt::AlignCenter, name);
    painter.restore();
}

void Canvas::prepareInputTexture(Area *slice, AreaRenderDescriptor &d)
{
    // Only zones with at least four points count; drawEdgeBlend treats any other zone as empty.
    const bool edges = std::any_of(std::begin(slice->blendZones), std::end(slice->blendZones),
                                   [](const QPolygonF &zone) { return zone.size() >= 4; });
    const bool vectorMasks = !slice->inFigures.isEmpty();
    const BaseRender::MaskObjectPainter *painter = BaseRender::maskObjectPainter;
    const bool maskObjects = painter && std::any_of(slice->masks.cbegin(), slice->masks.cend(),
                                                    [painter](const MaskBase *m) { return painter->isInputSide(m); });
    // When the slice has no input-side masks, the slice program gets no mask texture and the
    // blending framebuffer is never created.
    if (!edges && !vectorMasks && !maskObjects) {
        d.inputMaskTexture = 0;
        return;
    }
    QOpenGLFramebufferObject *blending = blendingFramebuffer();
    if (!blending->bind()) {
        qDebug() << "input FBO binding is failed!";
        return;
    }
    const bool flipped = slice->isSourceFlipped();
    // The viewport is set to the target size, the size of the blending framebuffer.
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, m_project->targetSize.width(), m_project->targetSize.height());
    // The texture starts at alpha 1 everywhere. Each mask step then only multiplies that alpha
    // down.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (GLenum mode : {GLenum(GL_TEXTURE), GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW)}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    glMatrixMode(GL_PROJECTION);
    // Unit-square coordinates, with y reversed when the slice's source is flipped.
    glOrtho(0, 1, flipped ? 1 : 0, flipped ? 0 : 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    if (edges)
        BaseRender::drawEdgeBlend(slice->blendZones, slice->blendRecord, flipped);
    if (vectorMasks)
        BaseRender::drawVectorMask(slice->maskMeshRecord, true, true);
    if (maskObjects) {
        // This blend leaves the colour untouched and makes the new alpha the source alpha times
        // the destination alpha, so each mask object multiplies the mask in. It relies on GL_BLEND
        // having been enabled by the caller, which drawItem does.
        glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
        for (MaskBase *mask : slice->masks) {
            if (BaseRender::maskObjectPainter->isInputSide(mask))
                BaseRender::maskObjectPainter->draw(mask, m_renderer.get(), slice, slice);
        }
    }

    for (GLenum mode : {GLenum(GL_TEXTURE), GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW)}) {
        glMatrixMode(mode);
        glPopMatrix();
    }
    // Restores the blend function that the rest of the frame's drawing expects.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopAttrib();
    blending->release();
    // The slice program reads this texture's alpha as its input-side mask.
    d.inputMaskTexture = blending->texture();
}

// The output applies a slice's output-side masks to that slice alone. Drawn
// straight onto the canvas they would darken whatever lies under them, other
// slices included; as the alpha of a texture that the slice program reads
// at the fragment's window position they touch only the slice. The texture
// is drawn through the view the painter has set up, in a framebuffer of
// the window's size, so that window positions match.
void Canvas::prepareOutputMask(Area *slice, AreaRenderDescriptor &d)
{
    // Reset first, so every early return leaves the slice with no output mask.
    d.outputMaskTexture = 0;
    if (!hasMaskObjects(slice, false))
        return;
    const qreal ratio = m_window->devicePixelRatio();
    // The size is in device pixels, so the texture lines up with fragment window positions. The
    // framebuffer is rebuilt whenever the window's size changes.
    const QSize size(qRound(m_window->width() * ratio), qRound(m_window->height() * ratio));
    if (size.isEmpty())
        return;
    if (!m_outputMaskFBO || m_outputMaskFBO->size() != size)
        m_outputMaskFBO = BaseRender::makeFramebuffer(size);
    if (!m_outputMaskFBO->isValid() || !m_outputMaskFBO->bind()) {
        qDebug() << "Canvas output mask framebuffer is not usable";
        return;
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, size.width(), size.height());
    // The scissor test is turned off so the clear covers the whole texture.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Same multiplying blend as the input side. No matrices are changed, so the masks go through
    // the painter's current view.
    glFunctions.glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_DST_ALPHA, GL_ZERO);
    drawMaskObjects(slice, false);
    glPopAttrib();
    // glPopAttrib has already restored the colour buffer state, but the blend function is set
    // again explicitly for the drawing that follows.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_outputMaskFBO->release();
    d.outputMaskTexture = m_outputMaskFBO->texture();
}

void Canvas::outline(const QPolygonF &polygon, bool current)
{
    if (polygon.isEmpty())
        return;
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1);
    // The current primitive's outline is white and any other is grey. The colour is set back to
    // white afterwards, which later drawing assumes.
    if (current)
        glColor4f(1, 1, 1, 1);
    else
        glColor4f(0.5f, 0.5f, 0.5f, 1);
    glBegin(GL_LINE_LOOP);
    for (const QPointF &p : polygon)
        glVertex2d(p.x(), p.y());
    glEnd();
    glColor4f(1, 1, 1, 1);
}

void Canvas::drawItem(const CanvasItem &item)
{
    const bool inputMode = m_project->inputMode;
    // Items that are hidden, or not shown for the current mode, are skipped here even though
    // paintFrame has already filtered them.
    if (!item.visible || !(inputMode ? item.shownForCurrent : item.shown))
        return;
    MapPrimitive *primitive = item.primitive;
    const bool current = primitive == m_project->currentPrimitive;
    auto *slice = qobject_cast<Area *>(primitive);
    // A primitive that is not a slice gets only its outline. A current sensor also gets its sample
    // points.
    if (!slice || primitive->category != MapPrimitive::CategorySlice) {
        outline(inputMode ? primitive->inputPolygon() : primitive->outputPolygon(), current);
        if (current && qobject_cast<Sensor *>(primitive))
            drawSensorPoints(static_cast<Sensor *>(primitive));
        return;
    }
    // Above LargeProjectCount primitives, outlines are only drawn for the current item, to keep
    // large projects fast.
    const bool many = m_project->primitives.size() > Project::LargeProjectCount;
    // During the mode-switch animation, slices are only drawn gliding, and only when they are
    // shown in both modes.
    if (busy) {
        if (item.shownForCurrent && item.shown)
            drawAnimatedSlice(item, slice, current);
        return;
    }
    bool skipToMaskObjects = false;
    if (!inputMode) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The descriptor is a copy, so the masks and the dimming of non-current slices (bright −
        // 0.25) do not change what the slice stores.
        AreaRenderDescriptor d = slice->renderDescriptor;
        prepareInputTexture(slice, d);
        if (!current)
            d.bright -= 0.25f;
        if (m_project->showContent) {
            prepareOutputMask(slice, d);
            // The slice's colour is added unscaled by its alpha, while its alpha still weights the
            // destination.
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, 1);
            m_renderer->drawArea(d);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        // Output-side vector masks are drawn with the normal alpha blend.
        if (!slice->outFigures.isEmpty())
            BaseRender::drawVectorMask(slice->maskMeshRecord, false, false);
    } else if (!slice->inFigures.isEmpty()) {
        if (current) {
            // A faint shape of the input masks over the source picture.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // At 5% alpha the input masks show only as a faint shape.
            glColor4f(1, 1, 1, 0.05f);
            BaseRender::drawVectorMask(slice->maskMeshRecord, true, false);
            glColor4f(1, 1, 1, 1);
            skipToMaskObjects = true;
        } else if (!m_project->soloEdit) {
            skipToMaskObjects = true;
        }
    }
    // In solo edit, a slice that is not current shows only its outline, and not even that in a
    // large project.
    if (!skipToMaskObjects && m_project->soloEdit && !current) {
        if (!many)
            outline(slice->inputOutline(inputMode), false);
        return;
    }
    // On the output side the masks went into the slice's own draw.
    if (inputMode) {
        glEnable(GL_BLEND);
        // The result is src·(1 − a) + dst·a. Where a mask's alpha is 1 the picture under it stays,
        // and where it is 0 the mask's own colour replaces it.
        glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        drawMaskObjects(slice, true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    drawMaskOutlines(slice, current, inputMode);
    if (!many || current)
        outline(slice->inputOutline(inputMode), current);
}

bool Canvas::hasMaskObjects(Area *slice, bool inputMode) const
{
    const BaseRender::MaskObjectPainter *painter = BaseRender::maskObjectPainter;
    if (!painter)
        return false;
    const auto ofSide = [&](const MaskBase *mask) { return painter->isInputSide(mask) == inputMode; };
    const MapPrimitive *group = slice->parentGroup();
    // Counts the masks of the given side on both the slice and its parent group.
    return std::any_of(slice->masks.cbegin(), slice->masks.cend(), ofSide)
        || (group && std::any_of(group->masks.cbegin(), group->masks.cend(), ofSide));
}

void Canvas::drawMaskObjects(Area *slice, bool inputMode)
{
    BaseRender::MaskObjectPainter *painter = BaseRender::maskObjectPainter;
    if (!painter)
        return;
    const auto ofSide = [&](const MaskBase *mask) { return painter->isInputSide(mask) == inputMode; };
    for (MaskBase *mask : slice->masks) {
        if (ofSide(mask))
            painter->draw(mask, m_renderer.get(), slice, slice);
    }
    if (MapPrimitive *group = slice->parentGroup()) {
        for (MaskBase *mask : group->masks) {
            if (ofSide(mask))
                painter->draw(mask, m_renderer.get(), group, slice);
        }
    }
}

void Canvas::drawMaskOutlines(Area *slice, bool current, bool inputMode)
{
    const QList<MeshData> &outlines = inputMode ? slice->inContours : slice->outContours;
    if (outlines.isEmpty())
        return;
    // The value −2 matches no contour index, so no contour is highlighted unless the current slice
    // has a focused control point.
    int focusGroup = -2;
    if (current) {
        if (const ControlPoint *focus = editSelection.point({editSelection.focusedItem, editSelection.focusedPoint}))
            focusGroup = focus->group;
    }
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1);
    for (int i = 0; i < outlines.size(); ++i) {
        // The contour whose index equals the focused point's group is drawn in the text colour;
        // the rest are drawn in the mid colour.
        const QColor colour = i == focusGroup ? themeText : themeMid;
        glColor4f(colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
        glBegin(GL_LINE_LOOP);
        for (const QPointF &p : outlines.at(i).points)
            glVertex2d(p.x(), p.y());
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
}

// During the mode-switch animation: the slice's source picture on its
// gliding corners.
void Canvas::drawAnimatedSlice(const CanvasItem &item, Area *slice, bool current)
{
    // Only the item's own points are used, never more than it holds.
    const int n = std::min(item.ownCount, int(item.points.size()));
    QPolygonF points;
    for (int i = 0; i < n; ++i)
        points << item.points.at(i).canvasPosition();
    AreaSource *source = slice->source();
    const QPolygonF uv = slice->inputPolygon();
    // The textured draw only handles a triangle or a quad, and needs at least as many input points
    // as corners for texture coordinates.
    if (m_project->showContent && source && source->currentTexture() && (n == 3 || n == 4) && uv.size() >= n) {
        const bool flipped = source->isTextureFlipped();
        const auto texCoord = [flipped](const QPointF &t) { glTexCoord2d(t.x(), flipped ? 1 - t.y() : t.y()); };
        QPointF centre, centreUv;
        // The fan's centre is the average of the corners, both on screen and in the texture. For a
        // quad, the fan runs centre, p0, p1, p2, p3, p0, giving four triangles. The i % n index
        // wraps back to p0 to close the fan.
        for (int i = 0; i < n; ++i) {
            centre += points.at(i) / n;
            centreUv += uv.at(i) / n;
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source->currentTexture());
        glColor4f(1, 1, 1, 1);
        glBegin(GL_TRIANGLE_FAN);
        texCoord(centreUv);
        glVertex2d(centre.x(), centre.y());
        for (int i = 0; i <= n; ++i) {
            texCoord(uv.at(i % n));
            glVertex2d(points.at(i % n).x(), points.at(i % n).y());
        }
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    if (m_project->primitives.size() <= Project::LargeProjectCount)
        outline(points, current);
}

void Canvas::drawSensorPoints(Sensor *sensor)
{
    const QVector<SensorPoint> &points = sensor->samplePoints();
    // More than 8192 sample points draws nothing. More than 2048 falls back to plain points.
    if (points.size() > 8192)
        return;
    const int style = points.size() > 2048 ? 0 : sensor->sensorType();
    const double s = sensor->sensorSize();
    const QSize target = m_project->targetSize;
    // The half-extents convert the sensor size from target pixels into unit-square units. For
    // example, a size of 10 on a 1920-wide target gives hx ≈ 0.0052. A zero target dimension gives
    // 0.
    const double hx = target.width() > 0 ? s / target.width() : 0;
    const double hy = target.height() > 0 ? s / target.height() : 0;
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glLineWidth(1);
    if (style == 0) {
        // In point style, the size is used directly as the point diameter in window pixels.
        glPointSize(float(s));
        glBegin(GL_POINTS);
        for (const SensorPoint &p : points)
            glVertex2d(p.position.x(), p.position.y());
        glEnd();
        return;
    }
    const auto line = [](double x0, double y0, double x1, double y1) {
        glVertex2d(x0, y0);
        glVertex2d(x1, y1);
    };
    glBegin(GL_LINES);
    for (const SensorPoint &sp : points) {
        const double x = sp.position.x();
        const double y = sp.position.y();
        // Style 1 draws a square outline, 2 a horizontal bar, 3 a vertical bar, 4 a cross of
        // diagonals and 5 a plus. Any other style adds no lines.
        switch (style) {
        case 1:
            line(x - hx, y + hy, x - hx, y - hy);
            line(x - hx, y - hy, x + hx, y - hy);
            line(x + hx, y - hy, x + hx, y + hy);
            line(x + hx, y + hy, x - hx, y + hy);
            break;
        case 2:
            line(x - hx, y, x + hx, y);
            break;
        case 3:
            line(x, y + hy, x, y - hy);
            break;
        case 4:
            line(x - hx, y - hy, x + hx, y + hy);
            line(x + hx, y - hy, x - hx, y + hy);
            break;
        case 5:
            line(x - hx, y, x + hx, y);
            line(x, y - hy, x, y + hy);
            break;
        default:
            break;
        }
    }
    glEnd();
}

void Canvas::sendFrameToOutputs()
{
    AreaDestination *current = m_work->currentOutput;
    // The current output receives a null argument. Each additional output receives the current
    // output instead.
    if (current)
        current->sendToDestination(nullptr);
    // A copy: an output may switch the list while it takes the frame.
    const QList<AreaDestination *> additional = m_work->additionalOutputs;
    for (AreaDestination *output : additional)
        output->sendToDestination(current);
}

Canvas *canvasOf(const WorkContext *context)
{
    // Returns null when the context's canvas is not a Canvas.
    return qobject_cast<Canvas *>(context->canvas);
}
