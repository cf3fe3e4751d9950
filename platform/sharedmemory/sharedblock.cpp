#include "sharedblock.h"

#include "textureshare/sharedsegment.h"

#include <QDebug>
#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace sharedblock {

namespace {

bool largeEnough(QSharedMemory &memory, int bytes)
{
    if (memory.size() >= bytes)
        return true;
    qWarning() << "Shared segment" << memory.key() << "holds" << memory.size() << "bytes, expected" << bytes
               << "; not used";
    detachShared(memory);
    return false;
}

// Whether the segment of the memory object's key exists, asked of the
// system alone: Qt's attach() first sets up the segment's lock, and a lock
// it makes while there is no segment becomes this object's, to be removed
// and made anew at its next attach() - while the process that has since
// made the segment may hold it. Qt 5 names a System V segment by ftok() of
// its key file with 'Q'.
bool segmentExists(const QSharedMemory &memory)
{
    const QByteArray file = QFile::encodeName(memory.nativeKey());
    const key_t key = ::ftok(file.constData(), 'Q');
    return key != -1 && ::shmget(key, 0, 0) != -1;
}

} // namespace

Opened attachOrCreate(QSharedMemory &memory, int bytes, QString *error)
{
    if (memory.isAttached())
        return largeEnough(memory, bytes) ? Opened::Attached : Opened::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (memory.attach(QSharedMemory::ReadWrite))
            return largeEnough(memory, bytes) ? Opened::Attached : Opened::Failed;
        if (memory.create(bytes, QSharedMemory::ReadWrite))
            return Opened::Created;
        if (memory.error() != QSharedMemory::AlreadyExists)
            break;
    }
    if (error)
        *error = memory.errorString();
    return Opened::Failed;
}

bool attachExisting(QSharedMemory &memory, int bytes)
{
    if (!memory.isAttached() && (!segmentExists(memory) || !memory.attach(QSharedMemory::ReadWrite)))
        return false;
    return largeEnough(memory, bytes);
}

void detach(QSharedMemory &memory)
{
    detachShared(memory);
}

} // namespace sharedblock

SharedLock::SharedLock(QSharedMemory &memory)
    : m_memory(memory)
{
    m_locked = memory.isAttached() && memory.lock();
}

SharedLock::~SharedLock()
{
    unlock();
}

void SharedLock::unlock()
{
    if (m_locked)
        m_memory.unlock();
    m_locked = false;
}
