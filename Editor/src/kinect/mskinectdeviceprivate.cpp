/*
 * Keeps the sensor and its buffers for the device's reader. init opens sensor 0, enables skeleton
 * tracking, allocates and publishes the maps, and opens the colour and depth streams. The retrieve
 * methods, called on the reader thread, turn each frame into the published maps or skeleton frame,
 * and deinit closes the sensor. Depth and masks are double-buffered: conversion writes the back
 * set without the lock, and only the swap and pointer publishing take the owner's frame lock, so
 * readers holding it never see a half-written map.
 */
#include "kinect/mskinectdeviceprivate.h"

#include "kinect/mskinectdevice.h"

#include <QDebug>

#include <cstring>

namespace {

using namespace kinectruntime;

// One byte per depth pixel, for the depth map and for each mask.
constexpr int MapBytes = DepthWidth * DepthHeight;
constexpr quint32 InitFlags = UseDepthAndPlayerIndex | UseColor | UseSkeleton;

} // namespace

MSKinectDevicePrivate::MSKinectDevicePrivate(MSKinectDevice *owner) : owner(owner)
{
    for (int player = 0; player < SkeletonCount; ++player)
        elements[player] = KinectElement::templates(player);
}

MSKinectDevicePrivate::~MSKinectDevicePrivate() = default;

void MSKinectDevicePrivate::allocate()
{
    // Buffers are made once and kept across deinit and init, so pointers already published stay
    // valid.
    if (!m_depth[0].empty())
        return;
    for (int b = 0; b < 2; ++b) {
        m_depth[b].assign(MapBytes, 0);
        for (auto &mask : m_masks[b])
            mask.assign(MapBytes, 0);
    }
    // Colour has a single buffer, one 32-bit value per pixel, written only under the lock.
    m_color.assign(ColorWidth * ColorHeight, 0);
}

void MSKinectDevicePrivate::publishMaps()
{
    // Both callers hold the owner's frame lock around this.
    owner->depthMap = m_depth[m_front].data();
    for (int i = 0; i < 6; ++i)
        owner->playerMasks[i] = m_masks[m_front][i].data();
    owner->colorFrame = m_color.data();
}

bool MSKinectDevicePrivate::init()
{
    qDebug() << "Kinect retriever initializing...";
    sensor.reset();
    Driver *driver = kinectruntime::loaded();
    if (driver)
        sensor = driver->createSensorByIndex(0);
    if (!sensor) {
        qDebug() << "Kinect device not found";
        return false;
    }
    qDebug() << "NuiInitialize...";
    if (!sensor->initialize(InitFlags)) {
        qDebug() << "initialize kinect is failed";
        sensor.reset();
        return false;
    }
    // deinit leaves Stop set. Clearing it and the others here keeps a new reader from ending at
    // once on the previous session's signals.
    for (WaitSet::Handle h : {WaitSet::Depth, WaitSet::Color, WaitSet::Skeleton, WaitSet::Stop, WaitSet::Lost})
        waits.reset(h);
    // A sensor of depth alone (UseDepth) tracks nobody.
    if (sensor->initializationFlags() & (UseSkeleton | UseDepthAndPlayerIndex)) {
        if (!sensor->enableSkeletonTracking(&waits, WaitSet::Skeleton)) {
            qDebug() << "initialize kinect skeleton tracking is failed";
            sensor->shutdown();
            sensor.reset();
            return false;
        }
    }
    qDebug() << "NuiImageStreamOpen...";
    {
        // Sizes and pointers are published before any stream is opened and can signal a frame.
        QMutexLocker lock(owner->frameLock());
        allocate();
        colorWidth = ColorWidth;
        colorHeight = ColorHeight;
        depthWidth = DepthWidth;
        depthHeight = DepthHeight;
        publishMaps();
    }
    // A stream that fails to open is only logged; init still succeeds.
    if (!sensor->openImageStream(ColorImage, &waits, WaitSet::Color))
        qDebug() << "Color NuiImageStreamOpen is failed";
    if (!sensor->openImageStream(DepthAndPlayerIndexImage, &waits, WaitSet::Depth))
        qDebug() << "Depth NuiImageStreamOpen is failed";
    mapper = sensor->hasCoordinateMapper();
    if (!mapper)
        qDebug() << "NuiGetCoordinateMapper is failed";
    return true;
}

void MSKinectDevicePrivate::deinit()
{
    qDebug() << "Kinect deinitializing...";
    mapper = false;
    // Wakes any reader still waiting before the sensor goes away.
    waits.set(WaitSet::Stop);
    qDebug() << "NuiShutdown...";
    if (sensor) {
        sensor->shutdown();
        sensor.reset();
    }
    qDebug() << "Kinect deinit complete.";
}

