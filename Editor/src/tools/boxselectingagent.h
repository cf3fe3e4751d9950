#pragma once

#include "tools/itoolagent.h"

class ToolsController;

// Rectangle mode of the Select tool: a press on empty canvas starts a
// rubber band, the release selects the points inside it (Shift adds them
// to the selection). A press on a point is left to the canvas.
class BoxSelectingAgent : public IToolAgent
{
public:
    explicit BoxSelectingAgent(ToolsController *controller);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    bool isSelecting() const { return m_selecting; }

private:
    ToolsController *m_controller;
    bool m_selecting = false;
    QPointF m_start;
    QPointF m_extent;
};
