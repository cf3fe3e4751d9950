#pragma once

#include "primitives/meshgrid.h"
#include "processors/splineedgefx.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <array>
#include <memory>
#include <vector>

struct WarpGrid;

// The elastic moves of the warp tool. Grabbed lattice points move by their
// vectors and the movement spreads smoothly over the lock rectangle: the
// rectangle is cut into regions at the grabbed points, each region's border
// becomes four bezier edges with the grabbed corners moved, and the surface
// spanned by those edges, less the region's plain bilinear fill, is the
// offset every point of the region gets.
//
// Pure: positions come only from the mesh given (the slice's mesh when the
// gesture began), and only the delta grid is written. Indices are (column,
// row) pairs of the lattice; "bottom" is the larger row index. A region is
// four corners c0 (left, bottom), c1 (right, bottom), c2 (right, top), c3
// (left, top); a region narrower or lower than one cell is left alone.
class WarpDeformer
{
public:
    using Corners = std::array<QPoint, 4>;
    using Vectors = std::array<QPointF, 4>;

    struct Region
    {
        Corners corners;
        // What each corner moves by; (0, 0) for a corner that stays.
        Vectors moves;
    };

    // lock is taken as its smaller and larger x and y, inclusive.
    WarpDeformer(const GridPoints &mesh, const QRect &lock, WarpGrid &delta);
    ~WarpDeformer();

    // One point moved by d.
    void deformPoint(const QPoint &point, const QPointF &d);
    // A straight line of points whose ends move by their own offsets.
    void deformLine(const QPoint &start, const QPointF &startOffset, const QPoint &end, const QPointF &endOffset);
    // A rectangle whose corners C0 (left, bottom), C1 (right, bottom), C2
    // (right, top), C3 (left, top) move by their vectors.
    void deformRect(const Corners &corners, const Vectors &vectors);

    // The regions of each move, in the order they are written.
    std::vector<Region> pointRegions(const QPoint &point, const QPointF &d) const;
    std::vector<Region> lineRegions(const QPoint &start, const QPointF &startOffset, const QPoint &end,
                                    const QPointF &endOffset) const;
    std::vector<Region> rectRegions(const Corners &corners, const Vectors &vectors) const;

    void deformRegion(const Region &region);
    // The region's border as four bezier elements through the mesh
    // positions of its corners, the handles at a third of each straight edge.
    SplineEdgeFx::Path quadOutline(const Corners &corners) const;
    // Writes, for every point of the region, the surface spanned by the
    // outline less the bilinear fill of the corners' mesh positions.
    void patchRegion(const Corners &corners, SplineEdgeFx::Path &outline, int width, int height);

private:
    struct Anchors;
    std::vector<Region> regionsAround(const Anchors &a) const;
    bool inside(const Corners &corners) const;

    const GridPoints &m_mesh;
    int m_left;
    int m_top;
    int m_right;
    int m_bottom;
    WarpGrid &m_delta;
    struct Patch;
    std::unique_ptr<Patch> m_patch;
};
