#pragma once

#include "tools/basewarpagent.h"

#include <QPolygonF>
#include <QRect>

// Lock-rectangle mode of the warp tool ("Elast Rect"): the cell under the
// mouse is shown, and a drag over the cells spans the lock rectangle that
// elastic moves spread over. A click takes the clicked cell alone. Its hot
// index is a cell: the quadrilateral of points (x, y) to (x + 1, y + 1).
class LockRectAgent : public BaseWarpAgent
{
public:
    using BaseWarpAgent::BaseWarpAgent;

    // The lattice points of the cells a and b and all cells between them.
    static QRect lockRectOf(const QPoint &a, const QPoint &b);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF displacement, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled) override;

    QPoint second() const { return m_second; }

private:
    QPolygonF cellOutline(const QPoint &cell) const;
    // The first cell, row by row, that holds the position.
    bool cellAt(const QPointF &position, QPoint *cell) const;

    QPoint m_second;
};
