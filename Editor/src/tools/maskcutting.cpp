/*
 * Cuts closed vector figures along straight lines and hands the parts to slices. FigureCutter
 * walks one figure's path once, sending each point into one of two parts and switching parts at
 * every crossing. It splits bezier segments with de Casteljau so both sides keep the curve.
 * cutFigures repeats this for each line over all parts so far. shareOf picks the slice whose
 * region a part overlaps most, using polygonArea, and handOutMasks clears the owners' lists before
 * refilling them.
 */
#include "tools/maskcutting.h"

#include "primitives/area.h"
#include "tools/cutline.h"
#include "utils/bernsteintable.h"

#include <cmath>

namespace {

// A segment is treated as a curve as soon as either end is not Linear; only two Linear ends make
// it straight.
bool curved(const PathPoint &a, const PathPoint &b)
{
    return a.type != PathPoint::Linear || b.type != PathPoint::Linear;
}

// A Linear point's handle counts as its own position, so a mixed segment becomes a cubic with one
// control point on its end.
QPointF outHandle(const PathPoint &p)
{
    return p.type != PathPoint::Linear ? p.outgoing() : p.position();
}

QPointF inHandle(const PathPoint &p)
{
    return p.type != PathPoint::Linear ? p.incoming() : p.position();
}

void setOut(PathPoint &p, const QPointF &h)
{
    p.outX = h.x();
    p.outY = h.y();
}

void setIn(PathPoint &p, const QPointF &h)
{
    p.inX = h.x();
    p.inY = h.y();
}

// Both handles sit on the point itself and it has one sample; callers that need a curve point set
// the type themselves.
PathPoint cornerAt(const QPointF &x)
{
    PathPoint p;
    p.x = p.inX = p.outX = x.x();
    p.y = p.inY = p.outY = x.y();
    p.samples = 1;
    return p;
}

// Keeps the figure's path and its plain point list in step; every point added here goes into both.
void appendPoint(VectorFigure &figure, const PathPoint &point)
{
    figure.path.append(point);
    figure.append(point.position());
}

// The walk of one figure's outline along the line: every point goes into
// the part on its side of the line, and each crossing closes one part along
// the line and opens the other.
class FigureCutter
{
public:
    FigureCutter(const VectorFigure &figure, const CutLine &line) : m_figure(figure), m_line(line) {}

    MaskCutting::Result run();

private:
    VectorFigure &current() { return m_parts[m_part]; }
    void walkStraight(int index);
    // Returns the index of the segment's last point.
    int walkCurve(int index);
    void crossAtPoint(int index);
    void crossStraight(const QPointF &x);
    // Splits the curve from point index to the next at s, inserting the
    // crossing after index; returns the new point's index.
    int crossCurve(int index, double s, const QPointF &x);

