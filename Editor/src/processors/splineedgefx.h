#pragma once

#include "primitives/pathpoint.h"
#include "primitives/pointgrid.h"
#include "processors/processor.h"

#include <QPolygonF>
#include <QVector>

#include <array>

class Parameter;
class PerspectiveCorrector;

// Gives a four-corner slice curved edges: each edge becomes a cubic bezier
// whose inner control points are handles attached to its end corners, and
// the whole grid is refilled as a surface spanned between the four curves.
// With the slice's perspective corrector on, the fill keeps the perspective
// foreshortening. Bypassed until some corner is touched.
//
// Corners p1..p4 are the output contour's P0..P3 (P2 twice on a triangle).
// Handle A of pN belongs to the edge towards the next corner, handle B to the
// edge from the previous one; both are offsets from the corner.
class SplineEdgeFx : public Processor
{
    Q_OBJECT

public:
    static const QString TypeId;

    using Path = QVector<PathPoint>;

    SplineEdgeFx();

    bool isBypassed() const override;
    // Binding resets the handles of the untouched corners.
    void setPrimitive(MapPrimitive *primitive) override;
    // Handle A, then handle B of one corner (0..3) when sub is negative.
    QList<ControlItem> controlItems(int corner, int sub) override;
    // Places one of this processor's handles at (x, y). Does not touch the
    // corner: the caller does that when the user placed the handle.
    void moveControlItem(const ControlItem &item, double x, double y) override;
    void update() override;
    void afterUpdate() override;
    void apply(GridPoints &grid) override;
    Processor *clone() override;

    // Recomputes the handles of every untouched corner from the corners of
    // the slice's grid, so that their edges are straight and evenly spaced.
    void resetUntouchedHandles();
    // Where an untouched handle lies (which 0 for handle A, 1 for B) on a
    // primitive's built grid, as an offset from its corner; false while it
    // has no grid.
    static bool untouchedHandle(const MapPrimitive *p, int corner, int which, QPointF *offset);
    // The outline as four bezier points, one per corner; empty without a
    // primitive.
    Path edgePath();

    // Fills out[0..d][0..c] with the surface spanned by a four-point path
    // (top edge points 0 to 1, bottom edge points 2 to 3). d and c must be
    // 1..64 and both edges must be curves; otherwise out is left alone.
    static void buildOutline(Path &path, GridPoints &out, int d, int c);
    // Where an evenly spaced parameter t of a segment lands, as a fraction
    // of its length, when the segment is seen in perspective; r is the ratio
    // of the distances of its start and end to the vanishing point.
    static double perspectiveRemap(double t, double r);

    static void initBernsteinTable();
    static QPolygonF edgeCurve(PathPoint &a, PathPoint &b, int count);

    // Per corner: A x, A y, B x, B y. The same objects as in parameters.
    Parameter *handles[16];
    Parameter *touched[4];

private:
    // What the fill follows from: the path (corner, incoming and outgoing
    // handle of each corner), the output contour (its size, then up to four
    // corners), the grid's segments, the orientation, whether the corrector's
    // perspective applies and its two vanishing points.
    using Inputs = std::array<double, 24 + 9 + 1 + 1 + 1 + 4>;
    static Inputs inputsOf(const Path &path, const QPolygonF &contour, int n, bool clockwise,
                           const PerspectiveCorrector *corrector);
    // The fill of an n x n grid into m_result, re-spaced by the corrector's
    // perspective; false when the path cannot be filled.
    bool buildPerspectiveOutline(Path &path, const QPolygonF &contour, const PerspectiveCorrector &corrector,
                                 int n);

    bool anyTouched() const;
    // The absolute output contour as four corners (a triangle's third twice).
    QPolygonF corners() const;
    QPointF handle(int corner, int which) const;
    // The slice's perspective corrector when it is on and found a perspective.
    const PerspectiveCorrector *activeCorrector() const;

    // The last fill and the inputs it was made from; a rebuild with the same
    // inputs takes it as it is.
    PointGrid m_result;
    Inputs m_inputs{};
    bool m_inputsKept = false;
    bool m_resultValid = false;
};
