#pragma once

#include <QLineF>
#include <QPointF>

#include <optional>

// The straight line of a cut, from the point where the drag started to the
// point where it ended, and how it crosses the segments of an outline.
//
// An outline is walked segment by segment; a crossing that falls on the end
// point of a segment is left to the segment that starts there, so a line
// through a shared point is counted once, never twice.
class CutLine
{
public:
    struct Crossing
    {
        QPointF point;
        // Where the crossing lies along the segment, 0 at its start, below 1.
        double along = 0.0;
        // The crossing is the segment's start point itself.
        bool atStart() const { return along == 0.0; }
    };

    explicit CutLine(const QLineF &line) : m_line(line) {}

    const QLineF &line() const { return m_line; }
    // A line of no length, or with a coordinate that is not a number, cuts
    // nothing.
    bool isUsable() const;

    // Where the line crosses the segment p -> q, if it does: p itself when an
    // end of the line sits on p; otherwise the intersection inside both the
    // line and the segment. Nothing when the crossing is q (or an end of the
    // line sits on q): the next segment finds it at its start.
    std::optional<Crossing> crossing(const QPointF &p, const QPointF &q) const;

    // Whether a and b are one point by single-precision fuzzy comparison of
    // each coordinate, the tolerance of a line end meeting an outline point.
    static bool sameEnd(const QPointF &a, const QPointF &b);
    // Whether a and b are within the tolerance under which two computed
    // points count as one.
    static bool samePoint(const QPointF &a, const QPointF &b);

private:
    // Whether p lies on the line, within the tolerance of samePoint.
    bool onLine(const QPointF &p) const;

    QLineF m_line;
};
