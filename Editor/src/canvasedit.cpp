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

// A stored coordinate that went from before to after is no further outside
// the frame's 0..1 than it was: one already outside may come back or stay.
bool noFurtherOut(double before, double after)
{
    constexpr double Slack = 1e-9;
    return (after >= -Slack || after >= before - Slack) && (after <= 1 + Slack || after <= before + Slack);
}

// Halvings of a blocked step: the place where the first corner meets the
// edge is found to far below a pixel.
constexpr int BoundSteps = 60;
// What is left of a blocked step below this is the slack of the edge test
// (corners already on the edge, give or take a rounding): no move at all.
constexpr double LeastMovePixels = 1e-3;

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
    pressPos = mousePos;
    // What the frame held back stays owed to the cursor, as a snap's does.
    if (!applied.isNull())
        applied = applyPointOffset(draggedPoints(), applied, currentOnly);
    dragLag = free - applied;
}

double Canvas::pixelLength(const QPointF &d) const
{
    return std::abs(d.x() * scaleX) + std::abs(d.y() * scaleY);
}

void Canvas::transformSelection(const QPointF &offset, bool currentOnly)
{
    // The press cleared the lag: a move the frame held back is made up for
    // once the mouse comes back, so the points end under the cursor again.
    const QPointF wanted = dragLag + offset;
    dragLag = wanted - applyPointOffset(editSelection.selected, wanted, currentOnly);
    pressPos = mousePos;
}

bool Canvas::isWholeMove(const CanvasItem &item, const QVector<int> &points)
{
    const int own = std::min(item.ownCount, int(item.points.size()));
    if (own <= 0)
        return false;
    for (int k = 0; k < own; ++k) {
        if (!points.contains(k))
            return false;
    }
    return true;
}

QPointF Canvas::offsetWithinFrame(const QVector<int> &wholeItems, const QPointF &offset) const
{
    const bool inputSide = m_project->inputMode;
    const auto fits = [&](const QPointF &d) {
        for (int i : wholeItems) {
            const CanvasItem &item = editSelection.items.at(i);
            for (int k = 0; k < item.ownCount && k < item.points.size(); ++k) {
                const QPointF from = item.points.at(k).position;
                const QPointF before = storedCorner(item.primitive, from, inputSide);
                const QPointF after = storedCorner(item.primitive, from + d, inputSide);
                if (!noFurtherOut(before.x(), after.x()) || !noFurtherOut(before.y(), after.y()))
                    return false;
            }
        }
        return true;
    };
    // The largest part of step, taken after base, that fits.
    const auto reach = [&](const QPointF &base, const QPointF &step) {
        if (step.isNull() || fits(base + step))
            return step;
        double inside = 0;
        double outside = 1;
        for (int i = 0; i < BoundSteps; ++i) {
            const double middle = (inside + outside) / 2;
            (fits(base + step * middle) ? inside : outside) = middle;
        }
        const QPointF part = step * inside;
        return pixelLength(part) < LeastMovePixels ? QPointF() : part;
    };
    // Each axis on its own: a move along an edge goes on when the move
    // across it is stopped.
    const QPointF across = reach(QPointF(), QPointF(offset.x(), 0));
    return across + reach(across, QPointF(0, offset.y()));
}

QPointF Canvas::applyPointOffset(const QVector<PointRef> &points, const QPointF &wanted, bool currentOnly)
{
    if (!isFinite(wanted))
        return QPointF();
    const MapPrimitive *current = m_project->currentPrimitive;
    // Item index, then the indices of its moved points, in first-seen order.
    QVector<QPair<int, QVector<int>>> moved;
    for (const PointRef &ref : points) {
        if (!editSelection.point(ref))
            continue;
        const MapPrimitive *primitive = editSelection.items.at(ref.item).primitive;
        if (!primitive || primitive->locked || (currentOnly && primitive != current))
            continue;
        auto entry = std::find_if(moved.begin(), moved.end(), [&](const auto &m) { return m.first == ref.item; });
        if (entry == moved.end()) {
            moved.append(qMakePair(ref.item, QVector<int>()));
            entry = moved.end() - 1;
        }
        if (!entry->second.contains(ref.point))
            entry->second.append(ref.point);
    }

    // Whole primitives keep their shapes: unless points may go outside,
    // the move stops where the first of their corners meets the frame's
    // edge. A corner moved alone is clamped by the end of the edit.
    QPointF offset = wanted;
    if (!m_project->allowOutside) {
        QVector<int> whole;
        for (const auto &[itemIndex, indices] : moved) {
            if (isWholeMove(editSelection.items.at(itemIndex), indices))
                whole.append(itemIndex);
        }
        if (!whole.isEmpty())
            offset = offsetWithinFrame(whole, wanted);
    }
    // Nothing to move (the frame's edge stops it): the corners are not
    // written again, since their way through canvas units and back would
    // change them by a rounding and make an edit of a move that never was.
    if (offset.isNull())
        return offset;
    for (const auto &[itemIndex, indices] : moved) {
        for (int k : indices)
            editSelection.items[itemIndex].points[k].offset = offset;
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
        return wanted;
    // Mask vertices of a slice follow its corners: the next paint rebuilds
    // every item from the primitives.
    dirty = true;
    emit areasChanging(changed);
    return offset;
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

void Canvas::notifyAreasChanged(const QVector<MapPrimitive *> &primitives, const QVector<MapPrimitive *> &movedWhole)
{
    if (!m_project->allowOutside) {
        for (MapPrimitive *primitive : primitives) {
            if (!movedWhole.contains(primitive))
                primitive->clampCorners(m_project->inputMode);
        }
    }
    emit areasChanged(primitives);
}

void Canvas::notifyItemsChanged(const QVector<PointRef> &points)
{
    // Item index, then its points named, in first-seen order.
    QVector<QPair<int, QVector<int>>> named;
    for (const PointRef &ref : points) {
        if (!editSelection.point(ref) || !editSelection.items.at(ref.item).primitive)
            continue;
        auto entry = std::find_if(named.begin(), named.end(), [&](const auto &n) { return n.first == ref.item; });
        if (entry == named.end()) {
            named.append(qMakePair(ref.item, QVector<int>()));
            entry = named.end() - 1;
        }
        entry->second.append(ref.point);
    }
    QVector<MapPrimitive *> primitives;
    QVector<MapPrimitive *> movedWhole;
    for (const auto &[itemIndex, indices] : named) {
        const CanvasItem &item = editSelection.items.at(itemIndex);
        if (!primitives.contains(item.primitive))
            primitives.append(item.primitive);
        // Its move kept it from going further out: a clamp now would only
        // squash what was outside before.
        if (isWholeMove(item, indices))
            movedWhole.append(item.primitive);
    }
    notifyAreasChanged(primitives, movedWhole);
}
