#pragma once

#include "iparameterwidget.h"

#include <QComboBox>
#include <QPointer>

class Parameter;

// The editor of selector parameters: a combo box of the parameter's items.
class SelectorWidget : public QComboBox, public IParameterWidget
{
    Q_OBJECT

public:
    SelectorWidget(QWidget *parent, Parameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_SELECTOR; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;

public slots:
    void valueChange();
    void currentIndexChanged(int index);

private:
    QPointer<Parameter> m_parameter;
    bool m_readOnly = false;
};
