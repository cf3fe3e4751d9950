/*
 * Shows a player's time line in two bands. The upper track (y 0 to 34) maps the window from
 * m_rangeStart to m_rangeEnd onto the widget's width and draws the ruler, play head fill and a
 * selection between two markers. The lower overview (y 37 to 58) maps the whole duration onto the
 * width and shows the window as a bar with grips. Moves with no button down set hover flags for
 * markers or grips. A press records its position and the window, drags then work from those
 * recorded values, and release clears the flags. The wheel seeks over the track while paused and
 * zooms over the overview. Times are microseconds, and the four coordinate mappings give -1
 * without a player.
 */
#include "GUI/touchtimeline.h"

#include "player/syncplayer.h"
#include "theme.h"
#include "utils/boundedinteger.h"
#include "utils/timecode.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int TrackHeight = 35;
constexpr int OverviewTop = 37;
constexpr int OverviewBottom = 58;
constexpr int Grip = 22;
// A marker takes hover within 5 px of the pointer.
constexpr int MarkerReach = 5;
// A drag in the track must travel 16 px before it makes a new selection, so a plain click leaves
// the selection alone.
constexpr int DragThreshold = 16;
// The window never gets narrower than the time that 66 overview pixels stand for.
constexpr int MinWindowPixels = 66;
constexpr qint64 Second = 1000000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;

int rounded(double v)
{
    // std::lround rounds halves away from zero.
    return int(std::lround(v));
}

QRectF rectBetween(double x1, double y1, double x2, double y2)
{
    // Both corners are inclusive pixels: rectBetween(0, 0, 9, 9) is 10 by 10.
    return QRectF(QPointF(x1, y1), QPointF(x2 + 1, y2 + 1));
}

} // namespace

