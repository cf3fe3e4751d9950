#pragma once

#include "pixMapDevices/framesource.h"

#include <QCamera>

#include <memory>

// The cameras that Qt Multimedia finds, delivering through a viewfinder
// surface.
class QtCameraFrameSource : public FrameSource
{
    Q_OBJECT

public:
    ~QtCameraFrameSource() override;

    QMap<QString, QByteArray> devices() override;
    bool start(const QByteArray &device, QAbstractVideoSurface *surface) override;
    void stop() override;

private slots:
    void statusChanged(QCamera::Status status);
    void readMetaData(bool available);

private:
    std::unique_ptr<QCamera> m_camera;
};
