#pragma once

#include "tools/basewarpagent.h"

// Line mode of the warp tool: two clicks place a horizontal or vertical
// line of lattice points; then dragging an end moves that end, dragging the
// line moves both, the points between following in proportion. The ends'
// offsets add up over several drags of the same line.
class LineWarpAgent : public BaseWarpAgent
{
public:
    // What the mouse is over: bit 1 the start, bit 2 the end, both the line.
    enum Hit { NoHit = 0, StartHit = 1, EndHit = 2, LineHit = 3 };

    using BaseWarpAgent::BaseWarpAgent;

    void reset() override;
    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    QPoint start() const { return m_start; }
    QPoint end() const { return m_end; }
    bool started() const { return m_started; }
    bool complete() const { return m_complete; }
    int hit() const { return m_hit; }
    QPointF startOffset() const { return m_startOffset; }
    QPointF endOffset() const { return m_endOffset; }

private:
    void hover(const QPointF &position, bool *handled);
    bool nearLine(const QPointF &position) const;
    void moveRigidly();

    QPoint m_start;
    QPoint m_end;
    bool m_started = false;
    bool m_complete = false;
    QPointF m_startOffset;
    QPointF m_endOffset;
    QPointF m_savedStartOffset;
    QPointF m_savedEndOffset;
    int m_hit = NoHit;
};
