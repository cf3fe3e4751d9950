// The data channel between real processes: transfers pass whole in both
// directions, a busy writer drops rather than queues, a reader refuses
// chunks that break the order or the bounds, and a side whose process was
// killed never holds the other.

#include "agentpeerprocess.h"
#include "external/datastreamsupport.h"
#include "external/syncsupport.h"
#include "sharedmemory/sharedblock.h"
#include "transferpattern.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

using orbeltest::AgentPeerProcess;
using orbeltest::ownAgentKey;

namespace {

constexpr int WaitMs = 60000;

QByteArray expectedReply(int count, const QByteArray &data)
{
    return "got " + QByteArray::number(count) + ' ' + QByteArray::number(data.size()) + ' ' +
           transferpattern::digest(data);
}

// Collects what a reader of this process receives (on its thread).
struct Collector
{
    explicit Collector(DataStreamSupport &channel)
    {
        QObject::connect(
            &channel, &DataStreamSupport::recievedData, &channel,
            [this](const QByteArray &data) {
                QMutexLocker lock(&mutex);
                received.append(data);
            },
            Qt::DirectConnection);
        QObject::connect(
            &channel, &DataStreamSupport::readFailed, &channel,
            [this] {
                QMutexLocker lock(&mutex);
                ++failed;
            },
            Qt::DirectConnection);
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return received.size();
    }
    int failures()
    {
        QMutexLocker lock(&mutex);
        return failed;
    }
    QByteArray last()
    {
        QMutexLocker lock(&mutex);
        return received.value(received.size() - 1);
    }
    QMutex mutex;
    QList<QByteArray> received;
    int failed = 0;
};

SyncState stateOf(SyncSupport &sync)
{
    SyncState state {};
    if (sync.lockState()) {
        state = sync.state();
        sync.unlockState();
    }
    return state;
}

// A writer that breaks the rules: it writes chunks by hand, with whatever
// header it is given, and takes its turns as a writer does.
class HandWriter
{
public:
    explicit HandWriter(const QString &key)
        : m_sync(key + QStringLiteral("_SYNC"), nullptr)
        , m_data(key + QStringLiteral("_DATA"))
    {
        sharedblock::attachOrCreate(m_data, datachannel::SegmentBytes);
        m_sync.setSide(SyncSupport::WriterSide);
    }
    ~HandWriter() { sharedblock::detach(m_data); }

    bool pass(const DataChunkHeader &header, const QByteArray &bytes)
    {
        if (!m_data.lock())
            return false;
        std::memcpy(m_data.data(), &header, sizeof header);
        std::memcpy(static_cast<char *>(m_data.data()) + sizeof header, bytes.constData(), size_t(bytes.size()));
        m_data.unlock();
        if (!m_sync.lockBoth())
            return false;
        m_sync.setPresent(true);
        m_sync.setToggle(0);
        m_sync.unlockBoth();
        // The reader hands the turn back when it is ready for the next chunk.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < WaitMs) {
            if (stateOf(m_sync).toggle == 1)
                return true;
            QThread::msleep(1);
        }
        return false;
    }

private:
    SyncSupport m_sync;
    QSharedMemory m_data;
};

// A reader that comes late and takes the chunk waiting for it in the very
// step in which it shows itself present, handing the turn back at once: a
// writer that looked for a reader just before cannot have seen it.
class HandReader
{
public:
    explicit HandReader(const QString &key)
        : m_sync(key + QStringLiteral("_SYNC"), nullptr)
    {
        m_sync.setSide(SyncSupport::ReaderSide);
    }
    ~HandReader()
    {
        if (m_sync.lockBoth()) {
            m_sync.setPresent(false);
            m_sync.unlockBoth();
        }
    }

    // Waits for a chunk that a present writer offers, and takes it.
    bool takeOfferedChunk()
    {
        return QTest::qWaitFor(
            [this] {
                if (!m_sync.lockBoth())
                    return false;
                const SyncState state = m_sync.state();
                const bool offered = state.toggle == 0 && state.writerPresent != 0;
                if (offered) {
                    m_sync.setPresent(true);
                    m_sync.setToggle(1);
                }
                m_sync.unlockBoth();
                return offered;
            },
            WaitMs);
    }

private:
    SyncSupport m_sync;
};

} // namespace

