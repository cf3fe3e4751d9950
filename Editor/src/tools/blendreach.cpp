#include "tools/blendreach.h"

#include "primitives/area.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "tools/blendtool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The widest zone the tool offers spans the frame; a drag looks no further.
constexpr double WidestWidth = 1.0;
constexpr int CoarseSteps = 200;
constexpr int RefineSteps = 40;
constexpr int NewtonSteps = 30;

QPolygonF asQuad(QPolygonF polygon)
{
    while (polygon.size() < 4)
        polygon.append(polygon.isEmpty() ? QPointF() : polygon.last());
    polygon.resize(4);
    return polygon;
}

// The corners of a side, by the side's number (a triangle's left side runs
// from its third corner, stored twice, back to the first).
void sideCorners(int edge, int *from, int *to)
{
    static const int corners[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    *from = corners[edge][0];
    *to = corners[edge][1];
}

// The slice's (u, v) of a point: u from its left side (0) to its right
// side (1), v from its bottom (0) to its top (1), over the quad P0 (left
// top), P1, P2, P3 (left bottom), bilinear as the mesh lays out its texture
// coordinates. Newton's method from the middle of the side the point
// belongs to; false when it does not settle (a quad folded onto a line).
bool unitCoordinates(const QPolygonF &quad, const QPointF &point, const QPointF &start, double *u, double *v)
{
    const QPointF t0 = quad[0], t1 = quad[1], t2 = quad[2], t3 = quad[3];
    double x = start.x(), y = start.y();
    for (int i = 0; i < NewtonSteps; ++i) {
        const QPointF bottom = t3 + x * (t2 - t3);
        const QPointF top = t0 + x * (t1 - t0);
        const QPointF miss = bottom + y * (top - bottom) - point;
        if (std::hypot(miss.x(), miss.y()) < 1e-12)
            break;
        const QPointF du = (1 - y) * (t2 - t3) + y * (t1 - t0);
        const QPointF dv = top - bottom;
        const double det = du.x() * dv.y() - du.y() * dv.x();
        if (!(std::abs(det) > 1e-18))
            return false;
        x -= (miss.x() * dv.y() - miss.y() * dv.x()) / det;
        y -= (du.x() * miss.y() - du.y() * miss.x()) / det;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
    }
    *u = x;
    *v = y;
    return true;
}

// The (u, v) of the middle of each side: top, right, bottom, left.
QPointF sideMiddle(int edge)
{
    static const QPointF middles[4] = {{0.5, 1}, {1, 0.5}, {0.5, 0}, {0, 0.5}};
    return middles[edge];
}

double squaredDistance(const QPointF &a, const QPointF &b)
{
    const QPointF d = a - b;
    return QPointF::dotProduct(d, d);
}

} // namespace

BlendReach::BlendReach(const Area *slice, int edge, bool outputSide)
    : m_slice(slice)
    , m_edge(std::clamp(edge, 0, 3))
    , m_outputSide(outputSide)
    , m_triangle(slice->cornerCount() == 3)
    , m_input(asQuad(slice->inputPolygon()))
{
    if (const BlendProcessor *blend = existingBlendProcessor(slice)) {
        for (int side = 0; side < BlendProcessor::SideCount; ++side) {
            const double w = blend->width(BlendProcessor::Side(side))->toDouble();
            m_widths[side] = std::isfinite(w) ? float(std::clamp(w, -double(FLT_MAX), double(FLT_MAX))) : 0.0f;
            m_flags[side] = blend->autoOverlap(BlendProcessor::Side(side))->toBool();
        }
    }
}

QPointF BlendReach::inputEnd(double width, bool overlap, QPolygonF *contour) const
{
    float widths[BlendProcessor::SideCount];
    bool flags[BlendProcessor::SideCount];
    std::copy(std::begin(m_widths), std::end(m_widths), widths);
    std::copy(std::begin(m_flags), std::end(m_flags), flags);
    widths[m_edge] = std::isfinite(width) ? float(std::clamp(width, 0.0, double(FLT_MAX))) : 0.0f;
    flags[m_edge] = overlap;
    QPolygonF quad = m_input;
    QPolygonF zones[BlendProcessor::SideCount];
    BlendProcessor::computeZones(quad, m_triangle, widths, flags, zones);
    *contour = quad;
    const QPolygonF &zone = zones[m_edge];
    // The zone's inner points are its last two.
    if (zone.size() == 4)
        return (zone[2] + zone[3]) / 2;
    int from = 0, to = 0;
    sideCorners(m_edge, &from, &to);
    return (quad[from] + quad[to]) / 2;
}

QPointF BlendReach::at(double width, bool overlap) const
{
    QPolygonF contour;
    const QPointF end = inputEnd(width, overlap, &contour);
    return m_outputSide ? throughMesh(end, contour) : end;
}

QPointF BlendReach::throughMesh(const QPointF &input, const QPolygonF &contour) const
{
    const QPointF start = sideMiddle(m_edge);
    double u = start.x(), v = start.y();
    if (!unitCoordinates(contour, input, start, &u, &v)) {
        u = start.x();
        v = start.y();
    }
    return meshAt(u, v);
}

// Bilinear over the mesh cell that holds (u, v), or over the nearest one
// beyond the mesh; over the output corners while the slice has no grid.
QPointF BlendReach::meshAt(double u, double v) const
{
    const int n = m_slice->gridColumns() - 1;
    if (!m_slice->gridReady || n < 1 || m_slice->gridRows() != n + 1) {
        const QPolygonF corners = asQuad(m_slice->outputPolygon());
        const QPointF bottom = corners[3] + u * (corners[2] - corners[3]);
        const QPointF top = corners[0] + u * (corners[1] - corners[0]);
        return bottom + v * (top - bottom);
    }
    const double s = u * n, t = v * n;
    const int i = std::clamp(int(std::floor(s)), 0, n - 1);
    const int k = std::clamp(int(std::floor(t)), 0, n - 1);
    const double fu = s - i, fv = t - k;
    const auto &g = m_slice->grid;
    const QPointF bottom = g[i][k] + fu * (g[i + 1][k] - g[i][k]);
    const QPointF top = g[i][k + 1] + fu * (g[i + 1][k + 1] - g[i][k + 1]);
    return bottom + fv * (top - bottom);
}

double BlendReach::widthNearest(const QPointF &point, bool overlap) const
{
    const auto miss = [&](double width) { return squaredDistance(at(width, overlap), point); };
    const double step = WidestWidth / CoarseSteps;
    double best = 0;
    double bestMiss = miss(0);
    for (int i = 1; i <= CoarseSteps; ++i) {
        const double d = miss(i * step);
        if (d < bestMiss) {
            bestMiss = d;
            best = i * step;
        }
    }
    // Golden section between the neighbours of the nearest sample.
    double low = std::max(0.0, best - step), high = std::min(WidestWidth, best + step);
    constexpr double ratio = 0.6180339887498949;
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    double missA = miss(a), missB = miss(b);
    for (int i = 0; i < RefineSteps; ++i) {
        if (missA < missB) {
            high = b;
            b = a;
            missB = missA;
            a = high - ratio * (high - low);
            missA = miss(a);
        } else {
            low = a;
            a = b;
            missA = missB;
            b = low + ratio * (high - low);
            missB = miss(b);
        }
    }
    const double refined = (low + high) / 2;
    return miss(refined) <= bestMiss ? refined : best;
}
