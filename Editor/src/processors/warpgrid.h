#pragma once

#include <QtGlobal>

#include <vector>

// One offset of a warp lattice, in normalised output-frame coordinates.
struct WarpOffset
{
    float x = 0.0f;
    float y = 0.0f;
};

// One level of a warp lattice: side x side offsets, row-major (control
// point (column c, row r) at r * side + c).
struct WarpGrid
{
    // side x side offsets (0, 0), not in use.
    void allocate(int n);
    // Every offset (x, y); in use unless both are 0 (NaN counts as not 0).
    void fill(float x, float y);

    std::vector<WarpOffset> offsets;
    qint32 count = 0;
    qint32 side = 0;
    // The level holds offsets to apply.
    bool inUse = false;
};
