/*
 * Triangulates one polygon with the shared polygon tessellator and splits each triangle into at
 * most two trapezoids with horizontal tops and bottoms. Positions are rounded to 1/32 units for
 * the split and handed back divided by 32. z passes through as a float. Each tessellate() call
 * starts the output over: m_size counts the floats written, 12 per trapezoid, and m_vertices only
 * grows.
 */
#include "primitives/qopengltrapezoidtoarraytessellator2.h"

#include "tessellator/polygontessellator.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Coordinates beyond this would overflow the fixed-point form.
constexpr double MaxCoordinate = double(1 << 25);

QOpenGLTrapezoidToArrayTessellator2::Q27Dot5 toFixed(double v)
{
    // Clamping to ±2^25 before multiplying by 32 keeps the result within ±2^30. Example: 2500.0
    // becomes 80000 and comes back as 2500.0, while 0.01 rounds to 0.
    return QOpenGLTrapezoidToArrayTessellator2::Q27Dot5(std::lround(std::clamp(v, -MaxCoordinate, MaxCoordinate) * 32.0));
}

// x of the edge from a to b at height y, in fixed-point units.
double edgeX(const QOpenGLTrapezoidToArrayTessellator2::Vertex &a,
             const QOpenGLTrapezoidToArrayTessellator2::Vertex &b, double y)
{
    // A horizontal edge has no slope, so its start x is used instead of dividing by zero.
    if (b.y == a.y)
        return a.x;
    return a.x + double(b.x - a.x) * (y - a.y) / double(b.y - a.y);
}

} // namespace

bool QOpenGLTrapezoidToArrayTessellator2::tessellate(const QVector<QVector3D> &polygon, bool oddEvenFill)
{
    // Reset first, so a failed call leaves no trapezoids counted.
    m_size = 0;
    PolygonTessellator::Contour contour;
    contour.reserve(polygon.size());
    for (const QVector3D &p : polygon)
        contour.append({double(p.x()), double(p.y()), double(p.z())});
    bool ok = false;
    const QVector<PolygonTessellator::Vertex> triangles = PolygonTessellator::triangulate(
        {contour}, oddEvenFill ? PolygonTessellator::OddWinding : PolygonTessellator::NonZeroWinding, &ok);
    if (!ok)
        return false;
    // Vertices past the last full triple are ignored.
    for (int i = 0; i + 2 < triangles.size(); i += 3) {
        Vertex v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = {toFixed(triangles[i + k].x), toFixed(triangles[i + k].y), float(triangles[i + k].z)};
        addTriangle(v[0], v[1], v[2]);
    }
    return true;
}

void QOpenGLTrapezoidToArrayTessellator2::addTriangle(Vertex a, Vertex b, Vertex c)
{
    // a the top vertex, c the bottom one; the long edge a-c bounds both halves.
    if (b.y < a.y)
        std::swap(a, b);
    if (c.y < b.y)
        std::swap(b, c);
    if (b.y < a.y)
        std::swap(a, b);
    // After the three swaps a.y <= b.y <= c.y. A flat triangle covers no rows and is dropped.
    if (a.y == c.y)
        return;
    // Compares b with the long edge a–c at b's height. Example: a=(0,0), b=(10,32), c=(0,64) puts
    // the edge at x=0, so b is on the right and the upper trapezoid's left side runs along a–c.
    const bool middleOnLeft = b.x < edgeX(a, c, b.y);
    if (b.y > a.y) {
        Trapezoid upper;
        upper.top = a.y;
        upper.bottom = b.y;
        upper.topLeft = a;
        upper.topRight = a;
        upper.bottomLeft = middleOnLeft ? b : c;
        upper.bottomRight = middleOnLeft ? c : b;
        addTrapezoid(upper);
    }
    if (c.y > b.y) {
        Trapezoid lower;
        lower.top = b.y;
        lower.bottom = c.y;
        lower.topLeft = middleOnLeft ? b : a;
        lower.topRight = middleOnLeft ? a : b;
        lower.bottomLeft = c;
        lower.bottomRight = c;
        addTrapezoid(lower);
    }
}

void QOpenGLTrapezoidToArrayTessellator2::addTrapezoid(const Trapezoid &t)
{
    // One trapezoid needs 12 floats. With fewer than 24 free, the array triples, to at least 512.
    if (m_vertices.size() - m_size < 24)
        m_vertices.resize(std::max(3 * m_vertices.size(), 512));

    const double top = t.top;
    const double bottom = t.bottom;
    // Corners run top-left, top-right, bottom-right, bottom-left, the order the quads are drawn
    // in.
    const float corners[4][3] = {
        {float(edgeX(t.topLeft, t.bottomLeft, top)), float(top), t.topLeft.z},
        {float(edgeX(t.topRight, t.bottomRight, top)), float(top), t.topRight.z},
        {float(edgeX(t.topRight, t.bottomRight, bottom)), float(bottom), t.bottomRight.z},
        {float(edgeX(t.topLeft, t.bottomLeft, bottom)), float(bottom), t.bottomLeft.z},
    };
    float *out = m_vertices.data() + m_size;
    for (const auto &corner : corners) {
        *out++ = corner[0] / 32.0f;
        *out++ = corner[1] / 32.0f;
        *out++ = corner[2];
    }
    // Only x and y were divided back by 32; z keeps its value.
    m_size += 12;
}
