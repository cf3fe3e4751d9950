#pragma once

#include <QAbstractVideoSurface>
#include <QMutex>

class CameraCapture2Source;
class WorkContext;

// The viewfinder of a camera source: takes each frame on the reader thread
// and hands it to the source, which uploads it into its back texture.
class CameraFrameBuffer : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    CameraFrameBuffer(WorkContext *context, CameraCapture2Source *source, QObject *parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    QVideoSurfaceFormat nearestFormat(const QVideoSurfaceFormat &format) const override;
    void stop() override;
    bool present(const QVideoFrame &frame) override;

    // From then on frames go nowhere; waits for a frame being uploaded.
    void detach();

private:
    WorkContext *const m_context;
    QMutex m_sourceMutex;
    CameraCapture2Source *m_source;
};
