#include "utils/agentkey.h"

#include "winapi/namedobjectkey.h"

// Agent keys name the editor's lock, socket and shared memory, so they follow
// the platform's rule for such names.
bool isValidAgentKey(const QString &key)
{
    return isSafeNamedObjectKey(key);
}
