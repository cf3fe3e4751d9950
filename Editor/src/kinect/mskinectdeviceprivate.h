#pragma once

#include "kinect/kinectelement.h"
#include "kinectruntime/kinectruntime.h"

#include <QList>

#include <atomic>
#include <memory>
#include <vector>

class MSKinectDevice;

// The sensor device's state: the runtime's sensor and signals, the buffers it
// publishes through the device (each map twice: the reader fills the back one
// and swaps it in under the frame lock), the skeleton frames and the players'
// body-part templates.
class MSKinectDevicePrivate
{
public:
    explicit MSKinectDevicePrivate(MSKinectDevice *owner);
    ~MSKinectDevicePrivate();

    bool init();
    void deinit();
    void retrieveColorFrame();
    void retrieveDepthMap();
    void retrieveSkeletonFrame();
    void updateTrackedSkeletons();

    MSKinectDevice *const owner;
    QList<KinectElement> elements[kinectruntime::SkeletonCount];
    std::atomic<bool> mirrored{true};
    std::unique_ptr<kinectruntime::Sensor> sensor;
    kinectruntime::WaitSet waits;
    bool mapper = false;
    int depthWidth = 0;
    int depthHeight = 0;
    int colorWidth = 0;
    int colorHeight = 0;
    // The reader's frame, and the one published to the GUI thread (under
    // the device's frame lock).
    kinectruntime::SkeletonFrame skeletonFrame;
    kinectruntime::SkeletonFrame publishedSkeletons;

private:
    void allocate();
    void publishMaps();

    std::vector<uchar> m_depth[2];
    std::vector<uchar> m_masks[2][6];
    std::vector<quint32> m_color;
    int m_front = 0;
};
