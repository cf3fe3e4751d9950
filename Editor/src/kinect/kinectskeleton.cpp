/*
 * Turns a skeleton frame into body-part quads. Each element names a player, counted among the
 * tracked skeletons, and three joints. geometry() builds a segment from those joints' depth-pixel
 * positions, widens it into four corners and stores them normalised in the element. skeletonOf
 * checks the slot and all three joint indices before any joint is read.
 */
#include "kinect/kinectskeleton.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace KinectSkeleton {

namespace {

using kinectruntime::DepthHeight;
using kinectruntime::DepthWidth;
using kinectruntime::JointCount;

bool fuzzyEqual(double a, double b)
{
    // A relative test within 1e-12 of the smaller magnitude, so when either value is 0 only exact
    // equality passes.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(const QPointF &p, const QPointF &q)
{
    return fuzzyEqual(p.x(), q.x()) && fuzzyEqual(p.y(), q.y());
}

// The end of the line p -> q stretched to length (negative: the other way);
// q itself when p and q coincide.
QPointF lengthened(const QPointF &p, const QPointF &q, double length)
{
    if (fuzzyEqual(p, q))
        return q;
    const QPointF d = q - p;
    const double norm = std::hypot(d.x(), d.y());
    // Example: p (0, 0), q (3, 4); length 10 gives (6, 8), and length -5 gives (-3, -4).
    return p + d * (length / norm);
}

double distance(const QPointF &p, const QPointF &q)
{
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

bool validJoint(int joint)
{
    return joint >= 0 && joint < JointCount;
}

const kinectruntime::SkeletonData *skeletonOf(const kinectruntime::SkeletonFrame &frame, const KinectElement &e)
{
    const int slot = trackedSlot(frame, e.player);
    if (slot < 0 || !validJoint(e.jointA) || !validJoint(e.jointB) || !validJoint(e.jointC))
        return nullptr;
    return &frame.skeletons[slot];
}

QPointF jointAt(const kinectruntime::SkeletonData &skeleton, int joint)
{
    return QPointF(skeleton.joints[joint].x, skeleton.joints[joint].y);
}

} // namespace

int trackedSlot(const kinectruntime::SkeletonFrame &frame, int n)
{
    int count = 0;
    // Only state Tracked counts. With slots 1 and 4 tracked, n 0 gives 1, n 1 gives 4 and n 2
    // gives -1.
    for (int i = 0; i < kinectruntime::SkeletonCount; ++i) {
        if (frame.skeletons[i].trackingState != kinectruntime::Tracked)
            continue;
        if (count == n)
            return i;
        ++count;
    }
    return -1;
}

bool isElementTracked(const kinectruntime::SkeletonFrame &frame, const KinectElement &element)
{
    const kinectruntime::SkeletonData *skeleton = skeletonOf(frame, element);
    return skeleton && skeleton->jointStates[element.jointA] != 0 && skeleton->jointStates[element.jointB] != 0;
}

void geometry(const kinectruntime::SkeletonFrame &frame, KinectElement &element, bool mirrored)
{
    const kinectruntime::SkeletonData *skeleton = skeletonOf(frame, element);
    if (!skeleton)
        return;
    const QPointF a = jointAt(*skeleton, element.jointA);
    const QPointF b = jointAt(*skeleton, element.jointB);
    const QPointF c = jointAt(*skeleton, element.jointC);
    const int mode = element.mode;

    QPointF p1;
    QPointF p2;
    float s = 0.0f;
    if (mode <= KinectElement::TrackingWithoutScaling) {
        // A segment of length 2s centred on A along the A-C line. Example: A (100, 100), C (100,
        // 140), full tracking, size 1: s = 20, p1 (100, 80), p2 (100, 120).
        if (element.jointA == element.jointB) {
            // Head and hands: centred on the joint, away from and toward C.
            s = mode == KinectElement::TrackingWithoutScaling ? element.sizeFactor * 20.0f
                                                              : float(distance(a, c) * 0.5 * element.sizeFactor);
            const QPointF q = lengthened(a, c, -s);
            p1 = q;
            p2 = lengthened(q, a, 2.0 * s);
        } else {
            s = mode == KinectElement::TrackingWithoutScaling ? element.sizeFactor * 40.0f
                                                              : float(distance(a, b) * 0.5 * element.sizeFactor);
            // Under full tracking with both factors 1, s is half of |AB| and h a quarter of it, so
            // the segment covers the middle half of A-B.
            const QPointF m = a + (b - a) * 0.5;
            const float h = float(element.lengthFactor * s * 0.5);
            p1 = lengthened(m, a, h);
            p2 = lengthened(m, b, h);
        }
    } else {
        const QPointF m(float((a.x() + b.x()) / 2), float((a.y() + b.y()) / 2));
        s = element.sizeFactor * 20.0f;
        const float h = s * element.lengthFactor;
        const double t = qDegreesToRadians(double(element.angle) + 90.0);
        // y is negated because depth y points down. Angle 0 gives t = 90 degrees, which puts p1
        // straight above m and p2 as far below.
        p1 = m + QPointF(h * std::cos(t), -h * std::sin(t));
        p2 = lengthened(p1, m, 2.0 * h);
    }

    if (element.offset != 0.0f) {
        // Moves both ends by that fraction of the segment: 0.5 shifts it half its length toward
        // p2.
        const QPointF shift = (p2 - p1) * double(element.offset);
        p1 += shift;
        p2 += shift;
    }

    const float half = mode <= KinectElement::TrackingWithoutScaling ? s * 0.5f : s;
    const float w = half * element.widthScale * element.widthFactor;
    const QPointF d = p2 - p1;
    // The corners run p1 +w, p1 -w, p2 -w, p2 +w across n, so the quad goes round without
    // crossing. When p1 and p2 coincide, n is zero and the quad collapses to one point.
    const QPointF n(-d.y(), d.x());
    const QPointF corners[4] = {lengthened(p1, p1 + n, w), lengthened(p1, p1 + n, -w), lengthened(p2, p2 + n, -w),
                                lengthened(p2, p2 + n, w)};
    element.outputQuad.resize(4);
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i].x() / DepthWidth;
        // Divided by the depth image size, with y flipped so that 0 is the bottom; mirroring then
        // flips x.
        element.outputQuad[i] = QPointF(mirrored ? 1.0 - x : x, 1.0 - corners[i].y() / DepthHeight);
    }
}

} // namespace KinectSkeleton
