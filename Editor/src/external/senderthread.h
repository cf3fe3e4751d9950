#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QSharedMemory;
class SyncSupport;

// The writing side of a data channel: passes one array at a time, chunk by
// chunk, waiting for the reader's turn after each chunk. It holds its mutex
// for the whole of a transfer, so a hand-over succeeds only between
// transfers and never blocks the caller.
class SenderThread : public QThread
{
public:
    SenderThread(SyncSupport &sync, QSharedMemory &data);
    ~SenderThread() override;

    // Non-blocking: false (the array is dropped) while a transfer runs.
    bool offer(const QByteArray &data);
    bool isDone() const { return m_done.load(); }

protected:
    void run() override;

private:
    // Passes the pending array; false when a stop ended it.
    void transfer();
    bool writeChunk(const QByteArray &data, int offset, int length, int index);
    // Waits for the reader's turn after a chunk; false when the chunk must
    // be written again (lock failure), true when it counts as passed.
    bool waitForTurn();

    SyncSupport &m_sync;
    QSharedMemory &m_data;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QByteArray m_pending;
    bool m_hasWork = true;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
};
