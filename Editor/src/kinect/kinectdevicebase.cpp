/*
 * Holds what every depth camera device shares: a use count that starts and suspends reading,
 * default answers to player and skeleton queries for a device without tracking, and copies of the
 * published maps taken under the frame lock.
 */
#include "kinect/kinectdevicebase.h"

#include <cstring>

namespace {

constexpr int MapBytes = 640 * 480;

} // namespace

KinectDeviceBase::KinectDeviceBase(WorkContext *context) : QThread(nullptr), context(context)
{
}

KinectDeviceBase::~KinectDeviceBase() = default;

void KinectDeviceBase::acquire()
{
    // start runs on every acquire, not only the first.
    ++useCount;
    start();
}

void KinectDeviceBase::release()
{
    --useCount;
    // Only the drop from one user to none suspends reading.
    if (useCount == 0)
        suspendDevice();
}

void KinectDeviceBase::setMirrored(bool)
{
}

int KinectDeviceBase::maxPlayers() const
{
    return 0;
}

QList<KinectElement> KinectDeviceBase::playerElements(int) const
{
    return {};
}

bool KinectDeviceBase::isElementTracked(const KinectElement &) const
{
    return false;
}

void KinectDeviceBase::skeletonGeometry(KinectElement &) const
{
}

int KinectDeviceBase::skeletonIndex(int n) const
{
    return n;
}

// Copies 640 x 480 = 307200 bytes, one per pixel; a null map means no frame yet, and bytes is left
// untouched then.
bool KinectDeviceBase::copyMap(const uchar *map, QByteArray *bytes) const
{
    if (!map)
        return false;
    bytes->resize(MapBytes);
    std::memcpy(bytes->data(), map, MapBytes);
    return true;
}

bool KinectDeviceBase::copyDepthMap(QByteArray *bytes) const
{
    QMutexLocker lock(&m_frameLock);
    return copyMap(depthMap, bytes);
}

bool KinectDeviceBase::copyPlayerMask(int playerIndex, QByteArray *bytes) const
{
    if (playerIndex < 1 || playerIndex > MaxPlayerIndex)
        return false;
    QMutexLocker lock(&m_frameLock);
    // Player index 1 to 6 reads mask slot 0 to 5.
    return copyMap(playerMasks[playerIndex - 1], bytes);
}
