#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QSharedMemory;
class SyncSupport;

// The writing side of a data channel: passes one array at a time, chunk by
// chunk, waiting for the reader's turn after each chunk. A hand-over
// succeeds only between transfers; the caller waits at most for another
// hand-over, never for a transfer.
class SenderThread : public QThread
{
public:
    SenderThread(SyncSupport &sync, QSharedMemory &data);
    ~SenderThread() override;

    // False (the array is dropped) while a transfer runs or waits to begin.
    bool offer(const QByteArray &data);
    bool isDone() const { return m_done.load(); }

protected:
    void run() override;

private:
    // Passes data chunk by chunk; a stop ends it early.
    void transfer(const QByteArray &data);
    bool writeChunk(const QByteArray &data, int offset, int length, int index);
    // Waits for the reader's turn after a chunk was offered; false when the
    // chunk must be written again (lock failure), true when it counts as
    // passed. readerSeen: a reader was present when the chunk was offered.
    bool waitForTurn(bool readerSeen);

    SyncSupport &m_sync;
    QSharedMemory &m_data;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QByteArray m_pending;
    // At first an empty transfer, so that the sender reports done once it
    // runs; an offer replaces it.
    bool m_hasWork = true;
    bool m_busy = false;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
};
