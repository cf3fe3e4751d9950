/*
 * Keeps a primitive's two stored contours and the corner parameters bound to them, and derives its
 * absolute contours, its masks by side and its rebuild flags. Each corner coordinate is one
 * parameter whose callback writes the stored contour, rounds the value to float, mirrors the
 * rectangle partner, then invalidates and refreshes. The setCorners helpers feed values through
 * those parameters, so every such edit takes that path. Group members store contours in their
 * group's (u, v) space, and absolutePolygon() maps them up through each enclosing group.
 * invalidate() marks the primitive and every nested member dirty; both group walks stop on id
 * cycles.
 */
#include "primitives/mapprimitive.h"
#include "primitives/maskbase.h"
#include "primitives/vectorfigure.h"

#include "processors/parameter.h"
#include "project.h"
#include "utils/quadmapping.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

// Parameter index i edits corner i / 2, axis i % 2 (0 is x, 1 is y); setCornerRanges() relies on
// the names ending in X or Y.
const char *const cornerNames[8] = {
    "Left top X",     "Left top Y",     "Right top X",   "Right top Y",
    "Right bottom X", "Right bottom Y", "Left bottom X", "Left bottom Y",
};

// With rectangle input, the coordinate that moves along with each corner
// coordinate so that the input contour stays an axis-aligned rectangle.
int rectanglePartner(int index)
{
    // The table pairs each coordinate with one edge neighbour: left top X (0) with left bottom X
    // (6), left top Y (1) with right top Y (3), right top X (2) with right bottom X (4), right
    // bottom Y (5) with left bottom Y (7). It is its own inverse; an index outside 0..7 gives -1.
    static const int partners[8] = {6, 3, 4, 1, 2, 7, 0, 5};
    return index >= 0 && index < 8 ? partners[index] : -1;
}

