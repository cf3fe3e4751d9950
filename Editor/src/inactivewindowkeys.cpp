#include "inactivewindowkeys.h"

#include "mainwindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

InactiveWindowKeys::InactiveWindowKeys(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
}

// Keys come from the window system to a window of no widget: the main
// window's own or one of the native windows inside it (the canvas's GL
// window), whichever lies under the pointer.
bool InactiveWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    if (!isInactiveMainWindow(window))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // A widget that takes the key itself (a text field its Ctrl+Z) keeps it
    // from the shortcuts, as in the active window.
    QKeyEvent override(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                       key->count());
    override.ignore();
    QCoreApplication::sendEvent(window, &override);
    if (override.isAccepted() || !m_window->triggerShortcut(key))
        return false;
    key->accept();
    return true;
}

bool InactiveWindowKeys::isInactiveMainWindow(const QWindow *window) const
{
    if (m_window->isActiveWindow())
        return false;
    while (window->parent())
        window = window->parent();
    return window == m_window->windowHandle();
}
