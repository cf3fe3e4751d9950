// How the canvas turns pointer and key movements into new geometry: the
// drag step with its snapping, the writing of moved points into the
// primitives' corners and mask vertices, the scaling of the current
// primitive, and the notifications that primitives are changing or changed.
#include "canvas.h"

#include "primitives/area.h"
#include "primitives/mapprimitive.h"
#include "processors/parameter.h"
#include "project.h"

#include <algorithm>
#include <cmath>

namespace {

// Snap targets this close to a dragged point (Manhattan distance in widget
// pixels) catch it; once caught it stays until the mouse has gone further
// than the hold distance from where it was caught.
constexpr double SnapPixels = 8;
constexpr double HoldPixels = 10;
// Pixel distances come from whole mouse pixels through the view and back;
// a boundary case must not fall either way by rounding.
constexpr double PixelRounding = 1e-9;

bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// p in the coordinates a primitive stores its corners in: canvas units for
// a top-level primitive, the group's (u, v) space for a member.
QPointF storedCorner(const MapPrimitive *primitive, const QPointF &p, bool inputSide)
{
    const MapPrimitive *group = primitive->parentGroup();
    if (!group)
        return p;
    return group->intoAreaCoords(p, inputSide ? group->inputPolygon() : group->outputPolygon());
}

} // namespace

QVector<PointRef> Canvas::draggedPoints() const
{
    QVector<PointRef> points = editSelection.selected;
    for (const PointRef &ref : editSelection.hovered) {
        if (!points.contains(ref))
            points.append(ref);
    }
    return points;
}

void Canvas::dragStep(QPointF d, bool currentOnly, bool noSnap)
{
    // A drag from empty canvas pans the view: it moves no point, so nothing
    // snaps.
    if (editSelection.hovered.isEmpty()) {
        moved = true;
        // pressPos stays: the canvas point grabbed at the press stays under
        // the cursor.
        offsetX += d.x() * scaleX;
        offsetY += d.y() * scaleY;
        m_fitted = false;
        afterViewChange();
        return;
    }
    // Where the cursor puts the points, from where they are now: the mouse
    // step plus what a snap has held back so far. No step is ever lost, so
    // a released snap leaves the points under the cursor again.
    const QPointF free = dragLag + d;
    QPointF applied = free;
    if (noSnap) {
        snapped = false;
    } else if (snapped && pixelLength(mousePos - snapAnchor) <= HoldPixels + PixelRounding) {
        // Held on the target.
        applied = QPointF();
    } else {
        snapped = false;
        int itemFilter = -1;
        if (currentOnly)
            itemFilter = m_project->currentPrimitive ? currentItemIndex() : 0;
        QPointF source, target;
        const QPointF best = editSelection.findSnap(draggedPoints(), itemFilter, &source, &target, free);
        if (pixelLength(best) < SnapPixels - PixelRounding) {
            snapped = true;
            snapAnchor = mousePos;
            applied = free + best;
        }
    }
    moved = true;
    dragLag = free - applied;
    pressPos = mousePos;
    if (!applied.isNull())
        applyPointOffset(draggedPoints(), applied, currentOnly);
}

double Canvas::pixelLength(const QPointF &d) const
{
    return std::abs(d.x() * scaleX) + std::abs(d.y() * scaleY);
}

void Canvas::transformSelection(const QPointF &offset, bool currentOnly)
{
    applyPointOffset(editSelection.selected, offset, currentOnly);
    pressPos = mousePos;
}

void Canvas::applyPointOffset(const QVector<PointRef> &points, const QPointF &offset, bool currentOnly)
{
    if (!isFinite(offset))
        return;
    const MapPrimitive *current = m_project->currentPrimitive;
    // Item index, then the indices of its moved points, in first-seen order.
    QVector<QPair<int, QVector<int>>> moved;
    for (const PointRef &ref : points) {
        ControlPoint *point = editSelection.point(ref);
        if (!point)
            continue;
        const MapPrimitive *primitive = editSelection.items.at(ref.item).primitive;
        if (!primitive || primitive->locked || (currentOnly && primitive != current))
            continue;
        auto entry = std::find_if(moved.begin(), moved.end(), [&](const auto &m) { return m.first == ref.item; });
        if (entry == moved.end()) {
            moved.append(qMakePair(ref.item, QVector<int>()));
            entry = moved.end() - 1;
        }
        if (!entry->second.contains(ref.point)) {
            entry->second.append(ref.point);
            point->offset = offset;
        }
    }

    QVector<MapPrimitive *> changed;
    for (const auto &[itemIndex, indices] : moved) {
        CanvasItem &item = editSelection.items[itemIndex];
        writeMaskVertices(item, indices);
        writeOwnPoints(item, indices);
        item.primitive->invalidate();
        if (!changed.contains(item.primitive))
            changed.append(item.primitive);
        // The points are where they were written: the next step moves them
        // on from there, whether or not a paint rebuilt the items meanwhile.
        for (int k : indices) {
            ControlPoint &point = item.points[k];
            point.position += point.offset;
            point.offset = QPointF();
        }
        updateItemGeometry(item);
    }
    if (changed.isEmpty())
        return;
    // Mask vertices of a slice follow its corners: the next paint rebuilds
    // every item from the primitives.
    dirty = true;
    emit areasChanging(changed);
}

