#pragma once

#include <QDoubleSpinBox>

// The slider's numeric editor: Escape closes it.
class MyDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
};
