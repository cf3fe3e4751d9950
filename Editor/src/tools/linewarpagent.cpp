/*
 * Runs the warp tool's line mode over two flags, m_started and m_complete. Hover snaps the second
 * end to the first end's row or column and, on a finished line, finds which part the mouse is
 * over. Presses place the ends or begin a drag, and drag steps turn the displacement into offsets
 * of the ends. An elastic tool bends the lattice with deformLine; otherwise moveRigidly moves each
 * point of the line by an offset interpolated between the ends.
 */
#include "tools/linewarpagent.h"

#include "tools/warptool.h"

#include <QLineF>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {

// Widget pixels from the line within which a press grabs all of it.
constexpr float LinePixels = 7.0f;

} // namespace

void LineWarpAgent::reset()
{
    m_started = false;
    m_complete = false;
    m_hit = NoHit;
    BaseWarpAgent::reset();
}

void LineWarpAgent::mouseMove(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    // The base call comes first: hover reads m_hot and m_armed as the base move left them, and may
    // snap m_hot.
    BaseWarpAgent::mouseMove(position, buttons, handled);
    if (m_tool->slice())
        hover(position, handled);
}

void LineWarpAgent::hover(const QPointF &position, bool *handled)
{
    m_hit = NoHit;
    if (!m_started)
        return;
    // Example: start (2, 3) and mouse point (5, 4) differ by 3 columns and 1 row, so the end snaps
    // to (5, 3); with (4, 5) the differences tie at 2 and the end becomes (2, 5).
    if (!m_complete) {
        // The end stays on the start's row or column, whichever the mouse is
        // nearer to; a tie gives a vertical line.
        if (std::abs(m_start.x() - m_hot.x()) > std::abs(m_start.y() - m_hot.y()))
            m_hot.setY(m_start.y());
        else
            m_hot.setX(m_start.x());
        return;
    }
    if (m_armed && m_hot == m_start) {
        m_hit = StartHit;
        return;
    }
    if (m_armed && m_hot == m_end) {
        m_hit = EndHit;
        return;
    }
    // The line of a locked slice is shown but not offered: a press on it
    // would move the slice's points.
    if (sliceLocked() || !nearLine(position))
        return;
    m_hit = LineHit;
    m_armed = true;
    *handled = true;
    setPointingCursor();
}

bool LineWarpAgent::nearLine(const QPointF &position) const
{
    // The distance is measured in widget pixels, with t clamped to the ends; a zero-length line
    // measures to its start. Example: ends (0, 0) and (100, 0) and mouse (50, 5) give t = 0.5,
    // nearest (50, 0) and distance 5, so the line is near.
    const QPointF a = widgetPoint(m_start);
    const QPointF b = widgetPoint(m_end);
    const QPointF m = m_tool->toWidget(position);
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    QPointF nearest = a;
    if (lengthSquared > 0) {
        const float t = float(QPointF::dotProduct(m - a, ab) / lengthSquared);
        if (t >= 1.0f)
            nearest = b;
        else if (t > 0.0f)
            nearest = a + double(t) * ab;
    }
    return float(QLineF(m, nearest).length()) < LinePixels;
}

void LineWarpAgent::mousePress(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    if (!resolve())
        return;
    BaseWarpAgent::mousePress(position, buttons, handled);
    if (!*handled) {
        // Another button, or a press with nothing to grab, away from the
        // line drops it.
        if (m_hit == NoHit)
            m_started = m_complete = false;
        return;
    }
    if (!m_started) {
        m_started = true;
        m_start = m_hot;
        return;
    }
    // The end is the hot point that hover snapped, so the line is always horizontal or vertical.
    if (!m_complete) {
        m_complete = true;
        m_end = m_hot;
        m_startOffset = m_endOffset = QPointF();
        m_tool->prepareEdit();
        return;
    }
    // Without deltaGrid each drag begins from zero offsets and a freshly prepared edit; with it
    // the offsets of earlier drags stay and the next drag adds to them.
    if (!m_tool->deltaGrid()) {
        m_startOffset = m_endOffset = QPointF();
        m_tool->prepareEdit();
    }
    if (m_hit & StartHit)
        m_savedStartOffset = m_startOffset;
    if (m_hit & EndHit)
        m_savedEndOffset = m_endOffset;
    if (m_hit == NoHit) {
        // A new line begins at the pressed point.
        m_complete = false;
        m_start = m_hot;
    }
}

