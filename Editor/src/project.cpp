#include "project.h"

Project::Project(WorkContext *, const QString &instanceName)
    : instanceName(instanceName)
{
}

int Project::nextId()
{
    const qint32 id = idCounter;
    // Unsigned step: a counter read from a file may sit at the top of the range.
    idCounter = qint32(quint32(idCounter) + 1u);
    return id;
}

void Project::setTargetSize(QSize size)
{
    if (size.width() < 0 || size.height() < 0)
        size = QSize(1024, 768);
    targetSize = size;
    emit targetSizeChanged();
}