void MSKinectDevice::convertDepth(const uchar *samples, int pitch, bool mirrored, uchar *depth, uchar *const *masks)
{
    // Cleared first, so pixels that belong to no player stay 0.
    for (int i = 0; i < 6; ++i)
        std::memset(masks[i], 0, MapBytes);
    for (int r = 0; r < DepthHeight; ++r) {
        // pitch is in bytes and may exceed the 2-byte samples of one row.
        const uchar *row = samples + qint64(r) * pitch;
        uchar *out = depth + r * DepthWidth;
        for (int c = 0; c < DepthWidth; ++c) {
            // Mirroring reads each row from its right end.
            const int source = mirrored ? DepthWidth - 1 - c : c;
            quint16 d;
            std::memcpy(&d, row + 2 * source, 2);
            if (d == 0) {
                out[c] = 255;
                continue;
            }
            // Nearer than 800 mm is 0 and farther than 4000 mm 255: clamped,
            // where the unsigned arithmetic alone would wrap around.
            const quint32 scaled = d <= 6400 ? 0u : (quint32(d) - 6400u) * 255u / 25607u;
            const uchar value = uchar(qMin(scaled, 255u));
            out[c] = value;
            // Example: 8 * 2000 + player 2 = 16002 gives (16002 - 6400) * 255 / 25607 = 95,
            // written to the depth map and to mask 1. Player bits 0 and 7 write no mask.
            const int player = d & 7;
            if (player >= 1 && player <= 6)
                masks[player - 1][r * DepthWidth + c] = value;
        }
    }
}

void MSKinectDevicePrivate::retrieveDepthMap()
{
    ImageFrame frame;
    if (!sensor || !sensor->nextImageFrame(DepthAndPlayerIndexImage, &frame))
        return;
    if (frame.pitch == 0) {
        qDebug() << "Buffer length of received texture is bogus";
    } else if (!frame.bits || frame.pitch < DepthWidth * 2
               || qint64(frame.bytes) < qint64(frame.pitch) * (DepthHeight - 1) + DepthWidth * 2) {
        qWarning() << "Kinect depth frame of" << frame.bytes << "bytes with pitch" << frame.pitch
                   << "does not hold 640 x 480 samples; it is skipped";
    } else {
        // The back set is filled without the lock; only the swap below takes it.
        const int back = 1 - m_front;
        uchar *masks[6];
        for (int i = 0; i < 6; ++i)
            masks[i] = m_masks[back][i].data();
        MSKinectDevice::convertDepth(frame.bits, frame.pitch, mirrored, m_depth[back].data(), masks);
        QMutexLocker lock(owner->frameLock());
        m_front = back;
        publishMaps();
    }
    // Reached on every path once a frame was taken, skipped frames included.
    sensor->releaseImageFrame(DepthAndPlayerIndexImage);
}

void MSKinectDevicePrivate::retrieveColorFrame()
{
    ImageFrame frame;
    if (!sensor || !sensor->nextImageFrame(ColorImage, &frame))
        return;
    const int bytes = ColorWidth * ColorHeight * 4;
    if (frame.pitch == 0) {
        qDebug() << "Buffer length of received texture is bogus";
    } else if (frame.bits && frame.bytes >= bytes) {
        QMutexLocker lock(owner->frameLock());
        std::memcpy(m_color.data(), frame.bits, bytes);
        auto *pixels = reinterpret_cast<uchar *>(m_color.data());
        // Sets byte 3 of every 4-byte pixel to 255.
        for (int i = 3; i < bytes; i += 4)
            pixels[i] = 255;
    }
    sensor->releaseImageFrame(ColorImage);
}

void MSKinectDevicePrivate::retrieveSkeletonFrame()
{
    if (!sensor || !sensor->nextSkeletonFrame(&skeletonFrame)) {
        // With no new frame, the sensor is still told the previous frame's skeletons, and
        // listeners hear that nobody is present.
        updateTrackedSkeletons();
        emit owner->skeletonNotPresent();
        return;
    }
    SmoothParameters smoothing;
    // A failed smoothing leaves the published frame as it was and emits nothing.
    if (!sensor->transformSmooth(&skeletonFrame, smoothing))
        return;
    bool found = false;
    for (SkeletonData &skeleton : skeletonFrame.skeletons) {
        if (skeleton.trackingState != PositionOnly && skeleton.trackingState != Tracked)
            continue;
        found = true;
        for (Vector4 &joint : skeleton.joints) {
            // Without a mapper no joint has a place in the depth image.
            const QPoint p = mapper ? sensor->mapSkeletonPointToDepth(joint) : QPoint(0, 0);
            joint.x = float(p.x());
            joint.y = float(p.y());
        }
    }
    {
        QMutexLocker lock(owner->frameLock());
        // Replaced under the same lock that the device's queries take.
        publishedSkeletons = skeletonFrame;
    }
    updateTrackedSkeletons();
    if (found)
        emit owner->skeletonReady();
    else
        emit owner->skeletonNotPresent();
}

void MSKinectDevicePrivate::updateTrackedSkeletons()
{
    if (!sensor)
        return;
    quint32 ids[SkeletonCount] = {};
    int n = 0;
    for (const SkeletonData &skeleton : skeletonFrame.skeletons) {
        if (skeleton.trackingState == PositionOnly || skeleton.trackingState == Tracked)
            ids[n++] = skeleton.trackingId;
    }
    sensor->setTrackedSkeletons(ids);
}
