#pragma once

#include "tools/basewarpagent.h"

// Point mode of the warp tool: the lattice point nearest to the mouse is
// grabbed and dragged, alone (rigid) or with the lock rectangle following
// it smoothly (elastic).
class PointWarpAgent : public BaseWarpAgent
{
public:
    using BaseWarpAgent::BaseWarpAgent;

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
};
