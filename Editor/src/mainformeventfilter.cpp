#include "mainformeventfilter.h"

#include "mainwindow.h"

#include <QKeyEvent>

MainFormEventFilter::MainFormEventFilter(MainWindow *window)
    : m_window(window)
{
}

bool MainFormEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Qt matches a key with the shortcuts of the active widget window
        // only: over a window of no widget none match, and the key map alone
        // would take Ctrl+L for L (lock) and Ctrl+S for nothing. The main
        // window's shortcuts come first here, as they do in it.
        if (!watched->isWidgetType() && m_window->triggerShortcut(key)) {
            key->accept();
            return true;
        }
        m_window->keyPressEvent(key);
    }
    return QObject::eventFilter(watched, event);
}
