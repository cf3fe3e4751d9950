#pragma once

#include <QLineF>
#include <QPointF>

#include <cmath>

// Where two lines meet, with the answer and the point QLineF::intersects
// gives, bit for bit: the same terms in the same order. Inline, because the
// perspective corrector meets several thousand lines per grid and the call
// into the library was a fifth of its time.
inline QLineF::IntersectType intersectLines(const QLineF &first, const QLineF &second, QPointF *meeting)
{
    const QPointF a = first.p2() - first.p1();
    const QPointF b = second.p1() - second.p2();
    const QPointF c = first.p1() - second.p1();

    const double denominator = a.y() * b.x() - a.x() * b.y();
    if (denominator == 0 || !std::isfinite(denominator))
        return QLineF::NoIntersection;

    const double reciprocal = 1 / denominator;
    const double na = (b.y() * c.x() - b.x() * c.y()) * reciprocal;
    if (meeting)
        *meeting = first.p1() + a * na;

    if (na < 0 || na > 1)
        return QLineF::UnboundedIntersection;

    const double nb = (a.x() * c.y() - a.y() * c.x()) * reciprocal;
    if (nb < 0 || nb > 1)
        return QLineF::UnboundedIntersection;

    return QLineF::BoundedIntersection;
}
