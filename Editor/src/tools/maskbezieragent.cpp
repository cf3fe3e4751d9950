/*
 * Edits the tangent handles of bezier and smooth mask points directly on the canvas. prepare
 * rebuilds the handle list in widget pixels from every slice's figures on the side the project
 * shows. Moves pick the hovered entry by index, and press and drag look that entry's point up
 * again through resolve, so a list changed in between yields nothing rather than a stale point.
 * Drags write the handle in the slice's area coordinates, and a smooth point's other handle
 * follows on the opposite side.
 */
#include "tools/maskbezieragent.h"

#include "canvas.h"
#include "primitives/area.h"
#include "project.h"
#include "theme.h"
#include "tools/maskbeziertool.h"
#include "tools/maskediting.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

using namespace MaskEditing;

namespace {

// Widget pixels: the reach of a handle (Manhattan), the radius of a handle
// and of the hovered one, and the gap the handle's line leaves at its point.
constexpr double HandleReach = 8;
constexpr double HandleRadius = 8;
constexpr double HoveredRadius = 12;
constexpr double LineGap = 8;

// Writes one side's handle of the point; p is in the slice's area coordinates.
void setHandle(PathPoint &point, bool outgoing, const QPointF &p)
{
    if (outgoing) {
        point.outX = p.x();
        point.outY = p.y();
    } else {
        point.inX = p.x();
        point.inY = p.y();
    }
}

// A slice's coordinate maps lose about 1e-8 on the way there and back:
// a handle dropped on its point lands that close to it, and a direction
// from a gap that small is noise.
constexpr double SamePlace = 1e-6;

// Each coordinate must be within SamePlace on its own; the gap is checked per axis, not as a
// distance.
bool samePlace(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) <= SamePlace && std::abs(a.y() - b.y()) <= SamePlace;
}

} // namespace

MaskBezierAgent::MaskBezierAgent(ToolsController *, MaskBezierTool *tool) : m_tool(tool)
{
}

Canvas *MaskBezierAgent::canvas() const
{
    return m_tool->canvas();
}

Project *MaskBezierAgent::project() const
{
    return m_tool->project();
}

PathPoint *MaskBezierAgent::resolve(const BezierHandle &handle, Area **slice) const
{
    Area *owner = sliceById(project(), handle.slice);
    // A handle made for the other side goes stale when the project switches sides. A missing
    // slice, a figure or point index out of range, or a linear point also give null.
    if (!owner || handle.inputSide != project()->inputMode)
        return nullptr;
    QList<VectorFigure> &list = figures(owner, handle.inputSide);
    if (handle.figure < 0 || handle.figure >= list.size())
        return nullptr;
    QVector<PathPoint> &path = list[handle.figure].path;
    if (handle.point < 0 || handle.point >= path.size() || path.at(handle.point).type == PathPoint::Linear)
        return nullptr;
    if (slice)
        *slice = owner;
    return &path[handle.point];
}

const BezierHandle *MaskBezierAgent::hovered() const
{
    // The index can outlast the list, since prepare rebuilds m_handles without touching it.
    return m_hoverIndex >= 0 && m_hoverIndex < m_handles.size() ? &m_handles.at(m_hoverIndex) : nullptr;
}

void MaskBezierAgent::prepare()
{
    m_handles.clear();
    const Project *project = this->project();
    const Canvas *canvas = this->canvas();
    const bool inputSide = project->inputMode;
    for (MapPrimitive *primitive : project->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        const QPolygonF frame = contour(slice, inputSide);
        const QList<VectorFigure> &list = figures(slice, inputSide);
        for (int j = 0; j < list.size(); ++j) {
            const QVector<PathPoint> &path = list.at(j).path;
            for (int k = 0; k < path.size(); ++k) {
                const PathPoint &point = path.at(k);
                if (point.type == PathPoint::Linear)
                    continue;
                const QPointF anchor = canvas->toWidget(slice->fromAreaCoords(point.position(), frame));
                // Each bezier or smooth point adds two entries, incoming then outgoing; example: a
                // figure of three points whose middle one is linear adds four handles.
                for (bool outgoing : {false, true}) {
                    const QPointF handle = outgoing ? point.outgoing() : point.incoming();
                    m_handles.append(BezierHandle{slice->id(), inputSide, j, k, outgoing,
                                                  canvas->toWidget(slice->fromAreaCoords(handle, frame)), anchor});
                }
            }
        }
    }
}

