#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// Keys and clicks as the X server delivers them from a keyboard and a mouse
// (xdotool through the XTEST extension), for what a user does in a window.
// Each call waits for xdotool to end; the events it made are then queued at
// the X server for the event loop to deliver.
namespace orbeltest {

// Runs xdotool to its end; false when it is missing, fails or hangs.
bool xdotool(const QStringList &arguments, QString *output = nullptr);

// Gives the widget's window the keyboard (no window manager runs to do it)
// and waits until Qt has made it the active window.
bool focusWindow(QWidget *widget);

// Types the text into whatever has the keyboard, key by key.
bool typeText(const QString &text);

// Presses a key combination such as "Return" or "ctrl+a".
bool pressKey(const QString &keys);

// Moves the pointer onto the point of the widget and clicks the left button.
bool clickAt(QWidget *widget, const QPoint &pos);

} // namespace orbeltest
