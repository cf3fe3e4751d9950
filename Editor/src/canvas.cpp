#include "canvas.h"

#include "baserender.h"
#include "glcanvas.h"
#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "sources/areasource.h"
#include "theme.h"
#include "utils/glloader.h"
#include "utils/glshader.h"
#include "utils/performancecounter.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLTexture>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Qt's own switch for the share context of the process; exported by QtGui.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// With more primitives than this the canvas drops the outlines of slices
// that are not current.
constexpr int ManyPrimitives = 100;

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
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    painter->endNativePainting();
}

Canvas::Canvas(WorkContext *context, QWidget *parent)
    : QWidget(parent), m_work(context), m_project(context->project)
{
    setupGLWindow();
    connect(m_project, &Project::targetSizeChanged, this, &Canvas::targetSizeChanged);
    m_work->canvas = this;
}

Canvas::~Canvas()
{
    if (m_work->canvas == this)
        m_work->canvas = nullptr;
    makeCurrent();
    m_blendingFBO.reset();
    delete m_backgroundTexture;
    m_context->doneCurrent();
    // The application deletes the share context it made itself at exit;
    // it must find its own again, not this canvas's.
    if (QOpenGLContext::globalShareContext() == m_context)
        qt_gl_set_global_share_context(m_previousShareContext);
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
    m_window->create();

    m_context = new QOpenGLContext(m_window);
    m_context->setFormat(format);
    m_previousShareContext = QOpenGLContext::globalShareContext();
    if (m_previousShareContext)
        m_context->setShareContext(m_previousShareContext);
    m_context->create();
    qt_gl_set_global_share_context(m_context);
    m_work->canvasContext = m_context;
    m_work->canvasWindow = m_window;

    m_container = QWidget::createWindowContainer(m_window, this);
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_container->setAttribute(Qt::WA_AcceptTouchEvents);
    m_container->setAttribute(Qt::WA_NoSystemBackground);
    m_container->setFocusPolicy(Qt::WheelFocus);
    m_container->setAutoFillBackground(false);
    m_container->setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);

    initializeGL();
}

void Canvas::makeCurrent()
{
    m_context->makeCurrent(m_window);
}

void Canvas::initializeGL()
{
    makeCurrent();
    loadGLFunctions(false);
    if (!MapPrimitive::glInUse())
        MapPrimitive::initMeshIndices(true);
    m_renderer = std::make_unique<BaseRender>();
    m_renderer->setSize(width(), height());
    m_renderer->initializeOpenGL();
    initFBO();
    fitToView();
}

void Canvas::initFBO()
{
    makeCurrent();
    if (m_blendingFBO)
        m_blendingFBO->release();
    m_blendingFBO.reset();
    m_blendingFBO = BaseRender::makeFramebuffer(m_project->targetSize);
    if (!m_blendingFBO->isValid())
        qDebug() << "Canvas _blendingFBO is invalid";
}

void Canvas::fitToView()
{
    const double w = width();
    const double h = height();
    const double aw = w - 44;
    const double ah = h - 44;
    const QSize target = m_project->targetSize;
    const double aspect = double(target.width()) / double(target.height());
    if (!keepAspect) {
        scaleX = aw;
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
    update();
}

void Canvas::targetSizeChanged()
{
    fitToView();
    initFBO();
    dirty = true;
    update();
}

void Canvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize now = event->size();
    const QSize before = event->oldSize().isValid() ? event->oldSize() : now;
    offsetX += 0.5 * ((now.width() - 1) / 2 - (before.width() - 1) / 2);
    offsetY += 0.5 * ((now.height() - 1) / 2 - (before.height() - 1) / 2);
    if (m_renderer)
        m_renderer->setSize(now.width(), now.height());
    update();
}

void Canvas::paintEvent(QPaintEvent *)
{
    if (!m_window->isExposed())
        return;
    makeCurrent();
    paintScene();
    m_context->swapBuffers(m_window);
}

void Canvas::paintScene()
{
    if (firstPaintPending) {
        firstPaintPending = false;
        emit initializeOpenGLContext(m_context);
    }
    m_work->canvasRender->start();
    m_work->glMutex->lock();

    const qreal ratio = m_window->devicePixelRatio();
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
    for (MapPrimitive *primitive : m_project->orderedPrimitives(false))
        primitive->updateGeometry();
    makeCurrent();

    if (m_project->liveShow) {
        paintShowMode(painter);
    } else {
        paintFrame(painter);
        painter.end();
    }
    m_work->glMutex->unlock();
    sendFrameToOutputs();
    emit endPaint();
    m_work->canvasRender->stop();
}

