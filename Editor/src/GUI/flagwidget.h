/*
 * Declares the boolean-parameter editor. Its check box writes the parameter and emits
 * valueChange(this), and parameterChanged follows changes made elsewhere. Resize and font-change
 * events refit the caption to the width.
 */
#pragma once

#include "iparameterwidget.h"

#include <QPointer>
#include <QWidget>

class Parameter;
class QCheckBox;

// The editor of boolean parameters: a check box captioned with the name.
class FlagWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    FlagWidget(QWidget *parent, Parameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_FLAG; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;

    QCheckBox *checkBox() const { return m_checkBox; }

signals:
    void valueChange(FlagWidget *widget);

public slots:
    void parameterChanged();
    void onClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitLabel();

    QPointer<Parameter> m_parameter;
    QString m_name;
    QCheckBox *m_checkBox = nullptr;
    // Records only setReadOnly; isReadOnly also reports the parameter's own read-only flag.
    bool m_readOnly = false;
};