    // The walk works on its own copy, because curve splits insert points into it and shorten
    // handles as it goes.
    VectorFigure m_figure;
    CutLine m_line;
    // m_part picks the part receiving points and flips between 0 and 1 at each crossing, so with
    // an even count the walk ends in part 0 again and closes it.
    VectorFigure m_parts[2];
    int m_part = 0;
    // Crossings at a vertex count too; the parity decides whether the figure is cut at all.
    int m_crossings = 0;
};

MaskCutting::Result FigureCutter::run()
{
    // The bound is re-read on each pass because crossCurve inserts points; walkCurve returns the
    // last split, so the next pass starts at the segment's original end point.
    for (int i = 0; i < m_figure.path.size(); ++i) {
        appendPoint(current(), m_figure.path.at(i));
        // The last point pairs with the first, closing the figure.
        const int next = (i + 1) % m_figure.path.size();
        if (curved(m_figure.path.at(i), m_figure.path.at(next)))
            i = walkCurve(i);
        else
            walkStraight(i);
    }

    MaskCutting::Result result;
    result.crossings = m_crossings;
    // Here m_figure already carries the split points and shortened handles, so the whole figure
    // traces the same outline with more points.
    if (m_crossings % 2 != 0) {
        result.parts.append(m_figure);
        return result;
    }
    // The first point went in before the walk reached the last segment,
    // whose split may have shortened its incoming handle.
    if (!m_parts[0].path.isEmpty() && !m_figure.path.isEmpty())
        setIn(m_parts[0].path[0], m_figure.path.at(0).incoming());
    for (VectorFigure &part : m_parts) {
        // Part 0 is always returned, holding the whole outline when there was no crossing; part 1
        // is returned only when points reached it.
        if (&part != &m_parts[0] && part.path.isEmpty())
            continue;
        part.invert.setValue(m_figure.invert.toBool());
        result.parts.append(part);
    }
    return result;
}

void FigureCutter::walkStraight(int index)
{
    const int next = (index + 1) % m_figure.path.size();
    const auto crossing = m_line.crossing(m_figure.path.at(index).position(), m_figure.path.at(next).position());
    if (!crossing)
        return;
    ++m_crossings;
    // A crossing at the start falls on the vertex just appended, which then ends one part and
    // starts the other; anywhere else a new corner is placed on the line.
    if (crossing->atStart())
        crossAtPoint(index);
    else
        crossStraight(crossing->point);
}

int FigureCutter::walkCurve(int index)
{
    const int next = (index + 1) % m_figure.path.size();
    PathPoint a = m_figure.path.at(index);
    PathPoint b = m_figure.path.at(next);
    // Samples come from copies of the untouched ends, so every parameter is measured on the
    // original curve even after later splits.
    const QPolygonF samples = edgeCurve(a, b, -1);
    const int segments = samples.size() - 1;
    int point = index;
    // Parameters count along the whole curve; after a split the rest of it
    // runs from the last crossing, so a further crossing is placed on that
    // rest by its share of the remaining parameter range.
    double done = 0.0;
    for (int k = 0; k < segments; ++k) {
        const auto crossing = m_line.crossing(samples.at(k), samples.at(k + 1));
        if (!crossing)
            continue;
        ++m_crossings;
        // At k == 0 the start is the path point itself, so the parts switch there without a split.
        if (k == 0 && crossing->atStart()) {
            crossAtPoint(point);
            continue;
        }
        // With 4 sample segments, a crossing halfway through segment 1 gives t = 1.5/4 = 0.375 and
        // s = 0.375. Another halfway through segment 3 gives t = 0.875 and s = (0.875 - 0.375)/(1
        // - 0.375) = 0.8 on the remaining piece.
        const double t = (k + crossing->along) / segments;
        const double s = (t - done) / (1.0 - done);
        point = crossCurve(point, s, crossing->point);
        done = t;
    }
    return point;
}

void FigureCutter::crossAtPoint(int index)
{
    // The part that ends here runs on straight along the line; the other
    // starts here coming straight from it.
    const PathPoint &vertex = m_figure.path.at(index);
    // The last point of the current part is the vertex's copy appended just before, so its
    // outgoing handle is flattened onto the vertex.
    PathPoint &closing = current().path.last();
    setOut(closing, vertex.position());
    m_part = 1 - m_part;
    PathPoint opening = vertex;
    setIn(opening, vertex.position());
    appendPoint(current(), opening);
}

void FigureCutter::crossStraight(const QPointF &x)
{
    // The crossing becomes a corner in both parts, so each part closes along the line between its
    // own crossing corners.
    appendPoint(current(), cornerAt(x));
    m_part = 1 - m_part;
    appendPoint(current(), cornerAt(x));
}

int FigureCutter::crossCurve(int index, double s, const QPointF &x)
{
    QVector<PathPoint> &path = m_figure.path;
    const int next = (index + 1) % path.size();
    // de Casteljau at s.
    const QPointF p0 = path.at(index).position();
    const QPointF h0 = outHandle(path.at(index));
    const QPointF h3 = inHandle(path.at(next));
    const QPointF p3 = path.at(next).position();
    // q0 and r2 become the shortened handles of the two original ends; q1 and r1 become the
    // handles on either side of the split.
    const QPointF q0 = p0 + s * (h0 - p0);
    const QPointF m1 = h0 + s * (h3 - h0);
    const QPointF r2 = h3 + s * (p3 - h3);
    const QPointF q1 = q0 + s * (m1 - q0);
    const QPointF r1 = m1 + s * (r2 - m1);
    // Only points with handles take the shortened ones; a Linear end still reads as its position.
    if (path.at(index).type != PathPoint::Linear)
        setOut(path[index], q0);
    if (path.at(next).type != PathPoint::Linear)
        setIn(path[next], r2);

    // The crossing itself, not the curve's point at s, which lies off the
    // line by what the sampling leaves out.
    PathPoint split = cornerAt(x);
    split.type = PathPoint::Bezier;
    setIn(split, q1);
    setOut(split, r1);
    // Inserting into both the path and the point list keeps their indices aligned; later points
    // shift by one, which the returned index reflects.
    path.insert(index + 1, split);
    m_figure.insert(index + 1, x);

    // The copy already in the current part still has the full outgoing handle, so it takes the
    // shortened one.
    setOut(current().path.last(), outHandle(path.at(index)));
    // The closing and opening copies run straight along the line. The stored split keeps both
    // curve handles, so a further split of the same curve starts from r1.
    PathPoint closing = split;
    setOut(closing, x);
    appendPoint(current(), closing);
    m_part = 1 - m_part;
    PathPoint opening = split;
    setIn(opening, x);
    appendPoint(current(), opening);
    return index + 1;
}

QPolygonF closed(QPolygonF polygon)
{
    // Exact comparison: a ring that is already closed gets no duplicate point.
    if (!polygon.isEmpty() && polygon.first() != polygon.last())
        polygon.append(polygon.first());
    return polygon;
}

QPolygonF sampledOutline(VectorFigure figure)
{
    return QPolygonF(figure.outline().points);
}

QList<VectorFigure> &masksOf(Area *slice, bool inputSide)
{
    return inputSide ? slice->inFigures : slice->outFigures;
}

} // namespace