class TestDataChannel : public QObject
{
    Q_OBJECT

private slots:
    void transfersArriveWhole_data();
    void transfersArriveWhole();
    void aSecondHandOverDuringATransferIsDropped();
    void anEmptyArrayPassesNoChunk();
    void aWriterWaitsForALateReader();
    void aChunkALateReaderTookIsNotOfferedAgain();
    void aKilledReaderDoesNotHoldTheWriter();
    void aKilledWriterDoesNotHoldTheReader();
    void badChunksFailTheirTransfer_data();
    void badChunksFailTheirTransfer();
    void destroyingTheWriterClearsItsPresence();
};

void TestDataChannel::transfersArriveWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("10 KB") << 10 * 1024;
    QTest::newRow("1 MB, one byte over a chunk") << datachannel::MaxChunkBytes + 1;
    QTest::newRow("2.5 MB in three chunks") << 2500000;
    QTest::newRow("10 MB") << 10 * 1024 * 1024;
}

void TestDataChannel::transfersArriveWhole()
{
    QFETCH(int, size);
    const QString key = ownAgentKey();
    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));

    DataStreamSupport writer(key);
    QVERIFY(writer.isUsable());
    writer.startSending();
    const QByteArray first = transferpattern::make(size, 1);
    const QByteArray second = transferpattern::make(size, 2);
    writer.send(first);
    QCOMPARE(peer.ask("wait 1"), expectedReply(1, first));
    QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), WaitMs);
    writer.send(second);
    QCOMPARE(peer.ask("wait 2"), expectedReply(2, second));
    QCOMPARE(peer.ask("failed"), QByteArray("failed 0"));

    // The other direction: the peer writes, this process reads.
    const QString back = ownAgentKey();
    DataStreamSupport reader(back);
    Collector collector(reader);
    reader.startReceiving();
    AgentPeerProcess writerPeer;
    QVERIFY(writerPeer.start(back));
    QCOMPARE(writerPeer.ask(QStringLiteral("send %1 3").arg(size)), QByteArray("offered"));
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 1, WaitMs);
    QCOMPARE(transferpattern::digest(collector.last()), transferpattern::digest(transferpattern::make(size, 3)));
    QCOMPARE(writerPeer.ask("senddone"), QByteArray("done"));
}

void TestDataChannel::aSecondHandOverDuringATransferIsDropped()
{
    const QString key = ownAgentKey();
    // No reader yet: the first transfer cannot end, so the second must drop.
    DataStreamSupport writer(key);
    writer.startSending();
    const QByteArray first = transferpattern::make(3 * 1024 * 1024, 4);
    writer.send(first);
    QVERIFY(!writer.sendDone());
    writer.send(transferpattern::make(1000, 5));
    QVERIFY(!writer.sendDone());

    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));
    QCOMPARE(peer.ask("wait 1"), expectedReply(1, first));
    QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), WaitMs);
    QCOMPARE(peer.ask("count"), expectedReply(1, first));
}

void TestDataChannel::anEmptyArrayPassesNoChunk()
{
    const QString key = ownAgentKey();
    DataStreamSupport writer(key);
    writer.startSending();
    QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), WaitMs);
    writer.send(QByteArray());
    // No reader exists, so only a transfer without chunks can end.
    QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), WaitMs);
}

void TestDataChannel::aWriterWaitsForALateReader()
{
    const QString key = ownAgentKey();
    DataStreamSupport writer(key);
    writer.startSending();
    const QByteArray data = transferpattern::make(100000, 6);
    writer.send(data);
    DataStreamSupport reader(key);
    Collector collector(reader);
    reader.startReceiving();
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 1, WaitMs);
    QCOMPARE(collector.last(), data);
    QCOMPARE(collector.failures(), 0);
}

// The reader of the test above, at its worst moment: it takes the chunk
// while the writer, which found no reader, waits for one. The writer counts
// the chunk as passed; offering it again would hand the reader the same
// transfer twice (a loaded machine made that happen now and then).
void TestDataChannel::aChunkALateReaderTookIsNotOfferedAgain()
{
    const QString key = ownAgentKey();
    DataStreamSupport writer(key);
    writer.startSending();
    writer.send(transferpattern::make(1000, 11));
    HandReader reader(key);
    QVERIFY(reader.takeOfferedChunk());
    QTRY_VERIFY_WITH_TIMEOUT(writer.sendDone(), WaitMs);
    QCOMPARE(stateOf(*writer.syncSupport()).toggle, 1);
}

