#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

class QSharedMemory;
class SyncSupport;
struct DataChunkHeader;

// The reading side of a data channel: assembles the chunks of each transfer
// into one of two buffers, checks every header against the first chunk of
// its transfer and the channel's bounds, and announces each completed
// transfer. A transfer that breaks the order or its announced size fails
// whole; nothing of it is delivered.
class RecieverThread : public QThread
{
    Q_OBJECT

public:
    RecieverThread(SyncSupport &sync, QSharedMemory &data);
    ~RecieverThread() override;

    // The last completed transfer; valid in a slot of readComplete().
    QByteArray lastCompleted() const { return m_buffers[m_last]; }
    void requestStop() { m_stop.store(true); }

signals:
    void readComplete();
    void readFailed();

protected:
    void run() override;

private:
    enum class Chunk { Read, Retry, Failed, Stopped };
    Chunk receiveChunk();
    Chunk takeChunk(const DataChunkHeader &header, const char *bytes);
    void beginTransfer();

    SyncSupport &m_sync;
    QSharedMemory &m_data;
    std::atomic<bool> m_stop {false};
    QByteArray m_buffers[2];
    int m_filling = 1;
    int m_last = 0;
    qint32 m_received = 0;
    qint32 m_total = 0;
    qint32 m_transferId = -1;
    qint32 m_expected = 0;
    // The chunk now in the data segment was read; the next look hands the
    // turn back to the writer.
    bool m_consumed = false;
};
