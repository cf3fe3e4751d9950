/*
 * Places a rectangle of lattice points and warps through it, in three states: nothing placed,
 * spanning from m_first to m_second, and complete. deriveCorners rebuilds m_corners after each
 * change. mouseMove marks the corner under the hot point or, failing that, all four corners when
 * the hot point is inside. Drags on a complete rectangle deform it elastically or move each of its
 * points rigidly. A release calls capture, so the next drag starts from the warp as the last one
 * left it.
 */
#include "tools/rectwarpagent.h"

#include "tools/warptool.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

void RectWarpAgent::reset()
{
    m_started = false;
    m_complete = false;
    m_movedWhilePlacing = false;
    BaseWarpAgent::reset();
}

// Sorts the two points into left/right and top/bottom, so the corners are the same whichever way
// the rectangle was spanned. For example, first (5,2) and second (1,7) give C0 (1,7), C1 (5,7), C2
// (5,2) and C3 (1,2).
void RectWarpAgent::deriveCorners()
{
    const int left = std::min(m_first.x(), m_second.x());
    const int right = std::max(m_first.x(), m_second.x());
    const int top = std::min(m_first.y(), m_second.y());
    const int bottom = std::max(m_first.y(), m_second.y());
    m_corners = {QPoint(left, bottom), QPoint(right, bottom), QPoint(right, top), QPoint(left, top)};
}

void RectWarpAgent::mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    BaseWarpAgent::mouseMove(position, buttons, handled);
    if (!m_tool->slice())
        return;
    // Hits are cleared on every move, so a corner stays marked only while the hot point sits on
    // it.
    m_cornerHit = {};
    m_inside = false;
    if (m_started && m_complete) {
        bool any = false;
        for (size_t i = 0; i < m_corners.size(); ++i) {
            m_cornerHit[i] = m_corners[i] == m_hot;
            any = any || m_cornerHit[i];
        }
        if (!any) {
            // A QRect from C3 (left, top) to C1 (right, bottom) includes its edges, so a hot point
            // on any edge also counts as inside.
            m_inside = QRect(m_corners[3], m_corners[1]).contains(m_hot);
            if (m_inside)
                m_cornerHit = {true, true, true, true};
        }
    } else if (m_started) {
        m_second = m_hot;
    }
    deriveCorners();
}

void RectWarpAgent::mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    if (!resolve())
        return;
    BaseWarpAgent::mousePress(position, buttons, handled);
    // The first press anchors both points at the hot point and starts a drag. A second press with
    // no drag in between completes the rectangle at the new hot point.
    if (!m_started) {
        m_started = true;
        m_dragging = true;
        m_first = m_second = m_hot;
        m_movedWhilePlacing = false;
        *handled = true;
    } else if (!m_complete) {
        m_complete = true;
        m_second = m_hot;
        deriveCorners();
    } else if (buttons & Qt::RightButton) {
        m_started = m_complete = false;
    } else {
        *handled = true;
    }
}

void RectWarpAgent::mouseDrag(QPointF d, Qt::MouseButtons, bool *handled)
{
    if (!resolve() || !m_dragging || !m_started)
        return;
    *handled = true;
    if (!m_complete) {
        // Spanning: the second point follows the mouse.
        m_second = nearestPoint(m_press + d, m_second);
        m_movedWhilePlacing = true;
        deriveCorners();
        return;
    }
    if (!m_tool->deltaGrid())
        m_tool->startEdit();
    if (m_tool->elastic()) {
        WarpDeformer::Vectors vectors;
        for (size_t i = 0; i < vectors.size(); ++i)
            vectors[i] = m_inside || m_cornerHit[i] ? d : QPointF();
        m_tool->deformRect(m_corners, vectors);
        m_tool->applyEdit();
        refreshSlice();
    } else {
        moveRigidly(d);
        m_tool->rigidStepDone();
    }
}

// Every point of the rectangle alike, whichever corner was taken.
void RectWarpAgent::moveRigidly(const QPointF &d)
{
    // Rows run from C3's top to C0's bottom and columns from C0's left to C1's right, so each
    // lattice point of the rectangle, edges included, moves exactly once.
    for (int y = m_corners[3].y(); y <= m_corners[0].y(); ++y) {
        for (int x = m_corners[0].x(); x <= m_corners[1].x(); ++x)
            m_tool->moveRigidly(QPoint(x, y), d);
    }
}

void RectWarpAgent::capture()
{
    // An edit is written only if one was started, and then a fresh snapshot is taken for the next
    // gesture.
    if (m_tool->edited())
        m_tool->applyEdit();
    m_tool->prepareEdit();
}

void RectWarpAgent::mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    BaseWarpAgent::mouseRelease(position, buttons, handled);
    // A drag while placing completes the rectangle on release and snapshots the warp. With two
    // presses, the second press's release reaches capture instead.
    if (m_movedWhilePlacing && m_started && !m_complete) {
        m_complete = true;
        deriveCorners();
        *handled = true;
        m_tool->prepareEdit();
    } else if (m_started && m_complete) {
        capture();
    }
}

void RectWarpAgent::paintTopLayer(QPainter *painter)
{
    beginPaint(painter);
    m_tool->drawLockOutline(painter, false);
    if (fresh()) {
        if (m_started) {
            for (int y = m_corners[3].y(); y <= m_corners[0].y(); ++y) {
                for (int x = m_corners[0].x(); x <= m_corners[1].x(); ++x)
                    drawSquare(painter, widgetPoint(QPoint(x, y)));
            }
        } else {
            drawDisc(painter, widgetPoint(m_hot), 16);
        }
        if (m_started && !m_complete) {
            for (const QPoint &corner : m_corners)
                drawDisc(painter, widgetPoint(corner), 16);
        }
        if (m_complete) {
            QPolygonF outline;
            for (size_t i = 0; i < m_corners.size(); ++i) {
                const QPointF w = widgetPoint(m_corners[i]);
                // A hit corner is drawn larger, 28 instead of 16.
                drawDisc(painter, w, m_cornerHit[i] ? 28 : 16);
                outline << w;
            }
            painter->setPen(linePen());
            painter->setBrush(Qt::NoBrush);
            painter->drawPolygon(outline);
        }
    }
    painter->restore();
}
