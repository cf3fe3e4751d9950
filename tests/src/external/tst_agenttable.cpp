// The agent table between real processes: the tests' agentpeer program
// publishes agents as the plug-in does, this process reads them as the
// editor does.

#include "agentpeerprocess.h"
#include "external/agentdescriptionclient.h"
#include "external/agentdescriptionserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using orbeltest::AgentPeerProcess;
using orbeltest::ownAgentKey;

namespace {

// Whether the thread tid of this process sleeps in a System V semaphore
// operation: the table lock, taken by someone else.
bool waitsOnASemaphore(qint64 tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray number = file.readLine().split(' ').value(0).trimmed();
    return number == QByteArray::number(SYS_semop) || number == QByteArray::number(SYS_semtimedop);
}

} // namespace

class TestAgentTable : public QObject
{
    Q_OBJECT

private slots:
    void agentsOfAnotherProcessAreRead();
    void slotsAreTakenLowestFirstAndReused();
    void aFullTableRefusesAndLaterAdmits();
    void aMissingTableIsNotCreatedByTheClient();
    void aClientThatLookedBeforeTheTableKeepsOutOfAHalfWrittenSlot();
    void twoSlotsWithOneIdReadAsTheLater();
    void aKilledPublisherLeavesNoAgentAndItsSlotIsFreed();
    void aSegmentTooSmallOrABadKeyIsRefused();
    void namesAreBoundedAndCutWhole_data();
    void namesAreBoundedAndCutWhole();
};

void TestAgentTable::agentsOfAnotherProcessAreRead()
{
    const QString key = ownAgentKey();
    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("publish 7 Left 10 20 1929 1099 2048 2048 1920 1080"), QByteArray("slot 0"));
    QCOMPARE(peer.ask("publish 9 Right 0 0 1279 719 1280 720 1280 720"), QByteArray("slot 1"));

    AgentDescriptionClient client(key);
    QVERIFY(client.hasAgents());
    const QHash<quint32, AgentInfo> agents = client.readAgents();
    QCOMPARE(agents.size(), 2);
    const AgentInfo left = agents.value(7);
    QCOMPARE(left.nameText(), QStringLiteral("Left"));
    QCOMPARE(left.viewportWidth(), 1920);
    QCOMPARE(left.viewportHeight(), 1080);
    QCOMPARE(left.textureWidth, 2048);
    QCOMPARE(left.frameHeight, 1080);
    QCOMPARE(qint64(left.ownerPid), peer.pid());
    QCOMPARE(client.isAgentConnected(9), 1);
    QCOMPARE(client.isAgentConnected(8), -1);

    // Closing the only agents empties the table.
    QCOMPARE(peer.ask("close 7"), QByteArray("ok"));
    QCOMPARE(peer.ask("close 9"), QByteArray("ok"));
    QVERIFY(!client.hasAgents());
    QVERIFY(client.readAgents().isEmpty());
}

void TestAgentTable::slotsAreTakenLowestFirstAndReused()
{
    const QString key = ownAgentKey();
    AgentPeerProcess peer;
    QVERIFY(peer.start(key));
    QCOMPARE(peer.ask("publish 1 A 0 0 9 9 10 10 10 10"), QByteArray("slot 0"));
    QCOMPARE(peer.ask("publish 2 B 0 0 9 9 10 10 10 10"), QByteArray("slot 1"));
    QCOMPARE(peer.ask("publish 3 C 0 0 9 9 10 10 10 10"), QByteArray("slot 2"));
    QCOMPARE(peer.ask("close 2"), QByteArray("ok"));
    QCOMPARE(peer.ask("publish 4 D 0 0 9 9 10 10 10 10"), QByteArray("slot 1"));
    // A republication keeps the slot and rewrites it.
    QCOMPARE(peer.ask("publish 1 A2 0 0 99 9 10 10 10 10"), QByteArray("slot 0"));
    AgentDescriptionClient client(key);
    QCOMPARE(client.readAgents().value(1).nameText(), QStringLiteral("A2"));
    QCOMPARE(client.readAgents().value(1).viewportWidth(), 100);
}

