#include "utils/quadmapping.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace QuadMapping {

namespace {

// A point held in single precision: the forward map works at the precision
// the vertex buffers have, so a grid point and a mapped point agree.
struct Point32
{
    float x;
    float y;
};

Point32 rounded(double x, double y)
{
    return {float(x), float(y)};
}

// a + t (b - a), formed in double and rounded once.
Point32 along(const QPointF &a, const QPointF &b, double t)
{
    return rounded(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()));
}

bool isNearZero(const Point32 &p)
{
    return std::fabs(p.x) < Tolerance && std::fabs(p.y) < Tolerance;
}

QPointF widened(const Point32 &p)
{
    return QPointF(p.x, p.y);
}

} // namespace

QPointF completedCorner(const QPolygonF &contour)
{
    const QPointF mid = (contour[0] + contour[2]) / 2.0;
    return contour[1] + 2.0 * (mid - contour[1]);
}

QPointF leftBottom(const QPolygonF &contour)
{
    return contour.size() >= 4 ? contour[3] : completedCorner(contour);
}

QPointF fromAreaCoords(const QPointF &uv, const QPolygonF &contour)
{
    if (contour.size() < 3)
        return QPointF();
    const double u = uv.x();
    const double v = uv.y();
    const Point32 p3f = [&] {
        const QPointF p = leftBottom(contour);
        return rounded(p.x(), p.y());
    }();
    const QPointF p3 = widened(p3f);

    const Point32 b = along(p3, contour[2], u);
    const Point32 t = along(contour[0], contour[1], u);
    const Point32 l = along(p3, contour[0], v);
    const Point32 r = along(contour[2], contour[1], v);

    const Point32 dB = {b.x - t.x, b.y - t.y};
    const Point32 dL = {l.x - r.x, l.y - r.y};
    if (isNearZero(dL))
        return widened(l);
    if (isNearZero(dB))
        return widened(b);

    const float den = dB.y * dL.x - dB.x * dL.y;
    if (std::fabs(den) < Tolerance)
        return widened(b);
    const float s = ((b.x - l.x) * dL.y - (b.y - l.y) * dL.x) / den;
    return widened({b.x + s * dB.x, b.y + s * dB.y});
}

namespace {

// The root of a x^2 + b x + c = 0 that the orientation selects, or the root
// of the linear equation when a vanishes. sign is the sign given to the
// square root of the discriminant.
double solveCoordinate(double a, double b, double c, double sign, const char *degenerateMessage)
{
    if (std::fabs(a) >= Tolerance) {
        const double d = std::max(0.0, b * b - 4.0 * a * c);
        return (sign * std::sqrt(d) - b) / (2.0 * a);
    }
    if (std::fabs(b) < Tolerance) {
        qDebug() << degenerateMessage;
        return 0.0;
    }
    return -c / b;
}

} // namespace

QPointF intoAreaCoords(const QPointF &point, const QPolygonF &contour, bool clockwise)
{
    if (contour.size() < 3)
        return QPointF();
    const double qx = point.x();
    const double qy = point.y();
    const double x0 = contour[0].x(), y0 = contour[0].y();
    const double x1 = contour[1].x(), y1 = contour[1].y();
    const double x2 = contour[2].x(), y2 = contour[2].y();
    const QPointF p3 = leftBottom(contour);
    const double x3 = p3.x(), y3 = p3.y();

    const double ax = (x3 - x2) + x1 - x0;
    const double ay = (y3 - y2) + y1 - y0;

    const double av = (y3 - y0) * ax - ay * (x3 - x0);
    const double bv = (qy - y3) * ax + (y3 - y0) * (x2 - x3) - (x3 - x0) * (y2 - y3) - ay * (qx - x3);
    const double cv = (x2 - x3) * (qy - y3) - (y2 - y3) * (qx - x3);
    const double v = solveCoordinate(av, bv, cv, clockwise ? -1.0 : 1.0,
                                     "Area::fromArea: Warning ty! A==0 and B==0");

    const double au = (y3 - y2) * ax - (x3 - x2) * ay;
    const double bu = (y3 - y2) * (x0 - x3) + ax * (qy - y3) - (x3 - x2) * (y0 - y3) - ay * (qx - x3);
    const double cu = (x0 - x3) * (qy - y3) - (y0 - y3) * (qx - x3);
    const double u = solveCoordinate(au, bu, cu, clockwise ? 1.0 : -1.0,
                                     "Area::fromArea: Warning tx! A==0 and B==0");
    return QPointF(u, v);
}

bool isClockwise(const QPolygonF &contour)
{
    const int count = contour.size() >= 4 ? 4 : contour.size();
    if (count < 3)
        return true;
    // Ties go to the corner met first in this order, so that the default
    // quad and its mirror image decide by their left edges.
    static const int quadOrder[] = {0, 3, 1, 2};
    static const int triangleOrder[] = {0, 1, 2};
    const int *order = count == 4 ? quadOrder : triangleOrder;
    int b = order[0];
    for (int i = 1; i < count; ++i) {
        if (contour[order[i]].x() < contour[b].x())
            b = order[i];
    }
    const QPointF &pb = contour[b];
    const QPointF &pn = contour[(b + 1) % count];
    const QPointF &pv = contour[(b + count - 1) % count];
    return (pn.x() - pb.x()) * (pv.y() - pb.y()) - (pn.y() - pb.y()) * (pv.x() - pb.x()) < 0;
}

} // namespace QuadMapping
