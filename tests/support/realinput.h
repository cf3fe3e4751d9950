#pragma once

#include <QPoint>
#include <QStringList>

class QWidget;

// Real X input for this process's own windows: xdotool asks the X server to
// make the events, which then reach the window as a user's do (through the
// server's pointer and keyboard focus), while this process's event loop
// goes on handling them.
namespace orbeltest {

// Runs xdotool to its end, the event loop running meanwhile; false when it
// fails or outlasts the limit.
bool xdotool(const QStringList &arguments, int timeoutMs = 60000);
// A point of a widget as xdotool's screen coordinates.
QStringList screenPoint(const QWidget *widget, const QPoint &local);
// The pointer moved onto the widget point, and the server sure of it.
bool pointerTo(const QWidget *widget, const QPoint &local);
// A left click, or a double click, on the widget point.
bool clickAt(const QWidget *widget, const QPoint &local, int clicks = 1);
// The keyboard given to the widget's window (no window manager runs to do
// it), then each key combination pressed in turn.
bool pressKeys(const QWidget *window, const QStringList &keys);

} // namespace orbeltest