TouchTimeLine::TouchTimeLine(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(62);
    setMaximumHeight(62);
    setContentsMargins(0, 0, 0, 0);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

qint64 TouchTimeLine::duration() const
{
    return m_player ? m_player->duration() : 0;
}

void TouchTimeLine::setPlayer(SyncPlayer *player)
{
    m_player = player;
    if (player) {
        // A new player resets the window to the whole movie; the selection is kept. Without a
        // player the play head rectangle is cleared.
        m_rangeStart = 0;
        m_rangeEnd = player->duration();
    } else {
        m_positionRect = QRectF();
    }
}

void TouchTimeLine::setSelectionStart(qint64 time)
{
    m_hasSelection = true;
    m_selectionStart = time;
    // Keeps start at or before end: with 0 to 5 s, setSelectionStart(8 s) gives 5 s to 8 s.
    if (m_selectionStart > m_selectionEnd) {
        m_selectionStart = m_selectionEnd;
        m_selectionEnd = time;
    }
    update();
}

void TouchTimeLine::setSelectionEnd(qint64 time)
{
    m_hasSelection = true;
    m_selectionEnd = time;
    if (m_selectionStart > m_selectionEnd) {
        m_selectionEnd = m_selectionStart;
        m_selectionStart = time;
    }
    update();
}

qint64 TouchTimeLine::trackX(qint64 time) const
{
    if (!m_player)
        return -1;
    const qint64 window = m_rangeEnd - m_rangeStart + 1;
    // Example: window 0 to 9,999,999 (10,000,000 long), width 500, time 5,000,000 gives x 250.
    return window == 0 ? 0 : (time - m_rangeStart) * width64() / window;
}

qint64 TouchTimeLine::trackTime(qint64 x) const
{
    if (!m_player)
        return -1;
    // The inverse of trackX: x 250 in the same window gives 250 × 10,000,000 / 500 = 5,000,000.
    return width64() == 0 ? 0 : m_rangeStart + x * (m_rangeEnd - m_rangeStart + 1) / width64();
}

qint64 TouchTimeLine::overviewX(qint64 time) const
{
    if (!m_player)
        return -1;
    const qint64 length = duration();
    // The product of time and width is taken in quint64.
    return length == 0 ? 0 : qint64(quint64(time) * quint64(width64()) / quint64(length));
}

qint64 TouchTimeLine::overviewTime(qint64 x) const
{
    if (!m_player)
        return -1;
    return width64() == 0 ? 0 : x * duration() / width64();
}

void TouchTimeLine::updatePosition()
{
    if (!m_player)
        return;
    // An end of 0 is taken as unset and filled from the duration.
    if (m_rangeEnd == 0)
        m_rangeEnd = duration();
    // Example: window 0 to 10 s, width 500, play time 12 s gives 600, which is clamped to 500.
    // Zero or less leaves the rectangle empty.
    const qint64 p = m_rangeEnd > m_rangeStart ? trackX(m_player->time()) : 0;
    m_positionRect = QRectF(0, 0, p > 0 ? double(qMin<qint64>(p, width64())) : 0.0, TrackHeight);
    update();
}

void TouchTimeLine::resetInteraction()
{
    // Marker hover flags and the selection are left as they are.
    m_pressedInOverview = false;
    m_pressedInTrack = false;
    m_leftGripActive = false;
    m_windowActive = false;
    m_rightGripActive = false;
    update();
}

TouchTimeLine::RulerSpacing TouchTimeLine::rulerSpacing(qint64 span)
{
    const qint64 hours = span / Hour;
    const qint64 minutes = span / Minute;
    const qint64 seconds = span / Second;
    const qint64 milliseconds = span / 1000;
    // The major step is always four minor steps.
    const auto row = [](qint64 minor, LabelFormat format) { return RulerSpacing {minor, 4 * minor, format}; };
    // Example: a 10-minute window matches minutes >= 6, giving 75 s minor and 300 s major ticks
    // labelled hours:minutes.
    if (hours >= 3)
        return row(30 * Minute, HoursMinutes);
    if (minutes >= 60)
        return row(15 * Minute, HoursMinutes);
    if (minutes >= 31)
        return row(5 * Minute, HoursMinutes);
    if (minutes >= 16)
        return row(225 * Second, HoursMinutes);
    if (minutes >= 6)
        return row(75 * Second, HoursMinutes);
    if (minutes >= 3)
        return row(30 * Second, HoursMinutes);
    if (seconds >= 60)
        return row(15 * Second, Seconds);
    if (seconds >= 31)
        return row(5 * Second, Seconds);
    if (seconds >= 17)
        return row(3750000, Seconds);
    if (seconds >= 5)
        return row(2500000, Seconds);
    // Windows of about a second or less get tenth-second ticks and frame labels.
    if (milliseconds > 1000)
        return row(500000, Frames);
    return row(100000, Frames);
}

QString TouchTimeLine::timeCode(qint64 t, LabelFormat format, double fps)
{
    const qint64 hours = t / Hour;
    const qint64 minutes = t / Minute - 60 * hours;
    const qint64 seconds = t / Second - 60 * (t / Minute);
    // Example: t 3,723,456,789 gives 1 h, 2 min, 3 s and 456 ms.
    const qint64 milliseconds = t / 1000 - 1000 * (t / Second);
    // The rate is the movie file's: a tiny one makes a frame longer than any
    // number holds.
    const qint64 frameLength = fps > 0 ? boundedInteger<qint64>(1000.0 / fps) : 0;
    // At 25 fps a frame is 40 ms, so 456 ms is frame 11. A zero frame length puts the milliseconds
    // in the frame field.
    const qint64 frame = frameLength != 0 ? milliseconds / frameLength : milliseconds;
    switch (format) {
    case HoursMinutes:
        return QStringLiteral("%1:%2").arg(twoDigits(hours), twoDigits(minutes));
    case Seconds:
        return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds));
    case Frames:
        break;
    }
    // Frames format appends the frame after a slash.
    return QStringLiteral("%1:%2:%3/%4").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds),
                                             twoDigits(frame));
}