void TestAgentTable::aFullTableRefusesAndLaterAdmits()
{
    const QString key = ownAgentKey();
    std::vector<std::unique_ptr<AgentDescriptionServer>> servers;
    AgentInfo info = AgentInfo::empty();
    info.setName(QStringLiteral("x"));
    for (quint32 id = 1; id <= 32; ++id) {
        servers.push_back(std::make_unique<AgentDescriptionServer>(key, id));
        servers.back()->publish(info);
        QCOMPARE(servers.back()->ownSlot(), int(id - 1));
    }
    AgentDescriptionServer extra(key, 100);
    QTest::ignoreMessage(QtWarningMsg, "Not enough of agent's slots");
    extra.publish(info);
    QCOMPARE(extra.ownSlot(), -1);
    QTest::ignoreMessage(QtWarningMsg, "Not enough of agent's slots");
    extra.publish(info);
    QCOMPARE(extra.ownSlot(), -1);

    servers[5]->close();
    extra.publish(info);
    QCOMPARE(extra.ownSlot(), 5);
    AgentDescriptionClient client(key);
    QCOMPARE(client.readAgents().size(), 32);
    QCOMPARE(client.isAgentConnected(100), 5);
}

void TestAgentTable::aMissingTableIsNotCreatedByTheClient()
{
    const QString key = ownAgentKey();
    AgentDescriptionClient client(key);
    QVERIFY(!client.hasAgents());
    QVERIFY(client.readAgents().isEmpty());
    QTest::ignoreMessage(QtDebugMsg, "Not found agents");
    QCOMPARE(client.isAgentConnected(1), -1);
    QSharedMemory probe(agenttable::tableKey(key));
    QVERIFY(!probe.attach(QSharedMemory::ReadOnly));
}

// The editor polls for agents before any plug-in has made the table. A
// look at a missing table must leave nothing behind that later lets the
// client past the lock of a plug-in writing its slot: the client would see
// the slot taken but its description not yet written (no name, no sizes).
void TestAgentTable::aClientThatLookedBeforeTheTableKeepsOutOfAHalfWrittenSlot()
{
    const QString key = ownAgentKey();
    AgentDescriptionClient client(key);
    QVERIFY(client.readAgents().isEmpty());
    QVERIFY(client.readAgents().isEmpty());

    AgentDescriptionServer server(key, 5);
    QVERIFY(server.open());
    // The plug-in's half as publish() leaves it between taking the slot and
    // copying the description in, with the table lock held.
    QSharedMemory writer(agenttable::tableKey(key));
    QVERIFY(writer.attach());
    QVERIFY(writer.lock());
    auto *slot = static_cast<AgentSlot *>(writer.data());
    slot->inUse = 1;
    slot->agentId = 5;
    slot->info = AgentInfo::empty();
    agenttable::stampOwner(slot->info);

    std::atomic<qint64> readerTid {0};
    std::atomic<bool> readerDone {false};
    QHash<quint32, AgentInfo> seen;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        readerTid = qint64(::syscall(SYS_gettid));
        seen = client.readAgents();
        readerDone = true;
    }));
    reader->start();
    QTRY_VERIFY_WITH_TIMEOUT(readerDone || (readerTid != 0 && waitsOnASemaphore(readerTid)), 60000);
    const bool readWhileLocked = readerDone;

    slot->info.setName(QStringLiteral("Left wall"));
    slot->info.frameWidth = 64;
    writer.unlock();
    QVERIFY(reader->wait(60000));
    QVERIFY2(!readWhileLocked, "the client read the table while the plug-in held its lock");
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.value(5).nameText(), QStringLiteral("Left wall"));
    QCOMPARE(seen.value(5).frameWidth, 64);
    writer.detach();
}