void Canvas::paintShowMode(QPainter &painter)
{
    static const QFont showFont = [] {
        QFont font = themeTitleFont;
        font.setPixelSize(50);
        return font;
    }();
    painter.save();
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
        const QRectF grown = frameRect.adjusted(-4 / scaleX, 4 / scaleY, 4 / scaleX, -4 / scaleY);
        painter.fillRect(grown, themeSelected);
    }
    if (m_backgroundTexture) {
        beginNativePaint(&painter);
        drawTexturedRect(frameRect, m_backgroundTexture->textureId());
        glDisable(GL_TEXTURE_2D);
        endNativePaint(&painter);
        QColor veil = themeBackground;
        veil.setAlpha(100);
        painter.fillRect(frameRect, veil);
    } else {
        painter.fillRect(frameRect, themeBackground);
    }

    m_work->glMutex->unlock();
    emit preparePaint();
    m_work->glMutex->lock();
    makeCurrent();

    if (inputMode && !busy)
        drawSourceContent(painter);
    // The canvas items are rebuilt from the project here once the edit
    // model exists; until then every paint reads the primitives directly.
    dirty = false;

    emit paintDownLayer(&painter);
    makeCurrent();
    beginNativePaint(&painter);
    MapPrimitive *current = m_project->currentPrimitive;
    for (MapPrimitive *primitive : m_project->orderedPrimitives(false)) {
        if (primitive == current)
            continue;
        if ((inputMode || busy) && !primitive->isShownForCurrent())
            continue;
        drawItem(primitive);
    }
    if (current && m_project->primitives.contains(current->id()))
        drawItem(current);
    endNativePaint(&painter);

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
    const int y = int(scaleY + offsetY - 26);
    const int textWidth = painter.fontMetrics().horizontalAdvance(name);
    painter.fillRect(QRect(QPoint(x, y), QPoint(x + textWidth + 9, y + 25)), themeSelected);
    painter.setPen(themeText);
    painter.drawText(QRect(QPoint(x, y), QPoint(x + textWidth + 9, y + 25)), Qt::AlignCenter, name);
    painter.restore();
}

void Canvas::prepareInputTexture(Area *slice, AreaRenderDescriptor &d)
{
    const bool edges = std::any_of(std::begin(slice->blendZones), std::end(slice->blendZones),
                                   [](const QPolygonF &zone) { return zone.size() >= 4; });
    const bool vectorMasks = !slice->inFigures.isEmpty();
    const BaseRender::MaskObjectPainter *painter = BaseRender::maskObjectPainter;
    const bool maskObjects = painter && std::any_of(slice->masks.cbegin(), slice->masks.cend(),
                                                    [painter](const MaskBase *m) { return painter->isInputSide(m); });
    if (!edges && !vectorMasks && !maskObjects) {
        d.inputMaskTexture = 0;
        return;
    }
    if (!m_blendingFBO || !m_blendingFBO->bind()) {
        qDebug() << "input FBO binding is failed!";
        return;
    }
    const bool flipped = slice->isSourceFlipped();
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, m_project->targetSize.width(), m_project->targetSize.height());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (GLenum mode : {GLenum(GL_TEXTURE), GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW)}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 1, flipped ? 1 : 0, flipped ? 0 : 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    if (edges)
        BaseRender::drawEdgeBlend(slice->blendZones, slice->blendRecord, flipped);
    if (vectorMasks)
        BaseRender::drawVectorMask(slice->maskMeshRecord, true, true);
    if (maskObjects) {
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
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopAttrib();
    m_blendingFBO->release();
    d.inputMaskTexture = m_blendingFBO->texture();
}

void Canvas::outline(const QPolygonF &polygon, bool current)
{
    if (polygon.isEmpty())
        return;
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1);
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

void Canvas::drawItem(MapPrimitive *primitive)
{
    const bool inputMode = m_project->inputMode;
    if (!primitive->isVisible() || !(inputMode ? primitive->isShownForCurrent() : primitive->isShown()))
        return;
    const bool current = primitive == m_project->currentPrimitive;
    auto *slice = qobject_cast<Area *>(primitive);
    if (!slice || primitive->category != MapPrimitive::CategorySlice) {
        outline(inputMode ? primitive->inputPolygon() : primitive->outputPolygon(), current);
        return;
    }
    const bool many = m_project->primitives.size() > ManyPrimitives;
    if (m_project->soloEdit && !current) {
        if (!many)
            outline(slice->inputOutline(inputMode), false);
        return;
    }
    if (!inputMode) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        AreaRenderDescriptor d = slice->renderDescriptor;
        prepareInputTexture(slice, d);
        if (!current)
            d.bright -= 0.25f;
        if (m_project->showContent) {
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, 1);
            m_renderer->drawArea(d);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        if (!slice->outFigures.isEmpty())
            BaseRender::drawVectorMask(slice->maskMeshRecord, false, false);
    }
    if (!many || current)
        outline(slice->inputOutline(inputMode), current);
}

void Canvas::drawGuides(QPainter *painter)
{
    QVector<double> positions;
    if (m_project->part2Rules)
        positions << 0.5;
    if (m_project->part3Rules)
        positions << 1.0 / 3 << 2.0 / 3;
    if (m_project->part4Rules)
        positions << 0.25 << 0.75;
    if (positions.isEmpty())
        return;
    QPen pen(themeMid, 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter->save();
    painter->setPen(pen);
    for (double p : positions) {
        painter->drawLine(QLineF(p, 0, p, 1));
        painter->drawLine(QLineF(0, p, 1, p));
    }
    painter->restore();
}

void Canvas::sendFrameToOutputs()
{
    // The outputs take the frame here: the current output first, then each
    // additional output with the current one as its source.
}
