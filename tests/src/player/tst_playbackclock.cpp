#include "player/playbackclock.h"

#include <QtTest>

namespace {

// A clock whose time the test sets, in microseconds.
struct ManualClock
{
    qint64 now = 1000000;
    PlaybackClock clock{[this] { return now; }};
};

} // namespace

class TestPlaybackClock : public QObject
{
    Q_OBJECT

private slots:
    void runsOnBetweenReports();
    void standsWhileNotRunning();
    void wrapsAreReportsThatFallBack();
    void reportsFromBeforeASeekAreLeftOut();
};

void TestPlaybackClock::runsOnBetweenReports()
{
    ManualClock c;
    QCOMPARE(c.clock.time(), 0);
    c.clock.setRunning(true);
    c.now += 200000;
    QCOMPARE(c.clock.time(), 200000);
    QVERIFY(!c.clock.report(300000));
    QCOMPARE(c.clock.time(), 300000);
    c.now += 100000;
    QCOMPARE(c.clock.time(), 400000);
    // Without reports (a stalled decoder) the time stops after a while.
    c.now += 10000000;
    QCOMPARE(c.clock.time(), 300000 + PlaybackClock::MaxLead);
}

void TestPlaybackClock::standsWhileNotRunning()
{
    ManualClock c;
    c.clock.setRunning(true);
    c.clock.report(1000000);
    c.now += 250000;
    c.clock.setRunning(false);
    c.now += 5000000;
    QCOMPARE(c.clock.time(), 1250000);
    c.clock.setRunning(true);
    c.now += 50000;
    QCOMPARE(c.clock.time(), 1300000);
    c.clock.reset();
    QCOMPARE(c.clock.time(), 0);
    QVERIFY(!c.clock.isRunning());
}

void TestPlaybackClock::wrapsAreReportsThatFallBack()
{
    ManualClock c;
    c.clock.setRunning(true);
    QVERIFY(!c.clock.report(1700000));
    QVERIFY(!c.clock.report(1900000));
    // Jitter of a few milliseconds is no wrap.
    QVERIFY(!c.clock.report(1900000 - PlaybackClock::WrapTolerance + 1));
    QVERIFY(c.clock.report(1000000));
    QCOMPARE(c.clock.time(), 1000000);
    // A paused media does not wrap.
    c.clock.setRunning(false);
    QVERIFY(!c.clock.report(500000));
}

void TestPlaybackClock::reportsFromBeforeASeekAreLeftOut()
{
    ManualClock c;
    c.clock.setRunning(true);
    c.clock.report(2500000);
    c.clock.seeked(400000);
    QVERIFY(c.clock.isSeekPending());
    // A report sent before the seek took effect.
    QVERIFY(!c.clock.report(2600000));
    QCOMPARE(c.clock.time(), 400000);
    QVERIFY(c.clock.isSeekPending());
    // The first report near the target ends the wait, and is no wrap.
    QVERIFY(!c.clock.report(420000));
    QVERIFY(!c.clock.isSeekPending());
    c.now += 100000;
    QCOMPARE(c.clock.time(), 520000);
    // A seek that never reports near its target stops waiting in time.
    c.clock.seeked(3000000);
    c.now += PlaybackClock::SeekWindow + 1;
    QVERIFY(!c.clock.isSeekPending());
    QVERIFY(!c.clock.report(100000));
    QCOMPARE(c.clock.time(), 100000);
}

QTEST_GUILESS_MAIN(TestPlaybackClock)
#include "tst_playbackclock.moc"
