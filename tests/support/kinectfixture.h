#pragma once

#include "kinectruntime/scriptedkinect.h"

#include <QSignalSpy>
#include <QWidget>

#include <memory>

class KinectDeviceBase;
class WorkContext;

namespace orbeltest {

// The scripted depth camera installed as the runtime and loaded, for a work
// context given a main window of its own (the shared device lives as long as
// that window). The destructor closes the window, which ends the device and
// unloads the runtime, and leaves no runtime installed.
class KinectFixture
{
public:
    explicit KinectFixture(WorkContext *context);
    ~KinectFixture();

    // The shared device, created on the first call.
    KinectDeviceBase *device();
    // Plays a frame and waits until the device has read it and told its
    // users (and their queued slots have run).
    bool playAndWait(const kinectruntime::ScriptedFrame &frame);

    kinectruntime::ScriptedKinect sensor;
    WorkContext *context;
    std::unique_ptr<QWidget> window;
};

// A frame of one distance everywhere and no skeleton.
kinectruntime::ScriptedFrame flatFrame(int millimetres);
// A standing person as skeleton slot, fully tracked, every joint at the
// depth-image pixel of a fixed figure shifted by (dx, dy).
void addPerson(kinectruntime::ScriptedFrame &frame, int slot, double dx = 0, double dy = 0);
// The depth-image pixel of a joint of that figure.
QPointF personJoint(int joint);

} // namespace orbeltest
