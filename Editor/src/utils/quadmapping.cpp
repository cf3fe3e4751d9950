/*
 * Supplies the triangle's fourth corner, the left bottom corner and the contour's orientation. The
 * one-off forward and inverse maps each build a fresh QuadMap.
 */
#include "utils/quadmapping.h"

#include "utils/quadmap.h"

namespace QuadMapping {

QPointF completedCorner(const QPolygonF &contour)
{
    const QPointF mid = (contour[0] + contour[2]) / 2.0;
    // With P0 (0, 0), P1 (1, 0) and P2 (1, 1), mid is (0.5, 0.5), which gives (1, 0) + 2 × (−0.5,
    // 0.5) = (0, 1).
    return contour[1] + 2.0 * (mid - contour[1]);
}

QPointF leftBottom(const QPolygonF &contour)
{
    return contour.size() >= 4 ? contour[3] : completedCorner(contour);
}

QPointF fromAreaCoords(const QPointF &uv, const QPolygonF &contour)
{
    // The orientation only picks the inverse map's roots, so any value serves the forward map.
    return QuadMap(contour, true).fromAreaCoords(uv);
}

QPointF intoAreaCoords(const QPointF &point, const QPolygonF &contour, bool clockwise)
{
    return QuadMap(contour, clockwise).intoAreaCoords(point);
}

bool isClockwise(const QPolygonF &contour)
{
    const int count = contour.size() >= 4 ? 4 : contour.size();
    if (count < 3)
        return true;
    // Ties go to the corner met first in this order, so that the default
    // quad and its mirror image decide by their left edges.
    static const int quadOrder[] = {0, 3, 1, 2};
    static const int triangleOrder[] = {0, 1, 2};
    const int *order = count == 4 ? quadOrder : triangleOrder;
    int b = order[0];
    for (int i = 1; i < count; ++i) {
        if (contour[order[i]].x() < contour[b].x())
            b = order[i];
    }
    const QPointF &pb = contour[b];
    const QPointF &pn = contour[(b + 1) % count];
    const QPointF &pv = contour[(b + count - 1) % count];
    // This is the cross product of the edges to the next and the previous corner, and a negative
    // turn counts as clockwise.
    return (pn.x() - pb.x()) * (pv.y() - pb.y()) - (pn.y() - pb.y()) * (pv.x() - pb.x()) < 0;
}

} // namespace QuadMapping
