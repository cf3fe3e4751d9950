#include "inactivewindowkeys.h"

#include "canvas.h"
#include "mainwindow.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

InactiveWindowKeys::InactiveWindowKeys(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
}

// Keys come from the window system to a window of no widget: the main
// window's own or one of the native windows inside it (the status bar's,
// the canvas's GL window), whichever lies under the pointer. There Qt gives
// them to the focus of that native window's own widgets only: over the
// status bar the canvas's keys (the arrows, Plus) reached no one.
bool InactiveWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    if (!isInactiveMainWindow(window) || QWidget::keyboardGrabber() || QApplication::activePopupWidget())
        return false;
    QWidget *target = keyboardWidget();
    auto *key = static_cast<QKeyEvent *>(event);
    if (press) {
        // A widget that takes the key itself (a text field its Ctrl+Z) keeps
        // it from the shortcuts, as in the active window.
        QKeyEvent override(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->nativeScanCode(),
                           key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                           key->count());
        override.ignore();
        QCoreApplication::sendEvent(target, &override);
        if (!override.isAccepted() && m_window->triggerShortcut(key)) {
            key->accept();
            return true;
        }
    }
    // As the active window has it: the key goes to the window's focus and
    // from there up to the window's key map.
    QCoreApplication::sendEvent(target, key);
    return true;
}

// The window's focus; none before the first click, when activation would
// give it to the first widget that takes it, the canvas.
QWidget *InactiveWindowKeys::keyboardWidget() const
{
    if (!m_window->focusWidget()) {
        if (Canvas *canvas = canvasOf(m_window->workContext()))
            canvas->setFocus(Qt::OtherFocusReason);
    }
    QWidget *focus = m_window->focusWidget();
    return focus ? focus : m_window;
}

bool InactiveWindowKeys::isInactiveMainWindow(const QWindow *window) const
{
    if (m_window->isActiveWindow())
        return false;
    while (window->parent())
        window = window->parent();
    return window == m_window->windowHandle();
}
