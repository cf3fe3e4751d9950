// The auto-mapping screen's picture view: the camera picture or the dark
// placeholder, the found positions or the bound points, the selection
// frame, and the mouse that drags corners, points and the view.

#include "pixMapDevices/automapscreen.h"

#include "pixMapDevices/framebuffer.h"
#include "primitives/automapsensor.h"
#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

QPen pen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Hit tests compare this sum of the axis distances, cut to an int, with small radii: (0,0) to
// (3,4) gives 7.
int manhattan(const QPointF &a, const QPointF &b)
{
    return int(std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()));
}

} // namespace

QRect AutomapScreen::pictureRect() const
{
    // The picture covers zoom times the frame size from m_pan: zoom 1.5 on 640 x 480 gives 960 x
    // 720.
    const QSize size = QSizeF(m_zoom * m_frameWidth, m_zoom * m_frameHeight).toSize();
    return QRect(m_pan, size);
}

QPoint AutomapScreen::pointPosition(int index) const
{
    // A null QPoint marks a missing sensor or index; callers must tell it from a real point at the
    // widget origin.
    if (!m_sensor)
        return QPoint();
    const std::vector<SensorPoint> &points = m_sensor->points();
    if (index < 0 || index >= int(points.size()))
        return QPoint();
    const QPointF uv = points[size_t(index)].position;
    const QRect r = pictureRect();
    // Points are fractions of the frame with y up, so v is flipped: (0.5, 0.25) on 640 x 480 at
    // zoom 1 and pan (10, 20) gives (330, 380).
    return QPoint(int(std::lround(m_zoom * (m_frameWidth * uv.x()))) + r.left(),
                  int(std::lround(m_zoom * ((1 - uv.y()) * m_frameHeight))) + r.top());
}

void AutomapScreen::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so it ends before the base class handles the event.
        QPainter painter(this);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        drawScene(painter);
    }
    QWidget::paintEvent(event);
}

void AutomapScreen::drawOutline(QPainter &painter, const QRect &r)
{
    painter.setPen(pen(themeSelected, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(r.left() - 1, r.top() - 1), QPoint(r.right() + 2, r.bottom() + 2)));
}

void AutomapScreen::drawScene(QPainter &painter)
{
    // While scanning only the outline and a notice are painted; marks and the frame are skipped.
    if (m_scanning) {
        const QRect r = pictureRect();
        drawOutline(painter, r);
        painter.drawText(r, Qt::AlignCenter, tr("Scanning..."));
        return;
    }
    const bool camera = m_surface != nullptr;
    bool framed = false;
    if (camera) {
        QImage picture;
        // A negative frame number skips the camera picture this paint, leaving framed false.
        const int number = m_surface->copyPicture(&picture);
        if (number >= 0) {
            m_picture = picture;
            if (!m_picture.isNull()) {
                // Found positions and the frame are in pixels of the picture.
                m_frameWidth = m_picture.width();
                m_frameHeight = m_picture.height();
                // The first pictures fit the screen, and so does the first
                // this screen paints, however late a busy machine paints it;
                // later ones keep the user's zoom.
                if (number < 10 || !m_pictureFitted) {
                    // Fits the picture into the height less 160 pixels and the extra control rows:
                    // 800 high with no extra rows on 480 gives 1.33; zoomReset returns to this
                    // value.
                    m_defaultZoom = m_zoom = float(height() - 160 - extraControlsHeight()) / m_frameHeight;
                    m_pictureFitted = true;
                }
            }
            const QRect r = pictureRect();
            painter.drawImage(r, m_picture);
            drawOutline(painter, r);
            framed = true;
        }
    } else if (!m_bindings.isEmpty()) {
        // Without a camera the bound points are shown on a 320 x 240 placeholder, which their
        // fractions scale to.
        m_frameWidth = 320;
        m_frameHeight = 240;
        const QRect r = pictureRect();
        QImage dark(320, 240, QImage::Format_RGB32);
        dark.fill(Qt::black);
        painter.drawImage(r, dark);
        drawOutline(painter, r);
        framed = true;
    }
    const QRect r = pictureRect();
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(1);
    // Scan results show with a camera or without bindings; bound points only without a camera when
    // bindings exist.
    if (m_bindings.isEmpty() || camera)
        drawResults(painter, r);
    else
        drawBoundPoints(painter, r);
    // Only drawFrame stores the corner positions that hover() tests, so the corners react only
    // after a paint that drew them.
    if (framed || camera || !m_bindings.isEmpty())
        drawFrame(painter, r);
}

