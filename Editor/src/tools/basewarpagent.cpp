/*
 * Holds the state and input handling that the warp agents share. takeLattice records the slice id
 * and points per side that the indices refer to. resolve, called at the start of each mouse event,
 * calls reset when that lattice is stale; reset clears the armed and dragging flags and asks the
 * tool to prepare an edit. A hover moves the hot point to the nearest mesh point and arms it
 * unless the slice is locked. A left press on an armed point starts a drag, and the release ends
 * it and refreshes the preview. Subclasses use releaseEdit when a drag should also apply the
 * tool's edit.
 */
#include "tools/basewarpagent.h"

#include "canvas.h"
#include "primitives/mapprimitive.h"
#include "theme.h"
#include "tools/toolscontroller.h"
#include "tools/warptool.h"
#include "utils/workcontext.h"

#include <QPainter>
#include <QVector2D>

#include <algorithm>

namespace {

// A squared distance in canvas units beyond any mesh point of a slice.
constexpr float FarAway = 1000000.0f;

} // namespace

BaseWarpAgent::BaseWarpAgent(WarpTool *tool, ToolsController *controller)
    : m_tool(tool)
    , m_controller(controller)
{
}

BaseWarpAgent::~BaseWarpAgent() = default;

Canvas *BaseWarpAgent::canvas() const
{
    return canvasOf(m_controller->workContext());
}

void BaseWarpAgent::takeLattice()
{
    const MapPrimitive *slice = m_tool->slice();
    m_sliceId = slice ? slice->id() : -1;
    m_side = m_tool->side();
    // The hot point is clamped into the new lattice: going from side 9 to side 5 turns hot (7, 2)
    // into (4, 2). A side of 0 gives (0, 0).
    const int last = std::max(m_side - 1, 0);
    m_hot = QPoint(std::clamp(m_hot.x(), 0, last), std::clamp(m_hot.y(), 0, last));
}

bool BaseWarpAgent::fresh() const
{
    const MapPrimitive *slice = m_tool->slice();
    // Both the slice id and the side must match what takeLattice recorded.
    return slice && slice->id() == m_sliceId && m_tool->side() == m_side;
}

bool BaseWarpAgent::resolve()
{
    if (!m_tool->slice())
        return false;
    // A stale lattice is taken again here, through reset, before any index is used.
    if (!fresh())
        reset();
    return true;
}

void BaseWarpAgent::reset()
{
    m_armed = false;
    m_dragging = false;
    takeLattice();
    m_tool->prepareEdit();
}

void BaseWarpAgent::refreshSlice()
{
    if (MapPrimitive *slice = m_tool->slice())
        slice->invalidate();
    if (Canvas *canvas = this->canvas())
        canvas->update();
}

bool BaseWarpAgent::sliceLocked() const
{
    const MapPrimitive *slice = m_tool->slice();
    return !slice || slice->locked;
}

void BaseWarpAgent::setPointingCursor()
{
    if (Canvas *canvas = this->canvas())
        canvas->setCursorType(Qt::PointingHandCursor);
}

QPoint BaseWarpAgent::nearestPoint(const QPointF &position, const QPoint &fallback) const
{
    const int n = m_tool->side();
    // Only distances below FarAway, a squared 1000 canvas units, can replace the fallback.
    float best = FarAway;
    QPoint found = fallback;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float d = QVector2D(position - m_tool->meshPoint(QPoint(x, y))).lengthSquared();
            if (d < best) {
                best = d;
                found = QPoint(x, y);
            }
        }
    }
    return found;
}

void BaseWarpAgent::mouseMove(QPointF position, Qt::MouseButtons, bool *handled)
{
    if (!resolve())
        return;
    // The flags are cleared on every hover. The hot point still follows the mouse over a locked
    // slice, but it is not armed there.
    m_armed = false;
    m_dragging = false;
    m_hot = nearestPoint(position, m_hot);
    if (sliceLocked())
        return;
    m_armed = true;
    *handled = true;
    setPointingCursor();
}

void BaseWarpAgent::mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    // Only a left press records a position, and it starts a drag only when the last hover armed a
    // point.
    if (!resolve() || !(buttons & Qt::LeftButton))
        return;
    m_press = position;
    if (m_armed) {
        m_dragging = true;
        *handled = true;
    }
}

void BaseWarpAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    *handled = true;
    // The preview is updated once per drag, at its end, and only if a drag was under way.
    m_controller->workContext()->updatePreview();
}

void BaseWarpAgent::releaseEdit(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    // The qualified call runs the base release even when a subclass overrides mouseRelease.
    // handled is true only if a drag was under way, so a click without one applies nothing.
    BaseWarpAgent::mouseRelease(position, buttons, handled);
    if (*handled && m_tool->edited())
        m_tool->applyEdit();
}

void BaseWarpAgent::beginPaint(QPainter *painter) const
{
    painter->save();
    painter->resetTransform();
    m_tool->drawGrid(painter);
}

QPointF BaseWarpAgent::widgetPoint(const QPoint &index) const
{
    return m_tool->toWidget(m_tool->meshPoint(index));
}

void BaseWarpAgent::drawDisc(QPainter *painter, const QPointF &w, double size)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(themeActivePoint));
    painter->drawEllipse(QRectF(w.x() - size / 2, w.y() - size / 2, size, size));
}

void BaseWarpAgent::drawSquare(QPainter *painter, const QPointF &w)
{
    // The rectangle's corners are inclusive, so the square is 5 × 5 pixels around the truncated
    // position.
    painter->fillRect(QRect(QPoint(int(w.x() - 2), int(w.y() - 2)), QPoint(int(w.x() + 2), int(w.y() + 2))),
                      themeActivePoint);
}

QPen BaseWarpAgent::linePen()
{
    return QPen(QBrush(themeActivePoint), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
