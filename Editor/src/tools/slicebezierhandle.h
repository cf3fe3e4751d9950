#pragma once

#include <QPointF>

class MapPrimitive;

// One bezier handle of a slice corner as the Bezier tool draws it.
struct SliceBezierHandle
{
    // 4c for handle A of corner c (towards the next corner), 4c + 2 for its
    // handle B (towards the previous one): the index of the handle's x
    // offset among the spline processor's handle values.
    int code = 0;
    MapPrimitive *slice = nullptr;
    // The slice's id, which finds it again after the list was collected.
    int sliceId = -1;
    // Widget pixels.
    QPointF handle;
    QPointF corner;
    bool touched = false;

    int cornerIndex() const { return code / 4; }
};