namespace MaskCutting {

Result cutFigure(const VectorFigure &figure, const CutLine &line)
{
    return FigureCutter(figure, line).run();
}

QList<VectorFigure> cutFigures(const QList<VectorFigure> &figures, const QList<QLineF> &lines)
{
    QList<VectorFigure> parts = figures;
    for (const QLineF &line : lines) {
        const CutLine cut(line);
        QList<VectorFigure> next;
        for (const VectorFigure &figure : qAsConst(parts))
            next += cutFigure(figure, cut).parts;
        parts = next;
    }
    return parts;
}

QList<VectorFigure> masksOnCanvas(const Area *slice, bool inputSide)
{
    // Works on copies, so converting to canvas coordinates leaves the slice's own lists untouched.
    QList<VectorFigure> figures = inputSide ? slice->inFigures : slice->outFigures;
    for (VectorFigure &figure : figures)
        slice->pointsFromArea(figure, inputSide);
    return figures;
}

int shareOf(const VectorFigure &figure, const QList<Share> &shares)
{
    // With one share or none, every figure goes to index 0.
    if (shares.size() < 2)
        return 0;
    const QPolygonF outline = closed(sampledOutline(figure));
    int best = 0;
    double bestOverlap = 0.0;
    double firstOverlap = 0.0;
    for (int i = 0; i < shares.size(); ++i) {
        const QPolygonF common = outline.intersected(closed(shares.at(i).region));
        const double overlap = common.isEmpty() ? 0.0 : polygonArea(common);
        if (i == 0)
            firstOverlap = overlap;
        // The comparison is strict, so on equal overlap the earlier share wins.
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    // Overlaps of 0.00005 and 3 give share 1. Overlaps of 0.00005 and 0 keep share 0, since it is
    // still the largest. Overlaps of 0 and 0 give share 1.
    if (firstOverlap >= MinOverlap || (firstOverlap > 0.0 && best == 0))
        return 0;
    return bestOverlap > 0.0 ? best : 1;
}

void handOutMasks(const QList<VectorFigure> &figures, const QList<QLineF> &lines, const QList<Share> &shares,
                  bool inputSide)
{
    // Without shares nothing is cleared, so the existing masks stay.
    if (shares.isEmpty())
        return;
    // Every owner's list is emptied before any part is handed out, so one owner's clear never
    // drops parts already given to it.
    for (const Share &share : shares)
        masksOf(share.owner, inputSide).clear();
    for (VectorFigure part : cutFigures(figures, lines)) {
        Area *owner = shares.at(shareOf(part, shares)).owner;
        owner->pointsIntoArea(part, inputSide);
        masksOf(owner, inputSide).append(part);
    }
}

} // namespace MaskCutting

void splitVectorMasks(Area *slice, const QLineF &line, bool inputSide)
{
    QList<VectorFigure> &masks = masksOf(slice, inputSide);
    // Masks and line share the slice's (u, v) space, so no conversion is needed; the list is
    // replaced as a whole.
    masks = MaskCutting::cutFigures(masks, {line});
    slice->invalidate();
    slice->updateGeometry();
}

double polygonArea(const QPolygonF &polygon)
{
    QPolygonF ring = polygon;
    // Endpoints that differ by up to 1e-12 in each coordinate count as already closed.
    if (ring.size() >= 2) {
        const QPointF d = ring.first() - ring.last();
        if (std::abs(d.x()) > 1e-12 || std::abs(d.y()) > 1e-12)
            ring.append(ring.first());
    }
    // Fewer than two points have no area.
    if (ring.size() < 2)
        return 0.0;
    double sum = 0.0;
    // For the square (0,0),(1,0),(1,1),(0,1) the terms are 0, -2, 0 and 0, so the area is |-2|/2 =
    // 1; the absolute value makes orientation irrelevant.
    for (int i = 0; i + 1 < ring.size(); ++i)
        sum += (ring.at(i).x() + ring.at(i + 1).x()) * (ring.at(i).y() - ring.at(i + 1).y());
    return std::abs(sum) / 2.0;
}