// The triangle has the two top corners and a bottom middle point; any other count, including the
// line sensor's 2, gets the unit square.
QPolygonF defaultContour(int corners)
{
    if (corners == 3)
        return QPolygonF(QVector<QPointF>{QPointF(0, 1), QPointF(1, 1), QPointF(0.5, 0)});
    return QPolygonF(QVector<QPointF>{QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
}

int contourSize(int corners)
{
    return corners == 3 ? 3 : 4;
}

double coordinate(const QPointF &p, int axis)
{
    return axis == 0 ? p.x() : p.y();
}

void setCoordinate(QPointF &p, int axis, double value)
{
    if (axis == 0)
        p.setX(value);
    else
        p.setY(value);
}

} // namespace

// Corner parameters are made last because they read their start values from the contours set
// above.
MapPrimitive::MapPrimitive(WorkContext *context, int corners)
    : m_context(context)
    , m_id(context->nextId())
    , m_cornerCount(corners)
    , m_inputPolygon(defaultContour(corners))
    , m_outputPolygon(defaultContour(corners))
{
    createCornerParameters();
}

// The copy shares the context but draws a new id and builds its own corner parameters from the
// copied contours; a processor whose clone() returns null is left out of the chain.
MapPrimitive::MapPrimitive(const MapPrimitive &other)
    : QObject()
    , m_context(other.m_context)
    , m_id(other.m_context->nextId())
    , m_meshQuality(other.m_meshQuality)
    , m_cornerCount(other.m_cornerCount)
    , m_inputPolygon(other.m_inputPolygon)
    , m_outputPolygon(other.m_outputPolygon)
    , m_clockwise(other.m_clockwise)
    , m_childIds(other.m_childIds)
    , m_groupId(other.m_groupId)
{
    order = other.order;
    rectangleInput = other.rectangleInput;
    locked = other.locked;
    deletable = other.deletable;
    inputEditable = other.inputEditable;
    outputEditable = other.outputEditable;
    name = other.name;
    outline = other.outline;
    category = other.category;
    objectType = other.objectType;

    for (Processor *processor : other.chain.processors) {
        if (Processor *copy = processor->clone())
            chain.processors.insert(copy->typeId, copy);
    }
    chain.updateOrder();
    createCornerParameters();
}

MapPrimitive::~MapPrimitive()
{
    chain.clear();
    deleteCornerParameters();
    deleteMasks();
    deleteVertexBuffer();
}

void MapPrimitive::deleteMasks()
{
    // The list is emptied before any mask is deleted, so code reached during deletion never walks
    // pointers already freed.
    const QList<MaskBase *> owned = std::exchange(masks, {});
    qDeleteAll(owned);
}

// --- masks ---

QList<MaskBase *> MapPrimitive::inputMasks(int type) const
{
    // Type 0 matches every mask kind on the side.
    QList<MaskBase *> list;
    for (MaskBase *mask : masks) {
        if (mask->inputSide && (type == 0 || mask->maskType == type))
            list.append(mask);
    }
    return list;
}

QList<MaskBase *> MapPrimitive::outputMasks(int type) const
{
    QList<MaskBase *> list;
    for (MaskBase *mask : masks) {
        if (!mask->inputSide && (type == 0 || mask->maskType == type))
            list.append(mask);
    }
    return list;
}

bool MapPrimitive::hasInputMasks() const
{
    return std::any_of(masks.cbegin(), masks.cend(), [](const MaskBase *mask) { return mask->inputSide; });
}

bool MapPrimitive::hasOutputMasks() const
{
    return std::any_of(masks.cbegin(), masks.cend(), [](const MaskBase *mask) { return !mask->inputSide; });
}

// --- virtual operations ---

void MapPrimitive::setLocked(bool value)
{
    locked = value;
}

bool MapPrimitive::isVisible() const
{
    return !geometryInvalid;
}

bool MapPrimitive::isShownForCurrent() const
{
    return false;
}

bool MapPrimitive::isShown() const
{
    return !geometryInvalid;
}

QIcon MapPrimitive::icon() const
{
    return m_icon;
}

void MapPrimitive::setIcon(const QIcon &icon)
{
    m_icon = icon;
    // The flag stays set until setIconChanged(false) clears it.
    m_iconChanged = true;
}

bool MapPrimitive::iconChanged() const
{
    return m_iconChanged;
}

void MapPrimitive::setIconChanged(bool changed)
{
    m_iconChanged = changed;
}

QList<Parameter *> *MapPrimitive::parameters()
{
    return nullptr;
}

void MapPrimitive::refresh()
{
}

void MapPrimitive::afterRestore()
{
}

void *MapPrimitive::renderState()
{
    return nullptr;
}

// --- identity ---

void MapPrimitive::setMeshQuality(int level)
{
    // An out-of-range level is stored bounded with a warning rather than rejected; nothing is
    // invalidated here, which meshQualityChanged() does.
    const int bounded = boundedMeshQuality(level);
    if (bounded != level)
        qWarning() << "MapPrimitive: mesh quality" << level << "out of range; using" << bounded;
    m_meshQuality = bounded;
}

void MapPrimitive::setCornerCount(int n)
{
    // An unchanged count keeps the existing parameters. Going from 4 to 3 drops the left bottom
    // corner; going from 3 to 4 appends a (0, 0) corner before the parameters are remade.
    if (n == m_cornerCount)
        return;
    m_cornerCount = n;
    // Three points for a triangle, four for every other kind.
    m_inputPolygon.resize(contourSize(n));
    m_outputPolygon.resize(contourSize(n));
    createCornerParameters();
}

// --- contours ---

QPolygonF MapPrimitive::inputPolygon() const
{
    return absolutePolygon(InputSide);
}

QPolygonF MapPrimitive::outputPolygon() const
{
    return absolutePolygon(OutputSide);
}

QPolygonF MapPrimitive::absolutePolygon(Side side) const
{
    // Walk up to the outermost group without recursion; a group chain that
    // comes back to itself would never end, so such a primitive counts as
    // ungrouped.
    QList<const MapPrimitive *> ancestors;
    // ancestors ends up innermost group first, outermost last.
    QSet<const MapPrimitive *> seen{this};
    for (const MapPrimitive *p = parentGroup(); p; p = p->parentGroup()) {
        if (seen.contains(p)) {
            if (!m_cycleReported) {
                qWarning() << "MapPrimitive: the groups of primitive" << m_id
                           << "form a cycle; it is treated as ungrouped";
                m_cycleReported = true;
            }
            // On a cycle the stored, group-relative contour is returned unmapped, and the warning
            // is given once per primitive.
            return storedPolygon(side);
        }
        seen.insert(p);
        ancestors.append(p);
    }

    QPolygonF result = storedPolygon(side);
    if (ancestors.isEmpty())
        return result;
    // The outermost group's stored contour is already absolute. With ancestors [parent,
    // grandparent], the frame starts as the grandparent's contour, the parent's points are mapped
    // through it, then this primitive's points (i == -1) through the parent's result.
    QPolygonF frame = ancestors.last()->storedPolygon(side);
    for (int i = ancestors.size() - 2; i >= -1; --i) {
        QPolygonF points = i >= 0 ? ancestors[i]->storedPolygon(side) : result;
        for (QPointF &point : points)
            point = QuadMapping::fromAreaCoords(point, frame);
        frame = std::move(points);
    }
    return frame;
}

QPolygonF MapPrimitive::inputOutline(bool input) const
{
    // For false the outline's points are returned whatever its side, not the output contour.
    return input ? inputPolygon() : QPolygonF(outline.points);
}

void MapPrimitive::setInputPolygon(const QPolygonF &polygon)
{
    m_inputPolygon = polygon;
}

void MapPrimitive::setOutputPolygon(const QPolygonF &polygon)
{
    m_outputPolygon = polygon;
}

// --- corner parameters ---

void MapPrimitive::createCornerParameters()
{
    // The old parameters are deleted before new ones are made, since each callback captures this
    // and its side and index.
    deleteCornerParameters();
    m_inputCornerParameters = makeCornerParameters(InputSide);
    m_outputCornerParameters = makeCornerParameters(OutputSide);
}

QList<Parameter *> MapPrimitive::makeCornerParameters(Side side)
{
    // Eight parameters for four corners, six for any other count; the line sensor's four-point
    // contour thus gets none for its left bottom corner. A corner missing from the contour starts
    // at 0.0.
    const int count = m_cornerCount == 4 ? 8 : 6;
    const QPolygonF &contour = storedPolygon(side);
    QList<Parameter *> list;
    for (int i = 0; i < count; ++i) {
        const int corner = i / 2;
        const double value = corner < contour.size() ? coordinate(contour[corner], i % 2) : 0.0;
        list.append(new Parameter(QString::fromLatin1(cornerNames[i]), Parameter::TYPE_DOUBLE, true, value,
                                  [this, side, i](const QVariant &v) { onCornerChanged(side, i, v); }));
    }
    return list;
}

void MapPrimitive::deleteCornerParameters()
{
    qDeleteAll(m_outputCornerParameters);
    m_outputCornerParameters.clear();
    qDeleteAll(m_inputCornerParameters);
    m_inputCornerParameters.clear();
}

void MapPrimitive::onCornerChanged(Side side, int index, const QVariant &value)
{
    // Corners carry single precision, as the vertex buffers do.
    const double stored = double(float(value.toDouble()));
    QPolygonF &contour = storedPolygon(side);
    const int corner = index / 2;
    if (corner < contour.size())
        setCoordinate(contour[corner], index % 2, stored);

    // With rectangle input, moving left top X to 0.3 also sets left bottom X to 0.3, keeping the
    // left edge vertical. The partner's parameter is updated under a signal blocker so that change
    // does not come back as a second edit. A triangle's six parameters fail the bounds check for
    // partners 6 and 7.
    if (side == InputSide && rectangleInput) {
        const int partner = rectanglePartner(index);
        const QList<Parameter *> &list = m_inputCornerParameters;
        if (partner >= 0 && partner < list.size() && partner / 2 < contour.size()) {
            setCoordinate(contour[partner / 2], partner % 2, stored);
            QSignalBlocker quiet(list[partner]);
            list[partner]->setNormalizedValue(stored);
        }
    }
    // Whoever set the corner (an editor, OSC), the outline, the grid and a
    // group's members are built again from it.
    invalidate();
    refresh();
}

void MapPrimitive::setCorners(Side side, const QPointF &lt, const QPointF &rt, const QPointF &rb,
                              const QPointF &lb)
{
    // Each coordinate passes through its parameter, so each gets float rounding, the rectangle
    // partner and its own invalidate and refresh; a triangle's six parameters leave lb unused.
    const QList<Parameter *> list = cornerParameters(side);
    const QPointF corners[4] = {lt, rt, rb, lb};
    for (int i = 0; i < list.size() && i < 8; ++i)
        list[i]->setNormalizedValue(coordinate(corners[i / 2], i % 2));
}

void MapPrimitive::setCornerValues(Side side, const QPolygonF &polygon)
{
    const QList<Parameter *> list = cornerParameters(side);
    // Stops at the shortest of the corner count, the polygon and the parameter list.
    for (int k = 0; k < m_cornerCount && k < polygon.size() && 2 * k + 1 < list.size(); ++k) {
        list[2 * k]->setNormalizedValue(polygon[k].x());
        list[2 * k + 1]->setNormalizedValue(polygon[k].y());
    }
}

void MapPrimitive::setInputCorners(const QPointF &lt, const QPointF &rt, const QPointF &rb, const QPointF &lb)
{
    setCorners(InputSide, lt, rt, rb, lb);
}

void MapPrimitive::setOutputCorners(const QPointF &lt, const QPointF &rt, const QPointF &rb, const QPointF &lb)
{
    setCorners(OutputSide, lt, rt, rb, lb);
}

void MapPrimitive::setInputCornerValues(const QPolygonF &polygon)
{
    setCornerValues(InputSide, polygon);
}

void MapPrimitive::setOutputCornerValues(const QPolygonF &polygon)
{
    setCornerValues(OutputSide, polygon);
}

// Read-only parameters are left alone; normalised doubles are held to 0..1, so 1.2 becomes 1.0,
// and other values to the parameter's own minimum and maximum. The primitive is invalidated even
// when nothing moved.
void MapPrimitive::clampCorners(bool input)
{
    const QList<Parameter *> list = cornerParameters(input ? InputSide : OutputSide);
    for (Parameter *p : list) {
        if (p->readOnly)
            continue;
        if (p->type() == Parameter::TYPE_INT) {
            const int v = p->toInt();
            const int bounded = qBound(p->minimum().toInt(), v, p->maximum().toInt());
            if (bounded != v)
                p->setValue(bounded);
        } else if (p->type() == Parameter::TYPE_DOUBLE) {
            const double v = p->toDouble();
            if (p->isNormalized()) {
                const double bounded = qBound(0.0, v, 1.0);
                if (bounded != v)
                    p->setNormalizedValue(bounded);
            } else {
                const double bounded = qBound(p->minimum().toDouble(), v, p->maximum().toDouble());
                if (bounded != v)
                    p->setValue(bounded);
            }
        }
    }
    invalidate();
}

void MapPrimitive::rotateCorners(int direction)
{
    // Only the stored output contour turns, not its parameters: (A, B, C, D) becomes (D, A, B, C)
    // for a negative direction, else (B, C, D, A).
    if (!m_outputPolygon.isEmpty()) {
        if (direction < 0)
            m_outputPolygon.prepend(m_outputPolygon.takeLast());
        else
            m_outputPolygon.append(m_outputPolygon.takeFirst());
    }
    invalidate();
}

void MapPrimitive::setCornerRanges(int width, int height)
{
    for (int i = 0; i < m_inputCornerParameters.size(); ++i) {
        // value(i) gives null past the end of the output list, so a shorter list is skipped rather
        // than overrun.
        for (Parameter *p : {m_inputCornerParameters[i], m_outputCornerParameters.value(i)}) {
            if (!p)
                continue;
            p->setNormalized(true);
            p->setMinimum(1);
            // For a 1920 x 1080 frame, "Left top X" gets maximum 1920 and "Left top Y" 1080, both
            // with minimum 1.
            p->setMaximum(p->name().endsWith(QLatin1Char('X')) ? width : height);
        }
    }
}

// --- coordinate maps ---

QPointF MapPrimitive::fromAreaCoords(const QPointF &uv, const QPolygonF &contour) const
{
    return QuadMapping::fromAreaCoords(uv, contour);
}

QPointF MapPrimitive::intoAreaCoords(const QPointF &point, const QPolygonF &contour) const
{
    // The orientation comes from the last updateOrientation() call, which must have seen the same
    // contour for the roots to fit.
    return QuadMapping::intoAreaCoords(point, contour, m_clockwise);
}

namespace {

// Maps every path point of figure, with its handles where it has them; a
// point without handles gets them on its new position.
template<typename Map>
void mapFigure(VectorFigure &figure, Map map)
{
    // The shorter of the point list and the path bounds the loop, so a size mismatch does not run
    // past either.
    const int count = qMin(figure.size(), figure.path.size());
    for (int i = 0; i < count; ++i) {
        PathPoint &point = figure.path[i];
        const QPointF position = map(point.position());
        QPointF in = position;
        QPointF out = position;
        // A linear point's handles are collapsed onto its mapped position rather than mapped.
        if (point.type != PathPoint::Linear) {
            in = map(point.incoming());
            out = map(point.outgoing());
        }
        point.x = position.x();
        point.y = position.y();
        point.inX = in.x();
        point.inY = in.y();
        point.outX = out.x();
        point.outY = out.y();
        // The plain point list is kept in step with the path.
        figure[i] = position;
    }
}

} // namespace

void MapPrimitive::pointsFromArea(VectorFigure &figure, bool input) const
{
    // The absolute contour, so a group member's figure is carried through its groups.
    const QPolygonF contour = input ? inputPolygon() : outputPolygon();
    mapFigure(figure, [&](const QPointF &p) { return fromAreaCoords(p, contour); });
}

void MapPrimitive::pointsIntoArea(VectorFigure &figure, bool input) const
{
    const QPolygonF contour = input ? inputPolygon() : outputPolygon();
    mapFigure(figure, [&](const QPointF &p) { return intoAreaCoords(p, contour); });
}

void MapPrimitive::updateOrientation(const QPolygonF &contour)
{
    m_clockwise = QuadMapping::isClockwise(contour);
}

// --- groups ---

MapPrimitive *MapPrimitive::parentGroup() const
{
    // Ungrouped (-1), no context or no project all give null, as does an id the project does not
    // hold.
    if (m_groupId == -1 || !m_context || !m_context->project)
        return nullptr;
    return m_context->project->primitives.value(m_groupId);
}

QList<MapPrimitive *> MapPrimitive::childPrimitives() const
{
    QList<MapPrimitive *> children;
    if (!m_context || !m_context->project)
        return children;
    // Ids the project does not hold are skipped.
    for (int id : m_childIds) {
        if (MapPrimitive *child = m_context->project->primitives.value(id))
            children.append(child);
    }
    return children;
}

// --- chain and updates ---

void MapPrimitive::bindChain()
{
    chain.setPrimitive(this);
    // Marked dirty so the next updateGeometry() rebuilds with the newly bound chain.
    dirty = true;
}

void MapPrimitive::invalidate()
{
    dirty = true;
    // Only a group reaches past its own flag.
    if (m_childIds.isEmpty())
        return;
    // Breadth first over the nested members, each once: member lists that
    // lead back to a group already marked would otherwise never end.
    QSet<const MapPrimitive *> seen{this};
    QList<MapPrimitive *> pending = childPrimitives();
    while (!pending.isEmpty()) {
        MapPrimitive *p = pending.takeFirst();
        // Any primitive reached a second time, whether by a cycle or through two member lists, is
        // warned about and not walked again.
        if (seen.contains(p)) {
            qWarning() << "MapPrimitive: primitive" << p->id() << "is reached twice through the members of"
                       << m_id << "(a group cycle); skipped";
            continue;
        }
        seen.insert(p);
        p->dirty = true;
        pending += p->childPrimitives();
    }
}
