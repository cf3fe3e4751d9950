#pragma once

#include <QString>

class KinectDeviceBase;
class WorkContext;

// The depth camera runtime, loaded once at start-up, and the editor's one
// shared sensor device.

// Takes the runtime layer's driver; false when there is none (the default).
bool loadKinectDriver();
bool isKinectAvailable();
// Whether the runtime's sensor marks players and tracks skeletons (player
// silhouettes, tracked slices and player groups need it); libfreenect's
// gives depth alone.
bool isKinectPlayerTrackingAvailable();
// Why the player features are off, for the disabled entries' tooltips.
QString kinectPlayerTrackingUnavailableReason();
void freeKinectDriver();

// The shared device: null without the runtime, and for a context without a
// main window (a throw-away document reading a file). Created on the first
// call, and deleted with the main window of that call's context, which also
// unloads the runtime.
KinectDeviceBase *kinectDevice(WorkContext *context);
