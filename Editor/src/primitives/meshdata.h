#pragma once

#include <QPointF>
#include <QVector>

// A sampled outline: the processed outline of a primitive, or the outline of
// one vector mask of a slice.
struct MeshData
{
    QVector<QPointF> points;
    // Per point; 0 for every point of the outlines built so far.
    QVector<int> flags;
    // Per point: the index of the path point that lands there, -1 for a
    // point sampled inside a curve.
    QVector<int> pathIndices;
    bool invert = false;
};
