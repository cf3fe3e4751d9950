#pragma once

#include "iparameterwidget.h"

#include <QPointer>
#include <QWidget>

class LineEditWidget;
class Parameter;

// Shows a text parameter under a caption; the text can be selected and
// copied but not changed.
class TextEditWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    TextEditWidget(QWidget *parent, Parameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_TEXT; }
    void setReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    bool isReadOnly() const override;

    LineEditWidget *lineEdit() const { return m_lineEdit; }

public slots:
    void externalChanging();

private:
    QPointer<Parameter> m_parameter;
    LineEditWidget *m_lineEdit = nullptr;
};
