#include "utils/quadmap.h"

#include "utils/quadmapping.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static_assert(sizeof(QPointF) == 2 * sizeof(double), "point runs are read as pairs of doubles");

namespace {

using QuadMapping::Tolerance;

// A point held in single precision: the forward map works at the precision
// the vertex buffers have, so a grid point and a mapped point agree.
struct Point32
{
    float x;
    float y;
};

bool isNearZero(const Point32 &p)
{
    return std::fabs(p.x) < Tolerance && std::fabs(p.y) < Tolerance;
}

QPointF widened(const Point32 &p)
{
    return QPointF(p.x, p.y);
}

} // namespace

QuadMap::Run QuadMap::run(const QPointF &from, const QPointF &to)
{
    return {from.x(), from.y(), to.x() - from.x(), to.y() - from.y()};
}

QuadMap::QuadMap(const QPolygonF &contour, bool clockwise)
{
    if (contour.size() < 3)
        return;
    m_valid = true;
    const QPointF c0 = contour[0];
    const QPointF c1 = contour[1];
    const QPointF c2 = contour[2];
    const QPointF c3 = QuadMapping::leftBottom(contour);

    // The forward map meets its edges' points at single precision, the left
    // bottom corner included.
    const QPointF p3(float(c3.x()), float(c3.y()));
    m_bottom = run(p3, c2);
    m_top = run(c0, c1);
    m_left = run(p3, c0);
    m_right = run(c2, c1);

    const double x0 = c0.x(), y0 = c0.y();
    const double x1 = c1.x(), y1 = c1.y();
    const double x2 = c2.x(), y2 = c2.y();
    const double x3 = c3.x(), y3 = c3.y();
    m_x3 = x3;
    m_y3 = y3;
    m_ax = (x3 - x2) + x1 - x0;
    m_ay = (y3 - y2) + y1 - y0;
    m_dx03 = x0 - x3;
    m_dy03 = y0 - y3;
    m_dx23 = x2 - x3;
    m_dy23 = y2 - y3;
    m_bv0 = (y3 - y0) * (x2 - x3);
    m_bv1 = (x3 - x0) * (y2 - y3);
    m_bu0 = (y3 - y2) * (x0 - x3);
    m_bu1 = (x3 - x2) * (y0 - y3);

    const double av = (y3 - y0) * m_ax - m_ay * (x3 - x0);
    const double au = (y3 - y2) * m_ax - (x3 - x2) * m_ay;
    m_v = {std::fabs(av) >= Tolerance, 2.0 * av, 4.0 * av, clockwise ? -1.0 : 1.0};
    m_u = {std::fabs(au) >= Tolerance, 2.0 * au, 4.0 * au, clockwise ? 1.0 : -1.0};
}

