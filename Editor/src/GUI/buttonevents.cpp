#include "buttonevents.h"

#include <QWidget>

namespace ButtonEvents {

bool swallowedWhileDisabled(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}

int regrabShortcut(QWidget *widget, int oldId, const QKeySequence &sequence)
{
    if (oldId != 0)
        widget->releaseShortcut(oldId);
    return widget->grabShortcut(sequence, Qt::WindowShortcut);
}

void takeAmbiguousShortcut(QWidget *widget)
{
    if (widget->focusPolicy() != Qt::NoFocus)
        widget->setFocus(Qt::ShortcutFocusReason);
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace ButtonEvents
