#include "kinect/kinectdriver.h"

#include "kinect/mskinectdevice.h"
#include "kinectruntime/kinectruntime.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QWidget>

namespace {

bool available = false;
bool moduleLoaded = false;
MSKinectDevice *sharedDevice = nullptr;

} // namespace

bool loadKinectDriver()
{
    moduleLoaded = kinectruntime::load();
    available = moduleLoaded;
    return available;
}

bool isKinectAvailable()
{
    return available;
}

void freeKinectDriver()
{
    if (!moduleLoaded)
        return;
    qDebug() << "unload kinect driver";
    kinectruntime::unload();
    moduleLoaded = false;
    qDebug() << "unload kinect driver complete";
    available = false;
}

KinectDeviceBase *kinectDevice(WorkContext *context)
{
    // A throw-away document (a trial read of a file) never opens the sensor.
    if (!available || !context || !context->mainWindow)
        return nullptr;
    if (sharedDevice)
        return sharedDevice;
    sharedDevice = new MSKinectDevice(context);
    QObject::connect(context->mainWindow, &QObject::destroyed, [] {
        delete sharedDevice;
        sharedDevice = nullptr;
        freeKinectDriver();
    });
    return sharedDevice;
}
