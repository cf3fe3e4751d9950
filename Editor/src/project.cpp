#include "project.h"

Project::Project(WorkContext *, const QString &)
{
}

int Project::nextId()
{
    const qint32 id = idCounter;
    // Unsigned step: a counter read from a file may sit at the top of the range.
    idCounter = qint32(quint32(idCounter) + 1u);
    return id;
}
