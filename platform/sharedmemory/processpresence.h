#pragma once

#include <QtGlobal>

// Presence of a process in shared memory. On Linux a shared segment outlives
// a process that crashed, and with it every word in which that process said
// "I am here". A presence is therefore written as the process's id (never 0)
// and, where a record has room, the low 32 bits of its start time, so that a
// reader can tell a live peer from one that is gone, even once its id has
// been reused.
namespace processpresence {

// The calling process's id.
qint32 ownPid();
// Low 32 bits of the calling process's start time, 0 when unknown.
quint32 ownStart();

// Whether the process that wrote (pid, start) still runs. A pid of 0 or
// below names no process (false). A start of 0 is not compared.
bool isAlive(qint32 pid, quint32 start = 0);

} // namespace processpresence
