#include "sharedblock.h"

#include "textureshare/sharedsegment.h"

#include <QDebug>
#include <QSharedMemory>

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
    if (!memory.isAttached() && !memory.attach(QSharedMemory::ReadWrite))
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
