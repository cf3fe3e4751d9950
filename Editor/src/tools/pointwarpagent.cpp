/*
 * Point mode on top of BaseWarpAgent. A press that starts a drag snapshots the warp. Each drag
 * step then moves the hot point, either elastically (applying the edit and refreshing the slice)
 * or rigidly. The release goes through the base's releaseEdit.
 */
#include "tools/pointwarpagent.h"

#include "tools/warptool.h"

#include <QPainter>

void PointWarpAgent::mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    BaseWarpAgent::mousePress(position, buttons, handled);
    if (m_dragging)
        m_tool->prepareEdit();
}

void PointWarpAgent::mouseDrag(QPointF d, Qt::MouseButtons, bool *handled)
{
    if (!resolve() || !m_dragging)
        return;
    *handled = true;
    // The first drag step of a gesture starts the edit, and later steps find the delta grid
    // already present.
    if (!m_tool->deltaGrid())
        m_tool->startEdit();
    if (m_tool->elastic()) {
        m_tool->deformPoint(m_hot, d);
        m_tool->applyEdit();
        refreshSlice();
    } else {
        m_tool->moveRigidly(m_hot, d);
        m_tool->rigidStepDone();
    }
}

void PointWarpAgent::mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    releaseEdit(position, buttons, handled);
}

void PointWarpAgent::paintTopLayer(QPainter *painter)
{
    beginPaint(painter);
    m_tool->drawLockOutline(painter, false);
    if (fresh()) {
        if (m_armed)
            drawDisc(painter, widgetPoint(m_hot), 16);
        if (m_dragging) {
            painter->setPen(linePen());
            painter->drawLine(m_tool->toWidget(m_tool->snapshotPoint(m_hot)), widgetPoint(m_hot));
        }
    }
    painter->restore();
}