void AutomapScreen::drawResults(QPainter &painter, const QRect &r)
{
    for (const PixelScanResult &result : qAsConst(m_results)) {
        const bool highlighted = int(qHash(result.element)) == m_highlighted;
        for (const QPoint &position : result.positions) {
            // (-1, -1) marks a pixel the scan did not locate.
            if (position == QPoint(-1, -1))
                continue;
            const int cx = int(std::lround(m_zoom * position.x())) + r.left();
            const int cy = int(std::lround(m_zoom * position.y())) + r.top();
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen(Qt::black, 1));
            painter.drawEllipse(QRect(QPoint(cx - 4, cy - 4), QPoint(cx + 3, cy + 3)));
            painter.setPen(pen(highlighted ? themeSelected : QColor(Qt::white), 0));
            painter.drawLine(cx - 10, cy, cx + 10, cy);
            painter.drawLine(cx, cy - 10, cx, cy + 10);
        }
    }
}

void AutomapScreen::drawBoundPoints(QPainter &painter, const QRect &)
{
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) {
        const bool highlighted = int(it.key()) == m_highlighted;
        for (int i : it.value().pixels) {
            const QPoint c = pointPosition(i);
            // Only a null position from an invalid index is skipped; a valid point at the origin
            // is still drawn.
            if (c.isNull() && (i < 0 || i >= int(m_sensor->points().size())))
                continue;
            const QColor mark = i == m_hoveredPoint ? themeSelected : themeControl;
            if (m_liveView) {
                painter.setPen(pen(mark, 1));
                // In live view each point is filled with its colour by index, black where no
                // colour is given.
                painter.setBrush(i < m_pointColours.size() ? QColor::fromRgb(m_pointColours.at(i)) : QColor(Qt::black));
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(mark);
            }
            painter.drawEllipse(QRect(QPoint(c.x() - 12, c.y() - 12), QPoint(c.x() + 11, c.y() + 11)));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen(highlighted ? themeSelected : QColor(Qt::white), 0));
            painter.drawLine(c.x() - 10, c.y(), c.x() + 10, c.y());
            painter.drawLine(c.x(), c.y() - 10, c.x(), c.y() + 10);
        }
    }
}

void AutomapScreen::drawFrame(QPainter &painter, const QRect &r)
{
    for (int k = 0; k < 4; ++k)
        m_cornerWidget[k] = QPointF(r.left() + r.width() * m_corners[k].x(), r.top() + r.height() * m_corners[k].y());
    painter.setPen(pen(Qt::white, 2));
    for (int k = 0; k < 4; ++k)
        painter.drawLine(m_cornerWidget[k], m_cornerWidget[(k + 1) % 4]);
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < 4; ++k) {
        painter.setBrush(m_cornerHovered[k] ? themeSelected : themeActivePoint);
        painter.drawEllipse(m_cornerWidget[k], 12, 12);
        painter.drawImage(m_cornerWidget[k] - QPointF(8, 8), m_cornerIcons[k]);
    }
}

// --- the mouse ---

void AutomapScreen::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_pressPosition = event->localPos().toPoint();
    m_panAtPress = m_pan;
    // Drags move relative to these start values; hover() selects either a corner or a point, never
    // both.
    if (m_selectedCorner >= 0)
        m_pointAtPress = m_corners[m_selectedCorner];
    if (m_hoveredPoint >= 0 && m_hoveredPoint < int(m_sensor->points().size()))
        m_pointAtPress = m_sensor->points()[size_t(m_hoveredPoint)].position;
}

