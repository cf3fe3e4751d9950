#pragma once

#include "GUI/buttonwidget.h"

// A checkable button drawn as the switch it is: its name, and a sliding
// knob that shows "ON" or "OFF", rather than a tab-like face. It behaves as
// a checkable ButtonWidget (toggled, setPushed, isPushed).
class ToggleSwitch : public ButtonWidget
{
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
