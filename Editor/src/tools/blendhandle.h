#pragma once

#include <QPointF>

class Area;

// The handle of one edge of the current slice in the Blend tool, and the
// edge of another slice it is linked to.
struct BlendHandle
{
    // Widget pixels: the anchor moved inward by the edge's blend width (by
    // half of it on a linked edge, whose drag gives both edges twice the
    // distance), so that the handle shows the width and a drag goes on
    // from it.
    QPointF position;
    // Canvas units: the middle of the edge, and the unit vector across it
    // into the slice along which the handle shows the width.
    QPointF anchor;
    QPointF inward;
    // 0 Top, 1 Right, 2 Bottom, 3 Left.
    int edge = 0;
    // Widget pixels: the direction of the edge at the handle.
    QPointF lineStart;
    QPointF lineEnd;
    Area *slice = nullptr;
    bool linked = false;
    Area *neighbour = nullptr;
    int neighbourEdge = -1;
};
