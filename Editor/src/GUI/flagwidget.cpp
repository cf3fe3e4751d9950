#include "flagwidget.h"

#include "processors/parameter.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QSignalBlocker>
#include <QVBoxLayout>

FlagWidget::FlagWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , m_parameter(parameter)
    , m_name(parameter->name())
{
    m_checkBox = new QCheckBox(m_name, this);
    m_checkBox->setFocusPolicy(Qt::NoFocus);
    m_checkBox->setFixedHeight(22);
    // The label's full length must not widen the narrow parameters panel
    // beyond its view, where it would be cut off: the label is set smaller
    // to fit instead (fitLabel).
    m_checkBox->setMinimumWidth(1);
    {
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(parameter->toBool());
    }
    connect(m_checkBox, &QCheckBox::toggled, this, &FlagWidget::onClick);
    connect(parameter, &Parameter::valueChange, this, &FlagWidget::parameterChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_checkBox);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(22);
    setEnabled(!parameter->readOnly);
}

void FlagWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLabel();
}

void FlagWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLabel();
}

// Down to three quarters of the panel's font, as far as the label needs.
void FlagWidget::fitLabel()
{
    const QFont base = font();
    const qreal full = QFontInfo(base).pointSizeF();
    QFont fitted = base;
    for (qreal size = full; size >= full * 0.75; size -= 0.5) {
        fitted.setPointSizeF(size);
        m_checkBox->setFont(fitted);
        if (m_checkBox->sizeHint().width() <= width())
            return;
    }
}

void FlagWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_checkBox->setEnabled(!readOnly);
}

bool FlagWidget::isReadOnly() const
{
    return m_readOnly || (m_parameter && m_parameter->readOnly);
}

void FlagWidget::onClick()
{
    if (m_parameter) {
        const QSignalBlocker blocker(this);
        m_parameter->setValue(m_checkBox->isChecked());
    }
    emit valueChange(this);
}

void FlagWidget::parameterChanged()
{
    // The check box is not blocked: a change from elsewhere that flips it
    // runs onClick, which finds the value already stored and only announces
    // it.
    if (signalsBlocked() || !m_parameter)
        return;
    m_checkBox->setChecked(m_parameter->toBool());
}
