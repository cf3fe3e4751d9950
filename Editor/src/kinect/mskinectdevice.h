#pragma once

#include "kinect/kinectdevicebase.h"

#include <atomic>
#include <memory>

class MSKinectDevicePrivate;

// The depth camera over the runtime layer: opens the first sensor on the
// first acquire(), reads on its own thread until destroyed, and idles (sensor
// open) while nobody holds it.
class MSKinectDevice : public KinectDeviceBase
{
    Q_OBJECT

public:
    explicit MSKinectDevice(WorkContext *context);
    ~MSKinectDevice() override;

    void start() override;
    void stop() override;
    void suspendDevice() override;
    QSize colorFrameSize() const override;
    QSize depthFrameSize() const override;
    void setMirrored(bool mirrored) override;
    int maxPlayers() const override;
    QList<KinectElement> playerElements(int player) const override;
    bool isElementTracked(const KinectElement &element) const override;
    void skeletonGeometry(KinectElement &element) const override;
    int skeletonIndex(int n) const override;

    bool isSuspended() const { return m_suspended; }

    // One depth frame (rows of pitch bytes of 16-bit samples: millimetres
    // times 8 plus the player index) into the 640 x 480 depth map and the six
    // player masks (cleared first): 255 where there is no depth, 800 mm to
    // 4000 mm spread over 0 to 254, nearer than 800 mm 0 and farther 255.
    static void convertDepth(const uchar *samples, int pitch, bool mirrored, uchar *depth, uchar *const *masks);

protected:
    void run() override;

private:
    friend class MSKinectDevicePrivate;

    std::unique_ptr<MSKinectDevicePrivate> d;
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_stopRequested{false};
};
