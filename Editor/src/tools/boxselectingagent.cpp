#include "tools/boxselectingagent.h"

#include "canvas.h"
#include "tools/selectionpen.h"
#include "tools/toolscontroller.h"

#include <QPainter>

BoxSelectingAgent::BoxSelectingAgent(ToolsController *controller) : m_controller(controller) {}

void BoxSelectingAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    Canvas *canvas = canvasOf(m_controller->workContext());
    // A corner under the mouse is grabbed and dragged as with the normal
    // mode; a label is no handle here, since the band is mostly drawn from
    // inside slices, where the labels sit.
    if (!canvas || (!canvas->editSelection.hovered.isEmpty() && !canvas->labelHovered))
        return;
    m_extent = QPointF();
    m_start = position;
    m_selecting = true;
    *handled = true;
}

void BoxSelectingAgent::mouseDrag(QPointF displacement, Qt::MouseButtons, bool *handled)
{
    if (!m_selecting)
        return;
    m_extent = displacement;
    *handled = true;
}

void BoxSelectingAgent::paintTopLayer(QPainter *painter)
{
    if (!m_selecting)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(selectionPen());
    painter->drawRect(QRectF(m_start, QSizeF(m_extent.x(), m_extent.y())));
    painter->restore();
}

void BoxSelectingAgent::mouseRelease(QPointF, Qt::MouseButtons buttons, bool *handled)
{
    if (!m_selecting)
        return;
    *handled = true;
    m_selecting = false;
    Canvas *canvas = canvasOf(m_controller->workContext());
    if (!canvas)
        return;
    if (!(buttons & Qt::ShiftModifier))
        canvas->clearSelection();
    canvas->selectInRect(QRectF(m_start, QSizeF(m_extent.x(), m_extent.y())));
}
