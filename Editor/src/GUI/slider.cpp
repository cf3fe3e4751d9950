/*
 * Builds the horizontal slider on SliderBase: it paints the name, the value and a bar with a
 * pointer along the bottom, and turns mouse input into values. A left drag moves an uncommitted
 * offset that is written to the parameter on every move and committed on release. A right press
 * resets to the default, and a double click opens a hidden MyDoubleSpinBox laid out over the
 * slider. A change signalled by the bound parameter re-reads its range, step and value.
 */
#include "slider.h"

#include "mydoublespinbox.h"
#include "processors/parameter.h"
#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
int sliderCounter = 0;
constexpr int sliderHeight = 24;
constexpr int iconColumn = 20;
// The frame around the texts and bar, and the texts' margin inside it.
constexpr int frameWidth = 2;
constexpr int textMargin = 3;
} // namespace

Slider::Slider(QWidget *parent, Parameter *parameter, const QString &text, const QString &iconPath)
    : SliderBase(parent, parameter, text, iconPath)
{
    // Each Slider takes the next number of a count shared by all Sliders: 0, 1, 2, …
    widgetIndex = sliderCounter++;
    setFixedHeight(sliderHeight);

    m_editor = new MyDoubleSpinBox(this);
    m_editor->hide();
    m_editor->setFixedHeight(sliderHeight);
    m_editor->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    configureEditor();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(iconPath.isEmpty() ? 0 : iconColumn, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_editor);
    layout->addStretch();

    connect(m_editor, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &Slider::valueEdited);
    connect(m_editor, &QDoubleSpinBox::editingFinished, this, &Slider::valueEditorClose);
    if (parameter)
        connect(parameter, &Parameter::valueChange, this, &Slider::parameterChanged);
}

QString Slider::valueText(float value) const
{
    // Integer mode rounds, so 2.6 shows "3"; otherwise the text keeps four significant digits, so
    // 0.123456 shows "0.1235".
    return m_integerMode ? QString::number(qRound(value)) : QString::number(value, 'g', 4);
}

int Slider::textsFitWidth() const
{
    // The ends of the range, and a value inside it with all the digits the
    // text shows.
    const float inside = m_minimum + (m_maximum - m_minimum) * 0.12345f;
    int widest = 0;
    for (float value : {m_minimum, m_maximum, inside})
        widest = qMax(widest, textsWidth(valueText(value)));
    // The frame and margin add 2 × (2 + 3) = 10 px to the widest texts.
    return (m_icon.isNull() ? 0 : iconColumn) + 2 * (frameWidth + textMargin) + widest;
}

void Slider::configureEditor()
{
    // Setting up the editor is no edit by the user.
    const QSignalBlocker blocker(m_editor);
    // Blocked so that the setValue below does not call valueEdited and write to the parameter.
    m_editor->setDecimals(m_integerMode ? 0 : 6);
    m_editor->setRange(m_minimum, m_maximum);
    m_editor->setSingleStep(m_singleStep);
    m_editor->setValue(m_value);
}

void Slider::apply()
{
    if (m_parameter) {
        // The parameter's echo reaches parameterChanged with signals blocked and is ignored.
        // value_change is emitted after the blocker's scope ends, so listeners still get it.
        const QSignalBlocker blocker(this);
        if (m_integerMode)
            m_parameter->setValue(int(m_value + m_dragOffset));
        else
            m_parameter->setValue(double(m_value + m_dragOffset));
    }
    emit value_change(this);
}

void Slider::parameterChanged()
{
    if (signalsBlocked() || !m_parameter)
        return;
    readRange();
    updateSingleStep();
    m_value = float(m_parameter->realValue());
    // A change from outside drops a running drag's offset; the next move measures again from the
    // new value.
    m_dragOffset = 0;
    update();
}

void Slider::valueEdited(double value)
{
    m_value = float(value);
    m_dragOffset = 0;
    update();
    apply();
}

void Slider::valueEditorClose()
{
    m_editor->closeEditor();
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    chooseForWheel();
    if (event->button() == Qt::LeftButton) {
        beginDrag(event->pos());
    } else if (event->button() == Qt::RightButton) {
        if (m_parameter) {
            // The slider itself changes only when the parameter's change comes back through
            // parameterChanged.
            m_parameter->resetToDefault();
        } else {
            m_value = m_defaultValue;
            update();
            emit value_change(this);
        }
    }
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // The whole width spans the whole range.
    const float g = float(qAbs(m_maximum - m_minimum) * float(event->pos().x() - m_pressX) / float(width()));
    // With a range of 0 to 10, a width of 200 and a move of 40 px to the right, g is 2. From a
    // value of 9, the clamp stops at 10, so the offset is 1.
    m_dragOffset = clampToRange(m_value + g) - m_value;
    if (m_integerMode)
        m_dragOffset = float(qRound(m_dragOffset));
    update();
    // Every move writes to the parameter, so it follows the drag live; endDrag commits the value
    // on release.
    apply();
}

void Slider::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragging)
        return;
    if (m_integerMode)
        m_dragOffset = float(qRound(m_dragOffset));
    endDrag();
}

void Slider::mouseDoubleClickEvent(QMouseEvent *)
{
    // Loads the current range, step and value before the editor shows.
    configureEditor();
    m_editor->openEditor();
}

void Slider::wheelEvent(QWheelEvent *event)
{
    wheelBy(event, m_integerMode ? 1.f : m_singleStep);
}

void Slider::paintEvent(QPaintEvent *)
{
    if (m_editor->isVisible())
        return;
    QPainter painter(this);
    QRect area = contentsRect();
    if (!m_icon.isNull())
        area.setLeft(area.left() + iconColumn);
    const QRect c = paintFrame(painter, area);
    const QRect textRect = c.adjusted(textMargin, 0, -textMargin, 0);

    const float shown = shownValue();
    paintTexts(painter, textRect, valueText(shown));

    // With an inner width of 100 at a quarter of the range, b is 25 and the bar spans columns left
    // to left + 24. At b = 0 the bar is empty, but the pointer still shows at the left edge.
    const int b = int(float(c.width()) * shownFraction());
    // The bar is 2 px tall, or 5 px while hovered.
    const int top = c.bottom() - (m_hovered ? 4 : 1);
    const QRect bar(QPoint(c.left(), top), QPoint(c.left() + b - 1, c.bottom()));
    const int h = bar.right();
    // The pointer is a triangle whose tip stands 5 px above the bar's top, just past its right
    // end.
    paintBar(painter, bar,
             QPolygon({QPoint(h + 1, top - 5), QPoint(h + 8, c.bottom() + 1), QPoint(h - 6, c.bottom() + 1)}));
}
