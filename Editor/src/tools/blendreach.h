#pragma once

#include <QPointF>
#include <QPolygonF>

class Area;

// Where the fade of one side of a slice ends, in the middle of that side,
// for a blend width: the middle of the zone's inner line. A width is a
// length along the slice's input contour; on the output the picture of that
// contour is stretched or squeezed onto the slice's mesh, and so is the
// fade. The point is found as the renderer finds it: through the texture
// coordinates the mesh takes from the (possibly widened) input contour.
//
// Coordinates are canvas units, of the input side or of the output.
class BlendReach
{
public:
    BlendReach(const Area *slice, int edge, bool outputSide);

    // The end of the fade at that width, with the side's auto-overlap flag
    // as given; the other sides keep the widths and flags the slice has.
    QPointF at(double width, bool overlap) const;
    // The width whose end of the fade lies nearest to the point (0 or
    // more).
    double widthNearest(const QPointF &point, bool overlap) const;

private:
    // The middle of the inner line on the input side, and the contour the
    // texture coordinates then come from.
    QPointF inputEnd(double width, bool overlap, QPolygonF *contour) const;
    // The output point of an input point, through the mesh.
    QPointF throughMesh(const QPointF &input, const QPolygonF &contour) const;
    QPointF meshAt(double u, double v) const;

    const Area *m_slice;
    int m_edge;
    bool m_outputSide;
    bool m_triangle;
    QPolygonF m_input;
    float m_widths[4] = {0, 0, 0, 0};
    bool m_flags[4] = {false, false, false, false};
};
