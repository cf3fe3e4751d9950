/*
 * Runs the sensor reader on the device's own thread. start opens the sensor through the private
 * part and starts the thread. run waits on the runtime's signals and pulls the depth, colour and
 * skeleton frames that the streams mask asks for. stop raises the Stop signal, joins the thread
 * and closes the sensor. The GUI-side queries read the published skeleton frame under the frame
 * lock, which the reader also takes when it replaces that frame.
 */
#include "kinect/mskinectdevice.h"

#include "kinect/kinectskeleton.h"
#include "kinect/mskinectdeviceprivate.h"

#include <QDebug>
#include <QEventLoop>

namespace {

using kinectruntime::WaitSet;

// One wait for frames; after it, the loop checks its flags again.
constexpr int WaitMs = 250;
// The sleep per pass while suspended or paused, cut short only by Stop.
constexpr int IdleMs = 200;
constexpr int StopWaitMs = 1000;

} // namespace

MSKinectDevice::MSKinectDevice(WorkContext *context)
    : KinectDeviceBase(context), d(std::make_unique<MSKinectDevicePrivate>(this))
{
}

MSKinectDevice::~MSKinectDevice()
{
    // stop() closes the sensor itself; a sensor left open without a running reader is closed here
    // instead.
    if (isRunning())
        stop();
    else if (d->sensor)
        d->deinit();
}

void MSKinectDevice::start()
{
    if (isRunning()) {
        // Already reading: resuming only clears the suspension, and the sensor is not reopened.
        m_suspended = false;
        return;
    }
    m_suspended = false;
    m_stopRequested = false;
    if (d->init())
        QThread::start(QThread::InheritPriority);
}

void MSKinectDevice::stop()
{
    m_stopRequested = true;
    // Wakes run from its wait so it sees the request without waiting out the timeout.
    d->waits.set(WaitSet::Stop);
    if (!wait(StopWaitMs)) {
        // The sensor cannot close under a reader still using it.
        qWarning() << "Kinect reader did not end within" << StopWaitMs << "ms; waiting for it";
        wait();
    }
    d->deinit();
}

void MSKinectDevice::suspendDevice()
{
    // The thread keeps running and the sensor stays open; run idles until resumed or stopped.
    m_suspended = true;
    qDebug() << "Kinect suspend";
}

QSize MSKinectDevice::colorFrameSize() const
{
    return QSize(kinectruntime::ColorWidth, kinectruntime::ColorHeight);
}

QSize MSKinectDevice::depthFrameSize() const
{
    return QSize(kinectruntime::DepthWidth, kinectruntime::DepthHeight);
}

void MSKinectDevice::setMirrored(bool mirrored)
{
    d->mirrored = mirrored;
}

int MSKinectDevice::maxPlayers() const
{
    return kinectruntime::SkeletonCount;
}

QList<KinectElement> MSKinectDevice::playerElements(int player) const
{
    // Returns a copy of that player's templates.
    if (player < 0 || player >= kinectruntime::SkeletonCount)
        return {};
    return d->elements[player];
}

bool MSKinectDevice::isElementTracked(const KinectElement &element) const
{
    QMutexLocker lock(frameLock());
    return KinectSkeleton::isElementTracked(d->publishedSkeletons, element);
}

void MSKinectDevice::skeletonGeometry(KinectElement &element) const
{
    QMutexLocker lock(frameLock());
    KinectSkeleton::geometry(d->publishedSkeletons, element, d->mirrored);
}

int MSKinectDevice::skeletonIndex(int n) const
{
    QMutexLocker lock(frameLock());
    return KinectSkeleton::trackedSlot(d->publishedSkeletons, n);
}

void MSKinectDevice::run()
{
    qDebug() << "Kinect read start...";
    QEventLoop loop;
    WaitSet &waits = d->waits;
    for (;;) {
        // Delivers the events queued to this thread, once per pass.
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        if (m_stopRequested)
            break;
        if (m_suspended || paused) {
            // Idle: wakes early only to stop.
            if (waits.waitStop(IdleMs))
                break;
            continue;
        }
        const int signalled = waits.waitAny(WaitMs);
        if (m_stopRequested || signalled == WaitSet::Stop)
            break;
        if (waits.isSet(WaitSet::Lost)) {
            // Unplugged, or its recording ended: nothing more comes. The
            // sensor is closed by stop, or by the next start, which looks
            // for it anew.
            qWarning() << "Kinect sensor lost: the depth stream ends";
            break;
        }
        // A negative result names no handle, so there is nothing to read this pass.
        if (signalled < 0)
            continue;
        // Paused while this thread waited: the frame stays signalled for
        // when reading resumes.
        if (m_suspended || paused)
            continue;

        // Read once, so one pass acts on a single stream selection.
        const quint32 wanted = streams;
        bool read = false;
        if (waits.isSet(WaitSet::Depth)) {
            if (wanted & StreamDepth) {
                d->retrieveDepthMap();
                read = true;
            } else {
                // A frame nobody asked for would keep the wait from ever
                // blocking again.
                waits.reset(WaitSet::Depth);
            }
        }
        if (waits.isSet(WaitSet::Color)) {
            if (wanted & StreamColor) {
                d->retrieveColorFrame();
                read = true;
            } else {
                waits.reset(WaitSet::Color);
            }
        }
        // At most one updatedData per pass: it is emitted after a skeleton read, otherwise only
        // when a depth or colour frame was read.
        if (waits.isSet(WaitSet::Skeleton) && (wanted & StreamSkeleton)) {
            d->retrieveSkeletonFrame();
            emit updatedData();
        } else {
            if (waits.isSet(WaitSet::Skeleton))
                waits.reset(WaitSet::Skeleton);
            if (read)
                emit updatedData();
        }
    }
    qDebug() << "Kinect read finalize.";
}
