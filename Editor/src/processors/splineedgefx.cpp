/*
 * Reshapes a four-corner primitive's grid into a curved patch. Each output corner plus two handle
 * offsets becomes a Bezier path point; corners the user never touched get default handles a third
 * of the way along the grid's edges. The top and bottom edges are sampled as curves, and each
 * column between them is a cubic whose inner controls blend the edge handles. When a valid
 * perspective corrector is active, samples are re-spaced by distance ratios to its vanishing
 * points. apply caches the result against a bit-exact record of its inputs and copies it into the
 * grid.
 */
#include "processors/splineedgefx.h"

#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "utils/bernsteintable.h"
#include "utils/quadmap.h"
#include "utils/workcontext.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

const QString SplineEdgeFx::TypeId = QStringLiteral("BEZIERROCESSOR");

namespace {

// Saved handles of untouched corners were computed with these decimals, not
// exact thirds; keeping them keeps reset handles equal to stored ones.
constexpr double K1 = 0.3333333;
constexpr double K2 = 0.6666666;

constexpr int CornerCount = 4;

QPointF incomingVector(const PathPoint &p)
{
    return p.type == PathPoint::Linear ? QPointF() : p.incoming() - p.position();
}

QPointF outgoingVector(const PathPoint &p)
{
    return p.type == PathPoint::Linear ? QPointF() : p.outgoing() - p.position();
}

// The two sampled edges of a four-point path and the handle vectors that
// shape the columns between them.
struct Edges
{
    QPolygonF top;    // p1 to p2
    QPolygonF bottom; // p3 to p4
    // Handle vectors relative to their own corner: incoming of p1, outgoing of p2, incoming of p3,
    // outgoing of p4; each is zero for a linear point.
    QPointF hb1, ha2, hb3, ha4;
};

bool sampleEdges(SplineEdgeFx::Path &path, int d, int c, Edges *edges)
{
    // The segment counts are bounded by BernsteinMaxSegments because sampleColumn indexes
    // bernsteinTable by c. Fewer than four path points, or a count below 1, also fail with a
    // warning and leave edges untouched.
    if (path.size() < CornerCount || d < 1 || c < 1 || d > BernsteinMaxSegments || c > BernsteinMaxSegments) {
        qWarning() << "SplineEdgeFx: cannot fill" << d << "x" << c << "segments from a path of" << path.size()
                   << "points";
        return false;
    }
    // The top runs p1 to p2 and the bottom runs p3 to p4, in the opposite direction, which is why
    // the fill pairs top[i] with bottom[d - i].
    edges->top = SplineEdgeFx::edgeCurve(path[0], path[1], d);
    edges->bottom = SplineEdgeFx::edgeCurve(path[2], path[3], d);
    // Two corners give a bare segment, not d + 1 samples.
    if (edges->top.size() != d + 1 || edges->bottom.size() != d + 1) {
        qWarning() << "SplineEdgeFx: the top or bottom edge of the path is not a curve";
        return false;
    }
    edges->hb1 = incomingVector(path[0]);
    edges->ha2 = outgoingVector(path[1]);
    edges->hb3 = incomingVector(path[2]);
    edges->ha4 = outgoingVector(path[3]);
    return true;
}

// The cubic from w (controls c2, then c1) to s, at c + 1 points.
void sampleColumn(QPointF *column, const QPointF &w, const QPointF &c2, const QPointF &c1, const QPointF &s, int c)
{
    // Each sample is the sum of the four control points weighted by the table entries for sample j
    // of c, so c must already be within the table's range.
    for (int j = 0; j <= c; ++j) {
        const double b0 = bernsteinTable[0][j][c];
        const double b1 = bernsteinTable[1][j][c];
        const double b2 = bernsteinTable[2][j][c];
        const double b3 = bernsteinTable[3][j][c];
        double x = 0.0;
        double y = 0.0;
        x += b0 * w.x();
        y += b0 * w.y();
        x += b1 * c2.x();
        y += b1 * c2.y();
        x += b2 * c1.x();
        y += b2 * c1.y();
        x += b3 * s.x();
        y += b3 * s.y();
        column[j] = QPointF(x, y);
    }
}

// The surface between the edges, column i at out + i * stride.
void fillOutline(const Edges &e, QPointF *out, int stride, int d, int c)
{
    // step1 carries the top-side control from hb1 at column 0 to ha2 at column d, since hb1 + d *
    // step1 == ha2; for d = 4, column 2 uses the halfway vector. step2 likewise runs from ha4 to
    // hb3 on the bottom side.
    const QPointF step1 = (e.ha2 - e.hb1) / d;
    const QPointF step2 = (e.hb3 - e.ha4) / d;
    for (int i = 0; i <= d; ++i) {
        const QPointF s = e.top[i];
        const QPointF w = e.bottom[d - i];
        // The stride sets where each column starts, so the same fill can write MeshGridSize-wide
        // grid rows or a tighter buffer.
        sampleColumn(out + i * stride, w, w + e.ha4 + i * step2, s + e.hb1 + i * step1, s, c);
    }
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// |v far| / |v near|. A vanishing point on a corner (a degenerate quad)
// would divide by zero: no re-spacing in that direction then.
double distanceRatio(const QPointF &v, const QPointF &nearEnd, const QPointF &farEnd)
{
    // Example: v 10 from the near end and 20 from the far end gives r = 2. A zero near distance
    // yields infinity or NaN, and v on the far end yields 0; all three fall back to 1.
    const double r = distance(v, farEnd) / distance(v, nearEnd);
    return std::isfinite(r) && r > 0.0 ? r : 1.0;
}

} // namespace

// Creates five parameters per corner, in order: the touched flag, then A x, A y, B x, B y. So
// handles[4 * corner + k] and the parameter list share one layout, which index-by-index value
// copying relies on. Order 4 puts it after the corrector's order 1 in an ascending chain.
SplineEdgeFx::SplineEdgeFx()
    : Processor(QStringLiteral("Spline"), TypeId, 4)
{
    static const char *const handleNames[] = {"A x", "A y", "B x", "B y"};
    for (int corner = 0; corner < CornerCount; ++corner) {
        const QString prefix = QStringLiteral("p%1 ").arg(corner + 1);
        auto *flag = new Parameter(prefix + QStringLiteral("touched"), Parameter::TYPE_BOOL, false, false,
                                   [](const QVariant &) {});
        touched[corner] = flag;
        parameters.append(flag);
        for (int k = 0; k < 4; ++k) {
            auto *h = new Parameter(prefix + QLatin1String(handleNames[k]), Parameter::TYPE_DOUBLE, false, 0.5,
                                    [](const QVariant &) {});
            handles[4 * corner + k] = h;
            parameters.append(h);
        }
    }
}

bool SplineEdgeFx::anyTouched() const
{
    return std::any_of(std::begin(touched), std::end(touched), [](const Parameter *t) { return t->toBool(); });
}

// With no corner touched, the processor counts as bypassed even while ByPass is off.
bool SplineEdgeFx::isBypassed() const
{
    return !anyTouched() || bypass->toBool();
}

// Recomputes default handles at once so untouched corners match the new primitive's grid.
void SplineEdgeFx::setPrimitive(MapPrimitive *p)
{
    Processor::setPrimitive(p);
    resetUntouchedHandles();
}

// Pads the output polygon to four points by repeating the last one, or the origin if empty. A
// triangle thus yields a fourth corner equal to its third, and corners()[3] is always readable.
QPolygonF SplineEdgeFx::corners() const
{
    QPolygonF contour = primitive()->outputPolygon();
    while (contour.size() < CornerCount)
        contour.append(contour.isEmpty() ? QPointF() : contour.last());
    return contour;
}

// which 0 is handle A at indices 4c and 4c+1; which 1 is handle B at 4c+2 and 4c+3.
QPointF SplineEdgeFx::handle(int corner, int which) const
{
    const int first = 4 * corner + 2 * which;
    return QPointF(handles[first]->toDouble(), handles[first + 1]->toDouble());
}

bool SplineEdgeFx::untouchedHandle(const MapPrimitive *p, int corner, int which, QPointF *offset)
{
    // Defaults need a built grid; without one, nothing is written to offset.
    if (!p || !p->gridReady || p->gridColumns() < 1 || p->gridRows() < 1 || corner < 0 || corner >= CornerCount
        || which < 0 || which > 1)
        return false;
    const int cols = p->gridColumns();
    const int rows = p->gridRows();
    const QPointF c1 = p->grid[0][rows - 1];
    const QPointF c2 = p->grid[cols - 1][rows - 1];
    const QPointF c3 = p->grid[cols - 1][0];
    const QPointF c4 = p->grid[0][0];

    // Per corner: handle A, handle B, each as a point minus the corner.
    const QPointF offsets[CornerCount][2] = {
        {(c1 + (c2 - c1) * K1) - c1, (c1 + (c4 - c1) * K1) - c1},
        {(c3 + (c2 - c3) * K2) - c2, (c1 + (c2 - c1) * K2) - c2},
        {(c4 + (c3 - c4) * K2) - c3, (c3 + (c2 - c3) * K1) - c3},
        {(c1 + (c4 - c1) * K2) - c4, (c4 + (c3 - c4) * K1) - c4},
    };
    *offset = offsets[corner][which];
    return true;
}

void SplineEdgeFx::resetUntouchedHandles()
{
    for (int corner = 0; corner < CornerCount; ++corner) {
        if (touched[corner]->toBool())
            continue;
        for (int which = 0; which < 2; ++which) {
            QPointF offset;
            // Stops at the first failure, so later untouched corners keep their previous values.
            // Touched corners are never overwritten.
            if (!untouchedHandle(primitive(), corner, which, &offset))
                return;
            handles[4 * corner + 2 * which]->setValue(offset.x());
            handles[4 * corner + 2 * which + 1]->setValue(offset.y());
        }
    }
}

// Refreshes the defaults first, then makes every corner a Bezier point with outgoing = corner + A
// and incoming = corner + B. With no primitive it returns an empty path, which apply rejects by
// size.
SplineEdgeFx::Path SplineEdgeFx::edgePath()
{
    if (!primitive())
        return {};
    resetUntouchedHandles();
    const QPolygonF contour = corners();
    Path path(CornerCount);
    for (int corner = 0; corner < CornerCount; ++corner) {
        PathPoint &point = path[corner];
        const QPointF position = contour[corner];
        const QPointF out = position + handle(corner, 0);
        const QPointF in = position + handle(corner, 1);
        point.type = PathPoint::Bezier;
        point.x = position.x();
        point.y = position.y();
        point.outX = out.x();
        point.outY = out.y();
        point.inX = in.x();
        point.inY = in.y();
        point.samples = 1;
    }
    return path;
}

void SplineEdgeFx::buildOutline(Path &path, GridPoints &out, int d, int c)
{
    Edges e;
    if (sampleEdges(path, d, c, &e))
        fillOutline(e, out[0], MeshGridSize, d, c);
}

bool SplineEdgeFx::buildPerspectiveOutline(Path &path, const QPolygonF &contour,
                                           const PerspectiveCorrector &corrector, int n)
{
    Edges e;
    if (!sampleEdges(path, n, n, &e))
        return false;
    const QuadMap map(contour, primitive()->clockwise());
    const QPointF v1 = corrector.uVanishingPoint();
    const QPointF v2 = corrector.vVanishingPoint();
    // r1 compares V1's distance to p2 and p1 along the top; r2 compares its distance to p3 and p4
    // along the bottom.
    const double r1 = distanceRatio(v1, path[0].position(), path[1].position());
    const double r2 = distanceRatio(v1, path[3].position(), path[2].position());

    // Along the top and bottom edges, u follows the distance to V1. Each run
    // of points goes through one map at a time (see QuadMap).
    QPointF uv[MeshGridSize];
    const auto respaceU = [&](QPolygonF &edge, double r) {
        map.intoAreaCoords(edge.constData(), uv, n + 1);
        for (int k = 0; k <= n; ++k)
            uv[k].setX(1.0 - perspectiveRemap(1.0 - uv[k].x(), r));
        map.fromAreaCoords(uv, edge.data(), n + 1);
    };
    respaceU(e.top, r1);
    respaceU(e.bottom, r2);

    const QPointF step1 = (e.ha2 - e.hb1) / n;
    const QPointF step2 = (e.hb3 - e.ha4) / n;
    for (int k = 0; k <= n; ++k) {
        const QPointF s = e.top[k];
        const QPointF w = e.bottom[n - k];
        const double t = double(k) / n;
        // n * (1 - a) replaces the column index in the handle blend, so inner controls follow the
        // re-spaced columns. At k = 0, a = 1 gives hb1; at k = n, a = 0 gives ha2, the same ends
        // as the plain fill.
        const double a = perspectiveRemap(1.0 - t, r1);
        const double b = perspectiveRemap(1.0 - t, r2);
        QPointF *column = m_result[k];
        sampleColumn(column, w, w + e.ha4 + n * (1.0 - b) * step2, s + e.hb1 + n * (1.0 - a) * step1, s, n);
        // Along each column, v follows the distance to V2.
        const double r3 = distanceRatio(v2, s, w);
        map.intoAreaCoords(column, uv, n + 1);
        for (int j = 0; j <= n; ++j)
            uv[j].setY(perspectiveRemap(uv[j].y(), r3));
        map.fromAreaCoords(uv, column, n + 1);
    }
    return true;
}

// Maps [0, 1] onto itself with both ends fixed; r above 1 pushes interior values up. Example: t =
// 0.5, r = 2 gives 1 / 1.5 ≈ 0.667. r == 1 returns t unchanged.
double SplineEdgeFx::perspectiveRemap(double t, double r)
{
    if (r == 1.0)
        return t;
    return t * r / (1.0 + t * (r - 1.0));
}

void SplineEdgeFx::initBernsteinTable()
{
    ::initBernsteinTable();
}

QPolygonF SplineEdgeFx::edgeCurve(PathPoint &a, PathPoint &b, int count)
{
    return ::edgeCurve(a, b, count);
}

const PerspectiveCorrector *SplineEdgeFx::activeCorrector() const
{
    // Found in the primitive's chain under the corrector's TypeId; a missing or bypassed corrector
    // also means a plain fill.
    const auto *corrector =
        qobject_cast<const PerspectiveCorrector *>(primitive()->chain.processorByName(PerspectiveCorrector::TypeId));
    // An invalid corrector (a triangle, a collapsed or concave quad) left the
    // grid bilinear, and its vanishing points are stale: fill plainly too.
    if (!corrector || corrector->isBypassed() || corrector->isInvalid())
        return nullptr;
    return corrector;
}

void SplineEdgeFx::update()
{
}

void SplineEdgeFx::afterUpdate()
{
}

SplineEdgeFx::Inputs SplineEdgeFx::inputsOf(const Path &path, const QPolygonF &contour, int n, bool clockwise,
                                             const PerspectiveCorrector *corrector)
{
    // Fills, in order, six coordinates per path point, the contour size, four corners'
    // coordinates, n, the winding flag, whether a corrector applies, and both vanishing points.
    // Absent corners and vanishing points are written as zeros. The recorded size keeps a triangle
    // apart from a quad whose fourth corner is the origin.
    Inputs inputs{};
    auto out = inputs.begin();
    for (const PathPoint &point : path) {
        for (double value : {point.x, point.y, point.inX, point.inY, point.outX, point.outY})
            *out++ = value;
    }
    *out++ = double(contour.size());
    for (int k = 0; k < 4; ++k) {
        const QPointF corner = k < contour.size() ? contour[k] : QPointF();
        *out++ = corner.x();
        *out++ = corner.y();
    }
    *out++ = double(n);
    *out++ = clockwise ? 1.0 : 0.0;
    *out++ = corrector ? 1.0 : 0.0;
    const QPointF v1 = corrector ? corrector->uVanishingPoint() : QPointF();
    const QPointF v2 = corrector ? corrector->vVanishingPoint() : QPointF();
    for (double value : {v1.x(), v1.y(), v2.x(), v2.y()})
        *out++ = value;
    return inputs;
}

void SplineEdgeFx::apply(GridPoints &grid)
{
    MapPrimitive *p = primitive();
    if (!p)
        return;
    // n segments each way, chosen by the primitive's mesh quality; edgePath runs before anyTouched
    // so default handles are fresh either way.
    const int n = meshSegments(p->meshQuality());
    Path path = edgePath();
    if (!anyTouched() || path.size() != CornerCount)
        return;
    const PerspectiveCorrector *corrector = activeCorrector();
    const QPolygonF contour = p->outputPolygon();
    const Inputs inputs = inputsOf(path, contour, n, p->clockwise(), corrector);
    // Compared bit for bit, as the corrector compares its corners.
    if (!m_inputsKept || std::memcmp(inputs.data(), m_inputs.data(), sizeof(Inputs)) != 0) {
        m_inputs = inputs;
        m_inputsKept = true;
        // The buffer holds n + 1 columns before either build writes to it. An unchanged input
        // record reuses both the result and its validity flag, including a failed build.
        m_result.resize(n + 1);
        if (corrector) {
            m_resultValid = buildPerspectiveOutline(path, contour, *corrector, n);
        } else {
            Edges e;
            m_resultValid = sampleEdges(path, n, n, &e);
            if (m_resultValid)
                fillOutline(e, m_result[0], n + 1, n, n);
        }
    }
    if (!m_resultValid)
        return;
    // Copies (n + 1) points into each of the first n + 1 grid columns; the rest of the grid is
    // left as it was.
    for (int i = 0; i <= n; ++i)
        std::copy(m_result[i], m_result[i] + n + 1, grid[i]);
}

QList<ControlItem> SplineEdgeFx::controlItems(int corner, int sub)
{
    // Only a whole-corner selection (sub below 0) yields handles: two per corner, each carrying
    // its x parameter's index as id and the corner as index.
    if (sub >= 0 || corner < 0 || corner >= CornerCount || !primitive())
        return {};
    const QPointF position = corners()[corner];
    QList<ControlItem> items;
    for (int which = 0; which < 2; ++which) {
        const QPointF at = position + handle(corner, which);
        ControlItem item;
        item.owner = this;
        item.x = at.x();
        item.y = at.y();
        item.id = 4 * corner + 2 * which;
        item.index = corner;
        items.append(item);
    }
    return items;
}

void SplineEdgeFx::moveControlItem(const ControlItem &item, double x, double y)
{
    // The chain offers every item to every processor: only ours index our
    // handles, and only within them.
    if (item.owner != this || !primitive())
        return;
    // The handles shape the output edges; the input side has none to move.
    const WorkContext *context = primitive()->context();
    if (context && context->project && context->project->isInputMode())
        return;
    // id must be the even index of an x parameter, below 16; id + 1 is its y partner. The stored
    // values are offsets from the corner's current position.
    if (item.index < 0 || item.index >= CornerCount || item.id < 0 || item.id >= 16 || item.id % 2 != 0) {
        qWarning() << "SplineEdgeFx::moveControlItem: item" << item.id << "of corner" << item.index
                   << "is not a handle";
        return;
    }
    const QPointF corner = corners()[item.index];
    handles[item.id]->setValue(x - corner.x());
    handles[item.id + 1]->setValue(y - corner.y());
}

Processor *SplineEdgeFx::clone()
{
    auto *copy = new SplineEdgeFx;
    copy->order = order;
    copy->typeId = typeId;
    // The copy shares order and type id but holds its own parameters, bound to no primitive until
    // setPrimitive is called.
    copy->copySettingsFrom(*this);
    return copy;
}
