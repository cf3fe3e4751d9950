#pragma once

#include "sources/capturedeviceinfo.h"

#include <QList>

#include <functional>
#include <memory>

class V4l2Io;

// The video capture devices of the machine, one entry each (kind Device),
// in the order of their device nodes, at most 20. Each entry carries the size
// the device offers nearest to 1024 x 768 and the rate of its current format.
// GUI thread; every call lists afresh.
QList<CaptureDeviceInfo> listCaptureDevices();

// Where the listing reaches the devices: the system's nodes unless replaced
// (tests list devices of their own). Null restores the system's.
using CaptureIoFactory = std::function<std::unique_ptr<V4l2Io>()>;
void setCaptureIoFactory(CaptureIoFactory factory);
