#pragma once

#include <QLineF>
#include <QPolygonF>
#include <QVector>

// How a straight line divides the outline of one side of a slice (its three
// or four corners) into the shares that become slices: two shares when the
// line crosses two opposite edges of a four-corner slice or any two edges of
// a triangle, three when it cuts a corner off a four-corner slice (the
// corner as a triangle, the five-cornered rest divided along a diagonal into
// a four-corner and a three-corner share).
//
// The shares are kept as corners and crossings, a crossing by its edge and
// its fraction along that edge, so the same cut can be placed on the other
// side of the slice: there each crossing lies at the same fraction of the
// same edge, whatever the shape of that side, and the shares are the same.
class SliceCut
{
public:
    enum Kind { None, Halves, CornerCut };

    // A point of a share's outline: corner `corner` of the slice, or the
    // crossing `crossing` (0 or 1).
    struct Vertex
    {
        int corner = -1;
        int crossing = -1;
        bool operator==(const Vertex &o) const { return corner == o.corner && crossing == o.crossing; }
    };
    using Outline = QVector<Vertex>;

    struct Crossing
    {
        int edge = -1;
        // From the edge's start corner, 0 (the corner itself) to below 1.
        double along = 0.0;
    };

    // Walks the edges of the contour in order, edge k from corner k to
    // corner k + 1 (the last back to corner 0). Each edge yields at most one
    // crossing; a crossing on a corner counts once.
    static SliceCut through(const QPolygonF &contour, const QLineF &line);

    Kind kind() const { return m_kind; }
    // The crossings the walk found (the cut is made only with exactly two).
    int crossingCount() const { return m_crossingCount; }
    const Crossing &crossing(int i) const { return m_crossings[i]; }
    // The two outlines of the walk: the one from corner 0 and the one
    // between the crossings.
    const Outline &piece(int i) const { return m_pieces[i]; }
    // What each slice of the cut gets: first the cut slice, then the new
    // ones (the cut-off corner before the rest's triangle).
    const QVector<Outline> &shares() const { return m_shares; }
    // The corner cut's diagonal: its two vertices and the shares it parts.
    Vertex diagonalStart() const { return m_diagonal[0]; }
    Vertex diagonalEnd() const { return m_diagonal[1]; }
    int diagonalOwner() const { return m_diagonalShares[0]; }
    int diagonalPiece() const { return m_diagonalShares[1]; }

    // A vertex on a side with these corners.
    QPointF place(const Vertex &vertex, const QPolygonF &corners) const;
    QPolygonF place(const Outline &outline, const QPolygonF &corners) const;
    // The line through the two crossings on a side with these corners,
    // lengthened by 0.1 % at both ends so that it surely crosses both edges.
    QLineF carriedLine(const QPolygonF &corners) const;
    QLineF diagonal(const QPolygonF &corners) const;

    // Whether the shares can be made on a side with these corners: each is
    // an outline a slice can take and turns the way the side does, so that
    // none is twisted or inside out. A concave side may refuse a cut that a
    // convex one takes: its shares would not lie inside it.
    bool fits(const QPolygonF &corners) const;
    // An outline a slice can take: 3 or 4 finite points, no two neighbours
    // one point, no edge crossing another, an area, and the turn of `whole`.
    static bool isSound(const QPolygonF &outline, const QPolygonF &whole);

private:
    void walk(const QPolygonF &contour, const QLineF &line);
    void makeShares();

    Kind m_kind = None;
    int m_crossingCount = 0;
    Crossing m_crossings[2];
    Outline m_pieces[2];
    // Where the first crossing stands in piece 0.
    int m_firstInPiece0 = -1;
    QVector<Outline> m_shares;
    Vertex m_diagonal[2];
    int m_diagonalShares[2] = {-1, -1};
};
