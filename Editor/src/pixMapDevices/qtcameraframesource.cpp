/*
 * Lists the cameras that Qt Multimedia reports and runs one at a time as a video capture feeding
 * the given viewfinder surface. start stops any running camera first, so at most one QCamera is
 * held; its status and metadata changes are only logged.
 */
#include "pixMapDevices/qtcameraframesource.h"

#include <QCameraInfo>
#include <QDebug>

QtCameraFrameSource::~QtCameraFrameSource()
{
    stop();
}

QMap<QString, QByteArray> QtCameraFrameSource::devices()
{
    QMap<QString, QByteArray> list;
    // Keyed by description: two cameras with the same description leave only the last one in the
    // map.
    for (const QCameraInfo &info : QCameraInfo::availableCameras())
        list.insert(info.description(), info.deviceName().toUtf8());
    return list;
}

bool QtCameraFrameSource::start(const QByteArray &device, QAbstractVideoSurface *surface)
{
    stop();
    m_camera = std::make_unique<QCamera>(device);
    m_camera->setCaptureMode(QCamera::CaptureVideo);
    m_camera->setViewfinder(surface);
    connect(m_camera.get(), qOverload<bool>(&QCamera::metaDataAvailableChanged), this,
            &QtCameraFrameSource::readMetaData);
    connect(m_camera.get(), &QCamera::statusChanged, this, &QtCameraFrameSource::statusChanged);
    qDebug() << "QCamera starting...";
    m_camera->start();
    // Only an error already set when start returns is reported here; one that comes later shows
    // only in the status log.
    return m_camera->error() == QCamera::NoError;
}

void QtCameraFrameSource::stop()
{
    if (!m_camera)
        return;
    m_camera->stop();
    // Stopped, unloaded, then destroyed; a second stop finds no camera and returns at once.
    m_camera->unload();
    m_camera.reset();
}

void QtCameraFrameSource::statusChanged(QCamera::Status status)
{
    if (status == QCamera::LoadedStatus)
        qDebug() << "Status: Loaded";
    else
        qDebug() << "Status:" << status;
}

void QtCameraFrameSource::readMetaData(bool)
{
    if (m_camera)
        qDebug() << m_camera->availableMetaData();
}
