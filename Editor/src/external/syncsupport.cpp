/*
 * Opens the two shared segments of a data channel and reads and writes the SyncState record in the
 * state segment in place. The constructor attaches to each segment or makes it when none fits;
 * lockBoth then takes the switch lock before the state lock, and toggle, setToggle, setPresent and
 * bothPresent work on the record directly, so a caller takes the locks before using them. Whether
 * the process in a presence word still runs is asked of the system at most every AliveRecheckMs
 * per pid, with the cached answer under its own mutex.
 */
#include "external/syncsupport.h"

#include "sharedmemory/processpresence.h"
#include "sharedmemory/sharedblock.h"

#include <QDebug>
#include <QSharedMemory>

namespace {

constexpr qint64 AliveRecheckMs = 20;

QSharedMemory *openSegment(const QString &key, int bytes, const char *attachMessage, const char *createMessage)
{
    // The object is returned even when both attaching and creating failed; the caller owns it, and
    // isUsable later shows whether it is attached.
    auto *memory = new QSharedMemory(key);
    if (memory->attach(QSharedMemory::ReadWrite)) {
        // A segment smaller than the record would let the record accesses read past its end, so it
        // is detached and handed to attachOrCreate instead of being used.
        if (memory->size() >= bytes)
            return memory;
        qDebug() << attachMessage << "the segment holds" << memory->size() << "bytes of" << bytes;
        sharedblock::detach(*memory);
    } else if (memory->error() != QSharedMemory::NotFound) {
        // The side that comes first finds no segment and makes it: no fault.
        qDebug() << attachMessage << memory->errorString();
    }
    QString error;
    // A failure is only logged here; lockBoth and lockState then fail on the unattached segment.
    if (sharedblock::attachOrCreate(*memory, bytes, &error) == sharedblock::Opened::Failed)
        qDebug() << createMessage << error;
    return memory;
}

} // namespace

SyncSupport::SyncSupport(const QString &name, QObject *parent)
    : m_name(name)
{
    Q_UNUSED(parent)
    qDebug() << "Sync support create for:[" << name << "]";
    // With an empty name nothing is attached, so isUsable is false and lockBoth and lockState
    // always fail.
    if (name.isEmpty()) {
        // A refused channel key: segment objects without a key, never attached.
        m_switch = new QSharedMemory;
        m_state = new QSharedMemory;
        return;
    }
    m_switch = openSegment(QStringLiteral("SWITCH_") + name, SwitchBytes, "_syncObjectSwitch->attach failed:",
                           "_syncObjectSwitch->create failed:");
    m_state = openSegment(QStringLiteral("STATE_") + name, StateBytes, "_syncObjectState->attach failed:",
                          "_syncObjectState->create is failed:");
}

SyncSupport::~SyncSupport()
{
    sharedblock::close(m_switch);
    sharedblock::close(m_state);
}

bool SyncSupport::isUsable() const
{
    return m_switch->isAttached() && m_state->isAttached();
}

bool SyncSupport::lockBoth()
{
    // The switch lock comes first; if the state lock then fails, the switch lock is released
    // again, so false means no lock is held.
    if (!isUsable() || !m_switch->lock())
        return false;
    if (!m_state->lock()) {
        m_switch->unlock();
        return false;
    }
    return true;
}

void SyncSupport::unlockBoth()
{
    m_state->unlock();
    m_switch->unlock();
}

bool SyncSupport::lockState()
{
    // Takes the state lock only, so it is enough for reading the record but not for the writes
    // that need both locks.
    return m_state->isAttached() && m_state->lock();
}

void SyncSupport::unlockState()
{
    m_state->unlock();
}

SyncState SyncSupport::state() const
{
    return *static_cast<const SyncState *>(m_state->constData());
}

int SyncSupport::toggle() const
{
    return state().toggle;
}

void SyncSupport::setToggle(int toggle)
{
    static_cast<SyncState *>(m_state->data())->toggle = toggle;
}

void SyncSupport::setPresent(bool present)
{
    auto *state = static_cast<SyncState *>(m_state->data());
    const qint32 word = present ? processpresence::ownPid() : 0;
    // A side that was never set (-1) writes neither word.
    if (m_side == WriterSide)
        state->writerPresent = word;
    else if (m_side == ReaderSide)
        state->readerPresent = word;
}

bool SyncSupport::sideAlive(qint32 pid)
{
    // Zero is a closed side, and the own process is alive without asking the system.
    if (pid == 0)
        return false;
    if (pid == processpresence::ownPid())
        return true;
    QMutexLocker guard(&m_aliveMutex);
    // The cache holds one pid: for example, pid 500 checked at 0 ms is answered from the cache at
    // 15 ms and asked again at 20 ms, while a call for pid 600 in between replaces the cached
    // entry.
    if (pid != m_checkedPid || !m_checked.isValid() || m_checked.elapsed() >= AliveRecheckMs) {
        m_checkedPid = pid;
        m_checkedAlive = processpresence::isAlive(pid);
        m_checked.start();
    }
    return m_checkedAlive;
}

bool SyncSupport::bothPresent(bool clearStale)
{
    auto *state = static_cast<SyncState *>(m_state->data());
    const bool writer = sideAlive(state->writerPresent);
    const bool reader = sideAlive(state->readerPresent);
    // Clearing writes the shared record, so the caller must hold both locks when clearStale is
    // true.
    if (clearStale) {
        if (!writer && state->writerPresent != 0) {
            qDebug() << "Data channel" << m_name << ": the writer process is gone";
            state->writerPresent = 0;
        }
        if (!reader && state->readerPresent != 0) {
            qDebug() << "Data channel" << m_name << ": the reader process is gone";
            state->readerPresent = 0;
        }
    }
    return writer && reader;
}
