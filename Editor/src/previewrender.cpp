/*
 * Paints a letterboxed preview into a window that borrows the canvas GL context. initBuffers fits
 * the project's target aspect ratio into the window and stores the offset and size. update takes
 * the GL mutex, makes the canvas context current on this window, paints, swaps, and hands the
 * context back to the canvas. paintGL maps a unit square onto the fitted rectangle and draws
 * either every slice through the master render or the first slice's source texture. Size, screen
 * and target changes re-fit through queued connections, and each canvas end of paint triggers a
 * repaint.
 */
#include "previewrender.h"

#include "canvas.h"
#include "masterrender.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/areasource.h"
#include "utils/glshader.h"
#include "utils/workcontext.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QScreen>

PreviewRender::PreviewRender(bool sourceMode, const QList<MapPrimitive *> &slices, WorkContext *context, QWidget *)
    : QWindow(static_cast<QWindow *>(nullptr))
    , m_sourceMode(sourceMode)
    , m_slices(slices)
    , m_context(context)
{
    setSurfaceType(QSurface::OpenGLSurface);
    if (context->canvasWindow)
        setFormat(context->canvasWindow->format());
    resize(16, 16);
    // Creates the platform surface now, which makeCurrent in update needs.
    create();
    if (Project *project = context->project)
        connect(project, &Project::targetSizeChanged, this, &PreviewRender::initBuffers, Qt::QueuedConnection);
    if (Canvas *canvas = canvasOf(context))
        connect(canvas, &Canvas::endPaint, this, &PreviewRender::update, Qt::QueuedConnection);
    connect(this, &QWindow::widthChanged, this, &PreviewRender::initBuffers, Qt::QueuedConnection);
    connect(this, &QWindow::heightChanged, this, &PreviewRender::initBuffers, Qt::QueuedConnection);
    connect(this, &QWindow::screenChanged, this, &PreviewRender::initBuffers, Qt::QueuedConnection);
    context->toCanvasGLContext();
    initBuffers();
}

PreviewRender::~PreviewRender()
{
    if (m_context->project)
        disconnect(m_context->project, nullptr, this, nullptr);
    if (Canvas *canvas = canvasOf(m_context))
        disconnect(canvas, nullptr, this, nullptr);
}

void PreviewRender::initBuffers()
{
    // Without a project the target counts as 1x1, so the picture is fitted as a square.
    const QSize target = m_context->project ? m_context->project->targetSize : QSize(1, 1);
    const float a = float(target.width()) / float(target.height());
    const float d = float(width()) / float(height());
    // Example: a 1920x1080 target (a≈1.78) in a 400x300 window (d≈1.33). Since a > d, the width
    // fills: h = 225, m_y = (300-225)/2 = 37 by integer division, and m_fitHeight = 225.0.
    if (a > d) {
        const int w = width();
        const int h = int(w / a);
        m_x = 0;
        m_y = float((height() - h) / 2);
        m_fitWidth = float(w);
        m_fitHeight = float(w) / a;
    } else {
        const int h = height();
        const int w = int(h * a);
        m_y = 0;
        m_x = float((width() - w) / 2);
        m_fitHeight = float(h);
        m_fitWidth = float(h) * a;
    }
}

void PreviewRender::update()
{
    if (!isExposed() || !m_context->canvasContext)
        return;
    // The mutex serialises every use of the one shared context, and a failed makeCurrent skips the
    // frame.
    QMutexLocker lock(m_context->glMutex);
    if (!m_context->canvasContext->makeCurrent(this))
        return;
    paintGL();
    m_context->canvasContext->swapBuffers(this);
    // Returns the context to the canvas so the canvas's next drawing does not land in this window.
    m_context->toCanvasGLContext();
}

void PreviewRender::paintGL()
{
    if (!m_context->glReady)
        return;
    const qreal ratio = devicePixelRatio();
    glViewport(0, 0, int(ratio * width()), int(ratio * height()));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The projection is in window units with y up. The translate and scale that follow map the
    // unit square onto the letterbox, so everything below draws in 0..1.
    glOrtho(0, width(), 0, height(), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(m_x, m_y, 0);
    glScalef(m_fitWidth, m_fitHeight, 1);

    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    // A flat black unit quad marks the picture area, and the dark clear colour stays visible as
    // the bars.
    glRectf(0, 0, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);

    if (!m_sourceMode) {
        // Area output is blended as premultiplied alpha: source colours are taken as already
        // multiplied by alpha.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (MasterRender *render = m_context->masterRender) {
            for (MapPrimitive *primitive : qAsConst(m_slices)) {
                if (auto *slice = qobject_cast<Area *>(primitive))
                    render->drawArea(slice->renderDescriptor);
            }
        }
        return;
    }
    // In source mode only the first slice counts. With no slices, a non-Area entry, no source or
    // no texture, only the black rectangle is shown.
    auto *slice = m_slices.isEmpty() ? nullptr : qobject_cast<Area *>(m_slices.first());
    AreaSource *source = slice ? slice->source() : nullptr;
    const GLuint texture = source ? source->currentTexture() : 0;
    // Drawn y up: a texture with its top row first spans (0, 0, 1, 1), one
    // with its bottom row first is turned over, as on the canvas.
    if (texture)
        drawTexturedRect(source->isTextureFlipped() ? QRectF(0, 0, 1, 1) : QRectF(0, 1, 1, -1), texture);
    glDisable(GL_TEXTURE_2D);
}

void PreviewRender::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}

void PreviewRender::exposeEvent(QExposeEvent *)
{
    // The letterbox follows the size first; its own queued update comes
    // after this paint.
    initBuffers();
    update();
}
