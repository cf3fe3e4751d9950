#pragma once

#include "sliderbase.h"

class MyDoubleSpinBox;

// The editor of numeric parameters and the numeric control of many windows:
// a 24 px bar with the name on the left, the value on the right and a filled
// bar along the bottom. Drag to change, wheel to step, right-click for the
// default, double-click for a numeric editor.
class Slider : public SliderBase
{
    Q_OBJECT

public:
    explicit Slider(QWidget *parent, Parameter *parameter = nullptr, const QString &text = QString(),
                    const QString &iconPath = QString());

    void setDefaultValue(float value) { m_defaultValue = value; }
    float defaultValue() const { return m_defaultValue; }
    MyDoubleSpinBox *valueEditor() const { return m_editor; }
    // A value's text as the slider shows it.
    QString valueText(float value) const;
    // The narrowest width at which the name and every value of the range
    // read whole.
    int textsFitWidth() const;

signals:
    void value_change(Slider *slider);

public slots:
    void parameterChanged() override;
    void valueEdited(double value);
    void valueEditorClose();

protected:
    void apply() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void configureEditor();

    float m_defaultValue = 0;
    MyDoubleSpinBox *m_editor = nullptr;
};
