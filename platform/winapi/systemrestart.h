#pragma once

// Restart of the computer on a remote request. What "restart" means on a
// given machine is the operator's choice: a command line in the application
// settings ("remoteRestart/command"), started without a shell. Nothing happens
// unless "remoteRestart/enabled" is set; both are off and empty by default.

// Whether remote restart requests are to be followed at all.
bool remoteRestartEnabled();

// Starts the configured command detached and logs what it started. False when
// no command is configured (only logged) or when it could not be started.
bool runRestartCommand();
