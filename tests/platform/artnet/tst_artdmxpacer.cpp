/*
 * Drives ArtDmxPacer on a microsecond clock the test sets by hand. Data goes in through update,
 * isDue is asked at chosen times, and each send is reported back through sent, from which the next
 * due time and the rate are counted.
 */
#include "artnet/artdmxpacer.h"
#include "testsupport.h"

#include <algorithm>

namespace {

// All 512 channels at one value.
QByteArray frame(int value)
{
    return QByteArray(512, char(value));
}

} // namespace

// When a universe goes on the wire, on a clock the test turns by hand
// (microseconds).
class TestArtDmxPacer : public QObject
{
    Q_OBJECT

private slots:
    void dueTimes_data();
    void dueTimes();
    void refreshRateIsHeldToTheDmxRange_data();
    void refreshRateIsHeldToTheDmxRange();
    void writerFasterThanTheWire_data();
    void writerFasterThanTheWire();
    void resetForgetsEverything();
};

void TestArtDmxPacer::dueTimes_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QString>("nextDestination");
    QTest::addColumn<qint64>("dueAfterSend");

    // Rounded up: 1000000 / 44 is 22727.27, and adding 43 before the integer division gives 22728.
    const qint64 period = (1000000 + 43) / 44;
    QTest::newRow("unchanged: kept alive") << frame(1) << QString() << ArtDmxPacer::KeepAliveUs;
    QTest::newRow("changed: one refresh period") << frame(2) << QString() << period;
    // A shorter frame of the same bytes, or the same frame to a new destination, counts as a
    // change and waits one period, not the keep-alive.
    QTest::newRow("shorter: a change") << frame(1).left(100) << QString() << period;
    QTest::newRow("new destination: a change") << frame(1) << QStringLiteral("127.0.0.9") << period;
}

void TestArtDmxPacer::dueTimes()
{
    QFETCH(QByteArray, next);
    QFETCH(QString, nextDestination);
    QFETCH(qint64, dueAfterSend);

    ArtDmxPacer pacer;
    QCOMPARE(pacer.nextDue(), qint64(-1));
    QVERIFY(!pacer.isDue(0));
    // The first data goes at once.
    pacer.update(frame(1), QHostAddress());
    QVERIFY(pacer.isDue(5));
    const qint64 sentAt = 1000;
    // The due time checked below is counted from this reported send at 1000 µs.
    pacer.sent(pacer.latest(), pacer.destination(), sentAt);

    pacer.update(next, nextDestination.isEmpty() ? QHostAddress() : QHostAddress(nextDestination));
    QCOMPARE(pacer.nextDue(), sentAt + dueAfterSend);
    QVERIFY(!pacer.isDue(sentAt + dueAfterSend - 1));
    QVERIFY(pacer.isDue(sentAt + dueAfterSend));
    QCOMPARE(pacer.latest(), next);
}

void TestArtDmxPacer::refreshRateIsHeldToTheDmxRange_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("taken");
    QTest::addColumn<qint64>("period");
    QTest::newRow("default") << 44 << 44 << qint64(22728);
    QTest::newRow("slower") << 10 << 10 << qint64(100000);
    // Requests above 44 Hz are held to 44, and zero or negative ones are raised to 1 Hz, a period
    // of a full second.
    QTest::newRow("faster than DMX") << 400 << 44 << qint64(22728);
    QTest::newRow("zero") << 0 << 1 << qint64(1000000);
    QTest::newRow("negative") << -5 << 1 << qint64(1000000);
}

void TestArtDmxPacer::refreshRateIsHeldToTheDmxRange()
{
    QFETCH(int, asked);
    QFETCH(int, taken);
    QFETCH(qint64, period);
    ArtDmxPacer pacer(asked);
    QCOMPARE(pacer.refreshRate(), taken);
    QCOMPARE(pacer.refreshPeriodUs(), period);
}

void TestArtDmxPacer::writerFasterThanTheWire_data()
{
    QTest::addColumn<bool>("changing");
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    // At 44 Hz a send falls due 22728 µs after the last, but the next 100 µs check is at +22800.
    // Sends are therefore 22800 µs apart, about 43.9 per second, so some seconds hold 43 and
    // others 44.
    QTest::newRow("moving picture, 44 Hz") << true << 44 << 43 << 44;
    // 25 Hz gives a 40000 µs period, a whole number of checks, so every second holds exactly 25.
    QTest::newRow("moving picture, 25 Hz") << true << 25 << 25 << 25;
    QTest::newRow("still picture") << false << 44 << 1 << 2;
}

// A writer every 2 ms (the pixel sender) and a node that sends whatever is
// due, looking every 0.1 ms: every second of the wire carries the
// universe between the bounds, and what goes out is always the newest data.
void TestArtDmxPacer::writerFasterThanTheWire()
{
    QFETCH(bool, changing);
    QFETCH(int, hz);
    QFETCH(int, lowest);
    QFETCH(int, highest);

    ArtDmxPacer pacer(hz);
    QVector<qint64> sentAt;
    int value = 0;
    // Ten simulated seconds in 100 µs checks, with a write every 2 ms.
    for (qint64 now = 0; now < 10000000; now += 100) {
        if (now % 2000 == 0) {
            // A changing writer makes every frame new. A still one repeats frame(0), so after the
            // first send only keep-alive sends go out, 1 or 2 per second.
            if (changing)
                ++value;
            pacer.update(frame(value % 256), QHostAddress());
        }
        if (pacer.isDue(now)) {
            // The packet handed out is always the newest write, never an older one that was passed
            // over.
            QCOMPARE(pacer.latest(), frame(value % 256));
            pacer.sent(pacer.latest(), pacer.destination(), now);
            sentAt.append(now);
        }
    }
    for (qint64 second = 0; second < 10; ++second) {
        const int count = int(std::count_if(sentAt.cbegin(), sentAt.cend(), [second](qint64 t) {
            return t >= second * 1000000 && t < (second + 1) * 1000000;
        }));
        QVERIFY2(count >= lowest && count <= highest,
                 qPrintable(QStringLiteral("second %1: %2 packets").arg(second).arg(count)));
    }
    // The rate reported at the final send must equal the refresh rate for a moving picture and 2
    // for a still one.
    QCOMPARE(pacer.rate(sentAt.last()), double(changing ? hz : 2));
}

void TestArtDmxPacer::resetForgetsEverything()
{
    ArtDmxPacer pacer;
    pacer.update(frame(3), QHostAddress());
    pacer.sent(frame(3), QHostAddress(), 100);
    // One send at 100 µs reads as a rate of 1 at 200 µs.
    QCOMPARE(pacer.rate(200), 1.0);
    pacer.reset();
    QVERIFY(!pacer.hasData());
    QCOMPARE(pacer.nextDue(), qint64(-1));
    QCOMPARE(pacer.rate(200), 0.0);
    // The same data again is new after a reset: it goes at once.
    pacer.update(frame(3), QHostAddress());
    QVERIFY(pacer.isDue(300));
}

ORBEL_TEST_MAIN(TestArtDmxPacer)
#include "tst_artdmxpacer.moc"
