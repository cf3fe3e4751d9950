#pragma once

#include <QtGlobal>

// A running process as another process can recognise it later: its id and
// its start time (clock ticks after boot). Ids are reused once a process is
// gone; the pair is not, so a record left behind by a crashed process is
// never taken for a live one that happens to get the same id.
struct ProcessIdentity
{
    qint32 pid = 0;
    quint64 start = 0;

    static ProcessIdentity current();
    // Whether the process still runs. Without a start time (the record's
    // writer could not read its own) only the id is asked about.
    bool isAlive() const;

    // The start time of a process, 0 when it cannot be read.
    static quint64 startTimeOf(qint32 pid);
};