void Canvas::writeOwnPoints(CanvasItem &item, const QVector<int> &points)
{
    MapPrimitive *primitive = item.primitive;
    const bool inputSide = m_project->inputMode;
    const QList<Parameter *> &corners =
        inputSide ? primitive->inputCornerParameters() : primitive->outputCornerParameters();
    for (int k : points) {
        if (k >= item.ownCount)
            continue;
        const ControlPoint &point = item.points.at(k);
        const QPointF p = storedCorner(primitive, point.canvasPosition(), inputSide);
        const int i = point.index;
        if (!isFinite(p) || i < 0 || 2 * i + 1 >= corners.size())
            continue;
        corners.at(2 * i)->setNormalizedValue(p.x());
        corners.at(2 * i + 1)->setNormalizedValue(p.y());
    }
}

bool Canvas::writeMaskVertices(CanvasItem &item, const QVector<int> &points)
{
    auto *slice = qobject_cast<Area *>(item.primitive);
    if (!slice)
        return false;
    const bool inputSide = m_project->inputMode;
    QList<VectorFigure> &figures = inputSide ? slice->inFigures : slice->outFigures;
    const QPolygonF contour = inputSide ? slice->inputPolygon() : slice->outputPolygon();
    bool written = false;
    for (int k : points) {
        if (k < item.ownCount)
            continue;
        const ControlPoint &point = item.points.at(k);
        if (point.group < 0 || point.group >= figures.size())
            continue;
        VectorFigure &figure = figures[point.group];
        if (point.index < 0 || point.index >= figure.path.size())
            continue;
        const QPointF p = slice->intoAreaCoords(point.canvasPosition(), contour);
        if (!isFinite(p))
            continue;
        PathPoint &vertex = figure.path[point.index];
        const QPointF shift = p - vertex.position();
        vertex.x = p.x();
        vertex.y = p.y();
        vertex.inX += shift.x();
        vertex.inY += shift.y();
        vertex.outX += shift.x();
        vertex.outY += shift.y();
        if (point.index < figure.size())
            figure[point.index] = p;
        written = true;
    }
    return written;
}

void Canvas::scaleCurrentArea(double factor)
{
    CanvasItem *item = currentItem();
    if (!item || !item->primitive || item->primitive->locked)
        return;
    MapPrimitive *primitive = item->primitive;
    const bool inputSide = m_project->inputMode;
    const QPointF centre = toCanvas(item->centre);
    QPolygonF scaled;
    QPolygonF corners;
    for (int k = 0; k < item->ownCount && k < item->points.size(); ++k) {
        const QPointF position = item->points.at(k).position;
        scaled << position + (position - centre) * factor;
        corners << storedCorner(primitive, scaled.last(), inputSide);
        if (!isFinite(corners.last()))
            return;
    }
    setCornersForMode(primitive, corners);
    // The next key scales from here, painted in between or not.
    for (int k = 0; k < scaled.size(); ++k)
        item->points[k].position = scaled.at(k);
    updateItemGeometry(*item);
    notifyAreaChanged(primitive);
    dirty = true;
    update();
}

void Canvas::setCornersForMode(MapPrimitive *primitive, const QPolygonF &corners)
{
    if (m_project->inputMode)
        primitive->setInputCornerValues(corners);
    else
        primitive->setOutputCornerValues(corners);
}

void Canvas::notifyAreaChanged(MapPrimitive *primitive)
{
    notifyAreasChanged({primitive});
}

void Canvas::notifyAreasChanged(const QVector<MapPrimitive *> &primitives)
{
    if (!m_project->allowOutside) {
        for (MapPrimitive *primitive : primitives)
            primitive->clampCorners(m_project->inputMode);
    }
    emit areasChanged(primitives);
}

void Canvas::notifyItemsChanged(const QVector<PointRef> &points)
{
    QVector<MapPrimitive *> primitives;
    for (const PointRef &ref : points) {
        if (!editSelection.point(ref))
            continue;
        MapPrimitive *primitive = editSelection.items.at(ref.item).primitive;
        if (primitive && !primitives.contains(primitive))
            primitives.append(primitive);
    }
    notifyAreasChanged(primitives);
}
