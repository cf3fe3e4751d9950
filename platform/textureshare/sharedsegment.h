#pragma once

class QSharedMemory;

// Detaches from a shared segment. The last process to detach removes the
// segment; the semaphore that guards it goes only with the process that
// made it, so one made by a process that crashed would stay for good. When
// the segment is gone, its semaphore is taken over and removed as well.
void detachShared(QSharedMemory &memory);
