#pragma once

#include <QPointF>
#include <QtGlobal>

#include <cstddef>

// One point of a vector mask path. The 64 bytes are also the element of the
// figure record, so the layout is fixed: little-endian on every platform we
// build for, padding words written as 0.
struct PathPoint
{
    enum Type {
        Linear = 0, // a corner: both handles sit on the point
        Bezier = 1, // two free handles
        Smooth = 2, // handles on one line through the point
    };

    double x = 0.0;
    double y = 0.0;
    qint32 type = Linear;
    qint32 unused1 = 0;
    double inX = 0.0;
    double inY = 0.0;
    double outX = 0.0;
    double outY = 0.0;
    // Segments of the curve from this point to the next, as last sampled.
    qint32 samples = 1;
    qint32 unused2 = 0;

    PathPoint() = default;
    PathPoint(const PathPoint &other) { *this = other; }

    // A corner's handles always sit on it after a copy; the padding words
    // are not carried.
    PathPoint &operator=(const PathPoint &other)
    {
        x = other.x;
        y = other.y;
        type = other.type;
        samples = other.samples;
        if (other.type != Linear) {
            inX = other.inX;
            inY = other.inY;
            outX = other.outX;
            outY = other.outY;
        } else {
            inX = outX = other.x;
            inY = outY = other.y;
        }
        unused1 = unused2 = 0;
        return *this;
    }

    QPointF position() const { return QPointF(x, y); }
    QPointF incoming() const { return QPointF(inX, inY); }
    QPointF outgoing() const { return QPointF(outX, outY); }
};

static_assert(sizeof(PathPoint) == 64, "PathPoint is a 64-byte file record");
static_assert(offsetof(PathPoint, type) == 16, "PathPoint layout");
static_assert(offsetof(PathPoint, inX) == 24, "PathPoint layout");
static_assert(offsetof(PathPoint, outY) == 48, "PathPoint layout");
static_assert(offsetof(PathPoint, samples) == 56, "PathPoint layout");