QPointF QuadMap::fromAreaCoords(const QPointF &uv) const
{
    if (!m_valid)
        return QPointF();
    const double u = uv.x();
    const double v = uv.y();
    const auto at = [](const Run &r, double t) {
        return Point32{float(r.ax + t * r.dx), float(r.ay + t * r.dy)};
    };
    const Point32 b = at(m_bottom, u);
    const Point32 t = at(m_top, u);
    const Point32 l = at(m_left, v);
    const Point32 r = at(m_right, v);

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

// The root of a x^2 + b x + c = 0 that the orientation selects, or the root
// of the linear equation when a vanishes.
inline double QuadMap::solve(const Root &root, double b, double c, const char *degenerateMessage)
{
    if (root.quadratic) {
        const double d = std::max(0.0, b * b - root.fourA * c);
        return (root.sign * std::sqrt(d) - b) / root.twoA;
    }
    if (std::fabs(b) < Tolerance)
        return degenerate(degenerateMessage);
    return -c / b;
}

double QuadMap::degenerate(const char *message)
{
    qDebug() << message;
    return 0.0;
}

QPointF QuadMap::intoAreaCoords(const QPointF &point) const
{
    if (!m_valid)
        return QPointF();
    const double dqx = point.x() - m_x3;
    const double dqy = point.y() - m_y3;
    const double ayq = m_ay * dqx;

    const double bv = dqy * m_ax + m_bv0 - m_bv1 - ayq;
    const double cv = m_dx23 * dqy - m_dy23 * dqx;
    const double v = solve(m_v, bv, cv, "Area::fromArea: Warning ty! A==0 and B==0");

    const double bu = m_bu0 + m_ax * dqy - m_bu1 - ayq;
    const double cu = m_dx03 * dqy - m_dy03 * dqx;
    const double u = solve(m_u, bu, cu, "Area::fromArea: Warning tx! A==0 and B==0");
    return QPointF(u, v);
}

void QuadMap::fromAreaCoords(const QPointF *from, QPointF *to, int count) const
{
    for (int i = 0; i < count; ++i)
        to[i] = fromAreaCoords(from[i]);
}

void QuadMap::intoAreaCoords(const QPointF *from, QPointF *to, int count) const
{
    int i = 0;
#ifdef __SSE2__
    // Two points per step in the two lanes of a register, through the same
    // operations as the one-point map: each lane rounds exactly as a scalar
    // operation does. Only for the usual contour whose both coordinates
    // solve a true quadratic; the others take the one-point path.
    if (m_valid && m_v.quadratic && m_u.quadratic) {
        const __m128d x3 = _mm_set1_pd(m_x3), y3 = _mm_set1_pd(m_y3);
        const __m128d ax = _mm_set1_pd(m_ax), ay = _mm_set1_pd(m_ay);
        const __m128d dx03 = _mm_set1_pd(m_dx03), dy03 = _mm_set1_pd(m_dy03);
        const __m128d dx23 = _mm_set1_pd(m_dx23), dy23 = _mm_set1_pd(m_dy23);
        const __m128d bv0 = _mm_set1_pd(m_bv0), bv1 = _mm_set1_pd(m_bv1);
        const __m128d bu0 = _mm_set1_pd(m_bu0), bu1 = _mm_set1_pd(m_bu1);
        const auto solve2 = [](const Root &root, __m128d b, __m128d c) {
            // max(d, 0) keeps 0 for a negative, a negative zero or a NaN d,
            // as std::max(0.0, d) does.
            const __m128d d = _mm_max_pd(_mm_sub_pd(_mm_mul_pd(b, b), _mm_mul_pd(_mm_set1_pd(root.fourA), c)),
                                         _mm_setzero_pd());
            const __m128d signedRoot = _mm_mul_pd(_mm_set1_pd(root.sign), _mm_sqrt_pd(d));
            return _mm_div_pd(_mm_sub_pd(signedRoot, b), _mm_set1_pd(root.twoA));
        };
        for (; i + 1 < count; i += 2) {
            const double *in = reinterpret_cast<const double *>(from + i);
            const __m128d first = _mm_loadu_pd(in);
            const __m128d second = _mm_loadu_pd(in + 2);
            const __m128d dqx = _mm_sub_pd(_mm_unpacklo_pd(first, second), x3);
            const __m128d dqy = _mm_sub_pd(_mm_unpackhi_pd(first, second), y3);
            const __m128d ayq = _mm_mul_pd(ay, dqx);

            const __m128d bv = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(dqy, ax), bv0), bv1), ayq);
            const __m128d cv = _mm_sub_pd(_mm_mul_pd(dx23, dqy), _mm_mul_pd(dy23, dqx));
            const __m128d v = solve2(m_v, bv, cv);

            const __m128d bu = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(bu0, _mm_mul_pd(ax, dqy)), bu1), ayq);
            const __m128d cu = _mm_sub_pd(_mm_mul_pd(dx03, dqy), _mm_mul_pd(dy03, dqx));
            const __m128d u = solve2(m_u, bu, cu);

            double *out = reinterpret_cast<double *>(to + i);
            _mm_storeu_pd(out, _mm_unpacklo_pd(u, v));
            _mm_storeu_pd(out + 2, _mm_unpackhi_pd(u, v));
        }
    }
#endif
    for (; i < count; ++i)
        to[i] = intoAreaCoords(from[i]);
}
