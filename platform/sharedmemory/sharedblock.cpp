#include "sharedblock.h"

#include "textureshare/sharedsegment.h"

#include <QDebug>
#include <QFile>
#include <QSharedMemory>

#include <cerrno>

#include <sys/ipc.h>
#include <sys/sem.h>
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

// The System V semaphore of the segment's lock, or -1. Qt 5 names it by
// ftok() with 'Q' of a key file of its own, beside the segment's and named
// as it is but for the prefix.
int lockSemaphore(const QSharedMemory &memory)
{
    static const QLatin1String SegmentPrefix("qipc_sharedmemory_");
    static const QLatin1String LockPrefix("qipc_systemsem_");
    const QString segmentFile = memory.nativeKey();
    const int name = segmentFile.lastIndexOf(QLatin1Char('/')) + 1;
    if (!segmentFile.midRef(name).startsWith(SegmentPrefix))
        return -1;
    const QString lockFile = segmentFile.left(name) + LockPrefix + segmentFile.mid(name + SegmentPrefix.size());
    const key_t key = ::ftok(QFile::encodeName(lockFile).constData(), 'Q');
    return key == -1 ? -1 : ::semget(key, 1, 0);
}

// Takes (-1) or gives back (+1) the lock; undone by the system if the
// process dies holding it. False when the semaphore is gone.
bool changeLock(int semaphore, short by)
{
    sembuf operation {};
    operation.sem_num = 0;
    operation.sem_op = by;
    operation.sem_flg = SEM_UNDO;
    int result = 0;
    do {
        result = ::semop(semaphore, &operation, 1);
    } while (result == -1 && errno == EINTR);
    return result == 0;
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

void close(QSharedMemory *memory)
{
    if (!memory)
        return;
    // Qt's detach takes the lock itself.
    detach(*memory);
    // Taken with no other lock held, and never by a thread that holds this
    // segment's lock (as no caller does): it waits for the side that holds
    // it to end its turn.
    const int semaphore = lockSemaphore(*memory);
    const bool held = semaphore != -1 && changeLock(semaphore, -1);
    delete memory;
    // Gone with the object (it made the lock): the others make a new one at
    // their next turn, with nobody inside. Otherwise it is given back.
    if (held)
        changeLock(semaphore, 1);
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
