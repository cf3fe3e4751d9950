#pragma once

#include "tools/itoolagent.h"

#include <QPolygonF>

class ToolsController;

// Polygon mode of the Select tool: a free-hand outline drawn from empty
// canvas; the release closes it and selects the points inside (Shift adds
// them to the selection). A press on a point is left to the canvas.
class PolySelectingAgent : public IToolAgent
{
public:
    explicit PolySelectingAgent(ToolsController *controller);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    bool isSelecting() const { return m_selecting; }
    const QPolygonF &outline() const { return m_outline; }

private:
    ToolsController *m_controller;
    bool m_selecting = false;
    QPointF m_start;
    QPolygonF m_outline;
};
