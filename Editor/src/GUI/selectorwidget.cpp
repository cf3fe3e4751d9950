#include "selectorwidget.h"

#include "processors/selectorparameter.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

SelectorWidget::SelectorWidget(QWidget *parent, Parameter *parameter)
    : QComboBox(parent)
    , m_parameter(parameter)
{
    if (parameter->type() != Parameter::TYPE_SELECTOR)
        qFatal("parameter->type() != Parameter::TYPE_SELECTOR");
    clear();
    if (auto *selector = dynamic_cast<SelectorParameter *>(parameter)) {
        for (int i = 0; i < selector->items.size(); ++i)
            addItem(selector->items.at(i), i);
        auto *items = qobject_cast<QStandardItemModel *>(model());
        for (auto it = selector->unavailableItems.cbegin(); it != selector->unavailableItems.cend(); ++it) {
            if (QStandardItem *item = items ? items->item(it.key()) : nullptr) {
                item->setEnabled(false);
                item->setToolTip(it.value());
            }
        }
    }
    setCurrentIndex(parameter->toInt());
    connect(parameter, &Parameter::valueChange, this, &SelectorWidget::valueChange);
    setEnabled(!parameter->readOnly);
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &SelectorWidget::currentIndexChanged);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(24);
    setMouseTracking(true);
    setToolTip(parameter->name());
}

void SelectorWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEnabled(!readOnly);
}

bool SelectorWidget::isReadOnly() const
{
    return m_readOnly || (m_parameter && m_parameter->readOnly);
}

void SelectorWidget::currentIndexChanged(int)
{
    if (!m_parameter)
        return;
    const QSignalBlocker blocker(this);
    m_parameter->setValue(currentIndex());
}

void SelectorWidget::valueChange()
{
    if (signalsBlocked() || !m_parameter)
        return;
    setCurrentIndex(m_parameter->toInt());
}
