/*
 * Turns each mouse-button release, key release or wheel event that reaches the filter into one
 * deferred call to the project's checkSettings, with at most one call queued at a time.
 */
#include "usereditwatcher.h"

#include "project.h"

#include <QEvent>
#include <QTimer>

UserEditWatcher::UserEditWatcher(Project *project, QObject *parent)
    : QObject(parent)
    , m_project(project)
{
}

bool UserEditWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        // After the gesture's own handlers (and a dialog it closed) are done.
        if (!m_checkPending) {
            m_checkPending = true;
            QTimer::singleShot(0, this, &UserEditWatcher::check);
        }
        break;
    default:
        break;
    }
    // The event is only observed: it goes on to the base filter, which lets it through, so the
    // widget still handles it.
    return QObject::eventFilter(watched, event);
}

void UserEditWatcher::check()
{
    // Cleared before the check, so a gesture made during the check queues a new one.
    m_checkPending = false;
    if (m_project)
        m_project->checkSettings();
}