void AutomapScreen::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint mouse = event->localPos().toPoint();
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint d = mouse - m_pressPosition;
        // The mouse offset becomes whole picture pixels: 7 pixels at zoom 2 give lround(3.5) = 4.
        const double dx = std::lround(d.x() / m_zoom);
        const double dy = std::lround(d.y() / m_zoom);
        if (m_dragView) {
            m_pan = m_panAtPress + d;
        } else if (m_selectedCorner >= 0) {
            m_corners[m_selectedCorner] =
                QPointF(m_pointAtPress.x() + dx / m_frameWidth, m_pointAtPress.y() + dy / m_frameHeight);
        } else if (m_hoveredPoint >= 0 && m_hoveredPoint < int(m_sensor->points().size())) {
            SensorPoint point = m_sensor->points()[size_t(m_hoveredPoint)];
            // Sensor points have y up, so the vertical offset is subtracted, unlike the corners
            // above.
            point.position = QPointF(m_pointAtPress.x() + dx / m_frameWidth, m_pointAtPress.y() - dy / m_frameHeight);
            m_sensor->setPoint(m_hoveredPoint, point);
            m_sensor->invalidate();
            m_sensor->refresh();
        }
        update();
        return;
    }
    hover(mouse);
}

void AutomapScreen::hover(const QPoint &mouse)
{
    // Dragging the view is the default, cleared when the mouse is near a corner (distance under
    // 14) or a point (under 12); the last near corner wins, and the first near point.
    m_dragView = true;
    if (m_selectedCorner >= 0 || m_hoveredPoint >= 0)
        update();
    m_selectedCorner = -1;
    m_hoveredPoint = -1;
    m_pictureArea->setToolTip(QString());
    for (int k = 0; k < 4; ++k) {
        m_cornerHovered[k] = manhattan(m_cornerWidget[k], mouse) < 14;
        if (m_cornerHovered[k]) {
            m_dragView = false;
            m_selectedCorner = k;
        }
    }
    if (m_selectedCorner < 0 && m_sensor) {
        for (int i = 0; i < int(m_sensor->points().size()); ++i) {
            if (manhattan(pointPosition(i), mouse) < 12) {
                m_hoveredPoint = i;
                m_dragView = false;
                emit hoverOnSensor(i);
                break;
            }
        }
    }
    update();
}

void AutomapScreen::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    // A release within 3 pixels of the press over a point counts as a click on it.
    if (manhattan(event->localPos().toPoint(), m_pressPosition) <= 3 && m_hoveredPoint >= 0)
        emit clickOnSensor(m_hoveredPoint);
}

void AutomapScreen::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // Each 120 units of wheel scale the zoom by 1.3: -120 gives 1/1.3 and 240 gives 1.69.
    zoomAbout(float(std::pow(1.3, delta / 120.0)), event->position().toPoint());
}

void AutomapScreen::zoomAbout(float factor, const QPoint &centre)
{
    const float z0 = m_zoom;
    const float z1 = z0 * factor;
    const QPoint c = centre - m_pan;
    // Keeps the picture pixel under the centre in place, snapped to whole pixels: zoom 1 to 2 with
    // the centre 100 right of pan gives mx -50, so pan moves -100 and that pixel stays.
    const long mx = std::lround(c.x() / z1 - c.x() / z0);
    const long my = std::lround(c.y() / z1 - c.y() / z0);
    m_pan += QPoint(int(std::lround(z1 * mx)), int(std::lround(z1 * my)));
    m_zoom = z1;
    update();
}

void AutomapScreen::zoomIn()
{
    // The centre is the widget point at half the frame size.
    zoomAbout(1.3f, QPoint(m_frameWidth / 2, m_frameHeight / 2));
}

void AutomapScreen::zoomOut()
{
    zoomAbout(1 / 1.3f, QPoint(m_frameWidth / 2, m_frameHeight / 2));
}

void AutomapScreen::zoomReset()
{
    m_pan = areaOrigin();
    m_zoom = m_defaultZoom;
    update();
}

void AutomapScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeControls(width());
    // Only the default zoom follows the new height, guarded against a zero frame height; the
    // current zoom stays until zoomReset or a fit.
    m_defaultZoom = float(height() - 160 - extraControlsHeight()) / std::max(1, m_frameHeight);
    m_pictureArea->updateGeometry();
}
