#include "GUI/wheelfocusguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

WheelFocusGuard *WheelFocusGuard::instance()
{
    // Shared by every box; it keeps no state.
    static WheelFocusGuard *guard = new WheelFocusGuard;
    return guard;
}

bool WheelFocusGuard::isValueBox(const QWidget *widget)
{
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

void WheelFocusGuard::install(QWidget *box)
{
    if (!isValueBox(box))
        return;
    if ((box->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(instance());
}

bool WheelFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *box = static_cast<QWidget *>(watched);
    const QWidget *focus = QApplication::focusWidget();
    if (box->hasFocus() || (focus && box->isAncestorOf(focus)))
        return false;
    // Not for the box: ignored, the wheel goes on to what holds it.
    event->ignore();
    return true;
}
