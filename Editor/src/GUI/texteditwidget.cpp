/*
 * Shows a Parameter as a caption over a read-only line edit and keeps the two in step. The
 * constructor fills the field from the parameter's string and connects valueChange to
 * externalChanging. externalChanging copies the string again only when it differs from the field's
 * text.
 */
#include "texteditwidget.h"

#include "lineeditwidget.h"
#include "processors/parameter.h"

#include <QGridLayout>
#include <QLabel>

TextEditWidget::TextEditWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , m_parameter(parameter)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *caption = new QLabel(parameter->name() + QLatin1Char(':'), this);
    caption->setFixedHeight(20);
    caption->setStyleSheet(QStringLiteral("QLabel{color:#AAA;font-size: 11pt;}"));
    layout->addWidget(caption, 0, 0);
    m_lineEdit = new LineEditWidget(parameter->toString(), this);
    m_lineEdit->setFixedHeight(24);
    m_lineEdit->setReadOnly(true);
    layout->addWidget(m_lineEdit, 1, 0);
    setFixedHeight(44);
    connect(parameter, &Parameter::valueChange, this, &TextEditWidget::externalChanging);
}

bool TextEditWidget::isReadOnly() const
{
    // setReadOnly works by disabling the widget, so a disabled widget reads as read-only.
    // m_parameter is a QPointer, so once the parameter is deleted only the enabled state decides.
    return !isEnabled() || (m_parameter && m_parameter->readOnly);
}

void TextEditWidget::externalChanging()
{
    // The comparison skips setText when the field already shows the parameter's current string.
    if (m_parameter && m_parameter->toString() != m_lineEdit->text())
        m_lineEdit->setText(m_parameter->toString());
}