void TouchTimeLine::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = QPointF(rounded(event->localPos().x()), rounded(event->localPos().y()));
    // y 36 lies between the bands and sets neither flag, so a drag from there moves nothing.
    m_pressedInOverview = m_pressPos.y() > 36;
    m_pressedInTrack = m_pressPos.y() < 36;
    // Drags offset the window from these recorded ends, not from its current ones.
    m_rangeStartAtPress = m_rangeStart;
    m_rangeEndAtPress = m_rangeEnd;
    // The grab keeps moves and the release arriving when the pointer leaves the widget.
    grabMouse();
    update();
}

void TouchTimeLine::mouseReleaseEvent(QMouseEvent *)
{
    releaseMouse();
    resetInteraction();
}

void TouchTimeLine::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a left double click in the track seeks, to the time under the pointer.
    if (!m_player || !(event->buttons() & Qt::LeftButton) || rounded(event->localPos().y()) > TrackHeight)
        return;
    m_player->seek(trackTime(rounded(event->localPos().x())));
    emit positionChanged();
}

void TouchTimeLine::mouseMoveEvent(QMouseEvent *event)
{
    const int x = rounded(event->localPos().x());
    const int y = rounded(event->localPos().y());
    if (!(event->buttons() & Qt::LeftButton)) {
        hover(x, y);
        return;
    }
    if (!m_player)
        return;
    // An overview press drags only if hover had already marked a grip or the window before the
    // press.
    if (m_pressedInTrack)
        dragSelection(x);
    else if (m_pressedInOverview && (m_leftGripActive || m_rightGripActive || m_windowActive))
        dragWindow(x);
}

void TouchTimeLine::hover(int x, int y)
{
    m_startMarkerActive = m_endMarkerActive = false;
    m_leftGripActive = m_windowActive = m_rightGripActive = false;
    if (y <= 36) {
        m_startMarkerActive = qAbs(x - trackX(m_selectionStart)) <= MarkerReach;
        m_endMarkerActive = qAbs(x - trackX(m_selectionEnd)) <= MarkerReach;
    } else {
        const qint64 gx = overviewX(m_rangeStart);
        const qint64 hx = overviewX(m_rangeEnd);
        // The left grip is tested first, so in a narrow window it wins over the right grip and the
        // middle.
        if (gx < x && x <= gx + 21)
            m_leftGripActive = true;
        else if (hx - 25 <= x && x < hx)
            m_rightGripActive = true;
        else if (gx < x && x < hx)
            m_windowActive = true;
    }
    update();
}

void TouchTimeLine::dragSelection(int x)
{
    const bool marker = m_startMarkerActive || m_endMarkerActive;
    if (!marker && qAbs(x - m_pressPos.x()) < DragThreshold)
        return;
    const qint64 tp = trackTime(qint64(m_pressPos.x()));
    const qint64 tc = trackTime(x);
    m_hasSelection = true;
    // A marker drag moves one end, and the two swap if they cross.
    if (m_startMarkerActive || m_endMarkerActive) {
        if (m_startMarkerActive)
            m_selectionStart = tc;
        else
            m_selectionEnd = tc;
        if (m_selectionStart > m_selectionEnd)
            std::swap(m_selectionStart, m_selectionEnd);
    } else {
        m_selectionStart = qMin(tp, tc);
        m_selectionEnd = qMax(tp, tc);
    }
    // The selection is clamped to 0 to the duration.
    m_selectionEnd = qMin(m_selectionEnd, duration());
    m_selectionStart = qMax<qint64>(m_selectionStart, 0);
    emit selectionChanged();
    update();
}

