// Named segments that two processes share: whoever leaves, the lock keeps
// letting one side in at a time. Both sides are the tests' agent peer, a
// process of its own that links the agent link's library as the plug-in
// does.
#include "agentpeerprocess.h"

#include <QFile>
#include <QTest>

#include <sys/syscall.h>

using orbeltest::AgentPeerProcess;
using orbeltest::ownAgentKey;

namespace {

constexpr int SegmentBytes = 64;
constexpr int WaitMs = 60000;

// Whether the process's main thread sleeps in a System V semaphore
// operation: a lock that someone else holds.
bool waitsOnASemaphore(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray number = file.readLine().split(' ').value(0).trimmed();
    return number == QByteArray::number(SYS_semop) || number == QByteArray::number(SYS_semtimedop);
}

} // namespace

class TestSharedBlock : public QObject
{
    Q_OBJECT

private slots:
    void theMakerLeavingWhileTheOtherHoldsTheLock();
};

// The side that made the segment leaves (its link object goes) while the
// other side, which stays, holds the lock: as when a plug-in is unloaded
// while the editor's reader takes its turn. The maker comes back, and the
// lock still lets one side in at a time.
void TestSharedBlock::theMakerLeavingWhileTheOtherHoldsTheLock()
{
    AgentPeerProcess maker;
    AgentPeerProcess other;
    QVERIFY(maker.start(ownAgentKey()));
    QVERIFY(other.start(ownAgentKey()));
    const QString open = QStringLiteral("segment %1 %2").arg(ownAgentKey()).arg(SegmentBytes);
    QCOMPARE(maker.ask(open), QByteArray("created"));
    QCOMPARE(other.ask(open), QByteArray("attached"));
    QCOMPARE(maker.ask(QStringLiteral("detach")), QByteArray("ok"));
    QCOMPARE(other.ask(QStringLiteral("hold")), QByteArray("held"));
    maker.tell(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(maker.replyReady(10) || waitsOnASemaphore(maker.pid()), WaitMs);
    const bool makerWaited = !maker.replyReady(0);
    QCOMPARE(other.ask(QStringLiteral("unhold")), QByteArray("ok"));
    QCOMPARE(maker.reply(), QByteArray("ok"));
    QCOMPARE(maker.ask(open), QByteArray("attached"));

    QCOMPARE(maker.ask(QStringLiteral("hold")), QByteArray("held"));
    other.tell(QStringLiteral("hold"));
    QTRY_VERIFY_WITH_TIMEOUT(other.replyReady(10) || waitsOnASemaphore(other.pid()), WaitMs);
    const bool twoInside = other.replyReady(0);
    QCOMPARE(maker.ask(QStringLiteral("unhold")), QByteArray("ok"));
    QCOMPARE(other.reply(), QByteArray("held"));
    QCOMPARE(other.ask(QStringLiteral("unhold")), QByteArray("ok"));
    QVERIFY2(!twoInside, makerWaited ? "both sides held the lock at once"
                                     : "both sides held the lock at once (the maker left without waiting its turn)");
    QCOMPARE(maker.ask(QStringLiteral("release")), QByteArray("ok"));
    QCOMPARE(other.ask(QStringLiteral("release")), QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestSharedBlock)
#include "tst_sharedblock.moc"
