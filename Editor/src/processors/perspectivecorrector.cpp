#include "processors/perspectivecorrector.h"

#include "primitives/mapprimitive.h"
#include "processors/proxyparameter.h"
#include "utils/lineintersection.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <cstring>

const QString PerspectiveCorrector::TypeId = QStringLiteral("PERSPCORR");

namespace {

constexpr double FarAway = 1e50;

bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(const QPointF &a, const QPointF &b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

// Where the lines through from-along and through the opposite edge meet.
// Parallel edges meet "at infinity": a point far out along from-along
// stands in, so the subdivision becomes affine in that direction.
QPointF vanishingPoint(const QPointF &from, const QPointF &along, const QLineF &opposite)
{
    QPointF meeting;
    if (intersectLines(QLineF(from, along), opposite, &meeting) != QLineF::NoIntersection)
        return meeting;
    if (fuzzyEqual(from, along))
        return along;
    const QPointF direction = along - from;
    return from + direction / std::hypot(direction.x(), direction.y()) * FarAway;
}

bool isZero(const QPointF &p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

} // namespace

PerspectiveCorrector::PerspectiveCorrector()
    : Processor(QStringLiteral("PerspectiveCorrector"), TypeId, 1)
    , adjustX(new Parameter(QStringLiteral("Auto perspective adjust X"), Parameter::TYPE_DOUBLE, false, 0.5, nullptr))
    , adjustY(new Parameter(QStringLiteral("Auto perspective adjust Y"), Parameter::TYPE_DOUBLE, false, 0.5, nullptr))
{
    auto *autoPerspective = new ProxyParameter(bypass, QStringLiteral("Auto perspective"), true, false,
                                               [this](const QVariant &) {
                                                   if (MapPrimitive *p = primitive())
                                                       p->invalidate();
                                               });
    autoPerspective->inverted = true;
    autoPerspective->setValue(false);
    for (Parameter *adjust : {adjustX, adjustY}) {
        adjust->setMaximum(0.9);
        adjust->setMinimum(0.1);
    }
    parameters = {autoPerspective, adjustX, adjustY};
}

void PerspectiveCorrector::afterUpdate()
{
}

void PerspectiveCorrector::update()
{
    const MapPrimitive *p = primitive();
    if (!p || p->cornerCount() == 3 || p->category != MapPrimitive::CategorySlice || p->gridColumns() < 2) {
        m_invalid = true;
        m_inputsKept = false;
        return;
    }
    const int columns = p->gridColumns();
    const int rows = p->gridRows();
    const int last = columns - 1;
    const Quad quad{p->edges[MapPrimitive::EdgeTop][0], p->edges[MapPrimitive::EdgeTop][last],
                    p->edges[MapPrimitive::EdgeBottom][last], p->edges[MapPrimitive::EdgeBottom][0]};
    const Inputs inputs{quad.q0.x(), quad.q0.y(), quad.q1.x(), quad.q1.y(), quad.q2.x(),
                        quad.q2.y(), quad.q3.x(), quad.q3.y(), double(columns), double(rows)};
    // Compared bit for bit: the same bits give the same subdivision, while
    // 0 and -0, which can round apart further on, count as different.
    if (m_inputsKept && std::memcmp(inputs.data(), m_inputs.data(), sizeof(Inputs)) == 0)
        return;
    m_inputs = inputs;
    m_inputsKept = true;

    m_invalid = false;
    m_columns = columns;
    m_rows = rows;
    m_uVanishingPoint = vanishingPoint(quad.q0, quad.q1, QLineF(quad.q3, quad.q2));
    m_vVanishingPoint = vanishingPoint(quad.q0, quad.q3, QLineF(quad.q1, quad.q2));

    m_grid.reset(std::max(columns, rows));
    subdivide((m_columns - 1) / 2, (m_rows - 1) / 2, (m_columns - 1) / 2, quad);
}

void PerspectiveCorrector::subdivide(int i, int j, int b, const Quad &quad)
{
    // Diagonals that miss each other within the quad mean a concave or
    // self-crossing quad; diagonals that never meet (parallel, or one of zero
    // length) a collapsed one. Neither has a perspective: the incoming grid
    // stays.
    QPointF centre;
    if (intersectLines(QLineF(quad.q0, quad.q2), QLineF(quad.q1, quad.q3), &centre) != QLineF::BoundedIntersection) {
        m_invalid = true;
        return;
    }
    m_grid[i][j] = centre;

    const QLineF towardV(centre, m_vVanishingPoint);
    const QLineF towardU(centre, m_uVanishingPoint);
    const QPointF top = edgePoint(i, j + b, QLineF(quad.q0, quad.q1), towardV);
    const QPointF bottom = edgePoint(i, j - b, QLineF(quad.q3, quad.q2), towardV);
    const QPointF left = edgePoint(i - b, j, QLineF(quad.q0, quad.q3), towardU);
    const QPointF right = edgePoint(i + b, j, QLineF(quad.q1, quad.q2), towardU);
    if (m_invalid || b <= 1)
        return;

    const int h = b / 2;
    subdivide(i - h, j + h, h, {quad.q0, top, centre, left});
    if (!m_invalid)
        subdivide(i + h, j + h, h, {top, quad.q1, right, centre});
    if (!m_invalid)
        subdivide(i + h, j - h, h, {centre, right, quad.q2, bottom});
    if (!m_invalid)
        subdivide(i - h, j - h, h, {left, centre, bottom, quad.q3});
}

inline QPointF PerspectiveCorrector::edgePoint(int i, int j, const QLineF &edge, const QLineF &towardVanishing)
{
    QPointF &cell = m_grid[i][j];
    if (!isZero(cell))
        return cell;
    // Only a collapsed quad has an edge that a vanishing line runs along
    // (or an edge of zero length); it has no perspective.
    QPointF meeting;
    if (intersectLines(edge, towardVanishing, &meeting) == QLineF::NoIntersection) {
        m_invalid = true;
        return cell;
    }
    // Returned from the register it was formed in, not read back from the
    // cell just written.
    cell = meeting;
    return meeting;
}

void PerspectiveCorrector::apply(GridPoints &grid)
{
    if (m_invalid)
        return;
    // The corners stay where the incoming grid has them.
    const int c = m_columns - 1;
    const int r = m_rows - 1;
    const QPointF corners[4] = {grid[0][0], grid[c][0], grid[c][r], grid[0][r]};
    for (int i = 0; i <= c; ++i)
        std::copy(m_grid[i], m_grid[i] + m_rows, grid[i]);
    grid[0][0] = corners[0];
    grid[c][0] = corners[1];
    grid[c][r] = corners[2];
    grid[0][r] = corners[3];
}

Processor *PerspectiveCorrector::clone()
{
    auto *copy = new PerspectiveCorrector;
    copy->order = order;
    copy->typeId = typeId;
    copy->copyValuesFrom(*this);
    return copy;
}
