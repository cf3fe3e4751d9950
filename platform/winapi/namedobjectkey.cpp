/*
 * Accepts a key only when it has 1 to maxNamedObjectKeyLength units, each an ASCII letter, digit,
 * '-' or '_'; "a/b" fails at '/'.
 */
#include "namedobjectkey.h"

bool isSafeNamedObjectKey(const QString &key)
{
    if (key.isEmpty() || key.size() > maxNamedObjectKeyLength)
        return false;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                           u == '_';
        if (!plain)
            return false;
    }
    return true;
}
