#pragma once

#include <QThread>

#include <atomic>

class CameraCapture2Source;
class CameraFrameBuffer;
class QOffscreenSurface;
class QOpenGLContext;
class WorkContext;

// Runs one camera: it owns the camera, its viewfinder and a GL context that
// shares textures with the canvas, so frames are uploaded on this thread
// and the GUI thread only flips the source's buffer index.
class ReadFrameThread2 : public QThread
{
    Q_OBJECT

public:
    // GUI thread, with the canvas context; the thread starts with start().
    ReadFrameThread2(QOpenGLContext *shareContext, CameraCapture2Source *source, WorkContext *context,
                     const QByteArray &deviceId);
    ~ReadFrameThread2() override;

    // Frames stop reaching the source at once; the thread ends soon after.
    void stopReading();
    // Waits at most the time given for the thread to end.
    bool waitStopped(unsigned long milliseconds);

    std::atomic<bool> running {false};

protected:
    void run() override;

private:
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLContext *m_context = nullptr;
    QOpenGLContext *const m_shareContext;
    CameraCapture2Source *const m_source;
    WorkContext *const m_workContext;
    const QByteArray m_deviceId;
    CameraFrameBuffer *m_frameBuffer = nullptr;
    std::atomic<bool> m_stopAsked {false};
};
