/*
 * A video surface that hands each presented frame to its camera source and then asks for a canvas
 * update. A mutex guards the source pointer, so detach can cut the source off while frames are
 * still arriving. From then on, frames are dropped and still reported as presented.
 */
#include "sources/cameraframebuffer.h"

#include "project.h"
#include "sources/cameracapture2source.h"
#include "utils/workcontext.h"

#include <QVideoSurfaceFormat>

CameraFrameBuffer::CameraFrameBuffer(WorkContext *context, CameraCapture2Source *source, QObject *parent)
    : QAbstractVideoSurface(parent)
    , m_context(context)
    , m_source(source)
{
}

// All eight formats are packed 24- or 32-bit RGB layouts. The handle type is ignored, so every
// request gets the same list.
QList<QVideoFrame::PixelFormat> CameraFrameBuffer::supportedPixelFormats(QAbstractVideoBuffer::HandleType) const
{
    return {QVideoFrame::Format_RGB32,  QVideoFrame::Format_BGR32,
            QVideoFrame::Format_BGR24,  QVideoFrame::Format_RGB24,
            QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_BGRA32, QVideoFrame::Format_BGRA32_Premultiplied};
}

QVideoSurfaceFormat CameraFrameBuffer::nearestFormat(const QVideoSurfaceFormat &) const
{
    // Without a project, the suggested size falls back to 1024 x 768.
    const QSize size = m_context->project ? m_context->project->targetSize : QSize(1024, 768);
    return QVideoSurfaceFormat(size, QVideoFrame::Format_RGB24, QAbstractVideoBuffer::GLTextureHandle);
}

// The surface stays active: the camera may start it again at any time.
void CameraFrameBuffer::stop()
{
}

bool CameraFrameBuffer::present(const QVideoFrame &frame)
{
    {
        // The lock is held through takeFrame, so detach cannot clear m_source in the middle of an
        // upload.
        QMutexLocker lock(&m_sourceMutex);
        if (!m_source || !m_source->isPlaying())
            return true;
        m_source->takeFrame(frame);
    }
    // The canvas update runs after the lock is released, so a repaint never waits on the mutex.
    // Returning true even when the frame was dropped or not read whole keeps frames coming.
    m_context->updateCanvas();
    return true;
}

void CameraFrameBuffer::detach()
{
    // Taking the same mutex makes detach block until an upload under way in present has finished.
    QMutexLocker lock(&m_sourceMutex);
    m_source = nullptr;
}
