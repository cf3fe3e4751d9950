#pragma once

#include "tools/itoolagent.h"
#include "tools/slicebezierhandle.h"

#include <QList>
#include <QPen>
#include <QPointF>

class AreaBezierTool;
class MapPrimitive;
class Canvas;
class Project;
class SplineEdgeFx;
class ToolsController;

// The Bezier tool's agent: before every frame it collects the handles of
// all corners (those of a slice without a spline edge processor where its
// straight edges put them); it draws them as dots on lines from their
// corners and drags the one under the mouse, which gives the slice its
// processor when it has none. Two
// handles within reach at once (slices sharing a corner) move together
// unless Alt is held or solo editing is on.
class AreaBezierAgent : public IToolAgent
{
public:
    AreaBezierAgent(ToolsController *controller, AreaBezierTool *tool);
    ~AreaBezierAgent() override;

    void prepare() override;
    // The handles are widget pixels: a new view places them again.
    void viewChanged() override { prepare(); }
    void paintTopLayer(QPainter *painter) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    const QList<SliceBezierHandle> &handles() const { return m_handles; }
    int firstGrabbed() const { return m_firstGrabbed; }
    int secondGrabbed() const { return m_secondGrabbed; }

private:
    Canvas *canvas() const;
    Project *project() const;
    void collectHandles(MapPrimitive *slice, SplineEdgeFx *spline);
    // Moves the grabbed handle to the canvas position; false when its slice
    // is locked.
    bool moveHandle(int index, const QPointF &to);
    const SliceBezierHandle *grabbed(int index) const;
    MapPrimitive *liveSlice(const SliceBezierHandle &handle) const;

    ToolsController *m_controller;
    AreaBezierTool *m_tool;
    QList<SliceBezierHandle> m_handles;
    int m_firstGrabbed = -1;
    int m_secondGrabbed = -1;
    QPointF m_pressPosition;
    // Made at the first paint, in the colours of that moment.
    bool m_pensMade = false;
    QPen m_touchedPen;
    QPen m_untouchedPen;
};
