/*
 * Opening remembers which widget held the keyboard, closing hands it back or clears focus, and
 * releasing Escape closes the editor.
 */
#include "mydoublespinbox.h"

#include <QApplication>
#include <QKeyEvent>

void MyDoubleSpinBox::openEditor()
{
    QWidget *focus = QApplication::focusWidget();
    // The editor and its own children are never remembered, so closing cannot refocus the hidden
    // editor.
    m_focusBefore = focus && focus != this && !isAncestorOf(focus) ? focus : nullptr;
    show();
    setFocus(Qt::OtherFocusReason);
}

void MyDoubleSpinBox::closeEditor()
{
    if (hasFocus()) {
        QWidget *back = m_focusBefore;
        if (back && back->window() == window() && back->isVisible() && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
    }
    m_focusBefore = nullptr;
    hide();
}

void MyDoubleSpinBox::keyReleaseEvent(QKeyEvent *event)
{
    QDoubleSpinBox::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Escape)
        closeEditor();
}