void MaskBezierAgent::mouseMove(QPointF p, Qt::MouseButtons, bool *handled)
{
    m_hoverIndex = -1;
    const QPointF w = canvas()->toWidget(p);
    // The first handle within HandleReach in list order wins, so where handles overlap, an earlier
    // slice or figure takes the hover.
    for (int i = 0; i < m_handles.size(); ++i) {
        if (manhattan(m_handles.at(i).handlePos, w) < HandleReach) {
            m_hoverIndex = i;
            canvas()->setCursorType(Qt::PointingHandCursor);
            *handled = true;
            return;
        }
    }
}

void MaskBezierAgent::mousePress(QPointF, Qt::MouseButtons, bool *handled)
{
    const BezierHandle *handle = hovered();
    Area *slice = nullptr;
    // A hover that no longer resolves is dropped, and the press is left to the canvas.
    PathPoint *point = handle ? resolve(*handle, &slice) : nullptr;
    if (!point) {
        m_hoverIndex = -1;
        return;
    }
    *handled = true;
    const QPointF h = handle->outgoing ? point->outgoing() : point->incoming();
    // The press stores the handle's own canvas position, not the mouse's, so the handle keeps its
    // offset from the pointer while the drag adds d to it.
    m_pressPos = slice->fromAreaCoords(h, contour(slice, handle->inputSide));
}

void MaskBezierAgent::mouseDrag(QPointF d, Qt::MouseButtons, bool *handled)
{
    const BezierHandle *handle = hovered();
    Area *slice = nullptr;
    PathPoint *point = handle ? resolve(*handle, &slice) : nullptr;
    // Handles of a locked slice are shown but not moved.
    if (!point || slice->locked)
        return;
    const QPointF n = slice->intoAreaCoords(m_pressPos + d, contour(slice, handle->inputSide));
    if (!isFinite(n))
        return;
    // The point and the other handle are read before setHandle writes the dragged one.
    const QPointF position = point->position();
    const QPointF other = handle->outgoing ? point->incoming() : point->outgoing();
    setHandle(*point, handle->outgoing, n);
    // Example: point (0, 0), other handle (0, 3), dragged to (2, 0): the unit direction is (1, 0)
    // and the length 3, so the other handle goes to (-3, 0). If the handle is dropped on the
    // point, both handles sit on it and the other handle's length is lost.
    if (point->type != PathPoint::Bezier) {
        // A smooth point: the other handle stays on the line through the
        // point and the dragged one, on the far side, with its own length.
        QPointF opposite = n;
        if (!samePlace(n, position)) {
            const QLineF towards = QLineF(position, n).unitVector();
            const double length = QLineF(position, other).length();
            opposite = position - QPointF(towards.dx(), towards.dy()) * length;
        }
        setHandle(*point, !handle->outgoing, opposite);
    }
    slice->invalidate();
    *handled = true;
    canvas()->update();
}

void MaskBezierAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    // The canvas asks for the drag's undo point after a handled release.
    if (hovered())
        *handled = true;
}

void MaskBezierAgent::paintTopLayer(QPainter *painter)
{
    painter->save();
    // The handles are kept in widget pixels, so the view transform is dropped while they are
    // drawn.
    painter->resetTransform();
    painter->setBrush(QBrush(themeActivePoint, Qt::SolidPattern));
    const QPen pen(QBrush(themeActivePoint), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (int i = 0; i < m_handles.size(); ++i) {
        const BezierHandle &handle = m_handles.at(i);
        QPointF start = handle.handlePos;
        // The line starts LineGap pixels out from the anchor; a handle lying on its anchor draws a
        // line of zero length.
        if (!samePlace(handle.handlePos, handle.anchorPos)) {
            const QLineF towards = QLineF(handle.anchorPos, handle.handlePos).unitVector();
            start = handle.anchorPos + QPointF(towards.dx(), towards.dy()) * LineGap;
        }
        painter->setPen(pen);
        painter->drawLine(start, handle.handlePos);
        painter->setPen(Qt::NoPen);
        const double radius = i == m_hoverIndex ? HoveredRadius : HandleRadius;
        painter->drawEllipse(handle.handlePos, radius, radius);
    }
    painter->restore();
}
