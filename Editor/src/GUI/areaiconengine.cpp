/*
 * Renders each slice primitive's icon offscreen with the canvas's GL context. initializeGL creates
 * the framebuffer and the renderer's GL objects once the canvas context exists; icon() returns the
 * primitive's stored icon or draws one through renderIcon and stores it; canvasScreenChanged
 * remakes the framebuffer and invalidates the project when the canvas moves to another screen.
 * Each of these, and the destructor, takes the shared glMutex and makes the canvas context current
 * before touching GL, so icon drawing and the canvas never use the context at once.
 */
#include "areaiconengine.h"

#include "baserender.h"
#include "colors.h"
#include "primitives/arearenderdescriptor.h"
#include "primitives/mapprimitive.h"
#include "project.h"
#include "utils/imageconversion.h"
#include "utils/workcontext.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

AreaIconEngine::AreaIconEngine(WorkContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_renderer(new BaseRender(this))
{
    // The renderer is sized to the square frame before its GL objects exist.
    m_renderer->setSize(FrameSide, FrameSide);
}

AreaIconEngine::~AreaIconEngine()
{
    // No framebuffer means GL was never set up, so the destructor touches no context.
    if (!m_framebuffer)
        return;
    // Freed in its own share group while that still has a context; Qt
    // defers the deletion otherwise.
    QMutexLocker lock(m_context->glMutex);
    makeCanvasCurrent();
    m_framebuffer.reset();
}

void AreaIconEngine::initializeGL()
{
    // Only the first successful call creates GL objects; later calls only connect the screen
    // signal, and UniqueConnection keeps that to one connection.
    if (!m_renderer->isInitialized()) {
        QMutexLocker lock(m_context->glMutex);
        // Without a current canvas context nothing is created and isReady stays false, so a later
        // call can try again.
        if (!makeCanvasCurrent())
            return;
        createFramebuffer();
        m_renderer->initializeOpenGL();
    }
    if (QWindow *window = m_context->canvasWindow)
        connect(window, &QWindow::screenChanged, this, &AreaIconEngine::canvasScreenChanged,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

// A screen of another pixel ratio may come with another GL device; the
// frame is made again and every primitive rebuilt, so that every icon is
// drawn anew.
void AreaIconEngine::canvasScreenChanged()
{
    QMutexLocker lock(m_context->glMutex);
    if (!makeCanvasCurrent())
        return;
    m_renderer->setSize(FrameSide, FrameSide);
    // The old framebuffer is freed while the canvas context is current, before its replacement is
    // made.
    m_framebuffer.reset();
    createFramebuffer();
    if (m_context->project)
        m_context->project->invalidateAll();
}

QIcon AreaIconEngine::icon(int id)
{
    if (!m_context->project)
        return QIcon();
    MapPrimitive *primitive = m_context->project->primitives.value(id);
    if (!primitive)
        return QIcon();
    // While iconChanged() holds, the stored icon is returned without any GL work.
    if (primitive->iconChanged())
        return primitive->icon();

    const QImage image = renderIcon(primitive);
    // A null image (GL not ready, or the context could not be made current) gives an empty icon
    // and stores nothing, so the next request draws again.
    if (image.isNull())
        return QIcon();
    const QIcon icon(ImageConversion::toPixmap(image));
    primitive->setIcon(icon);
    return icon;
}

bool AreaIconEngine::isReady() const
{
    return m_context->canvasContext && m_renderer->isInitialized() && m_framebuffer && m_framebuffer->isValid();
}

bool AreaIconEngine::makeCanvasCurrent()
{
    QOpenGLContext *canvas = m_context->canvasContext;
    if (!canvas)
        return false;
    m_context->toCanvasGLContext();
    // True only when the canvas context really became current, not merely when one exists.
    return QOpenGLContext::currentContext() == canvas;
}

void AreaIconEngine::createFramebuffer()
{
    m_framebuffer = BaseRender::makeFramebuffer(frameSize());
}

int AreaIconEngine::iconPixels() const
{
    // Example: a ratio of 2 gives qRound(46 * 2) = 92 pixels; 1.25 gives qRound(57.5) = 58.
    const qreal ratio = m_context->canvasWindow ? m_context->canvasWindow->devicePixelRatio() : 1.0;
    return qRound(IconSide * ratio);
}

QImage AreaIconEngine::renderIcon(MapPrimitive *primitive)
{
    if (!isReady())
        return QImage();
    QMutexLocker lock(m_context->glMutex);
    if (!makeCanvasCurrent())
        return QImage();

    m_framebuffer->bind();
    // The attributes and both matrices saved here are restored before the framebuffer is released,
    // so the canvas's own GL state is left as it was.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glViewport(0, 0, FrameSide, FrameSide);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, FrameSide, 0, FrameSide, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Translate and scale map the unit square onto pixels 2 to 182: 184 - 2 * 2 = 180 pixels wide,
    // leaving a 2-pixel border on each side.
    glTranslatef(BorderPixels, BorderPixels, 0);
    glScalef(FrameSide - 2 * BorderPixels, FrameSide - 2 * BorderPixels, 1);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const QColor selected = appColors->selected();
    glColor4f(GLfloat(selected.redF()), GLfloat(selected.greenF()), GLfloat(selected.blueF()), 1);

    const int side = iconPixels();
    QImage image;
    if (drawSilhouette(primitive)) {
        // The 184-pixel frame is scaled down to the icon side, e.g. 92 pixels at ratio 2.
        image = ImageConversion::smoothScaled(m_framebuffer->toImage(), QSize(side, side));
    } else {
        // A primitive with nothing to draw still gets a black square of the same size, which
        // icon() then stores like any other.
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    m_framebuffer->release();
    return image;
}

bool AreaIconEngine::drawSilhouette(MapPrimitive *primitive)
{
    if (primitive->category != MapPrimitive::CategorySlice)
        return false;
    const void *state = primitive->renderState();
    if (!state)
        return false;
    // A copy, so clearing its input texture leaves the primitive's own render state untouched; for
    // a slice, renderState is read as an AreaRenderDescriptor.
    AreaRenderDescriptor descriptor = *static_cast<const AreaRenderDescriptor *>(state);
    if (!descriptor.mesh.indexBuffer || !descriptor.mesh.vertexBuffer)
        return false;
    descriptor.inputTexture = 0;
    BaseRender::drawMesh(descriptor);
    return true;
}
