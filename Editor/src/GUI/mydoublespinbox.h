#pragma once

#include <QDoubleSpinBox>
#include <QPointer>

// The slider's numeric editor, opened over the slider for typing a value.
// Return commits the value and Escape leaves; either way the editor closes
// and gives the keyboard back to the widget that had it before (or to the
// window), so that the window's keys, Ctrl+Z above all, reach the document
// again instead of a hidden editor that would take them as its own.
class MyDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // Shows the editor and gives it the keyboard.
    void openEditor();
    // Hides the editor; the keyboard goes back where it was before.
    void closeEditor();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_focusBefore;
};
