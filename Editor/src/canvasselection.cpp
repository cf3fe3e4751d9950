/*
 * Keeps the canvas's editable point model: the rebuilt items, the hovered and selected points as
 * item and point index pairs, and the focused point. The hovered and selected flags on each
 * ControlPoint are copies of those lists. After changing a list or replacing the items, the
 * matching refresh must run; refs that no longer resolve are skipped. Snapping compares moving
 * points against every other point and against guide points in frame fractions. The guide points
 * come from the frame corners and the project's halves, thirds and quarters rules.
 */
#include "canvasselection.h"

#include "canvas.h"
#include "primitives/mapprimitive.h"
#include "project.h"

#include <QSet>

#include <cmath>

namespace {

const QVector<QPointF> FrameCorners = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};

} // namespace

CanvasSelection::CanvasSelection(Canvas *owner) : owner(owner), guidePoints(FrameCorners) {}

void CanvasSelection::clear()
{
    selected.clear();
    refreshSelectionFlags();
}

void CanvasSelection::selectFocused()
{
    // Does nothing when the focus does not resolve to a point; a point already selected is not
    // added twice.
    const PointRef focus{focusedItem, focusedPoint};
    if (!point(focus))
        return;
    if (!selected.contains(focus))
        selected.append(focus);
    refreshSelectionFlags();
}

void CanvasSelection::toggleFocused()
{
    const PointRef focus{focusedItem, focusedPoint};
    if (!point(focus))
        return;
    // removeAll drops every copy of the ref, so no duplicate survives a toggle off.
    if (selected.contains(focus))
        selected.removeAll(focus);
    else
        selected.append(focus);
    refreshSelectionFlags();
}

namespace {

template<typename Flag>
void refreshFlags(CanvasSelection &s, const QVector<PointRef> &refs, Flag flag)
{
    // All flags are cleared first, so a point loses its flag as soon as its ref leaves the list.
    for (CanvasItem &item : s.items) {
        for (ControlPoint &p : item.points)
            p.*flag = false;
    }
    for (const PointRef &ref : refs) {
        if (ControlPoint *p = s.point(ref))
            p->*flag = true;
    }
}

} // namespace

void CanvasSelection::refreshHoverFlags()
{
    refreshFlags(*this, hovered, &ControlPoint::hovered);
}

void CanvasSelection::refreshSelectionFlags()
{
    refreshFlags(*this, selected, &ControlPoint::selected);
}

void CanvasSelection::clearItems()
{
    items.clear();
    resetSnapPoints();
}

void CanvasSelection::resetSnapPoints()
{
    // The points are the four frame corners, five more for halves, and twelve per division plus
    // four more with halves. With all three rules on that makes 4 + 5 + 16 + 16 = 41 points.
    // Without an owner or project, only the corners remain.
    guidePoints = FrameCorners;
    const Project *project = owner ? owner->project() : nullptr;
    if (!project)
        return;
    const bool halves = project->part2Rules;
    if (halves)
        guidePoints << QPointF(0, 0.5) << QPointF(1, 0.5) << QPointF(0.5, 0) << QPointF(0.5, 1) << QPointF(0.5, 0.5);
    // A division of the frame at a and b (a < b): the lines' ends on the
    // frame, their crossings, and their crossings with the halves.
    const auto division = [&](double a, double b) {
        guidePoints << QPointF(a, 0) << QPointF(a, 1) << QPointF(b, 0) << QPointF(b, 1) << QPointF(0, a)
                    << QPointF(1, a) << QPointF(0, b) << QPointF(1, b) << QPointF(a, a) << QPointF(b, a)
                    << QPointF(b, b) << QPointF(a, b);
        if (halves)
            guidePoints << QPointF(a, 0.5) << QPointF(b, 0.5) << QPointF(0.5, a) << QPointF(0.5, b);
    };
    if (project->part3Rules)
        division(1.0 / 3, 2.0 / 3);
    if (project->part4Rules)
        division(0.25, 0.75);
}

void CanvasSelection::assign(const CanvasSelection &other)
{
    // Guide points are rebuilt here by clearItems, not copied from other.
    clearItems();
    owner = other.owner;
    hovered = other.hovered;
    selected = other.selected;
    focusedItem = other.focusedItem;
    focusedPoint = other.focusedPoint;
    items = other.items;
}

QPointF CanvasSelection::findSnap(const QVector<PointRef> &sources, int itemFilter, QPointF *source,
                                  QPointF *target, const QPointF &shift) const
{
    const auto manhattan = [](const QPointF &p) { return std::abs(p.x()) + std::abs(p.y()); };
    // The starting distance of 2e9 means an empty search returns (1e9, 1e9) and leaves source and
    // target untouched. Both pointers are written whenever a candidate is found, so they must not
    // be null.
    QPointF best(1e9, 1e9);
    double bestDistance = manhattan(best);
    const QSet<PointRef> moving(sources.cbegin(), sources.cend());
    const auto offer = [&](const QPointF &from, const QPointF &candidate) {
        // Manhattan distance with strict less-than, so the first of equal candidates wins. For
        // example, from (0.3, 0.32) the guide (1/3, 1/3) is at about 0.033 + 0.013 = 0.047.
        const double distance = manhattan(candidate - from);
        if (distance < bestDistance) {
            best = candidate - from;
            bestDistance = distance;
            *source = from;
            *target = candidate;
        }
    };
    for (const PointRef &ref : sources) {
        const ControlPoint *s = point(ref);
        // With itemFilter -1, sources come from every item; otherwise only from that item.
        if (!s || (itemFilter >= 0 && ref.item != itemFilter))
            continue;
        const QPointF from = s->canvasPosition() + shift;
        for (int i = 0; i < items.size(); ++i) {
            const QVector<ControlPoint> &points = items.at(i).points;
            for (int k = 0; k < points.size(); ++k) {
                // Moving points are skipped as targets, so a point never snaps to itself or to
                // another point of the same drag; other points of the same item still count.
                if (!moving.contains(PointRef{i, k}))
                    offer(from, points.at(k).canvasPosition());
            }
        }
        for (const QPointF &guide : guidePoints)
            offer(from, guide);
    }
    return best;
}

ControlPoint *CanvasSelection::point(const PointRef &ref)
{
    // An out-of-range item or point index gives nullptr, which every caller in this file checks.
    if (ref.item < 0 || ref.item >= items.size())
        return nullptr;
    CanvasItem &item = items[ref.item];
    if (ref.point < 0 || ref.point >= item.points.size())
        return nullptr;
    return &item.points[ref.point];
}

const ControlPoint *CanvasSelection::point(const PointRef &ref) const
{
    return const_cast<CanvasSelection *>(this)->point(ref);
}