void TestDataChannel::aKilledReaderDoesNotHoldTheWriter()
{
    const QString key = ownAgentKey();
    DataStreamSupport writer(key);
    writer.startSending();
    {
        AgentPeerProcess peer;
        QVERIFY(peer.start(key));
        QCOMPARE(peer.ask("receive"), QByteArray("ok"));
        writer.send(transferpattern::make(10 * 1024 * 1024, 7));
        peer.kill();
    }
    // The reader's presence names a dead process: the writer clears it.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*writer.syncSupport()).readerPresent, 0, WaitMs);

    // A new reader gets the next whole transfer.
    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("receive"), QByteArray("ok"));
    const QByteArray next = transferpattern::make(50000, 8);
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    while (clock.elapsed() < WaitMs) {
        if (writer.sendDone())
            writer.send(next);
        reply = peer.ask("count");
        if (reply.endsWith(' ' + transferpattern::digest(next)))
            break;
        QTest::qWait(20);
    }
    QVERIFY2(reply.endsWith(' ' + transferpattern::digest(next)), reply.constData());
}

void TestDataChannel::aKilledWriterDoesNotHoldTheReader()
{
    const QString key = ownAgentKey();
    DataStreamSupport reader(key);
    Collector collector(reader);
    reader.startReceiving();
    {
        AgentPeerProcess peer;
        QVERIFY(peer.start(key));
        QCOMPARE(peer.ask("send 10485760 9"), QByteArray("offered"));
        peer.kill();
    }
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*reader.syncSupport()).writerPresent, 0, WaitMs);
    const int before = collector.count();

    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("send 20000 10"), QByteArray("offered"));
    QTRY_VERIFY_WITH_TIMEOUT(collector.count() > before &&
                                 collector.last() == transferpattern::make(20000, 10),
                             WaitMs);
}

void TestDataChannel::badChunksFailTheirTransfer_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("afterFirst"); // sent after a valid chunk 0 of a 2-chunk transfer
    QTest::newRow("total 0") << 0 << 0 << 0 << false;
    QTest::newRow("total over the bound") << datachannel::MaxTransferBytes + 1 << 0 << 10 << false;
    QTest::newRow("negative total") << -5 << 0 << 10 << false;
    QTest::newRow("negative length") << 100 << 0 << -1 << false;
    QTest::newRow("length over a chunk") << 2000000 << 0 << datachannel::MaxChunkBytes + 1 << false;
    QTest::newRow("chunk past the total") << 100 << 0 << 101 << false;
    QTest::newRow("index skipped") << 200 << 2 << 100 << true;
    QTest::newRow("total changed") << 300 << 1 << 100 << true;
    QTest::newRow("first chunk missing") << 200 << 1 << 100 << false;
}

void TestDataChannel::badChunksFailTheirTransfer()
{
    QFETCH(int, total);
    QFETCH(int, index);
    QFETCH(int, length);
    QFETCH(bool, afterFirst);
    const QString key = ownAgentKey();
    DataStreamSupport reader(key);
    Collector collector(reader);
    QSignalSpy failed(&reader, &DataStreamSupport::readFailed);
    reader.startReceiving();
    HandWriter writer(key);
    if (afterFirst)
        QVERIFY(writer.pass(DataChunkHeader {200, 0, 0, 100}, QByteArray(100, 'a')));
    QVERIFY(writer.pass(DataChunkHeader {total, 0, index, length}, QByteArray(qBound(0, length, 4096), 'b')));
    QTRY_COMPARE_WITH_TIMEOUT(collector.failures(), 1, WaitMs);
    QCOMPARE(collector.count(), 0);

    // The next well-formed transfer arrives.
    QVERIFY(writer.pass(DataChunkHeader {6, 0, 0, 6}, QByteArray("whole!")));
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 1, WaitMs);
    QCOMPARE(collector.last(), QByteArray("whole!"));
}

void TestDataChannel::destroyingTheWriterClearsItsPresence()
{
    const QString key = ownAgentKey();
    SyncSupport observer(key + QStringLiteral("_SYNC"), nullptr);
    {
        DataStreamSupport writer(key);
        writer.startSending();
        QCOMPARE(stateOf(observer).writerPresent, qint32(QCoreApplication::applicationPid()));
        QCOMPARE(stateOf(observer).toggle, 1);
    }
    QCOMPARE(stateOf(observer).writerPresent, 0);
}

QTEST_GUILESS_MAIN(TestDataChannel)
#include "tst_datachannel.moc"
