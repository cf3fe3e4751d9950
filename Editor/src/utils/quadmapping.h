#pragma once

#include <QPointF>
#include <QPolygonF>

// The maps between absolute normalised coordinates and the (u, v) coordinates
// inside a three- or four-corner contour P0 (left top), P1 (right top),
// P2 (right bottom), P3 (left bottom). (u, v) is (0, 0) at P3 and (1, 1) at
// P1; a three-corner contour is completed to a parallelogram first.
namespace QuadMapping {

// Below this, a length or a determinant counts as zero.
constexpr double Tolerance = 1e-8;

// The fourth corner of a triangle contour, P0 + P2 - P1, formed the way the
// grid and the stored files expect (the mean of P0 and P2 reflected through P1).
QPointF completedCorner(const QPolygonF &contour);

// The left bottom corner: P3 of a four-corner contour, the completed corner
// of a triangle. The contour must hold at least three points.
QPointF leftBottom(const QPolygonF &contour);

// f(u, v): the bilinear image of uv, evaluated in single precision as the
// intersection of the constant-u and constant-v lines. Degenerate contours
// fall back to the left-edge or bottom-edge point.
QPointF fromAreaCoords(const QPointF &uv, const QPolygonF &contour);

// The inverse of fromAreaCoords, in double precision. clockwise picks the
// root of each quadratic; it must be the orientation of the primitive whose
// contour this is. Points outside the contour give values outside 0..1.
QPointF intoAreaCoords(const QPointF &point, const QPolygonF &contour, bool clockwise);

// Orientation of a contour as the inverse map needs it: the turn at the
// leftmost corner.
bool isClockwise(const QPolygonF &contour);

} // namespace QuadMapping
