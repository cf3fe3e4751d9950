#pragma once

#include <QPolygonF>

struct PathPoint;

// Cubic Bernstein weights, precomputed so that sampling a bezier segment is a
// table lookup: bernsteinTable[k][j][n] = C(3, k) t^k (1 - t)^(3 - k) at
// t = j / n, for n = 1..64 and j = 0..n; column n = 0 holds only j = 0.
// The spline edge processor reads it directly.
constexpr int BernsteinMaxSegments = 64;
extern double bernsteinTable[4][BernsteinMaxSegments + 1][BernsteinMaxSegments + 1];

// Fills the table; called once at start-up before any project is loaded.
// Calling it again writes the same values.
void initBernsteinTable();

// The cubic from a's position to b's position through a's outgoing and b's
// incoming handle (a corner's handle is its position), sampled in count
// segments (0..64), or in a number that follows the chord length when count
// is -1. Writes the count used into a.samples, except for a straight segment
// between two corners, which gives just the two positions.
QPolygonF edgeCurve(PathPoint &a, PathPoint &b, int count);
