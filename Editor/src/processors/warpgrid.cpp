#include "processors/warpgrid.h"

#include <algorithm>
#include <limits>
#include <new>

void WarpGrid::allocate(int n)
{
    n = std::max(n, 0);
    // Callers pass level sides; a count past the 32-bit record would
    // otherwise wrap into a small array.
    if (qint64(n) * n > std::numeric_limits<qint32>::max() / qint64(sizeof(WarpOffset)))
        throw std::bad_alloc();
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
