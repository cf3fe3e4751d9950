/*
 * Provides the process-wide camera backend: a Qt Multimedia one built on first use of current(),
 * or whatever install() put in place. Its streams drive a QCamera in viewfinder mode, so frames go
 * to the surface given to start().
 */
#include "capture/camerabackend.h"

#include <QCamera>
#include <QCameraInfo>
#include <QMutex>

namespace {

class QtCameraStream : public CameraStream
{
public:
    explicit QtCameraStream(const QByteArray &id)
        : m_camera(id)
    {
    }

    void start(QAbstractVideoSurface *surface) override
    {
        m_camera.setCaptureMode(QCamera::CaptureViewfinder);
        m_camera.setViewfinder(surface);
        m_camera.load();
        m_camera.start();
    }

    void stop() override
    {
        m_camera.stop();
        m_camera.unload();
    }

private:
    QCamera m_camera;
};

class QtCameraBackend : public CameraBackend
{
public:
    QList<Device> devices() override
    {
        QList<Device> devices;
        for (const QCameraInfo &camera : QCameraInfo::availableCameras())
            devices << Device(camera.deviceName().toUtf8(), camera.description());
        return devices;
    }

    std::unique_ptr<CameraStream> open(const QByteArray &id) override
    {
        return std::make_unique<QtCameraStream>(id);
    }
};

QMutex installMutex;
std::shared_ptr<CameraBackend> installed;

} // namespace

std::shared_ptr<CameraBackend> CameraBackend::current()
{
    QMutexLocker lock(&installMutex);
    // Lazy creation under the mutex means that after install(nullptr) the next current() builds a
    // fresh Qt backend. Callers still holding the old shared pointer keep that backend alive.
    if (!installed)
        installed = std::make_shared<QtCameraBackend>();
    return installed;
}

void CameraBackend::install(std::shared_ptr<CameraBackend> backend)
{
    QMutexLocker lock(&installMutex);
    installed = std::move(backend);
}
