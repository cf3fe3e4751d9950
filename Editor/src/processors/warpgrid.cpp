/*
 * Sizes a lattice level to n x n zero offsets, treating a negative n as 0, and sets every offset
 * to one value.
 */
#include "processors/warpgrid.h"

#include <algorithm>

void WarpGrid::allocate(int n)
{
    n = std::max(n, 0);
    side = n;
    count = n * n;
    offsets.assign(size_t(count), WarpOffset{});
    fill(0.0f, 0.0f);
}

void WarpGrid::fill(float x, float y)
{
    std::fill(offsets.begin(), offsets.end(), WarpOffset{x, y});
    inUse = x != 0.0f || y != 0.0f;
}
