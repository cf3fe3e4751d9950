#pragma once

class KinectDeviceBase;
class WorkContext;

// The depth camera runtime, loaded once at start-up, and the editor's one
// shared sensor device.

// Takes the runtime layer's driver; false when there is none (the default).
bool loadKinectDriver();
bool isKinectAvailable();
void freeKinectDriver();

// The shared device: null without the runtime, or for a context without a
// main window (a throw-away document reading a file). Created on the first
// call for the context's main window, and deleted with that window, which
// also unloads the runtime.
KinectDeviceBase *kinectDevice(WorkContext *context);
