#include "tools/slicecut.h"

#include "tools/cutline.h"

#include <cmath>

namespace {

// Below this area (canvas units squared) an outline is a sliver that no
// slice can be made of.
constexpr double SmallestArea = 1e-12;
// The carried line is lengthened by this share of its length at each end.
constexpr double Lengthening = 0.001;

// Positive when the outline turns counter-clockwise (y up).
double signedArea(const QPolygonF &outline)
{
    double sum = 0.0;
    for (int i = 0; i < outline.size(); ++i) {
        const QPointF &a = outline.at(i);
        const QPointF &b = outline.at((i + 1) % outline.size());
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum / 2.0;
}

} // namespace

SliceCut SliceCut::through(const QPolygonF &contour, const QLineF &line)
{
    SliceCut cut;
    if (contour.size() < 3 || contour.size() > 4 || !CutLine(line).isUsable())
        return cut;
    cut.walk(contour, line);
    if (cut.m_crossingCount == 2)
        cut.makeShares();
    return cut;
}

void SliceCut::walk(const QPolygonF &contour, const QLineF &line)
{
    const CutLine cutLine(line);
    const int corners = contour.size();
    int filling = 0;
    for (int edge = 0; edge < corners; ++edge) {
        m_pieces[filling].append(Vertex{edge, -1});
        const auto crossing = cutLine.crossing(contour.at(edge), contour.at((edge + 1) % corners));
        if (!crossing)
            continue;
        const int index = m_crossingCount++;
        if (index >= 2)
            continue; // more than two: no cut, the count says so
        m_crossings[index] = Crossing{edge, crossing->along};
        // A crossing on the corner is the corner: both pieces have it once.
        const Vertex x = crossing->atStart() ? Vertex{edge, -1} : Vertex{-1, index};
        if (!crossing->atStart())
            m_pieces[filling].append(x);
        if (filling == 0)
            m_firstInPiece0 = m_pieces[0].size() - 1;
        filling = 1 - filling;
        m_pieces[filling].append(x);
    }
}

void SliceCut::makeShares()
{
    const Outline &p0 = m_pieces[0];
    const Outline &p1 = m_pieces[1];
    const auto sliceSized = [](int n) { return n == 3 || n == 4; };
    if (sliceSized(p0.size()) && sliceSized(p1.size())) {
        m_kind = Halves;
        m_shares = {p0, p1};
        return;
    }
    if (p0.size() == 3 && p1.size() == 5) {
        // Corner 0 is cut off: it stays with the slice; the rest, from the
        // first crossing round to the second, is parted along the diagonal
        // between the corners next to the crossings.
        m_kind = CornerCut;
        m_shares = {p0, {p1[0], p1[1], p1[3], p1[4]}, {p1[1], p1[2], p1[3]}};
        m_diagonal[0] = p1[1];
        m_diagonal[1] = p1[3];
        m_diagonalShares[0] = 1;
        m_diagonalShares[1] = 2;
        return;
    }
    if (p0.size() == 5 && p1.size() == 3 && m_firstInPiece0 >= 1) {
        // Another corner is cut off; the slice keeps the four-cornered part
        // of the rest along the cut.
        const int w = m_firstInPiece0;
        const int s = w + 1;
        const auto at = [&p0](int i) { return p0[i % p0.size()]; };
        m_kind = CornerCut;
        m_shares = {{at(w - 1), at(w), at(s), at(s + 1)}, p1, {at(w - 1), at(s + 1), at(s + 2)}};
        m_diagonal[0] = at(w - 1);
        m_diagonal[1] = at(s + 1);
        m_diagonalShares[0] = 0;
        m_diagonalShares[1] = 2;
    }
}

QPointF SliceCut::place(const Vertex &vertex, const QPolygonF &corners) const
{
    const int n = corners.size();
    if (n == 0)
        return QPointF(NAN, NAN);
    if (vertex.corner >= 0)
        return corners.at(vertex.corner % n);
    const Crossing &c = m_crossings[vertex.crossing];
    const QPointF from = corners.at(c.edge % n);
    const QPointF to = corners.at((c.edge + 1) % n);
    return from + c.along * (to - from);
}

QPolygonF SliceCut::place(const Outline &outline, const QPolygonF &corners) const
{
    QPolygonF result;
    for (const Vertex &vertex : outline)
        result.append(place(vertex, corners));
    return result;
}

QLineF SliceCut::carriedLine(const QPolygonF &corners) const
{
    const QPointF x1 = place(Vertex{-1, 0}, corners);
    const QPointF d = place(Vertex{-1, 1}, corners) - x1;
    return QLineF(x1 - Lengthening * d, x1 + (1.0 + Lengthening) * d);
}

QLineF SliceCut::diagonal(const QPolygonF &corners) const
{
    return QLineF(place(m_diagonal[0], corners), place(m_diagonal[1], corners));
}

bool SliceCut::fits(const QPolygonF &corners) const
{
    if (m_kind == None)
        return false;
    for (const Outline &share : m_shares) {
        if (!isSound(place(share, corners), corners))
            return false;
    }
    return true;
}

bool SliceCut::isSound(const QPolygonF &outline, const QPolygonF &whole)
{
    if (outline.size() < 3 || outline.size() > 4)
        return false;
    for (int i = 0; i < outline.size(); ++i) {
        const QPointF &p = outline.at(i);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
        if (CutLine::samePoint(p, outline.at((i + 1) % outline.size())))
            return false;
    }
    if (outline.size() == 4) {
        QPointF meeting;
        if (QLineF(outline[0], outline[1]).intersects(QLineF(outline[2], outline[3]), &meeting)
                == QLineF::BoundedIntersection
            || QLineF(outline[1], outline[2]).intersects(QLineF(outline[3], outline[0]), &meeting)
                   == QLineF::BoundedIntersection)
            return false;
    }
    const double area = signedArea(outline);
    const double turn = signedArea(whole);
    return std::abs(area) > SmallestArea && (area > 0) == (turn > 0);
}
