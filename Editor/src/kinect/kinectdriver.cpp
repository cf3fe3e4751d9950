/*
 * Keeps the runtime's state in two file-level flags and one lazily created MSKinectDevice shared
 * by all callers. loadKinectDriver sets both flags from the runtime's load, the queries answer
 * from them, and freeKinectDriver unloads only a loaded runtime. kinectDevice ties the device's
 * deletion and the runtime's unload to the destruction of the main window the device was first
 * created for.
 */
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
    if (available)
        qDebug().noquote() << "Kinect runtime:" << kinectruntime::loaded()->name();
    return available;
}

bool isKinectAvailable()
{
    return available;
}

bool isKinectPlayerTrackingAvailable()
{
    // With no runtime there is no driver to ask, so the answer is false.
    const kinectruntime::Driver *driver = available ? kinectruntime::loaded() : nullptr;
    return driver && driver->tracksPlayers();
}

QString kinectPlayerTrackingUnavailableReason()
{
    const kinectruntime::Driver *driver = available ? kinectruntime::loaded() : nullptr;
    if (!driver)
        return QObject::tr("No depth camera was found when the editor started.");
    return QObject::tr("The depth camera's driver (%1) gives depth only:\nno player index and no skeleton "
                       "tracking,\nso player masks, player groups and tracked slices are unavailable.")
        .arg(driver->name());
}

void freeKinectDriver()
{
    if (!moduleLoaded)
        return;
    qDebug() << "unload kinect driver";
    kinectruntime::unload();
    moduleLoaded = false;
    qDebug() << "unload kinect driver complete";
    // Cleared after the unload, so the queries stop naming a driver.
    available = false;
}

KinectDeviceBase *kinectDevice(WorkContext *context)
{
    // A throw-away document (a trial read of a file) never opens the sensor.
    if (!available || !context || !context->mainWindow)
        return nullptr;
    // Later callers get the same device, whatever their main window.
    if (sharedDevice)
        return sharedDevice;
    sharedDevice = new MSKinectDevice(context);
    // When that main window is destroyed, the device is deleted first and the runtime unloaded
    // after it.
    QObject::connect(context->mainWindow, &QObject::destroyed, [] {
        delete sharedDevice;
        sharedDevice = nullptr;
        freeKinectDriver();
    });
    return sharedDevice;
}