void TestAgentTable::twoSlotsWithOneIdReadAsTheLater()
{
    const QString key = ownAgentKey();
    AgentDescriptionServer first(key, 42);
    AgentDescriptionServer second(key, 42);
    AgentInfo info = AgentInfo::empty();
    info.setName(QStringLiteral("first"));
    first.publish(info);
    info.setName(QStringLiteral("second"));
    second.publish(info);
    QCOMPARE(second.ownSlot(), 1);
    AgentDescriptionClient client(key);
    const auto agents = client.readAgents();
    QCOMPARE(agents.size(), 1);
    QCOMPARE(agents.value(42).nameText(), QStringLiteral("second"));

    // After close, the slot reads as zero.
    first.close();
    QSharedMemory raw(agenttable::tableKey(key));
    QVERIFY(raw.attach(QSharedMemory::ReadOnly));
    const QByteArray slot0(static_cast<const char *>(raw.constData()), int(sizeof(AgentSlot)));
    QCOMPARE(slot0, QByteArray(int(sizeof(AgentSlot)), '\0'));
    raw.detach();
}

void TestAgentTable::aKilledPublisherLeavesNoAgentAndItsSlotIsFreed()
{
    const QString key = ownAgentKey();
    AgentDescriptionClient client(key);
    {
        AgentPeerProcess peer;
        QVERIFY(peer.start(key));
        QCOMPARE(peer.ask("publish 5 Left 0 0 99 99 100 100 100 100"), QByteArray("slot 0"));
        QCOMPARE(peer.ask("publish 6 Top 0 0 99 99 100 100 100 100"), QByteArray("slot 1"));
        QCOMPARE(client.readAgents().size(), 2);
        peer.kill();
    }
    // The segment outlives the peer (this process holds it): its slots are
    // stale, and the first look at the table frees them.
    QVERIFY(!client.hasAgents());
    QCOMPARE(client.isAgentConnected(5), -1);
    AgentDescriptionServer next(key, 77);
    next.publish(AgentInfo::empty());
    QCOMPARE(next.ownSlot(), 0);

    // A table left with nobody attached (every process gone) is met again
    // by the next plug-in, which takes the dead agents' slots.
    const QString lonely = ownAgentKey();
    {
        AgentPeerProcess peer;
        QVERIFY(peer.start(lonely));
        QCOMPARE(peer.ask("publish 5 Left 0 0 99 99 100 100 100 100"), QByteArray("slot 0"));
        peer.kill();
    }
    AgentDescriptionServer again(lonely, 8);
    again.publish(AgentInfo::empty());
    QCOMPARE(again.ownSlot(), 0);
    AgentDescriptionClient lonelyClient(lonely);
    QCOMPARE(lonelyClient.readAgents().keys(), QList<quint32> {8});
}

void TestAgentTable::aSegmentTooSmallOrABadKeyIsRefused()
{
    const QString key = ownAgentKey();
    QSharedMemory foreign(agenttable::tableKey(key));
    QVERIFY(foreign.create(100));
    AgentDescriptionClient client(key);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds 100 bytes, expected 5632"));
    QVERIFY(!client.hasAgents());
    AgentDescriptionServer server(key, 3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds 100 bytes, expected 5632"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The agent table cannot be opened"));
    QVERIFY(!server.open());

    AgentDescriptionServer badKey(QStringLiteral("../etc"), 3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Agent key refused"));
    QVERIFY(!badKey.open());
    AgentDescriptionClient badClient(QStringLiteral("a b"));
    QVERIFY(!badClient.hasAgents());
}

void TestAgentTable::namesAreBoundedAndCutWhole_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QByteArray("Left") << QStringLiteral("Left");
    QTest::newRow("utf-8") << QByteArray("B\xC3\xBChne") << QStringLiteral("B\u00FChne");
    QTest::newRow("no terminator") << QByteArray(128, 'n') << QString(128, QLatin1Char('n'));
}

void TestAgentTable::namesAreBoundedAndCutWhole()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, decoded);
    AgentInfo info = AgentInfo::empty();
    std::memcpy(info.name, raw.constData(), size_t(qMin(raw.size(), 128)));
    QCOMPARE(info.nameText(), decoded);

    // A long name is stored cut at a character boundary, with its NUL.
    info.setName(QString(100, QChar(0x00FC)));
    QCOMPARE(info.nameText(), QString(63, QChar(0x00FC)));
    QCOMPARE(info.name[127], '\0');
}

QTEST_GUILESS_MAIN(TestAgentTable)
#include "tst_agenttable.moc"
