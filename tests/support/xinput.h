#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// Keys and clicks as the X server delivers them from a keyboard and a mouse:
// xdotool asks the server (XTEST) to make the events, which then reach the
// windows as a user's do, with pointer crossings, focus, modifier state and
// double clicks. This process's event loop goes on while xdotool runs, so its
// own windows take the events as they come.
namespace orbeltest {

// Runs xdotool to its end; false when it is missing, fails or outlasts the
// limit.
bool xdotool(const QStringList &arguments, int timeoutMs = 60000);

// A point of a widget as xdotool's screen coordinates.
QStringList screenPoint(const QWidget *widget, const QPoint &local);

// The pointer moved onto the widget point, and the server sure of it.
bool pointerTo(const QWidget *widget, const QPoint &local);

// A left click, or a double click, on the widget point.
bool clickAt(const QWidget *widget, const QPoint &local, int clicks = 1);

// Gives the widget's window the keyboard (no window manager runs to do it)
// and waits until Qt has made it the active window.
bool focusWindow(QWidget *widget);

// The keyboard given to the widget's window, then each key combination
// (such as "Return" or "ctrl+a") pressed in turn.
bool pressKeys(const QWidget *window, const QStringList &keys);

// Presses a key combination in whatever has the keyboard.
bool pressKey(const QString &keys);

// Types the text into whatever has the keyboard, key by key.
bool typeText(const QString &text);

} // namespace orbeltest
