/*
 * Event helpers shared by the painted buttons: which input events a disabled button swallows, and
 * re-grabbing a window shortcut. A process-wide list records each grab still held, by widget and
 * id, so grabbedShortcuts can report those of one window. regrabShortcut releases and forgets the
 * old id before grabbing the new sequence, and recording a widget that has no entry yet connects
 * its destroyed signal to drop all its entries.
 */
#include "buttonevents.h"

#include <QWidget>

#include <algorithm>

namespace ButtonEvents {

namespace {

// Every grab still held, by widget; a widget's entries go with it.
QList<GrabbedShortcut> &grabs()
{
    // A function-local static, built on first use and shared by all widgets.
    static QList<GrabbedShortcut> list;
    return list;
}

void forget(QWidget *widget, int id)
{
    QList<GrabbedShortcut> &list = grabs();
    // An id of 0 removes every entry of the widget, as on its destruction.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const GrabbedShortcut &g) { return g.widget == widget && (id == 0 || g.id == id); }),
               list.end());
}

void remember(QWidget *widget, int id, const QKeySequence &sequence)
{
    QList<GrabbedShortcut> &list = grabs();
    const bool known = std::any_of(list.cbegin(), list.cend(), [&](const GrabbedShortcut &g) { return g.widget == widget; });
    // Only a widget with no entry at this moment gets a destroyed connection.
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { forget(widget, 0); });
    list.append(GrabbedShortcut{widget, id, sequence});
}

} // namespace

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
    if (oldId != 0) {
        widget->releaseShortcut(oldId);
        forget(widget, oldId);
    }
    const int id = widget->grabShortcut(sequence, Qt::WindowShortcut);
    // A failed grab returns 0, which is not recorded.
    if (id != 0)
        remember(widget, id, sequence);
    return id;
}

QList<GrabbedShortcut> grabbedShortcuts(const QWidget *window)
{
    QList<GrabbedShortcut> found;
    for (const GrabbedShortcut &g : qAsConst(grabs())) {
        // Matches by each widget's top-level window, so grabs of nested widgets count for their
        // window.
        if (g.widget->window() == window)
            found.append(g);
    }
    return found;
}

void takeAmbiguousShortcut(QWidget *widget)
{
    if (widget->focusPolicy() != Qt::NoFocus)
        widget->setFocus(Qt::ShortcutFocusReason);
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace ButtonEvents
