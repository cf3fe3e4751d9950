#pragma once

#include "kinect/kinectelement.h"
#include "kinectruntime/kinectruntime.h"

// The body-part rules over one skeleton frame whose joint x and y hold
// depth-image pixels (x right, y down).
namespace KinectSkeleton {

// The frame slot (0 to 5) of the n-th (from 0) skeleton in state tracked, or -1.
int trackedSlot(const kinectruntime::SkeletonFrame &frame, int n);
// Whether the element's skeleton exists and both its joints A and B are seen
// (tracked or inferred).
bool isElementTracked(const kinectruntime::SkeletonFrame &frame, const KinectElement &element);
// Fills the element's output quad (normalised, y up; mirrored left to right
// when asked); changes nothing when its skeleton is not tracked.
void geometry(const kinectruntime::SkeletonFrame &frame, KinectElement &element, bool mirrored);

} // namespace KinectSkeleton
