/*
 * Tells whether the process recorded as (pid, start) still runs. The caller's own id and start are
 * read once and cached. A stored start is compared only when both it and the system's reading are
 * non-zero.
 */
#include "processpresence.h"

#include "textureshare/processidentity.h"

namespace processpresence {

qint32 ownPid()
{
    static const qint32 pid = ProcessIdentity::current().pid;
    return pid;
}

quint32 ownStart()
{
    static const quint32 start = quint32(ProcessIdentity::current().start);
    return start;
}

bool isAlive(qint32 pid, quint32 start)
{
    if (pid <= 0)
        return false;
    if (pid == ownPid())
        return start == 0 || start == ownStart();
    if (!ProcessIdentity {pid, 0}.isAlive())
        return false;
    if (start == 0)
        return true;
    const quint64 actual = ProcessIdentity::startTimeOf(pid);
    return actual == 0 || quint32(actual) == start;
}

} // namespace processpresence
