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
    if (m_mutex.tryLock(2000)) {
        m_wake.wakeAll();
        m_mutex.unlock();
    }
    if (!wait(2000)) {
        qWarning() << "The data channel's sender does not end; waiting for it";
        wait();
    }
}

bool SenderThread::offer(const QByteArray &data)
{
    if (!m_mutex.tryLock())
        return false;
    // A transfer handed over but not yet begun counts as running.
    if (m_hasWork && !m_pending.isEmpty()) {
        m_mutex.unlock();
        return false;
    }
    m_pending = data;
    m_hasWork = true;
    m_done.store(false);
    m_wake.wakeOne();
    m_mutex.unlock();
    return true;
}

void SenderThread::run()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stop.load()) {
        if (!m_hasWork) {
            m_wake.wait(&m_mutex);
            continue;
        }
        m_hasWork = false;
        m_done.store(false);
        transfer();
        m_pending = QByteArray();
        m_done.store(true);
    }
}

void SenderThread::transfer()
{
    const QByteArray data = m_pending;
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
        // Without a reader the chunk is written again until one comes.
        if (!present || !waitForTurn()) {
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

bool SenderThread::waitForTurn()
{
    for (;;) {
        if (m_stop.load())
            return true;
        if (!m_sync.lockState())
            return false;
        // A reader that went away does not hold the writer: the chunk counts as passed.
        const bool turn = m_sync.toggle() == 1 || !m_sync.bothPresent();
        m_sync.unlockState();
        if (turn)
            return true;
        msleep(2);
    }
}