void TouchTimeLine::dragWindow(int x)
{
    const qint64 length = duration();
    const qint64 w = width64();
    // d is positive for a leftward drag. Example: width 500, length 100 s, 50 px left gives dt 10
    // s, which moves the window 10 s earlier.
    const qint64 d = qint64(m_pressPos.x()) - x;
    const qint64 dt = (d == 0 || w == 0) ? 0 : (d > 0 ? 1 : -1) * (qAbs(d) * length / w);
    // Example: width 500 and length 100 s give a minimum of 13,200,000.
    const qint64 minSpan = w == 0 ? 0 : MinWindowPixels * length / w;
    // The left grip moves only the start, the right grip only the end, and the window body moves
    // both.
    if (m_leftGripActive || m_windowActive) {
        m_rangeStart = qMax<qint64>(0, m_rangeStartAtPress - dt);
        if (m_rangeStart + minSpan > m_rangeEnd)
            m_rangeStart = m_rangeEnd - minSpan;
        updatePosition();
    }
    if (m_rightGripActive || m_windowActive) {
        m_rangeEnd = qMin(length, m_rangeEndAtPress - dt);
        if (m_rangeEnd - minSpan < m_rangeStart)
            m_rangeEnd = m_rangeStart + minSpan;
        updatePosition();
    }
}

void TouchTimeLine::wheelEvent(QWheelEvent *event)
{
    if (!m_player)
        return;
    // Whole notches of 120 units; smaller deltas count as 0.
    const int steps = event->angleDelta().y() / 120;
    if (rounded(event->position().y()) <= 36) {
        // Over the track the wheel seeks by whole seconds, and only while paused.
        if (m_player->isPaused())
            m_player->seek(m_player->time() + qint64(steps) * Second);
        return;
    }
    const qint64 span = m_rangeEnd - m_rangeStart;
    const qint64 centre = m_rangeStart + span / 2;
    // Narrowing stops at a short window: a span of zero or less has no
    // time scale to draw or to drag in.
    const qint64 narrowest = qMin(MinZoomSpan, duration());
    // Each notch changes the span by a third around the centre: 30 s becomes 40 s after one notch
    // and 20 s after one back. Clamping to 0 and the duration may shorten it at either end.
    const qint64 newSpan = qMax(narrowest, span + qint64(steps) * span / 3);
    m_rangeStart = qMax<qint64>(0, centre - newSpan / 2);
    m_rangeEnd = qMin(duration(), centre + newSpan / 2);
    updatePosition();
}

void TouchTimeLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The track rectangle is set only here, so it stays empty until the first resize.
    m_trackRect = QRectF(0, 0, width(), TrackHeight);
    updatePosition();
}

void TouchTimeLine::leaveEvent(QEvent *)
{
}

void TouchTimeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    // Layers paint in order, each over the last: background, track, play head, selection, ruler,
    // overview.
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::NoPen);
    painter.fillRect(m_trackRect, themeControl);
    painter.fillRect(m_positionRect, themeHovered);
    if (m_hasSelection)
        paintSelection(painter);
    if (m_player)
        paintRuler(painter);
    paintOverview(painter);
}

