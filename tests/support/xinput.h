#pragma once

#include <QStringList>

namespace orbeltest {

// Input as a user's mouse and keyboard give it: xdotool's commands (mousemove,
// click, keydown ...) sent through the X server the test runs under, so that
// the events come to the windows as the server delivers them (pointer
// crossings, focus, modifier state and double clicks included). Runs xdotool
// to its end; false when it is missing, fails or outlasts the limit. The
// events wait in the application's queue until its event loop runs.
bool xdotool(const QStringList &arguments, int timeoutMs = 60000);

} // namespace orbeltest
