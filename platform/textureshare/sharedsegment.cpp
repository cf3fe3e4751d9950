/*
 * After detaching, a read-only probe tells whether others still hold the segment. When the segment
 * is gone, its semaphore is reopened in Create mode so that it is removed.
 */
#include "sharedsegment.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

void detachShared(QSharedMemory &memory)
{
    if (!memory.isAttached())
        return;
    const QString key = memory.key();
    memory.detach();
    QSharedMemory probe(key);
    if (probe.attach(QSharedMemory::ReadOnly)) {
        probe.detach();
        return;
    }
    if (probe.error() == QSharedMemory::NotFound)
        QSystemSemaphore(key, 1, QSystemSemaphore::Create);
}
