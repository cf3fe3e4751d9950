#pragma once

#include "kinectruntime.h"

#include <QtGlobal>

#include <memory>

// The first-generation depth sensor on Linux through libfreenect, loaded by
// name at run time ("libfreenect.so.0.5": absent library, no sensor). The
// library gives depth and colour, nothing of players: its sensors hand out
// depth samples with player index 0, no skeleton frames and no coordinate
// mapper. fakenect, the library's stand-in that plays recorded sessions,
// loads the same way when the loader finds it first.
namespace kinectruntime {

// The driver when the library is there and finds at least one sensor; null
// otherwise (logged).
std::unique_ptr<Driver> createFreenectDriver();

// Millimetres of one raw 11-bit disparity sample of the first-generation
// sensor (0: no depth), for libraries that offer no millimetre mode.
int freenectRawToMillimetres(int raw);

} // namespace kinectruntime
