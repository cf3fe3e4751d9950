#include "kinectfixture.h"

#include "kinect/kinectdevicebase.h"
#include "kinect/kinectdriver.h"
#include "utils/workcontext.h"

#include <QCoreApplication>
#include <QTest>

namespace orbeltest {

namespace {

// A figure in depth-image pixels: hip centre, spine, shoulder centre, head,
// left arm, right arm, left leg, right leg.
const QPointF figure[kinectruntime::JointCount] = {
    {320, 300}, {320, 250}, {320, 180}, {320, 130},  // trunk and head
    {280, 185}, {260, 240}, {250, 290}, {245, 310},  // left shoulder, elbow, wrist, hand
    {360, 185}, {380, 240}, {390, 290}, {395, 310},  // right
    {300, 310}, {295, 380}, {292, 440}, {290, 460},  // left hip, knee, ankle, foot
    {340, 310}, {345, 380}, {348, 440}, {350, 460},  // right
};

} // namespace

KinectFixture::KinectFixture(WorkContext *context) : context(context), window(std::make_unique<QWidget>())
{
    kinectruntime::install(sensor.driver());
    loadKinectDriver();
    context->mainWindow = window.get();
}

KinectFixture::~KinectFixture()
{
    // The device goes with the window and takes the runtime with it.
    context->mainWindow = nullptr;
    window.reset();
    kinectruntime::install(nullptr);
}

KinectDeviceBase *KinectFixture::device()
{
    return kinectDevice(context);
}

bool KinectFixture::playAndWait(const kinectruntime::ScriptedFrame &frame)
{
    KinectDeviceBase *d = device();
    if (!d)
        return false;
    // The reader thread tells of every frame: a signal spy would be written
    // by that thread while this one reads or destroys it. The count is kept
    // in this thread, and a frame told after the wait reaches no one.
    QObject receiver;
    int told = 0;
    QObject::connect(d, &KinectDeviceBase::updatedData, &receiver, [&told] { ++told; }, Qt::QueuedConnection);
    sensor.play(frame);
    // The reader may tell before a wait would begin.
    if (!QTest::qWaitFor([&told] { return told > 0; }, 10000))
        return false;
    // The users' slots are queued behind the signal: let them run.
    QCoreApplication::processEvents();
    return true;
}

kinectruntime::ScriptedFrame flatFrame(int millimetres)
{
    kinectruntime::ScriptedFrame frame;
    frame.depth = kinectruntime::ScriptedFrame::flatDepth(millimetres);
    return frame;
}

void addPerson(kinectruntime::ScriptedFrame &frame, int slot, double dx, double dy)
{
    kinectruntime::SkeletonData &skeleton = frame.skeletons.skeletons[slot];
    skeleton.trackingState = kinectruntime::Tracked;
    skeleton.trackingId = quint32(100 + slot);
    for (int j = 0; j < kinectruntime::JointCount; ++j)
        frame.setJoint(slot, j, figure[j].x() + dx, figure[j].y() + dy, 2000);
}

QPointF personJoint(int joint)
{
    return figure[joint];
}

} // namespace orbeltest
