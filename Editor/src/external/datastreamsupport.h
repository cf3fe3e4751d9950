#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>

class QSharedMemory;
class RecieverThread;
class SenderThread;
class SyncSupport;

// The header of the chunk in the data segment: 16 bytes, little-endian,
// followed by the chunk's bytes.
struct DataChunkHeader
{
    qint32 totalLength; // 0: the whole transfer
    qint32 transferId;  // 4: 0 from this writer; all chunks of a transfer carry one id
    qint32 chunkIndex;  // 8: 0, 1, 2, ...
    qint32 chunkLength; // 12: at most MaxChunkBytes
};
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "chunk headers are shared as little-endian bytes");
static_assert(sizeof(DataChunkHeader) == 16, "DataChunkHeader is a 16-byte record");
static_assert(offsetof(DataChunkHeader, transferId) == 4, "DataChunkHeader layout");
static_assert(offsetof(DataChunkHeader, chunkIndex) == 8, "DataChunkHeader layout");
static_assert(offsetof(DataChunkHeader, chunkLength) == 12, "DataChunkHeader layout");

namespace datachannel {

constexpr int SegmentBytes = 1048576;
constexpr int MaxChunkBytes = SegmentBytes - int(sizeof(DataChunkHeader)); // 1048560
// The largest transfer either side handles. A reader allocates the announced
// total before the data arrives, so a total from another process is bounded
// before anything is allocated; a writer refuses larger arrays.
constexpr qint32 MaxTransferBytes = 512 * 1024 * 1024;

} // namespace datachannel

// A one-way channel for byte arrays of any length between two processes,
// through named shared memory: the key + "_DATA" segment carries one chunk
// at a time, and the two sides take turns through the synchronisation
// segments of key + "_SYNC". The editor only sends, the plug-in only
// receives.
class DataStreamSupport : public QObject
{
    Q_OBJECT

public:
    DataStreamSupport(const QString &key, QObject *parent = nullptr);
    ~DataStreamSupport() override;

    // Writer side: starts the sender thread and marks the writer present.
    void startSending();
    // Reader side: starts the receiver thread and marks the reader present.
    void startReceiving();
    // Hands an array to the sender without waiting; dropped when a transfer
    // is still running (or the array is larger than the channel carries).
    void send(const QByteArray &data);
    // True between transfers; false from a hand-over until it has passed.
    bool sendDone() const;
    bool isUsable() const;

    SyncSupport *syncSupport() const { return m_sync; }

signals:
    // Emitted on the receiver's thread with each completed transfer.
    void recievedData(QByteArray data);
    void readFailed();

private:
    void forwardReadComplete();
    void setOwnPresence(bool present);

    const QString m_key;
    SyncSupport *m_sync = nullptr;
    QSharedMemory *m_data = nullptr;
    RecieverThread *m_receiver = nullptr;
    SenderThread *m_sender = nullptr;
};
