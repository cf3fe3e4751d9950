#pragma once

#include "tools/itoolagent.h"

#include <QList>
#include <QPointF>

class Area;
class Canvas;
class MaskBezierTool;
class Project;
struct PathPoint;
class ToolsController;

// One handle of a bezier mask point on the canvas. It names the point by
// slice id, side, figure and point number, never by address: an undo or an
// OSC change may replace the figure lists between two events, and the
// handle is looked up again when it is used.
struct BezierHandle
{
    int slice = -1;
    bool inputSide = false;
    int figure = -1;
    int point = -1;
    // The incoming handle, or the outgoing one.
    bool outgoing = false;
    // Widget pixels, as at the last preparation.
    QPointF handlePos;
    QPointF anchorPos;
};

// The Bezier tool's work on the canvas: the two handles of every bezier
// mask point of every slice (on the side the project shows), rebuilt
// before each paint, the one under the pointer, and its drag.
class MaskBezierAgent : public IToolAgent
{
public:
    // The tool reaches the canvas and the project.
    MaskBezierAgent(ToolsController *controller, MaskBezierTool *tool);

    void prepare() override;
    // The handles are widget pixels: a new view places them again.
    void viewChanged() override { prepare(); }
    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    const QList<BezierHandle> &handles() const { return m_handles; }
    int hoverIndex() const { return m_hoverIndex; }
    // The point a handle stands for, with its slice; null when the handle
    // no longer names a bezier point.
    PathPoint *resolve(const BezierHandle &handle, Area **slice) const;

private:
    Canvas *canvas() const;
    Project *project() const;
    const BezierHandle *hovered() const;

    MaskBezierTool *m_tool;
    QList<BezierHandle> m_handles;
    int m_hoverIndex = -1;
    QPointF m_pressPos;
};
