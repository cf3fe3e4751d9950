/*
 * Maps a quality level to grid segments per side, clamping levels outside 0..2 first.
 */
#include "primitives/meshgrid.h"

#include <algorithm>

int boundedMeshQuality(int level)
{
    return std::clamp(level, 0, MeshQualityLevels - 1);
}

int meshSegments(int level)
{
    static const int segments[MeshQualityLevels] = {4, 16, 64};
    return segments[boundedMeshQuality(level)];
}
