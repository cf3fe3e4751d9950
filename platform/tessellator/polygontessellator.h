#pragma once

#include <QVector>

// Triangulates polygons through the GLU tessellator. Outlines may cross
// themselves and may be given as several contours; which regions count as
// inside follows the winding rule. Each vertex carries a third value that is
// interpolated into the vertices the tessellator makes at crossings.
// Works on the CPU only: no GL context is needed.
class PolygonTessellator
{
public:
    enum WindingRule {
        OddWinding,     // odd-even filling
        NonZeroWinding,
    };

    struct Vertex
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    using Contour = QVector<Vertex>;

    // Every three vertices of the result are one triangle. Contours with
    // fewer than three points add nothing. Points that are not finite make
    // the whole call fail: the result is empty and *ok (when given) false.
    static QVector<Vertex> triangulate(const QVector<Contour> &contours, WindingRule rule,
                                       bool *ok = nullptr);
};
