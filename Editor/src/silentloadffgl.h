#pragma once

#include <QString>

// The headless start for one agent key: without a window or GL context it
// loads the agent's project ("project_<key>" in the application data
// folder, made as a new project when missing), publishes it once to the
// plug-in instances of the key through the agent output, and returns.
void loadProjectEndLoadFFGL(QString agentKey);
