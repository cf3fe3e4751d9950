/*
 * Feeds the pixel consumer frames, either by borrowing the current output's framebuffer or by
 * rendering the project into its own framebuffer at the target size. Two paths lead to sample. One
 * is sendToDestination, in the canvas paint. The other is scheduleSample, which start, the
 * consumer's frame request and the output window's framePainted signal call, queued so that many
 * requests give one sample. When the frame to borrow is the output window's, the canvas-paint path
 * stands aside and the window's paint triggers the sample. A target size change drops the own
 * framebuffer, and sample remakes it.
 */
#include "destinations/pixeldestination.h"

#include "destinations/pixelframeconsumer.h"
#include "masterrender.h"
#include "project.h"
#include "screenwindow.h"
#include "utils/workcontext.h"

#include <QOpenGLFramebufferObject>

PixelDestination::PixelDestination(WorkContext *context)
    : AreaDestination(Pixel, context)
{
    if (Project *project = context->project) {
        m_size = project->targetSize;
        connect(project, &Project::targetSizeChanged, this, [this] {
            m_size = workContext()->project->targetSize;
            // Dropped rather than resized: sample remakes it at the new m_size the next time it
            // finds none.
            dropFramebuffer(m_framebuffer);
        });
    }
}

PixelDestination::~PixelDestination()
{
    if (m_running) {
        m_running = false;
        if (m_consumer)
            m_consumer->mhide();
    }
    dropFramebuffer(m_framebuffer);
}

void PixelDestination::setConsumer(std::unique_ptr<PixelFrameConsumer> consumer)
{
    m_consumer = std::move(consumer);
    if (m_consumer)
        m_consumer->setFrameRequest([this] { scheduleSample(); });
}

void PixelDestination::start()
{
    m_running = true;
    bringToFront();
    // The fixtures get the picture as it stands, not at the next paint.
    scheduleSample();
}

void PixelDestination::scheduleSample()
{
    // m_samplePending is set before queuing, so requests arriving before the queued call runs
    // return here and a burst gives one sample.
    if (m_samplePending)
        return;
    m_samplePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before sampling, so a request made during the sample queues another.
            m_samplePending = false;
            sampleNow();
        },
        Qt::QueuedConnection);
}

void PixelDestination::sampleNow()
{
    WorkContext *context = workContext();
    if (!m_running || !context->glReady)
        return;
    sample(context->currentOutput);
}

void PixelDestination::bringToFront()
{
    if (m_consumer)
        m_consumer->showAndActivate();
}

void PixelDestination::stop()
{
    m_running = false;
    if (m_consumer)
        m_consumer->mhide();
}

void PixelDestination::initializeGL(QOpenGLContext *)
{
    if (!m_framebuffer)
        createFramebuffer();
    // UniqueConnection keeps a repeated GL set-up from connecting the window twice, which would
    // schedule two samples per paint.
    if (ScreenWindow *window = screenWindowOf(workContext()))
        connect(window, &ScreenWindow::framePainted, this, &PixelDestination::outputWindowPainted,
                Qt::UniqueConnection);
}

void PixelDestination::outputWindowPainted()
{
    if (m_running && followsOutputWindow(workContext()->currentOutput))
        scheduleSample();
}

QOpenGLFramebufferObject *PixelDestination::borrowable(AreaDestination *current) const
{
    if (!current || !current->isActive())
        return nullptr;
    QOpenGLFramebufferObject *offered = current->outputFramebuffer();
    // A hidden output window paints no more: its framebuffer keeps the last
    // frame it showed.
    ScreenWindow *window = screenWindowOf(workContext());
    if (offered && window && offered == window->mainFramebuffer() && !window->isVisible())
        return nullptr;
    return offered;
}

bool PixelDestination::followsOutputWindow(AreaDestination *current) const
{
    ScreenWindow *window = screenWindowOf(workContext());
    QOpenGLFramebufferObject *borrowed = borrowable(current);
    return window && borrowed && borrowed == window->mainFramebuffer();
}

void PixelDestination::createFramebuffer()
{
    workContext()->toCanvasGLContext();
    // With an empty or zero target size no framebuffer is made, and sample then hands over only
    // borrowed frames.
    if (m_size.width() > 0 && m_size.height() > 0)
        m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(m_size, QOpenGLFramebufferObject::NoAttachment,
                                                                   GLenum(GL_TEXTURE_2D));
}

void PixelDestination::sendToDestination(AreaDestination *current)
{
    if (!m_running || !workContext()->glReady)
        return;
    // The window's paint of this frame follows, and the sample after it.
    if (followsOutputWindow(current))
        return;
    sample(current);
}

void PixelDestination::sample(AreaDestination *current)
{
    WorkContext *context = workContext();
    if (!m_running || !context->glReady || !m_consumer)
        return;
    context->toCanvasGLContext();
    if (!m_framebuffer)
        createFramebuffer();
    // A borrowed frame wins, so the own framebuffer is drawn into only when the current output
    // offers nothing.
    if (QOpenGLFramebufferObject *borrowed = borrowable(current)) {
        m_consumer->processFrame(borrowed);
        return;
    }
    if (!m_framebuffer || !context->masterRender)
        return;
    m_framebuffer->bind();
    context->masterRender->render(m_size, m_framebuffer->handle(),
                                  MasterRender::NoOverlay | MasterRender::TransparentClear);
    m_framebuffer->release();
    m_consumer->processFrame(m_framebuffer.get());
}
