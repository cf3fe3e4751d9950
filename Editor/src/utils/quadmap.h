#pragma once

#include <QPointF>
#include <QPolygonF>

// Both maps of QuadMapping for one contour, with every term that depends on
// the contour alone worked out once, for mapping many points through the same
// contour (a grid rebuild maps thousands). Each point still goes through the
// very operations, in the same order, that the one-off functions use, so the
// results agree with them to the last bit.
class QuadMap
{
public:
    // clockwise picks the roots of the inverse map, as in
    // QuadMapping::intoAreaCoords. A contour of fewer than three points maps
    // everything to (0, 0).
    QuadMap(const QPolygonF &contour, bool clockwise);

    QPointF fromAreaCoords(const QPointF &uv) const;
    QPointF intoAreaCoords(const QPointF &point) const;
    // count points at once, from `from` into `to` (which may be the same
    // array). The results are those of the one-point calls; mapping a run of
    // independent points in one loop lets the processor overlap their long
    // chains of divisions and roots instead of waiting on each in turn.
    void fromAreaCoords(const QPointF *from, QPointF *to, int count) const;
    void intoAreaCoords(const QPointF *from, QPointF *to, int count) const;

private:
    // a + t d, formed in double and rounded to single precision once.
    struct Run
    {
        double ax, ay, dx, dy;
    };
    // The coefficients of one inverse quadratic: a x^2 + b x + c with the
    // parts of b and c that do not depend on the point.
    struct Root
    {
        bool quadratic;
        double twoA, fourA, sign;
    };

    static Run run(const QPointF &from, const QPointF &to);
    static double solve(const Root &root, double b, double c, const char *degenerateMessage);
    // Kept out of line: the rare case must not keep solve() from inlining.
    Q_DECL_COLD_FUNCTION static double degenerate(const char *message);

    bool m_valid = false;
    Run m_bottom{}, m_top{}, m_left{}, m_right{};

    double m_x3 = 0, m_y3 = 0;
    double m_ax = 0, m_ay = 0;
    double m_dx03 = 0, m_dy03 = 0; // (x0 - x3), (y0 - y3)
    double m_dx23 = 0, m_dy23 = 0; // (x2 - x3), (y2 - y3)
    double m_bv0 = 0, m_bv1 = 0;   // the point-free products of b for v
    double m_bu0 = 0, m_bu1 = 0;   // and for u
    Root m_v{}, m_u{};
};
