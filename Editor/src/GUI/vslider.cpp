/*
 * A vertical slider bound to a Parameter: a left-button drag upwards moves the value across the
 * parameter's range, the right button resets the parameter to its default, and the wheel steps by
 * the single step. While a drag runs, the value shown is m_value plus m_dragOffset. apply writes
 * that sum into the parameter and announces it with value_change. parameterChanged follows outside
 * changes to the parameter, but it keeps the slider's own value and offset when the change arrives
 * during apply's announcement.
 */
#include "vslider.h"

#include "processors/parameter.h"
#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace {
constexpr int iconRow = 20;
} // namespace

VSlider::VSlider(QWidget *parent, Parameter *parameter, const QString &text, const QString &iconPath)
    : SliderBase(parent, parameter, text, iconPath)
{
    setFixedWidth(24);
    // Without a parameter nothing is connected, so the slider never follows outside changes.
    if (parameter)
        connect(parameter, &Parameter::valueChange, this, &VSlider::parameterChanged);
}

void VSlider::apply()
{
    if (m_parameter) {
        // Blocking this slider's signals makes parameterChanged return at once if the parameter
        // reports the new value while setValue runs, so the slider does not read its own write
        // back.
        const QSignalBlocker blocker(this);
        m_parameter->setValue(double(m_value + m_dragOffset));
    }
    // While this flag is set, a parameter change made by a listener of value_change still updates
    // range and step, but it leaves m_value and the drag offset alone.
    m_emitting = true;
    emit value_change(this);
    m_emitting = false;
}

void VSlider::parameterChanged()
{
    if (signalsBlocked() || !m_parameter)
        return;
    // The range and step are read again on each change, because the parameter may report a new
    // range.
    readRange();
    updateSingleStep();
    if (!m_emitting) {
        m_value = float(m_parameter->realValue());
        m_dragOffset = 0;
    }
    update();
}

void VSlider::mousePressEvent(QMouseEvent *event)
{
    chooseForWheel();
    if (event->button() == Qt::LeftButton)
        beginDrag(event->pos());
    else if (event->button() == Qt::RightButton && m_parameter)
        m_parameter->resetToDefault();
}

void VSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Upwards increases; the whole height spans the whole range.
    const float g = float(qAbs(m_maximum - m_minimum) * float(m_pressY - event->pos().y()) / float(height()));
    // Worked example: range 0..100, height 200 and the pointer 50 px above the press point give g
    // = 100 * 50 / 200 = 25. The offset is taken after clamping, so m_value plus the offset is
    // what clampToRange returns.
    m_dragOffset = clampToRange(m_value + g) - m_value;
    update();
    // Each move writes the value at once, not only on release.
    apply();
}

void VSlider::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragging)
        endDrag();
}

// Left empty: a double click does nothing here.
void VSlider::mouseDoubleClickEvent(QMouseEvent *)
{
}

void VSlider::wheelEvent(QWheelEvent *event)
{
    wheelBy(event, m_singleStep);
}

void VSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect area = contentsRect();
    if (!m_icon.isNull())
        area.setTop(area.top() + iconRow);
    const QRect c = paintFrame(painter, area);
    // The text keeps 3 px clear at the top and bottom.
    const QRect textRect = c.adjusted(0, 3, 0, -3);

    // Text runs upwards: the frame is turned by 270 degrees about the centre.
    painter.save();
    painter.translate(QRectF(textRect).center());
    painter.rotate(270);
    // After the turn, width and height swap. A 18 x 100 text area becomes the rectangle (-50, -9,
    // 100, 18), centred on the origin.
    const QRect turned(-textRect.height() / 2, -textRect.width() / 2, textRect.height(), textRect.width());
    paintTexts(painter, turned, QString::number(shownValue(), 'g', 3));
    painter.restore();

    // Example: height 100 and fraction 0.25 give e = 25, so the bar fills the bottom 25 rows.
    const int e = int(float(c.height()) * shownFraction());
    // The bar is 1 px wide and grows to 4 px while hovered.
    const int left = c.right() - (m_hovered ? 4 : 1);
    const QRect bar(QPoint(left, c.bottom() - e + 1), QPoint(c.right(), c.bottom()));
    const int top = bar.top();
    paintBar(painter, bar,
             QPolygon({QPoint(left - 5, top + 1), QPoint(c.right() + 1, top + 8), QPoint(c.right() + 1, top - 6)}));
}
