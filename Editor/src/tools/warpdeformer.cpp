/*
 * Writes displacement offsets into a WarpGrid so that grabbed lattice points, a line or a
 * rectangle move and the mesh around them bends, with the lock rectangle's border held still. Each
 * deform call splits the lock rectangle into quad regions, each with four lattice corners and a
 * move for each corner. deformRegion builds a bezier outline of the quad from the mesh, shifts its
 * corners by the moves, lets SplineEdgeFx fill a patch grid from it, and stores each patch point's
 * difference from the bilinear fill of the unmoved corners. Regions are written one after another
 * into the same offsets, so a later one overwrites shared lattice points.
 */
#include "tools/warpdeformer.h"

#include "processors/warpgrid.h"

#include <algorithm>

namespace {

// The handle positions along a straight edge. Decimals rather than exact
// thirds: the fill of an unmoved region then equals its bilinear fill to
// within rounding, so an edit that moves nothing leaves the offsets alone.
constexpr double IncomingHandle = 0.66666666666666;
// The incoming handle lies two thirds of the way from the previous corner, the outgoing one a
// third of the way toward the next.
constexpr double OutgoingHandle = 0.33333333333333;

int squaredDistance(const QPoint &a, const QPoint &b)
{
    const QPoint d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

} // namespace

// Scratch grid reused by every region; buildOutline fills it and patchRegion reads it as
// [column][row].
struct WarpDeformer::Patch
{
    GridPoints points;
};

// The grabbed point nearest to each corner of the lock rectangle, with what
// it moves by, and what the regions between two grabbed points move their
// shared corners by (a rectangle names its own corners there).
struct WarpDeformer::Anchors
{
    QPoint lb, rb, rt, lt;
    QPointF vlb, vrb, vrt, vlt;
    QPointF region3c3, region5c1, region7c0, region8c0;
};

// Left and top are made the smaller coordinates whatever order the lock rectangle gives its
// corners in.
WarpDeformer::WarpDeformer(const GridPoints &mesh, const QRect &lock, WarpGrid &delta)
    : m_mesh(mesh)
    , m_left(std::min(lock.left(), lock.right()))
    , m_top(std::min(lock.top(), lock.bottom()))
    , m_right(std::max(lock.left(), lock.right()))
    , m_bottom(std::max(lock.top(), lock.bottom()))
    , m_delta(delta)
    , m_patch(std::make_unique<Patch>())
{
}

WarpDeformer::~WarpDeformer() = default;

void WarpDeformer::deformPoint(const QPoint &point, const QPointF &d)
{
    for (const Region &region : pointRegions(point, d))
        deformRegion(region);
}

void WarpDeformer::deformLine(const QPoint &start, const QPointF &startOffset, const QPoint &end,
                              const QPointF &endOffset)
{
    for (const Region &region : lineRegions(start, startOffset, end, endOffset))
        deformRegion(region);
}

void WarpDeformer::deformRect(const Corners &corners, const Vectors &vectors)
{
    for (const Region &region : rectRegions(corners, vectors))
        deformRegion(region);
}

// The four blocks between p and the lock's corners; each moves only its corner at p. A p on the
// lock's border makes some blocks flat, and deformRegion skips those.
std::vector<WarpDeformer::Region> WarpDeformer::pointRegions(const QPoint &p, const QPointF &d) const
{
    const int L = m_left, T = m_top, R = m_right, B = m_bottom;
    return {
        {{QPoint(L, B), QPoint(p.x(), B), p, QPoint(L, p.y())}, {{{}, {}, d, {}}}},
        {{QPoint(p.x(), B), QPoint(R, B), QPoint(R, p.y()), p}, {{{}, {}, {}, d}}},
        {{QPoint(L, p.y()), p, QPoint(p.x(), T), QPoint(L, T)}, {{{}, d, {}, {}}}},
        {{p, QPoint(R, p.y()), QPoint(R, T), QPoint(p.x(), T)}, {{d, {}, {}, {}}}},
    };
}

// Example: lock (0, 0) to (10, 10), horizontal line from (3, 5) to (7, 5): the start stands for
// both left corners, the end for both right ones, so the side strips have no height and only the
// top and bottom strips and the four blocks bend.
std::vector<WarpDeformer::Region> WarpDeformer::lineRegions(const QPoint &start, const QPointF &startOffset,
                                                            const QPoint &end, const QPointF &endOffset) const
{
    // The end nearer to a lock corner stands for the line there; on a tie
    // the end point.
    const auto nearer = [&](const QPoint &corner, QPoint *point, QPointF *offset) {
        const bool useStart = squaredDistance(start, corner) < squaredDistance(end, corner);
        *point = useStart ? start : end;
        *offset = useStart ? startOffset : endOffset;
    };
    Anchors a;
    nearer(QPoint(m_left, m_bottom), &a.lb, &a.vlb);
    nearer(QPoint(m_right, m_bottom), &a.rb, &a.vrb);
    nearer(QPoint(m_left, m_top), &a.lt, &a.vlt);
    nearer(QPoint(m_right, m_top), &a.rt, &a.vrt);
    a.region3c3 = a.vlb;
    a.region5c1 = a.vlb;
    a.region7c0 = a.vlt;
    a.region8c0 = a.vrb;
    return regionsAround(a);
}

std::vector<WarpDeformer::Region> WarpDeformer::rectRegions(const Corners &c, const Vectors &v) const
{
    // The rectangle corner nearest to a lock corner; on a tie the later one.
    const auto nearest = [&](const QPoint &corner, QPoint *point, QPointF *vector) {
        int best = 0;
        for (int i = 1; i < 4; ++i) {
            if (squaredDistance(c[size_t(i)], corner) <= squaredDistance(c[size_t(best)], corner))
                best = i;
        }
        *point = c[size_t(best)];
        *vector = v[size_t(best)];
    };
    Anchors a;
    nearest(QPoint(m_left, m_bottom), &a.lb, &a.vlb);
    nearest(QPoint(m_right, m_bottom), &a.rb, &a.vrb);
    nearest(QPoint(m_left, m_top), &a.lt, &a.vlt);
    nearest(QPoint(m_right, m_top), &a.rt, &a.vrt);
    // In a region's corner order 0 is left-bottom, 1 right-bottom, 2 right-top, 3 left-top; the
    // rectangle's own moves fill the strips' grabbed corners.
    a.region3c3 = v[0];
    a.region5c1 = v[0];
    a.region7c0 = v[3];
    a.region8c0 = v[1];
    std::vector<Region> regions = regionsAround(a);
    // The grabbed rectangle itself is deformed last, with its own corner moves.
    regions.push_back({c, v});
    return regions;
}

// The four corner blocks beside the grabbed points and the strips between
// them, out to the lock rectangle's border.
std::vector<WarpDeformer::Region> WarpDeformer::regionsAround(const Anchors &a) const
{
    // Regions 0, 1, 3 and 5 are the corner blocks, 2, 4, 6 and 7 the bottom, left, top and right
    // strips; corners on the lock's border keep a zero move, so the border stays put.
    const int L = m_left, T = m_top, R = m_right, B = m_bottom;
    return {
        {{QPoint(L, B), QPoint(a.lb.x(), B), a.lb, QPoint(L, a.lb.y())}, {{{}, {}, a.vlb, {}}}},
        {{QPoint(a.rb.x(), B), QPoint(R, B), QPoint(R, a.rb.y()), a.rb}, {{{}, {}, {}, a.vrb}}},
        {{QPoint(a.lb.x(), B), QPoint(a.rb.x(), B), a.rb, a.lb}, {{{}, {}, a.vrb, a.region3c3}}},
        {{QPoint(L, a.lt.y()), a.lt, QPoint(a.lt.x(), T), QPoint(L, T)}, {{{}, a.vlt, {}, {}}}},
        {{QPoint(L, a.lb.y()), a.lb, a.lt, QPoint(L, a.lt.y())}, {{{}, a.region5c1, a.vlt, {}}}},
        {{a.rt, QPoint(R, a.rt.y()), QPoint(R, T), QPoint(a.rt.x(), T)}, {{a.vrt, {}, {}, {}}}},
        {{a.lt, a.rt, QPoint(a.rt.x(), T), QPoint(a.lt.x(), T)}, {{a.region7c0, a.vrt, {}, {}}}},
        {{a.rb, QPoint(R, a.rb.y()), QPoint(R, a.rt.y()), a.rt}, {{a.region8c0, {}, {}, a.vrt}}},
    };
}

// Every index the region reads or writes lies in the lattice.
bool WarpDeformer::inside(const Corners &c) const
{
    // The side is capped at MeshGridSize, and offsets must hold a full side-by-side lattice before
    // any index is trusted.
    const int side = std::min(int(m_delta.side), MeshGridSize);
    if (int(m_delta.offsets.size()) < side * side)
        return false;
    const auto inLattice = [side](const QPoint &p) {
        return p.x() >= 0 && p.y() >= 0 && p.x() < side && p.y() < side;
    };
    // far is the largest lattice index patchRegion writes, top-left plus width and height.
    // Example: c[3] (2, 2), width 3, height 4 gives (5, 6), outside a side of 6.
    const QPoint far = c[3] + QPoint(c[1].x() - c[0].x(), c[0].y() - c[3].y());
    return std::all_of(c.begin(), c.end(), inLattice) && inLattice(far);
}

void WarpDeformer::deformRegion(const Region &region)
{
    const Corners &c = region.corners;
    const int width = c[1].x() - c[0].x();
    const int height = c[0].y() - c[3].y();
    // A region of no width or height, such as a block beside a grabbed point on the lock's border,
    // is skipped.
    if (width < 1 || height < 1 || !inside(c))
        return;
    SplineEdgeFx::Path outline = quadOutline(c);
    for (int i = 0; i < 4; ++i) {
        const QPointF &move = region.moves[size_t(i)];
        // Each vertex carries both its handles along with it, so the curve's shape near the corner
        // is kept.
        PathPoint &e = outline[i];
        e.x += move.x();
        e.y += move.y();
        e.inX += move.x();
        e.inY += move.y();
        e.outX += move.x();
        e.outY += move.y();
    }
    patchRegion(c, outline, width, height);
}

SplineEdgeFx::Path WarpDeformer::quadOutline(const Corners &c) const
{
    QPointF p[4];
    // GridPoints is indexed [x][y], matching the corners' x and y as column and row.
    for (int i = 0; i < 4; ++i)
        p[i] = m_mesh[c[size_t(i)].x()][c[size_t(i)].y()];
    SplineEdgeFx::Path outline(4);
    for (int i = 0; i < 4; ++i) {
        const QPointF &previous = p[(i + 3) % 4];
        const QPointF &next = p[(i + 1) % 4];
        // Example: previous corner (0, 0), this one (3, 0): incoming handle (2, 0); with next (3,
        // 3) the outgoing handle is (3, 1).
        const QPointF incoming = previous + (p[i] - previous) * IncomingHandle;
        const QPointF outgoing = p[i] + (next - p[i]) * OutgoingHandle;
        PathPoint &e = outline[i];
        e.type = PathPoint::Bezier;
        e.x = p[i].x();
        e.y = p[i].y();
        e.inX = incoming.x();
        e.inY = incoming.y();
        e.outX = outgoing.x();
        e.outY = outgoing.y();
    }
    return outline;
}

void WarpDeformer::patchRegion(const Corners &c, SplineEdgeFx::Path &outline, int width, int height)
{
    // Also bounded by MeshGridSize, the patch's largest size.
    if (width < 1 || height < 1 || width >= MeshGridSize || height >= MeshGridSize || !inside(c))
        return;
    const QPointF q0 = m_mesh[c[0].x()][c[0].y()];
    const QPointF q1 = m_mesh[c[1].x()][c[1].y()];
    const QPointF q2 = m_mesh[c[2].x()][c[2].y()];
    const QPointF q3 = m_mesh[c[3].x()][c[3].y()];
    GridPoints &patch = m_patch->points;
    SplineEdgeFx::buildOutline(outline, patch, width, height);
    const int side = m_delta.side;
    for (int i = 0; i <= height; ++i) {
        // left and right run from the top corners (i = 0) to the bottom ones (i = height);
        // reference is their bilinear fill, which an unmoved region's patch matches to within
        // rounding.
        const QPointF left = q3 + (q0 - q3) * i / height;
        const QPointF right = q2 + (q1 - q2) * i / height;
        for (int j = 0; j <= width; ++j) {
            const QPointF reference = left + (right - left) * j / width;
            const QPointF d = patch[j][i] - reference;
            // Rows start at the region's top-left lattice point and are side entries long; only
            // the difference from the plain fill is stored.
            m_delta.offsets[size_t((c[3].y() + i) * side + c[3].x() + j)] = WarpOffset{float(d.x()), float(d.y())};
        }
    }
    // Set once any region was written.
    m_delta.inUse = true;
}
