#pragma once

#include <QString>

// True for an agent key that may enter a path, a lock name, a shared-memory
// key or a settings key: letters, digits, '-' and '_', 1 to 64 characters.
bool isValidAgentKey(const QString &key);
