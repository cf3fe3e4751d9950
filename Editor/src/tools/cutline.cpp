#include "tools/cutline.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// An end of the cut line this close to a segment's end point is on it.
constexpr double LineEndOnPoint = 1e-12;
// Computed crossings this close to a segment's ends are those ends: the
// intersection of a line through an outline point lands within rounding of
// it, on one segment or on both.
constexpr double PointTolerance = 1e-9;

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool within(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// The point of the segment a-b nearest to p.
QPointF nearestOnSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    if (!(length > 0))
        return a;
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0);
    return a + t * ab;
}

} // namespace

bool CutLine::isUsable() const
{
    return finite(m_line.p1()) && finite(m_line.p2()) && m_line.p1() != m_line.p2();
}

bool CutLine::onLine(const QPointF &p) const
{
    return samePoint(p, nearestOnSegment(p, m_line.p1(), m_line.p2()));
}

bool CutLine::sameEnd(const QPointF &a, const QPointF &b)
{
    return qFuzzyCompare(float(a.x()), float(b.x())) && qFuzzyCompare(float(a.y()), float(b.y()));
}

bool CutLine::samePoint(const QPointF &a, const QPointF &b)
{
    return within(a, b, PointTolerance);
}

std::optional<CutLine::Crossing> CutLine::crossing(const QPointF &p, const QPointF &q) const
{
    if (!isUsable() || !finite(p) || !finite(q))
        return std::nullopt;
    if (within(q, m_line.p1(), LineEndOnPoint) || within(q, m_line.p2(), LineEndOnPoint))
        return std::nullopt;
    if (sameEnd(p, m_line.p1()) || sameEnd(p, m_line.p2()))
        return Crossing{p, 0.0};
    if (samePoint(p, q))
        return std::nullopt;
    // A line through an outline point meets both segments there only within
    // rounding, which may put the intersection just outside both: points on
    // the line are taken as they are.
    if (onLine(q))
        return std::nullopt;
    if (onLine(p))
        return Crossing{p, 0.0};
    QPointF x;
    bool found = m_line.intersects(QLineF(p, q), &x) == QLineF::BoundedIntersection && finite(x);
    // Likewise an end of the line that sits on the segment.
    for (const QPointF &end : {m_line.p1(), m_line.p2()}) {
        if (!found && samePoint(end, nearestOnSegment(end, p, q))) {
            x = end;
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    if (samePoint(x, q))
        return std::nullopt;
    if (samePoint(x, p))
        return Crossing{p, 0.0};
    const double along = QLineF(p, x).length() / QLineF(p, q).length();
    return Crossing{x, std::min(along, 1.0)};
}
