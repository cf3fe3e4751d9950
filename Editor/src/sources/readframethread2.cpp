/*
 * Runs one camera on its own thread. The constructor, on the GUI thread, makes an offscreen
 * surface and a GL context that shares with the canvas, then moves that context and the frame
 * buffer to this thread. run() makes the context current, opens the device, starts the stream into
 * the frame buffer and spins an event loop until stopReading() quits it. On the way out, run()
 * stops the camera and deletes the context and the buffer on the thread that used them.
 */
#include "sources/readframethread2.h"

#include "capture/camerabackend.h"
#include "sources/cameraframebuffer.h"

#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>

ReadFrameThread2::ReadFrameThread2(QOpenGLContext *shareContext, CameraCapture2Source *source, WorkContext *context,
                                   const QByteArray &deviceId)
    : m_shareContext(shareContext)
    , m_source(source)
    , m_workContext(context)
    , m_deviceId(deviceId)
{
    m_surface = new QOffscreenSurface;
    m_surface->setFormat(shareContext->format());
    m_surface->create();
    m_context = new QOpenGLContext;
    m_context->setFormat(shareContext->format());
    m_context->setShareContext(shareContext);
    m_context->create();
    m_context->moveToThread(this);
    m_frameBuffer = new CameraFrameBuffer(context, source);
    m_frameBuffer->moveToThread(this);
}

ReadFrameThread2::~ReadFrameThread2()
{
    stopReading();
    wait();
    delete m_surface;
}

void ReadFrameThread2::stopReading()
{
    // The exchange makes any later call return at once, so the destructor's call after an explicit
    // stop does nothing twice.
    if (m_stopAsked.exchange(true))
        return;
    running = false;
    // A frame being uploaded finishes first; none follows.
    if (m_frameBuffer)
        m_frameBuffer->detach();
    quit();
}

bool ReadFrameThread2::waitStopped(unsigned long milliseconds)
{
    return wait(milliseconds);
}

void ReadFrameThread2::run()
{
    if (!m_context->makeCurrent(m_surface))
        qWarning() << "The camera thread has no GL context: its frames are not shown";
    running = true;
    qDebug() << "Capture thread start";
    std::unique_ptr<CameraStream> camera = CameraBackend::current()->open(m_deviceId);
    if (camera && !m_stopAsked.load())
        camera->start(m_frameBuffer);
    // Stopping before the loop runs must not be lost: quit() is only heard
    // by a running loop.
    if (!m_stopAsked.load())
        exec();
    if (camera)
        camera->stop();
    camera.reset();
    m_context->doneCurrent();
    delete m_context;
    m_context = nullptr;
    delete m_frameBuffer;
    m_frameBuffer = nullptr;
    running = false;
    qDebug() << "ReadFrameThread exit";
}
