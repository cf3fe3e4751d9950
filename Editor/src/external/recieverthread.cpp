#include "external/recieverthread.h"

#include "external/datastreamsupport.h"
#include "external/syncsupport.h"
#include "sharedmemory/sharedblock.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>
#include <limits>

RecieverThread::RecieverThread(SyncSupport &sync, QSharedMemory &data)
    : m_sync(sync)
    , m_data(data)
{
}

RecieverThread::~RecieverThread()
{
    requestStop();
    if (!wait(10000)) {
        qWarning() << "The data channel's receiver does not end; waiting for it";
        wait();
    }
}

void RecieverThread::beginTransfer()
{
    m_received = 0;
    m_total = std::numeric_limits<qint32>::max();
    m_transferId = -1;
    m_expected = 0;
}

void RecieverThread::run()
{
    while (!m_stop.load()) {
        beginTransfer();
        bool complete = false;
        while (!m_stop.load()) {
            const Chunk chunk = receiveChunk();
            if (chunk == Chunk::Stopped)
                return;
            if (chunk == Chunk::Failed) {
                emit readFailed();
                break;
            }
            if (chunk == Chunk::Read && m_received >= m_total) {
                complete = true;
                break;
            }
        }
        if (!complete)
            continue;
        m_last = m_filling;
        m_filling = 1 - m_filling;
        emit readComplete();
        msleep(2);
    }
}

RecieverThread::Chunk RecieverThread::receiveChunk()
{
    // Ready for the next chunk: the writer's turn.
    for (;;) {
        if (m_stop.load())
            return Chunk::Stopped;
        if (!m_sync.lockBoth()) {
            msleep(100);
            continue;
        }
        const bool present = m_sync.bothPresent(true);
        // A chunk the writer left while this reader was away (or before it
        // first looked) is read, not skipped: handing the turn back now would
        // tell the writer it had passed.
        if (!present || m_consumed || m_sync.toggle() != 0) {
            m_sync.setToggle(1);
            m_consumed = false;
        }
        m_sync.unlockBoth();
        if (present)
            break;
        msleep(100);
    }
    // Wait for the chunk.
    for (;;) {
        if (m_stop.load())
            return Chunk::Stopped;
        if (!m_sync.lockState()) {
            msleep(100);
            return Chunk::Retry;
        }
        const bool present = m_sync.bothPresent();
        const bool ready = m_sync.toggle() == 0;
        m_sync.unlockState();
        // A writer that left wrote nothing new: what the segment holds was
        // read already (or is a leftover), so it is not delivered again.
        if (!present)
            return Chunk::Retry;
        if (ready)
            break;
        msleep(2);
    }
    SharedLock lock(m_data);
    if (!lock)
        return Chunk::Retry;
    m_consumed = true;
    DataChunkHeader header;
    const auto *bytes = static_cast<const char *>(m_data.constData());
    std::memcpy(&header, bytes, sizeof header);
    return takeChunk(header, bytes + sizeof header);
}

RecieverThread::Chunk RecieverThread::takeChunk(const DataChunkHeader &header, const char *bytes)
{
    const qint32 length = header.chunkLength;
    if (length < 0 || length > datachannel::MaxChunkBytes) {
        qWarning() << "Data channel: a chunk of" << length << "bytes is refused";
        return Chunk::Failed;
    }
    if (header.chunkIndex == 0) {
        if (header.totalLength <= 0 || header.totalLength > datachannel::MaxTransferBytes) {
            qWarning() << "Data channel: a transfer of" << header.totalLength << "bytes is refused";
            return Chunk::Failed;
        }
        m_total = header.totalLength;
        m_transferId = header.transferId;
        m_received = 0;
        m_expected = 0;
        // Detaches first when a consumer still holds this buffer.
        m_buffers[m_filling].resize(m_total);
    } else if (header.transferId != m_transferId || header.chunkIndex != m_expected ||
               header.totalLength != m_total) {
        return Chunk::Failed;
    }
    if (qint64(m_received) + length > m_total)
        return Chunk::Failed;
    std::memcpy(m_buffers[m_filling].data() + m_received, bytes, size_t(length));
    ++m_expected;
    m_received += length;
    return Chunk::Read;
}
