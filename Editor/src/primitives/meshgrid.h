#pragma once

#include <QPointF>

// The point grid of a primitive is sized for the finest mesh quality:
// 64 segments, 65 points per side. Coarser levels use its first n + 1 rows
// and columns.
constexpr int MeshGridSize = 65;

// grid[i][k]: i the u index (left edge 0), k the v index (bottom edge 0).
using GridPoints = QPointF[MeshGridSize][MeshGridSize];

// Mesh quality levels: 0 Low, 1 Middle, 2 High.
constexpr int MeshQualityLevels = 3;

// Grid segments per side of a quality level. A level outside 0..2 is
// clamped into the range, so no caller can index past the table.
int meshSegments(int level);

// The level clamped into 0..2.
int boundedMeshQuality(int level);
