#pragma once

#include "editorwindow.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

class Area;
class MapPrimitive;
class ToolsController;

namespace orbeltest {

// A started editor with a new project: one slice over the whole frame,
// labels off. Every undo point the history takes is one of its own (its
// clock steps a second per reading).
struct EditorSession : EditorWindow
{
    EditorSession();

    ToolsController *tools() const;
    QPoint at(const QPointF &p) const;
    QPointF corner(MapPrimitive *primitive, int i) const;
    // Where a point dragged from `from` is when it follows the mouse by the
    // widget offset.
    QPointF followed(const QPointF &from, const QPoint &offset) const;
    // The tool's button on the tools panel page shown, clicked as a user
    // clicks it.
    bool clickTool(const QString &id);
    // A left-button drag from a widget point through offsets from it.
    void drag(const QPoint &from, const QList<QPoint> &steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The canvas as the screen shows it, once it has painted a few times (a
    // new picture reaches the screen a paint after it is made); null when
    // it does not paint.
    QImage shownCanvas();
    // The frame that a counter movie (MovieClips::counter) shows over the
    // rectangle of the frame, read from shownCanvas(); -1 when the canvas
    // does not paint.
    int counterFrame(const QRectF &area);
    // The real mouse drags on the canvas from a widget point by an offset,
    // in six steps, each step painted; the pointer comes to rest first, so
    // the press finds what the canvas shows under it. True once the
    // gesture has let the history go.
    bool handDrag(const QPoint &from, const QPoint &by);

    bool started = false;
    qint64 clockMs = 0;
    Area *slice = nullptr;
};

// Paints the window a few times, then writes what the screen shows of it.
bool shootWindow(EditorWindow &editor, const QString &file);

} // namespace orbeltest
