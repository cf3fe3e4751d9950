#pragma once

#include <QString>

// Keys that name per-user system objects (lock files, local sockets, shared
// memory) come from outside the process. Only plain keys are accepted, so a
// key can never reach another folder or collide with names of its own making:
// ASCII letters, digits, '-' and '_', 1 to 64 characters.
bool isSafeNamedObjectKey(const QString &key);

constexpr int maxNamedObjectKeyLength = 64;
