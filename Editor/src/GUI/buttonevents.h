#pragma once

#include <QEvent>
#include <QKeySequence>
#include <QList>

class QShortcutEvent;
class QWidget;

// Event handling shared by the painted buttons and switches.
namespace ButtonEvents {

// Mouse, wheel, tablet, context-menu and hover events that a disabled button
// swallows instead of passing them to its parent.
bool swallowedWhileDisabled(QEvent::Type type);

// Releases the shortcut `oldId` (when not 0) of `widget` and grabs `sequence`
// for its window; returns the new id.
int regrabShortcut(QWidget *widget, int oldId, const QKeySequence &sequence);

// One shortcut grabbed through regrabShortcut and not released since.
struct GrabbedShortcut
{
    QWidget *widget;
    int id;
    QKeySequence sequence;
};

// The shortcuts grabbed for widgets of `window` (the widgets' window), in
// the order they were grabbed: what Qt's shortcut map matches in that
// window once it is active. GUI thread only.
QList<GrabbedShortcut> grabbedShortcuts(const QWidget *window);

// An ambiguous shortcut moves the focus to the widget (when it takes focus)
// and marks its window as changing focus by keyboard.
void takeAmbiguousShortcut(QWidget *widget);

} // namespace ButtonEvents
