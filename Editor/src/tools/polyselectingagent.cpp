#include "tools/polyselectingagent.h"

#include "canvas.h"
#include "tools/selectionpen.h"
#include "tools/toolscontroller.h"

#include <QPainter>

PolySelectingAgent::PolySelectingAgent(ToolsController *controller) : m_controller(controller) {}

void PolySelectingAgent::mousePress(QPointF position, Qt::MouseButtons, bool *handled)
{
    Canvas *canvas = canvasOf(m_controller->workContext());
    // A corner under the mouse is grabbed and dragged as with the normal
    // mode; a label is no handle here, since the band is mostly drawn from
    // inside slices, where the labels sit.
    if (!canvas || (!canvas->editSelection.hovered.isEmpty() && !canvas->labelHovered))
        return;
    m_start = position;
    m_outline.append(position);
    m_selecting = true;
    *handled = true;
}

void PolySelectingAgent::mouseDrag(QPointF displacement, Qt::MouseButtons, bool *handled)
{
    if (!m_selecting)
        return;
    m_outline.append(m_start + displacement);
    *handled = true;
}

void PolySelectingAgent::paintTopLayer(QPainter *painter)
{
    if (!m_selecting)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(selectionPen());
    painter->drawPolygon(m_outline, Qt::WindingFill);
    painter->restore();
}

void PolySelectingAgent::mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    if (!m_selecting)
        return;
    *handled = true;
    m_selecting = false;
    m_outline.append(position);
    m_outline.append(m_outline.first());
    if (Canvas *canvas = canvasOf(m_controller->workContext())) {
        if (!(buttons & Qt::ShiftModifier))
            canvas->clearSelection();
        canvas->selectInPolygon(m_outline);
    }
    m_outline.clear();
}
