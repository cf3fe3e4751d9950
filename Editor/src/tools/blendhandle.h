#pragma once

#include <QPointF>

class Area;

// The handle of one edge of the current slice in the Blend tool, and the
// edge of another slice it is linked to.
struct BlendHandle
{
    // Widget pixels.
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
