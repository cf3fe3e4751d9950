#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractVideoSurface;

// Where the camera auto-mapping gets its pictures: a camera through Qt
// Multimedia, or any other producer that hands video frames to a surface.
// Frames may arrive on a thread of the source's own; after stop() returns
// none arrives any more.
class FrameSource : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<FrameSource>()>;

    // The devices the source offers: description to device name.
    virtual QMap<QString, QByteArray> devices() = 0;
    // Starts delivering frames of the device to the surface; false when it
    // cannot be started.
    virtual bool start(const QByteArray &device, QAbstractVideoSurface *surface) = 0;
    virtual void stop() = 0;

    // Makes the source the auto-mapping screens use: the Qt camera unless
    // another factory was installed.
    static std::unique_ptr<FrameSource> create();
    // An empty factory restores the Qt camera.
    static void setFactory(Factory factory);
};
