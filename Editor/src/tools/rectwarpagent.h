#pragma once

#include "tools/basewarpagent.h"

#include <array>

// Rect mode of the warp tool: a rectangle of lattice points is placed with
// two presses or one drag; then dragging a corner moves that corner and
// dragging inside moves all four (elastic mode), or any drag moves every
// point of the rectangle alike (rigid mode). A right-button press drops a
// placed rectangle. Each drag starts from the warp as the last one left it.
class RectWarpAgent : public BaseWarpAgent
{
public:
    using BaseWarpAgent::BaseWarpAgent;

    void reset() override;
    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    bool started() const { return m_started; }
    bool complete() const { return m_complete; }
    bool inside() const { return m_inside; }
    // C0 (left, bottom), C1 (right, bottom), C2 (right, top), C3 (left, top);
    // bottom is the larger row index.
    const std::array<QPoint, 4> &corners() const { return m_corners; }
    const std::array<bool, 4> &cornerHits() const { return m_cornerHit; }

private:
    void deriveCorners();
    void moveRigidly(const QPointF &d);
    // Ends a gesture on a placed rectangle: its edit, if any, is written
    // and the next drag starts from here.
    void capture();

    QPoint m_first;
    QPoint m_second;
    bool m_started = false;
    bool m_complete = false;
    std::array<QPoint, 4> m_corners;
    std::array<bool, 4> m_cornerHit = {};
    bool m_inside = false;
    bool m_movedWhilePlacing = false;
};
