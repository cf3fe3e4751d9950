#include "sliderbase.h"

#include "history.h"
#include "processors/parameter.h"
#include "theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWheelEvent>

namespace {
const float stepTable[] = {0.0001f, 0.001f, 0.01f, 0.1f, 1.f, 5.f, 10.f, 25.f, 100.f, 1000.f};
// Between the name and the value, so that the two never touch.
constexpr int nameValueGap = 4;

QFont nameFontOf(const QFont &font)
{
    QFont name = font;
    name.setPixelSize(14);
    return name;
}

QFont valueFontOf(const QFont &font)
{
    QFont value = font;
    value.setWeight(QFont::Bold);
    return value;
}
} // namespace

SliderBase::SliderBase(QWidget *parent, Parameter *parameter, const QString &text, const QString &iconPath)
    : QWidget(parent)
    , m_parameter(parameter)
{
    readRange();
    m_integerMode = (m_maximum - m_minimum) >= 100;
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    if (parameter && parameter->readOnly)
        setEnabled(false);
    if (iconPath == QLatin1String("spacer")) {
        // A blank that still reserves the icon column.
        m_icon = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        m_icon.fill(Qt::transparent);
    } else if (!iconPath.isEmpty()) {
        m_icon = QImage(iconPath);
    }
    m_value = parameter ? float(parameter->realValue()) : 0.f;
    m_name = parameter ? parameter->name() : text;
    updateSingleStep();
}

SliderBase::~SliderBase()
{
    // A slider that goes away in the middle of a drag must not leave the
    // undo history on hold, or no undo point would ever be taken again.
    if (m_dragging)
        setUndoHold(false);
}

void SliderBase::setUndoHold(bool hold)
{
    if (HistoryStack *history = HistoryStack::instance())
        history->setHold(hold);
}

void SliderBase::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEnabled(!readOnly);
}

bool SliderBase::isReadOnly() const
{
    return m_readOnly || (m_parameter && m_parameter->readOnly);
}

void SliderBase::setValue(float value)
{
    m_value = value;
    m_dragOffset = 0;
    update();
}

void SliderBase::updateSingleStep()
{
    const float r = (m_maximum - m_minimum) / 500.f;
    m_singleStep = 1.f;
    for (int i = 1; i < 10; ++i) {
        if (stepTable[i] > r) {
            m_singleStep = stepTable[i - 1];
            break;
        }
    }
}

void SliderBase::readRange()
{
    if (!m_parameter)
        return;
    m_minimum = float(m_parameter->minimum().toDouble());
    m_maximum = float(m_parameter->maximum().toDouble());
}

float SliderBase::clampToRange(float v) const
{
    return qBound(m_minimum, v, m_maximum);
}

float SliderBase::shownValue() const
{
    return clampToRange(m_value + m_dragOffset);
}

float SliderBase::shownFraction() const
{
    const float span = m_maximum - m_minimum;
    return span > 0 ? (shownValue() - m_minimum) / span : 0.f;
}

void SliderBase::beginDrag(const QPoint &pos)
{
    setUndoHold(true);
    m_pressX = pos.x();
    m_pressY = pos.y();
    m_dragOffset = 0;
    m_dragging = true;
    m_dragStartValue = m_value;
}

void SliderBase::endDrag()
{
    setUndoHold(false);
    m_dragging = false;
    // A press let go where nothing moved (a click, a double click) sets
    // nothing: a value beyond the range stays what its owner holds.
    if (m_dragOffset == 0.f)
        return;
    m_value = clampToRange(m_value + m_dragOffset);
    m_dragOffset = 0;
    apply();
    // The drag's own undo requests were dropped while the history was held,
    // and the release writes the value the last move wrote already, so no
    // owner asks again: the drag's one undo point is asked for here.
    if (m_value != m_dragStartValue)
        HistoryStack::demandState();
}

bool SliderBase::takesWheel() const
{
    return m_wheelChosen || hasFocus();
}

void SliderBase::wheelBy(QWheelEvent *event, float step)
{
    if (!takesWheel()) {
        event->ignore();
        return;
    }
    const int d = event->angleDelta().y() / 120;
    if (event->modifiers() == Qt::ControlModifier)
        step *= 10;
    m_value = clampToRange(m_value + float(d) * step);
    update();
    apply();
}

QRect SliderBase::paintFrame(QPainter &painter, const QRect &area)
{
    QColor disabled = themeControl;
    disabled.setAlpha(128);
    painter.fillRect(area, isEnabled() ? themeControl : disabled);
    if (m_hovered) {
        painter.setPen(QPen(themeHovered, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    }
    painter.drawImage(0, 2, m_icon);
    const QRect inner = area.adjusted(2, 2, -2, -2);
    painter.setClipRect(inner);
    return inner;
}

int SliderBase::textsWidth(const QString &valueText) const
{
    return QFontMetrics(nameFontOf(font())).horizontalAdvance(m_name) + nameValueGap
           + QFontMetrics(valueFontOf(font())).horizontalAdvance(valueText);
}

void SliderBase::paintTexts(QPainter &painter, const QRect &rect, const QString &valueText)
{
    QColor namePen = themeText;
    namePen.setAlpha(66);
    painter.setFont(nameFontOf(font()));
    painter.setPen(namePen);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, m_name);
    painter.setFont(valueFontOf(font()));
    painter.setPen(themeText);
    painter.drawText(rect, Qt::AlignRight | Qt::AlignTop, valueText);
}

void SliderBase::paintBar(QPainter &painter, const QRect &bar, const QPolygon &pointer)
{
    painter.fillRect(bar, themeSelected);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeSelected);
    painter.drawPolygon(pointer);
}

void SliderBase::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void SliderBase::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_wheelChosen = false;
    update();
}
