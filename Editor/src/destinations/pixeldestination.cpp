#include "destinations/pixeldestination.h"

#include "destinations/pixelframeconsumer.h"
#include "masterrender.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QOpenGLFramebufferObject>

PixelDestination::PixelDestination(WorkContext *context)
    : AreaDestination(Pixel, context)
{
    if (Project *project = context->project) {
        m_size = project->targetSize;
        connect(project, &Project::targetSizeChanged, this, [this] {
            m_size = workContext()->project->targetSize;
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
    if (m_samplePending)
        return;
    m_samplePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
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
    sendToDestination(context->currentOutput);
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
}

void PixelDestination::createFramebuffer()
{
    workContext()->toCanvasGLContext();
    if (m_size.width() > 0 && m_size.height() > 0)
        m_framebuffer = std::make_unique<QOpenGLFramebufferObject>(m_size, QOpenGLFramebufferObject::NoAttachment,
                                                                   GLenum(GL_TEXTURE_2D));
}

void PixelDestination::sendToDestination(AreaDestination *current)
{
    WorkContext *context = workContext();
    if (!m_running || !context->glReady || !m_consumer)
        return;
    context->toCanvasGLContext();
    if (!m_framebuffer)
        createFramebuffer();
    if (current) {
        if (QOpenGLFramebufferObject *borrowed = current->outputFramebuffer()) {
            m_consumer->processFrame(borrowed);
            return;
        }
    }
    if (!m_framebuffer || !context->masterRender)
        return;
    m_framebuffer->bind();
    context->masterRender->render(m_size, m_framebuffer->handle(),
                                  MasterRender::NoOverlay | MasterRender::TransparentClear);
    m_framebuffer->release();
    m_consumer->processFrame(m_framebuffer.get());
}
