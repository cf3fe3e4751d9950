#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class QAbstractVideoSurface;

// One running camera. Made, started, stopped and deleted on the thread that
// serves its frames: the camera presents them to the surface there.
class CameraStream
{
public:
    virtual ~CameraStream() = default;
    virtual void start(QAbstractVideoSurface *surface) = 0;
    virtual void stop() = 0;
};

// The cameras of the machine: Qt Multimedia's by default; tests install
// cameras of their own.
class CameraBackend
{
public:
    using Device = QPair<QByteArray, QString>; // id, description

    virtual ~CameraBackend() = default;
    virtual QList<Device> devices() = 0;
    virtual std::unique_ptr<CameraStream> open(const QByteArray &id) = 0;

    // The backend in use; the Qt one unless another was installed.
    static std::shared_ptr<CameraBackend> current();
    // Replaces the backend (null: Qt's again). Cameras already open keep theirs.
    static void install(std::shared_ptr<CameraBackend> backend);
};
