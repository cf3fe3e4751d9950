#pragma once

#include <QPointF>

class Area;

// The handle of one edge of the current slice in the Blend tool, and the
// edge of another slice it is linked to.
struct BlendHandle
{
    // Widget pixels: where the edge's fade ends in the middle of the edge,
    // on the side shown, so that the handle shows the width and a drag goes
    // on from it.
    QPointF position;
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
