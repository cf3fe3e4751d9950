#pragma once

#include <QString>

class QSharedMemory;

// Helpers for named shared segments that two programs meet in.
namespace sharedblock {

enum class Opened { Failed, Attached, Created };

// Attaches read-write to the segment of the memory object's key, or creates
// it with `bytes` bytes (zero-filled by the system) when there is none. A
// segment found smaller than `bytes` (left by another build, or not ours) is
// refused: it is detached again and Failed returned, so that nobody reads
// or writes past its end. Two processes creating at once: the loser attaches.
// `error` receives the system's text on failure.
Opened attachOrCreate(QSharedMemory &memory, int bytes, QString *error = nullptr);

// Attaches (read-write, so stale records can be cleared) without ever
// creating; false when there is no segment or it is smaller than `bytes`.
// Meant to be asked again and again until the segment's maker comes: while
// there is no segment it leaves nothing behind, not even the segment's lock,
// so that it never takes a lock that the maker holds for its own.
bool attachExisting(QSharedMemory &memory, int bytes);

// Detaches; the last process to leave removes the segment and its lock.
void detach(QSharedMemory &memory);

// Detaches (if attached) and deletes a memory object. Qt removes a
// segment's lock with the object that made it, even while other processes
// still use the segment: one that held the lock just then would give it
// back to the lock made next, which would then let two in at once. The
// object goes while this process holds the lock itself, so that no other
// does.
void close(QSharedMemory *memory);

} // namespace sharedblock

// Holds the segment's cross-process lock for a scope. The lock is a System V
// semaphore taken with undo, so a process that dies holding it releases it.
class SharedLock
{
public:
    explicit SharedLock(QSharedMemory &memory);
    ~SharedLock();
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    bool isLocked() const { return m_locked; }
    explicit operator bool() const { return m_locked; }
    void unlock();

private:
    QSharedMemory &m_memory;
    bool m_locked = false;
};
