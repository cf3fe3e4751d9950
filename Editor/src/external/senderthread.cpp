#include "external/senderthread.h"

#include "external/datastreamsupport.h"
#include "external/syncsupport.h"
#include "sharedmemory/sharedblock.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>

SenderThread::SenderThread(SyncSupport &sync, QSharedMemory &data)
    : m_sync(sync)
    , m_data(data)
{
}

SenderThread::~SenderThread()
{
    m_stop.store(true);
    {
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }
    if (!wait(2000)) {
        qWarning() << "The data channel's sender does not end; waiting for it";
        wait();
    }
}

bool SenderThread::offer(const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    // A transfer under way, or handed over but not yet begun, keeps its
    // place.
    if (m_busy || (m_hasWork && !m_pending.isEmpty()))
        return false;
    m_pending = data;
    m_hasWork = true;
    m_done.store(false);
    m_wake.wakeOne();
    return true;
}

// The mutex guards the hand-over only: an offer never waits for a transfer,
// and one made while the thread takes up its work is not lost.
void SenderThread::run()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stop.load()) {
        if (!m_hasWork) {
            m_wake.wait(&m_mutex);
            continue;
        }
        const QByteArray data = m_pending;
        m_pending = QByteArray();
        m_hasWork = false;
        m_busy = true;
        m_done.store(false);
        lock.unlock();
        transfer(data);
        lock.relock();
        m_busy = false;
        m_done.store(true);
    }
}

void SenderThread::transfer(const QByteArray &data)
{
    const int total = data.size();
    int offset = 0;
    int index = 0;
    while (offset < total && !m_stop.load()) {
        const int length = qMin(total - offset, datachannel::MaxChunkBytes);
        if (!writeChunk(data, offset, length, index)) {
            msleep(20);
            continue;
        }
        if (!m_sync.lockBoth()) {
            msleep(2);
            continue;
        }
        const bool present = m_sync.bothPresent(true);
        m_sync.setToggle(0);
        m_sync.unlockBoth();
        // The chunk is offered once: without a reader it waits in the segment
        // for the first to come. Offered again after a reader took it, it
        // would reach that reader twice.
        if (!waitForTurn(present)) {
            msleep(2);
            continue;
        }
        if (m_stop.load())
            break;
        ++index;
        offset += length;
        msleep(2);
    }
}

bool SenderThread::writeChunk(const QByteArray &data, int offset, int length, int index)
{
    SharedLock lock(m_data);
    if (!lock)
        return false;
    const DataChunkHeader header {data.size(), 0, index, length};
    auto *bytes = static_cast<char *>(m_data.data());
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, data.constData() + offset, size_t(length));
    return true;
}

bool SenderThread::waitForTurn(bool readerSeen)
{
    for (;;) {
        if (m_stop.load())
            return true;
        if (!m_sync.lockState())
            return false;
        // A reader hands the turn back once it has taken the chunk, also one
        // that came after the offer. One that went away does not hold the
        // writer: the chunk counts as passed.
        const bool present = m_sync.bothPresent();
        const bool turn = m_sync.toggle() == 1 || (readerSeen && !present);
        m_sync.unlockState();
        if (turn)
            return true;
        readerSeen = readerSeen || present;
        msleep(2);
    }
}
