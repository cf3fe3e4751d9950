/*
 * Fills a table of cubic Bernstein weights once and samples bezier edges from it. Each sample is
 * then a weighted sum of four control points. edgeCurve picks a segment count, either given or
 * taken from the chord length. It records that count in the first point and reads one table column
 * per sample.
 */
#include "utils/bernsteintable.h"

#include "primitives/pathpoint.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>

double bernsteinTable[4][BernsteinMaxSegments + 1][BernsteinMaxSegments + 1];

void initBernsteinTable()
{
    static const double factorial[] = {1.0, 1.0, 2.0, 6.0};
    for (int n = 0; n <= BernsteinMaxSegments; ++n) {
        // With n = 0 the step is infinite, so the loop writes only j = 0 at t = 0 and then stops.
        const double step = n == 0 ? HUGE_VAL : 1.0 / n;
        double t = 0.0;
        for (;;) {
            // Rounding recovers the sample index even when the summed steps drift slightly from j
            // / n.
            const int j = int(t * n + 0.5);
            for (int k = 0; k <= 3; ++k) {
                bernsteinTable[k][j][n] = 6.0 / (factorial[k] * factorial[3 - k])
                                          * std::pow(t, k) * std::pow(1.0 - t, 3 - k);
            }
            const double next = t + step;
            // This stops only past 1 by half a step. For n = 4, t = 1 gives a next of 1.25, which
            // is at least 1.125, so the loop ends. A sum just below 1 runs once more and is
            // clamped to 1.
            if (next >= 1.0 + step / 2.0)
                break;
            // The last sample lands on t = 1 exactly however the steps add up.
            t = std::min(next, 1.0);
        }
    }
}

QPolygonF edgeCurve(PathPoint &a, PathPoint &b, int count)
{
    // Two corners give just the two end points and leave a.samples as it was.
    if (a.type == PathPoint::Linear && b.type == PathPoint::Linear)
        return QPolygonF(QVector<QPointF>{a.position(), b.position()});

    const QPointF p[4] = {
        a.position(),
        a.type != PathPoint::Linear ? a.outgoing() : a.position(),
        b.type != PathPoint::Linear ? b.incoming() : b.position(),
        b.position(),
    };
    if (count == -1) {
        const float chord = float(QLineF(p[0], p[3]).length());
        // Ten segments plus one per 0.02 of chord. A chord of 1.0 gives 60, and a chord of 2.0
        // gives 110, which is cut to 64.
        const double segments = chord / 0.02 + 10;
        // Compared before the conversion: a huge or NaN chord must not overflow it.
        count = segments < BernsteinMaxSegments ? int(segments) : BernsteinMaxSegments;
    } else if (count < 0 || count > BernsteinMaxSegments) {
        // The table has no column beyond 64; a wild count must not read past it.
        qWarning() << "edgeCurve: segment count" << count << "out of range; clamped";
        count = std::clamp(count, 0, BernsteinMaxSegments);
    }
    a.samples = count;

    QPolygonF curve;
    curve.reserve(count + 1);
    for (int j = 0; j <= count; ++j) {
        double x = 0.0;
        double y = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double w = bernsteinTable[k][j][count];
            x += w * p[k].x();
            y += w * p[k].y();
        }
        curve.append(QPointF(x, y));
    }
    return curve;
}
