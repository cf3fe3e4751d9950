#pragma once

#include "primitives/meshdata.h"
#include "primitives/pathpoint.h"
#include "processors/parameter.h"

#include <QDataStream>
#include <QPolygonF>
#include <QVector>

// One vector mask of a slice: a closed outline of corner and bezier points in
// the (u, v) space of the slice side it belongs to. The polygon base holds
// the positions of the path points in path order; the tools that edit the
// path keep the two equal.
class VectorFigure : public QPolygonF
{
public:
    VectorFigure();
    VectorFigure(const VectorFigure &other);
    VectorFigure &operator=(const VectorFigure &other);
    virtual ~VectorFigure();

    // Point count, then each path point as a 64-byte block, then the values
    // of "Invert" and "Edge smooth".
    void save(QDataStream &stream) const;
    void save(RecordWriter &out) const;
    // Replaces the path and the values. Blocks of another length than a path
    // point are skipped; a point count beyond the data fails the stream.
    // Returns whether the stream is still good.
    bool restore(QDataStream &stream, quint32 version);

    // Switches the point at index to another PathPoint::Type, placing its
    // handles: towards its neighbours for a corner that becomes a bezier
    // point, on one line through it for a smooth point.
    void setPointType(int index, int type);

    // The outline in (u, v): every curve sampled, the path index of each
    // point that is a path point, -1 for the points between. Records the
    // sample counts in the path.
    MeshData outline();

    bool isInverted() const { return invert.toBool(); }

    QVector<PathPoint> path;
    Parameter invert;
    // Kept with the figure; the meshes do not use it.
    Parameter edgeSmooth;

private:
    void copyPath(const QVector<PathPoint> &points);
    static void copyParameter(Parameter &to, const Parameter &from);
};
