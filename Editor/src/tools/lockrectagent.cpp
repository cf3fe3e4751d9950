/*
 * Spans the warp tool's lock rectangle over cells of the lattice. A move takes the cell under the
 * mouse as the hot index, a press sets the second cell to it, and each drag step moves the second
 * cell to the cell under the dragged point. A release stores the rectangle built from the two
 * cells. Cells are tested in canvas units; the hover fill is drawn in widget pixels.
 */
#include "tools/lockrectagent.h"

#include "theme.h"
#include "tools/warptool.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

// Example: cells (3, 1) and (1, 2) give corners (1, 1) and (4, 3), which QRect holds inclusively:
// lattice columns 1 to 4 and rows 1 to 3.
QRect LockRectAgent::lockRectOf(const QPoint &a, const QPoint &b)
{
    // The far corner points of the cells belong to the rectangle too.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1));
}

QPolygonF LockRectAgent::cellOutline(const QPoint &cell) const
{
    return QPolygonF({m_tool->meshPoint(cell), m_tool->meshPoint(cell + QPoint(1, 0)),
                      m_tool->meshPoint(cell + QPoint(1, 1)), m_tool->meshPoint(cell + QPoint(0, 1))});
}

bool LockRectAgent::cellAt(const QPointF &position, QPoint *cell) const
{
    // A lattice of side points has side - 1 cells per row; with side 1 or less nothing is found
    // and *cell is left as it was.
    const int cells = m_tool->side() - 1;
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            if (cellOutline(QPoint(x, y)).containsPoint(position, Qt::OddEvenFill)) {
                *cell = QPoint(x, y);
                return true;
            }
        }
    }
    return false;
}

// The lock rectangle is the tool's, not the slice's: it is offered over a
// locked slice too.
void LockRectAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (!resolve())
        return;
    // Each move disarms and drops the drag first, so a move away from every cell leaves nothing
    // armed.
    m_armed = false;
    m_dragging = false;
    if (!cellAt(position, &m_hot))
        return;
    m_armed = true;
    *handled = true;
    setPointingCursor();
}

void LockRectAgent::mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    BaseWarpAgent::mousePress(position, buttons, handled);
    // A click without a drag takes the clicked cell alone.
    if (m_dragging)
        m_second = m_hot;
}

void LockRectAgent::mouseDrag(QPointF d, Qt::MouseButtons, bool *handled)
{
    if (!resolve() || !m_dragging)
        return;
    *handled = true;
    // m_press + d is the dragged point; off the cells, the second cell and the rectangle keep
    // their last values.
    if (cellAt(m_press + d, &m_second))
        m_tool->setLockRect(lockRectOf(m_hot, m_second));
}

void LockRectAgent::mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    BaseWarpAgent::mouseRelease(position, buttons, handled);
    // The rectangle is stored only when both cells' far corners lie on the lattice.
    if (*handled && m_tool->contains(m_hot + QPoint(1, 1)) && m_tool->contains(m_second + QPoint(1, 1)))
        m_tool->setLockRect(lockRectOf(m_hot, m_second));
}

void LockRectAgent::paintTopLayer(QPainter *painter)
{
    beginPaint(painter);
    if (fresh() && m_armed && !m_dragging && m_tool->contains(m_hot + QPoint(1, 1))) {
        QPolygonF cell;
        for (const QPointF &p : cellOutline(m_hot))
            cell << m_tool->toWidget(p);
        QColor colour = themeSelected;
        colour.setAlpha(128);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(cell);
    }
    m_tool->drawLockOutline(painter, true);
    painter->restore();
}
