#pragma once

#include "iparameterwidget.h"

#include <QComboBox>
#include <QPointer>

class Parameter;

// The editor of selector parameters: a combo box of the parameter's items
// that names its parameter, the name on the left and the chosen item on the
// right, as the sliders show theirs.
class SelectorWidget : public QComboBox, public IParameterWidget
{
    Q_OBJECT

public:
    SelectorWidget(QWidget *parent, Parameter *parameter);

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_SELECTOR; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() const override;
    // The parameter's name as the box shows it (without a trailing colon).
    QString caption() const { return m_caption; }
    // Whether the last paint had to cut the caption short.
    bool isCaptionElided() const { return m_captionElided; }

public slots:
    void valueChange();
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Parameter> m_parameter;
    QString m_caption;
    bool m_captionElided = false;
    bool m_readOnly = false;
};
