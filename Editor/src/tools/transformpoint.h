#pragma once

#include "processors/controlitem.h"

#include <QPointF>

class MapPrimitive;

// One point the Transform tool moves: an own corner, a vertex of a vector
// mask with its two bezier handles, or a processor's control item. Positions
// are widget pixels, taken when the frame was last gathered.
struct TransformPoint
{
    QPointF position;
    // The vertex's outgoing and incoming handles; the position itself for a
    // corner or a straight vertex.
    QPointF secondHandle;
    QPointF firstHandle;
    // The corner or path element number; for a control item of a selected
    // point, that point's number.
    int pointIndex = 0;
    // -1 for corners and for the primitive-wide control items, else the
    // vector mask's index on the edited side.
    int outlineIndex = -1;
    MapPrimitive *primitive = nullptr;
    bool controlItem = false;
    // The processor's own record of the item (control items only).
    ControlItem item;
};
