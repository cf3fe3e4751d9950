#pragma once

#include "tools/itoolagent.h"

#include <QList>
#include <QPointF>

class Area;
class Canvas;
class MaskNewTool;
class Project;
class ToolsController;

// The Edit tool's work on the canvas. It finds the mask outline edge under
// the pointer (on the side the project shows) and inserts a point there at
// a press, collects the points of a new mask while add mode is on and turns
// them into a mask, and deletes selected mask points.
//
// Slices are held by id and looked up when used, so an undo between two
// events never leaves the agent with a slice that is gone.
class MaskNewAgent : public IToolAgent
{
public:
    // The tool reaches the canvas and the project.
    MaskNewAgent(ToolsController *controller, MaskNewTool *tool);

    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *handled) override;
    void keyRelease(QKeyEvent *event, bool *handled) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDblPress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    // Turns the collected points but the last into a mask of the target
    // slice (three points or more), and ends the drawing.
    void finishFigure();
    // Removes the selected mask points; masks left with fewer than three
    // points go with them.
    void deleteSelectedPoints();

    // The tool's activation: the current slice becomes the target.
    void start();
    // The add button switched add mode.
    void setAddMode(bool on);

    int targetSliceId() const { return m_targetSlice; }
    int figureIndex() const { return m_figureIndex; }
    int edgeIndex() const { return m_edgeIndex; }
    QPointF hoverPoint() const { return m_hoverPoint; }
    bool isCreating() const { return m_creating; }
    bool isAddMode() const { return m_addMode; }
    const QList<QPointF> &points() const { return m_points; }

private:
    Canvas *canvas() const;
    Project *project() const;
    Area *targetSlice() const;
    bool findHoveredEdge(const QPointF &p);
    bool hoverOutline(Area *slice, int figure, const QPointF &p, double radius);
    bool startDrawing(const QPointF &p);
    void finishClickedFigure();
    // Shift going down or up, as a key event or a mouse event shows it;
    // true when letting it go closed the mask being drawn.
    bool followShift(bool down);
    void insertPoint();
    void afterEdit(Area *slice, int figure, int focus);

    MaskNewTool *m_tool;
    int m_targetSlice = -1;
    int m_figureIndex = -1;
    int m_edgeIndex = -1;
    QPointF m_hoverPoint;
    bool m_creating = false;
    bool m_addMode = false;
    QList<QPointF> m_points;
    QPointF m_cursorPos;
    bool m_shiftDown = false;
    // Points of the drawing clicked since Shift last went down.
    int m_shiftPoints = 0;
    // The last press put a point into the drawing.
    bool m_pressDrew = false;
};
