#pragma once

#include <QObject>
#include <QPointer>

class Project;

// Watches the whole application for the end of a user's gesture (a mouse
// button or key let go, a wheel turned) and, once per turn of the event
// loop, lets the project see whether a named block or a setting of the
// file changed with it: the pixel mapping, its devices and fixtures, the
// outputs, the global volume and opacity, the flags of the menus, the
// output frame size and the background image are changed by many windows,
// menus and dialogs, and this one place catches them all. GUI thread.
class UserEditWatcher : public QObject
{
    Q_OBJECT

public:
    UserEditWatcher(Project *project, QObject *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    QPointer<Project> m_project;
    bool m_checkPending = false;
};
