#pragma once

#include "canvasitem.h"

#include <QPointF>
#include <QVector>

class Canvas;

// The edit model the canvas works on: its items, the points under the
// mouse, the point selection, the keyboard focus point and the fixed snap
// targets. Hover and selection refer to items by index, so they survive a
// rebuild of the items.
class CanvasSelection
{
public:
    // The owner may still be under construction: only the frame's corners
    // are guide points until the first rebuild.
    explicit CanvasSelection(Canvas *owner = nullptr);

    // Empties the selection, whatever the canvas's selection lock says.
    void clear();
    void selectFocused();
    void toggleFocused();
    void refreshHoverFlags();
    void refreshSelectionFlags();
    // Drops every item and rebuilds the guide points; hover, selection and
    // focus stay.
    void clearItems();
    void resetSnapPoints();
    void assign(const CanvasSelection &other);
    // The snap of the source points (those of item itemFilter alone when it
    // is 0 or more) to the nearest other point or guide point, by Manhattan
    // distance: the offset from a source to its target, (1e9, 1e9) when
    // there is none. *source and *target are set for the winner only. The
    // sources count as moved by shift.
    QPointF findSnap(const QVector<PointRef> &sources, int itemFilter, QPointF *source, QPointF *target,
                     const QPointF &shift = QPointF()) const;

    // The point a ref names, or null when the ref is out of range.
    ControlPoint *point(const PointRef &ref);
    const ControlPoint *point(const PointRef &ref) const;
    bool hasFocus() const { return point(PointRef{focusedItem, focusedPoint}) != nullptr; }

    QVector<CanvasItem> items;
    Canvas *owner = nullptr;
    QVector<PointRef> hovered;
    QVector<PointRef> selected;
    int focusedItem = -1;
    int focusedPoint = 0;
    QVector<QPointF> guidePoints;
};