void LineWarpAgent::mouseDrag(QPointF d, Qt::MouseButtons, bool *handled)
{
    if (!resolve() || !m_dragging || !m_started || !m_complete)
        return;
    *handled = true;
    // d counts from the press, so each step sets the offset from the saved value rather than
    // adding to the previous step.
    if (m_hit & StartHit)
        m_startOffset = m_savedStartOffset + d;
    if (m_hit & EndHit)
        m_endOffset = m_savedEndOffset + d;
    if (!m_tool->deltaGrid())
        m_tool->startEdit();
    if (m_tool->elastic()) {
        m_tool->deformLine(m_start, m_startOffset, m_end, m_endOffset);
        m_tool->applyEdit();
        refreshSlice();
    } else {
        moveRigidly();
        m_tool->rigidStepDone();
    }
}

// From the end with the smaller index to the other, the points get the
// ends' offsets in proportion.
void LineWarpAgent::moveRigidly()
{
    const bool vertical = m_start.x() == m_end.x();
    const int from = vertical ? m_start.y() : m_start.x();
    const int to = vertical ? m_end.y() : m_end.x();
    // Example: start (4, 6) with offset (0.6, 0) and end (4, 2) with offset (0.2, 0) give a
    // vertical line, from 6 and to 2, so first is the end. With 4 steps, point (4, 4) at i = 2
    // gets t = 0.5 and offset (0.4, 0).
    const bool fromStart = from <= to;
    const QPoint first = fromStart ? m_start : m_end;
    const QPointF firstOffset = fromStart ? m_startOffset : m_endOffset;
    const QPointF lastOffset = fromStart ? m_endOffset : m_startOffset;
    const int steps = std::abs(to - from);
    const QPoint step = vertical ? QPoint(0, 1) : QPoint(1, 0);
    for (int i = 0; i <= steps; ++i) {
        const double t = steps > 0 ? double(i) / steps : 0.0;
        m_tool->moveRigidly(first + i * step, (1.0 - t) * firstOffset + t * lastOffset);
    }
}

void LineWarpAgent::mouseRelease(QPointF position, Qt::MouseButtons buttons, bool *handled)
{
    releaseEdit(position, buttons, handled);
}

void LineWarpAgent::paintTopLayer(QPainter *painter)
{
    beginPaint(painter);
    m_tool->drawLockOutline(painter, false);
    if (fresh()) {
        if (m_armed && m_hit == NoHit)
            drawDisc(painter, widgetPoint(m_hot), 16);
        if (m_hit & StartHit)
            drawDisc(painter, widgetPoint(m_start), 28);
        if (m_hit & EndHit)
            drawDisc(painter, widgetPoint(m_end), 28);
        if (m_started) {
            drawDisc(painter, widgetPoint(m_start), 16);
            const QPoint target = m_complete ? m_end : m_hot;
            const QPoint span = target - m_start;
            const int length = std::abs(span.x()) + std::abs(span.y());
            if (length > 0) {
                // The span is axis-aligned, so its length counts lattice steps and the rounded
                // step is a unit step; example: span (0, -3) gives step (0, -1) and squares at the
                // start and the next two points, none at the target.
                const QPoint step(qRound(double(span.x()) / length), qRound(double(span.y()) / length));
                for (int i = 0; i < length; ++i)
                    drawSquare(painter, widgetPoint(m_start + i * step));
            }
            painter->setPen(linePen());
            painter->drawLine(widgetPoint(m_start), widgetPoint(target));
        }
        if (m_complete)
            drawDisc(painter, widgetPoint(m_end), 16);
    }
    painter->restore();
}
