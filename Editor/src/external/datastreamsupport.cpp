/*
 * Owns one end of a one-way channel: a 1 MiB data segment under key + "_DATA" and a SyncSupport on
 * key + "_SYNC". The constructor attaches to or creates the data segment. startSending or
 * startReceiving picks the side, marks this side present under both sync locks and starts a thread
 * that works on the same sync and data objects by reference. The destructor stops the threads
 * before it withdraws presence and closes the segments.
 */
#include "external/datastreamsupport.h"

#include "external/recieverthread.h"
#include "external/senderthread.h"
#include "external/syncsupport.h"
#include "sharedmemory/sharedblock.h"
#include "winapi/namedobjectkey.h"

#include <QDebug>
#include <QSharedMemory>

DataStreamSupport::DataStreamSupport(const QString &key, QObject *parent)
    : QObject(parent)
    , m_key(key)
{
    qDebug() << "DataStreamSupport creating...";
    // With a refused key both objects are still built, so later calls have something to act on,
    // and isUsable reports false because the data segment is never attached.
    if (!isSafeNamedObjectKey(key)) {
        qWarning() << "Channel key refused for the data channel:" << key;
        m_sync = new SyncSupport(QString(), this);
        m_data = new QSharedMemory;
        return;
    }
    m_sync = new SyncSupport(key + QStringLiteral("_SYNC"), this);
    m_data = new QSharedMemory(key + QStringLiteral("_DATA"));
    QString error;
    // A failure is only logged; isUsable is what reports it.
    if (sharedblock::attachOrCreate(*m_data, datachannel::SegmentBytes, &error) == sharedblock::Opened::Failed)
        qDebug() << "DataStreamSupport dataWindow->create is failed:" << error;
}

DataStreamSupport::~DataStreamSupport()
{
    // Both threads hold references to m_sync and m_data, so they are deleted before presence is
    // withdrawn and the segments go away.
    delete m_sender;
    m_sender = nullptr;
    if (m_receiver) {
        disconnect(m_receiver, nullptr, this, nullptr);
        delete m_receiver;
        m_receiver = nullptr;
    }
    setOwnPresence(false);
    sharedblock::close(m_data);
    delete m_sync;
}

bool DataStreamSupport::isUsable() const
{
    return m_data->isAttached() && m_sync->isUsable();
}

void DataStreamSupport::setOwnPresence(bool present)
{
    // A side below 0 means neither start call has run, so there is no presence to change.
    if (m_sync->side() < 0 || !m_sync->lockBoth())
        return;
    m_sync->setPresent(present);
    // Toggle 1 is the value the receiver treats as "no chunk waiting", so an arriving writer
    // starts on its own turn rather than leaving an old chunk marked ready.
    if (present && m_sync->side() == SyncSupport::WriterSide)
        m_sync->setToggle(1);
    m_sync->unlockBoth();
}

void DataStreamSupport::startSending()
{
    delete m_sender;
    m_sender = nullptr;
    // Presence first: the segment objects are not for two threads at once.
    m_sync->setSide(SyncSupport::WriterSide);
    setOwnPresence(true);
    m_sender = new SenderThread(*m_sync, *m_data);
    m_sender->start();
}

void DataStreamSupport::startReceiving()
{
    if (m_receiver) {
        disconnect(m_receiver, nullptr, this, nullptr);
        delete m_receiver;
        m_receiver = nullptr;
    }
    m_receiver = new RecieverThread(*m_sync, *m_data);
    // The direct connection runs forwardReadComplete on the receiver's thread, right after m_last
    // names the finished buffer.
    connect(m_receiver, &RecieverThread::readComplete, this, &DataStreamSupport::forwardReadComplete,
            Qt::DirectConnection);
    connect(m_receiver, &RecieverThread::readFailed, this, &DataStreamSupport::readFailed, Qt::DirectConnection);
    m_sync->setSide(SyncSupport::ReaderSide);
    setOwnPresence(true);
    m_receiver->start();
}

void DataStreamSupport::send(const QByteArray &data)
{
    if (!m_sender)
        return;
    // For example, an array of 512 MiB plus one byte is dropped here before the sender sees it.
    if (data.size() > datachannel::MaxTransferBytes) {
        qWarning() << "A transfer of" << data.size() << "bytes is larger than the data channel carries; dropped";
        return;
    }
    m_sender->offer(data);
}

bool DataStreamSupport::sendDone() const
{
    return m_sender && m_sender->isDone();
}

void DataStreamSupport::forwardReadComplete()
{
    // The receiver alternates between two buffers, so the array emitted here stays intact while
    // the next transfer fills the other buffer.
    emit recievedData(m_receiver->lastCompleted());
}