void TouchTimeLine::paintSelection(QPainter &painter)
{
    const qint64 w = width64();
    // Markers outside the window are pinned to the widget's edges.
    const qint64 sx = m_player ? qBound<qint64>(0, trackX(m_selectionStart), w) : 0;
    const qint64 ex = m_player ? qBound<qint64>(0, trackX(m_selectionEnd), w) : 0;
    painter.fillRect(rectBetween(double(sx), 32, double(ex - 1), 34), themeSelected);
    painter.setBrush(themeSelected);
    // An active marker grows from a small triangle (tip at y 27, 8 px base) to a large one (tip at
    // y 19, 16 px base); start triangles point right and end triangles point left.
    const auto triangle = [&painter](double x, bool active, int direction) {
        const double a = active ? 19 : 27;
        const double b = active ? 16 : 8;
        QPainterPath path;
        path.moveTo(x, TrackHeight);
        path.lineTo(x, a);
        path.lineTo(x + direction * b, TrackHeight);
        path.closeSubpath();
        painter.drawPath(path);
    };
    triangle(double(sx), m_startMarkerActive, 1);
    triangle(double(ex), m_endMarkerActive, -1);
    painter.setBrush(Qt::NoBrush);
    const auto line = [&painter](double x, bool active) {
        painter.setPen(QPen(themeSelected, active ? 2 : 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(x, 0), QPointF(x, 34));
    };
    line(double(sx), m_startMarkerActive);
    line(double(ex), m_endMarkerActive);
    painter.setPen(Qt::NoPen);
}

void TouchTimeLine::paintRuler(QPainter &painter)
{
    const RulerSpacing spacing = rulerSpacing(m_rangeEnd - m_rangeStart);
    const double fps = double(m_player->fps());
    const qint64 w = width64();
    const QFont saved = painter.font();
    QFont major(QStringLiteral("Lucida Sans Unicode"), 8, 4);
    QFont minor = major;
    minor.setPointSize(6);
    // The first major tick is the window start rounded down to a multiple of the major step. Ticks
    // from x -49 are still drawn, so an 80 px label centred left of the edge shows in part.
    for (qint64 t = (m_rangeStart / spacing.major) * spacing.major; t < m_rangeEnd; t += spacing.major) {
        painter.setFont(major);
        const qint64 x = trackX(t);
        if (x >= -49 && x < w) {
            painter.fillRect(rectBetween(double(x - 1), 0, double(x + 2), 11), themeSelected);
            painter.setPen(themeText);
            painter.drawText(rectBetween(double(x - 40), 15, double(x + 39), 30), Qt::AlignCenter,
                             timeCode(t, spacing.format, fps));
            painter.setPen(Qt::NoPen);
        }
        painter.setFont(minor);
        // Up to three minor ticks follow each major one, stopping at the window's end.
        for (int k = 1; k <= 3; ++k) {
            const qint64 tk = t + k * spacing.minor;
            if (tk >= m_rangeEnd)
                break;
            const qint64 xk = trackX(tk);
            if (xk < -49 || xk >= w)
                continue;
            painter.fillRect(rectBetween(double(xk - 1), 0, double(xk), 7), themeSelected);
            painter.setPen(themeText);
            painter.drawText(rectBetween(double(xk - 32), 9, double(xk + 31), 24), Qt::AlignCenter,
                             timeCode(tk, spacing.format, fps));
            painter.setPen(Qt::NoPen);
        }
    }
    painter.setFont(saved);
}

void TouchTimeLine::paintOverview(QPainter &painter)
{
    // With no duration the window bar and both grips collapse to x 0.
    const qint64 gx = duration() == 0 ? 0 : qMax<qint64>(0, overviewX(m_rangeStart));
    const qint64 hx = duration() == 0 ? 0 : qMax<qint64>(0, overviewX(m_rangeEnd));
    painter.fillRect(rectBetween(double(gx), OverviewTop, double(hx - 1), OverviewBottom),
                     m_windowActive ? themeHovered : themeControl);
    if (m_leftGripActive)
        painter.fillRect(rectBetween(double(gx), OverviewTop, double(gx + 21), OverviewBottom), themeHovered);
    if (m_rightGripActive)
        painter.fillRect(rectBetween(double(hx - 22), OverviewTop, double(hx - 1), OverviewBottom), themeHovered);
    painter.setBrush(themeSelected);
    // Grip triangles: the left one runs from its top-left corner down to gx + 22, and the right
    // one mirrors it from hx - 22.
    painter.drawPolygon(QPolygonF({QPointF(double(gx), OverviewTop), QPointF(double(gx + Grip), 59),
                                   QPointF(double(gx), 59)}));
    painter.drawPolygon(QPolygonF({QPointF(double(hx - Grip), OverviewTop), QPointF(double(hx), OverviewTop),
                                   QPointF(double(hx), 59)}));
    painter.setBrush(Qt::NoBrush);
}
