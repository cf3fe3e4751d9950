#include "mainformeventfilter.h"

#include "mainwindow.h"

#include <QKeyEvent>

MainFormEventFilter::MainFormEventFilter(MainWindow *window)
    : m_window(window)
{
}

bool MainFormEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        m_window->keyPressEvent(static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}
