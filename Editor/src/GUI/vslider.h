#pragma once

#include "sliderbase.h"

// The vertical twin of Slider (volume and opacity of media items): 24 px
// wide, dragged upwards with the left button, no numeric editor and no
// integer rounding.
class VSlider : public SliderBase
{
    Q_OBJECT

public:
    explicit VSlider(QWidget *parent, Parameter *parameter = nullptr, const QString &text = QString(),
                     const QString &iconPath = QString());

    // True while the slider announces a change the user made.
    bool isEmitting() const { return m_emitting; }

signals:
    void value_change(VSlider *slider);

public slots:
    void parameterChanged() override;

protected:
    void apply() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_emitting = false;
};
