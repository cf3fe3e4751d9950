#include "loglines.h"
#include "pusherannouncement.h"
#include "testsupport.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/scenethread.h"
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pixelpusher/registry/discoverthread.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <vector>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 30000;

QByteArray macBytes(int n)
{
    return QByteArray::fromHex(QByteArray("0a00000000") + QByteArray::number(n, 16).rightJustified(2, '0'));
}

QString macText(int n)
{
    return QStringLiteral("0a-00-00-00-00-%1").arg(n, 2, 16, QLatin1Char('0'));
}

// A registry listening on a free port, and a socket on 127.0.0.1 that
// announces controllers to it.
struct Network
{
    Network()
    {
        DeviceRegistry::setDiscoveryPort(0);
        registry = std::make_unique<DeviceRegistry>();
        sender.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }

    bool listening() const
    {
        return QTest::qWaitFor([this] { return registry->listener()->boundPort() != 0; }, WaitMs);
    }

    void send(const QByteArray &datagram)
    {
        sender.writeDatagram(datagram, QHostAddress::LocalHost, registry->listener()->boundPort());
    }

    // Announces and waits until the registry has handled it (its queued
    // signal arrived).
    bool announce(const PusherAnnouncement &a)
    {
        QSignalSpy updates(registry.get(), &DeviceRegistry::updateDevice);
        QSignalSpy news(registry.get(), &DeviceRegistry::newDevice);
        send(a.bytes());
        return QTest::qWaitFor([&] { return updates.size() + news.size() > 0; }, WaitMs);
    }

    std::unique_ptr<DeviceRegistry> registry;
    QUdpSocket sender;
};

PusherAnnouncement pusher(int n)
{
    PusherAnnouncement a;
    a.mac = macBytes(n);
    return a;
}

} // namespace

class TestDeviceRegistry : public QObject
{
    Q_OBJECT

private slots:
    void firstAndLaterAnnouncements();
    void autothrottleFollowsMissedDatagrams();
    void changedAnnouncementRestartsTheSender();
    void powerBudget();
    void expiry();
    void expiryAge();
    void hostileAnnouncements_data();
    void hostileAnnouncements();
    void controllersAreCapped();
    void refusalsPastTheCapAreCountedNotLogged();
    void madeUpControllersDoNotRefillTheTableDuringAFlood();
    void aFloodOfAnnouncementsReachesTheRegistryOncePerTurn();
    void theListenerStopsUnderAFlood();
};

void TestDeviceRegistry::firstAndLaterAnnouncements()
{
    Network net;
    QVERIFY(net.listening());
    QSignalSpy changed(net.registry.get(), &DeviceRegistry::changed);
    QSignalSpy news(net.registry.get(), &DeviceRegistry::newDevice);
    QSignalSpy updates(net.registry.get(), &DeviceRegistry::updateDevice);
    QVERIFY(net.announce(pusher(1)));
    QCOMPARE(news.size(), 1);
    QCOMPARE(news.first().first().toString(), macText(1));
    QCOMPARE(changed.size(), 1);
    const std::shared_ptr<PixelPusher> record = net.registry->pusher(macText(1));
    QVERIFY(record);
    QCOMPARE(net.registry->pusherList().size(), 1);
    QTRY_VERIFY(net.registry->scene()->sender(macText(1)));

    PusherAnnouncement again = pusher(1);
    again.deltaSequence = 2;
    QVERIFY(net.announce(again));
    QCOMPARE(updates.size(), 1);
    QCOMPARE(news.size(), 1);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(net.registry->pusher(macText(1)), record);
    QCOMPARE(record->deltaSequence.load(), qint64(2));
    QVERIFY(!record->isChanged());
}

void TestDeviceRegistry::autothrottleFollowsMissedDatagrams()
{
    Network net;
    QVERIFY(net.listening());
    net.registry->setAutoThrottle(true);
    QVERIFY(net.announce(pusher(2)));
    const std::shared_ptr<PixelPusher> record = net.registry->pusher(macText(2));
    QVERIFY(record->autoThrottle);
    struct Step
    {
        quint32 missed;
        qint64 delay;
    };
    for (const Step s : {Step{4, 5}, Step{9, 10}, Step{3, 10}, Step{1, 10}, Step{0, 9}}) {
        PusherAnnouncement a = pusher(2);
        a.deltaSequence = s.missed;
        QVERIFY(net.announce(a));
        QCOMPARE(record->extraDelay.load(), s.delay);
    }
}

void TestDeviceRegistry::changedAnnouncementRestartsTheSender()
{
    Network net;
    QVERIFY(net.listening());
    net.registry->startPushing();
    QVERIFY(net.announce(pusher(3)));
    QTRY_VERIFY(net.registry->scene()->sender(macText(3)));
    QPointer<CardThread> first = net.registry->scene()->sender(macText(3));
    PusherAnnouncement longer = pusher(3);
    longer.pixelsPerStrip = 40;
    QVERIFY(net.announce(longer));
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY(net.registry->scene()->sender(macText(3)));
    QVERIFY(net.registry->scene()->sender(macText(3))->isRunning());
    QCOMPARE(net.registry->pusher(macText(3))->pixelsInStrip(7), 40);
}

void TestDeviceRegistry::powerBudget()
{
    Network net;
    QVERIFY(net.listening());
    net.registry->setTotalPowerLimit(1000);
    PusherAnnouncement a = pusher(4);
    a.powerTotal = 800;
    PusherAnnouncement b = pusher(5);
    b.powerTotal = 700;
    QVERIFY(net.announce(a));
    QCOMPARE(net.registry->powerScale(), 1.0);
    QVERIFY(net.announce(b));
    QCOMPARE(net.registry->totalPower(), qint64(1500));
    QCOMPARE(net.registry->powerScale(), 1000.0 / 1500.0);

    // The limit off: full power at once, not at the next announcement.
    net.registry->setTotalPowerLimit(-1);
    QCOMPARE(net.registry->powerScale(), 1.0);
    net.registry->setTotalPowerLimit(1000);
    QCOMPARE(net.registry->powerScale(), 1000.0 / 1500.0);

    a.powerTotal = 300;
    b.powerTotal = 400;
    QVERIFY(net.announce(a));
    QVERIFY(net.announce(b));
    QCOMPARE(net.registry->powerScale(), 1.0);
}

void TestDeviceRegistry::expiry()
{
    Network net;
    QVERIFY(net.listening());
    net.registry->startPushing();
    QVERIFY(net.announce(pusher(6)));
    QTRY_VERIFY(net.registry->scene()->sender(macText(6)));
    std::shared_ptr<PixelPusher> held = net.registry->pusher(macText(6));

    QSignalSpy removed(net.registry.get(), &DeviceRegistry::removeDevice);
    net.registry->listener()->setClockOffset(DiscoverThread::ExpirySeconds + 1);
    QVERIFY(removed.wait(WaitMs));
    QCOMPARE(removed.first().first().toString(), macText(6));
    QVERIFY(!net.registry->pusher(macText(6)));
    QVERIFY(net.registry->pusherList().isEmpty());
    QVERIFY(!net.registry->scene()->sender(macText(6)));
    // Whoever still holds the record keeps a whole one.
    QCOMPARE(held->macText(), macText(6));

    // Back again: a new controller.
    QSignalSpy news(net.registry.get(), &DeviceRegistry::newDevice);
    QVERIFY(net.announce(pusher(6)));
    QCOMPARE(news.size(), 1);
    QVERIFY(net.registry->pusher(macText(6)) != held);
    QCOMPARE(removed.size(), 1);

    // A MAC that is not registered changes nothing.
    net.registry->expireDevice(macText(99));
    QCOMPARE(removed.size(), 1);
}

void TestDeviceRegistry::expiryAge()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(!DiscoverThread::isExpired(now.addSecs(-20), now));
    QVERIFY(DiscoverThread::isExpired(now.addSecs(-21), now));
    QVERIFY(!DiscoverThread::isExpired(QDateTime(), now));
}

void TestDeviceRegistry::hostileAnnouncements_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("strips"); // -1: refused
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("log");

    PusherAnnouncement a = pusher(20);
    a.ip = 0x0A010203;
    QTest::newRow("wrong source") << a.bytes() << -1 << 0 << "refused: it names 10.1.2.3 but comes from";
    QTest::newRow("truncated header") << pusher(20).bytes().left(20) << -1 << 0
                                      << "Pixelpusher deviceheader is failed!";
    QTest::newRow("truncated device part") << pusher(20).bytes().left(24 + 27) << -1 << 0
                                           << "packet.size() < 28";
    a = pusher(20);
    a.deviceType = 1;
    QTest::newRow("other device type") << a.bytes() << -1 << 0 << "";
    a = pusher(20);
    a.strips = 255;
    a.pixelsPerStrip = 65535;
    QTest::newRow("huge counts") << a.bytes() << 32 << 2048 << "only the first 2048 are served";
    a = pusher(20);
    a.maxStripsPerPacket = 0;
    QTest::newRow("zero strips per packet") << a.bytes() << 8 << 16 << "";
}

void TestDeviceRegistry::hostileAnnouncements()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, strips);
    QFETCH(int, pixels);
    QFETCH(QString, log);
    Network net;
    QVERIFY(net.listening());
    net.registry->startPushing();
    if (!log.isEmpty())
        QTest::ignoreMessage(log.contains("deviceheader") || log.contains("28") ? QtCriticalMsg : QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(log)));
    if (strips == 32)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("announces 255 strips"));
    net.send(datagram);
    // A sound announcement after it is still heard (and, read after it,
    // tells that the first one has been handled).
    net.send(pusher(21).bytes());
    QTRY_VERIFY_WITH_TIMEOUT(net.registry->pusher(macText(21)), WaitMs);
    const std::shared_ptr<PixelPusher> record = net.registry->pusher(macText(20));
    if (strips < 0) {
        QVERIFY(!record);
        return;
    }
    QVERIFY(record);
    QCOMPARE(record->stripCount(), strips);
    QCOMPARE(record->pixelsInStrip(0), pixels);
    QVERIFY(CardThread::stripsPerDatagram(*record) >= 1);
    QTRY_VERIFY(net.registry->scene()->sender(macText(20)));
}

void TestDeviceRegistry::controllersAreCapped()
{
    Network net;
    QVERIFY(net.listening());
    QSignalSpy news(net.registry.get(), &DeviceRegistry::newDevice);
    for (int n = 0; n < DeviceRegistry::MaxControllers; ++n)
        net.send(pusher(n).bytes());
    QTRY_COMPARE_WITH_TIMEOUT(news.size(), DeviceRegistry::MaxControllers, WaitMs);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not registered: 128 controllers are known"));
    LogLines log;
    PusherAnnouncement extra = pusher(0);
    extra.mac = QByteArray::fromHex("0b0000000000");
    net.send(extra.bytes());
    // No record is made for a refused controller: one that announces too
    // many strips is not even read (its record would say so).
    PusherAnnouncement wide = pusher(0);
    wide.mac = QByteArray::fromHex("0c0000000000");
    wide.strips = 255;
    net.send(wide.bytes());
    // Known controllers are still refreshed after the refusal.
    QVERIFY(net.announce(pusher(5)));
    QCOMPARE(net.registry->pusherList().size(), DeviceRegistry::MaxControllers);
    QVERIFY(!net.registry->pusher(QStringLiteral("0b-00-00-00-00-00")));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("announces 255 strips")), qPrintable(line));
}

// A flood of controllers past the cap writes one line with the first
// refused, then one line with their number per report period while they
// come, and after they stop one more with the rest; a quiet period ends the
// flood, and the next refusal is told again.
void TestDeviceRegistry::refusalsPastTheCapAreCountedNotLogged()
{
    // Before the registry: its listener reads the clock until it ends.
    std::atomic<qint64> clock{0};
    Network net;
    net.registry->setClock([&clock] { return clock.load(); });
    const auto record = [](int n) {
        PusherAnnouncement a = pusher(n % 256);
        a.mac[4] = char(n / 256);
        std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(a.bytes());
        // The mac is taken before the header moves: a call's arguments may be
        // evaluated in any order.
        const QString mac = header->macText;
        const QByteArray part = header->packetRemainder;
        return std::make_pair(mac, PixelPusher::create(part, std::move(header)));
    };
    for (int n = 0; n < DeviceRegistry::MaxControllers; ++n) {
        const auto r = record(n);
        QVERIFY(net.registry->addNewPusher(r.first, r.second));
    }
    LogLines log;
    const auto refusalLines = [&log] {
        QStringList lines;
        for (const QString &line : log.lines()) {
            if (line.contains(QLatin1String("not registered")))
                lines << line;
        }
        return lines;
    };
    const auto refuse = [&](int from, int count) {
        for (int n = from; n < from + count; ++n) {
            const auto r = record(n);
            QVERIFY(!net.registry->addNewPusher(r.first, r.second));
        }
    };
    refuse(1000, 1000);
    QCOMPARE(refusalLines().size(), 1);
    QVERIFY(refusalLines().first().contains(record(1000).first));
    QVERIFY(net.registry->isFlooded());
    // Made-up controllers expire and others take their place: counted in
    // the same line, not one by one.
    net.registry->expireDevice(record(0).first);
    const auto replacement = record(2500);
    QVERIFY(net.registry->addNewPusher(replacement.first, replacement.second));
    clock += DeviceRegistry::RefusalReportMs - 1;
    net.registry->reportRefusals();
    QCOMPARE(refusalLines().size(), 1);
    clock += 1;
    net.registry->reportRefusals();
    QCOMPARE(refusalLines().size(), 2);
    QVERIFY2(refusalLines().last().startsWith(QLatin1String("999 more PixelPusher controllers were not registered in "
                                                            "the last 60 s (1 were registered and 1 went meanwhile)")),
             qPrintable(refusalLines().last()));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("New device")) && !line.contains(QLatin1String("Device gone")),
                 qPrintable(line));
    // The flood stops: the rest is told at the next report, then a quiet
    // period ends it.
    refuse(3000, 20);
    net.registry->reportRefusals();
    QCOMPARE(refusalLines().size(), 2);
    clock += DeviceRegistry::RefusalReportMs;
    net.registry->reportRefusals();
    QCOMPARE(refusalLines().size(), 3);
    QVERIFY(refusalLines().last().startsWith(QLatin1String("20 more")));
    clock += DeviceRegistry::RefusalReportMs;
    net.registry->reportRefusals();
    QCOMPARE(refusalLines().size(), 3);
    QVERIFY(!net.registry->isFlooded());
    refuse(4000, 2);
    QCOMPARE(refusalLines().size(), 4);
    QVERIFY(refusalLines().last().contains(record(4000).first));
}

// Made-up controllers of a flood fall silent and expire; the flood's next
// ones do not take their places one for one (each would make a record, a
// sender thread and panel widgets, without end while the flood lasts): they
// are refused and counted, and a new controller is registered at a bounded
// pace until the flood is over.
void TestDeviceRegistry::madeUpControllersDoNotRefillTheTableDuringAFlood()
{
    // Before the registry: its listener reads the clock until it ends.
    std::atomic<qint64> clock{0};
    Network net;
    net.registry->setClock([&clock] { return clock.load(); });
    QVERIFY(net.listening());
    QSignalSpy news(net.registry.get(), &DeviceRegistry::newDevice);
    QSignalSpy gone(net.registry.get(), &DeviceRegistry::removeDevice);
    const auto handled = [&] { return net.registry->refusedTotal() + news.size(); };
    // Announces controllers first .. first + count - 1 in steps the socket
    // holds whole, each step waited for until the listener has judged it.
    const auto announce = [&](int first, int count) {
        constexpr int Step = 40;
        for (int n = first; n < first + count; n += Step) {
            const qint64 expected = handled() + qMin(Step, first + count - n);
            for (int i = n; i < qMin(n + Step, first + count); ++i) {
                PusherAnnouncement a = pusher(i % 256);
                a.mac[3] = char(i / 256);
                net.send(a.bytes());
            }
            if (!QTest::qWaitFor([&] { return handled() >= expected; }, WaitMs))
                return false;
        }
        return true;
    };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not registered: 128 controllers are known"));
    QVERIFY(announce(0, DeviceRegistry::MaxControllers));
    QCOMPARE(news.size(), DeviceRegistry::MaxControllers);
    QVERIFY(announce(1000, 200));
    QCOMPARE(net.registry->refusedTotal(), 200);

    // They fall silent: the listener's clock passes their expiry.
    net.registry->listener()->setClockOffset(DiscoverThread::ExpirySeconds + 1);
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), DeviceRegistry::MaxControllers, WaitMs);
    QVERIFY(net.registry->pusherList().isEmpty());

    // The flood goes on: one of its controllers takes a place, the rest are
    // refused and counted.
    QVERIFY(announce(2000, 200));
    QCOMPARE(news.size(), DeviceRegistry::MaxControllers + 1);
    QCOMPARE(net.registry->pusherList().size(), 1);
    QCOMPARE(net.registry->refusedTotal(), 399);
    QTRY_COMPARE(net.registry->scene()->macs().size(), 1);

    // At the pace: one more once its time has come, the others counted.
    clock += DeviceRegistry::FloodAdmissionMs - 1;
    QVERIFY(announce(3000, 10));
    QCOMPARE(news.size(), DeviceRegistry::MaxControllers + 1);
    clock += 1;
    QVERIFY(announce(3100, 10));
    QCOMPARE(news.size(), DeviceRegistry::MaxControllers + 2);
    QCOMPARE(net.registry->refusedTotal(), 418);
    QTRY_COMPARE(net.registry->scene()->macs().size(), 2);

    // The count is told, and a quiet period ends the flood: places are
    // taken again as they come.
    // (The listener reports every second as well: whichever comes first.)
    LogLines log;
    const auto told = [&log] { return log.lines().filter(QStringLiteral("not registered")); };
    clock += DeviceRegistry::RefusalReportMs;
    net.registry->reportRefusals();
    QTRY_COMPARE(told().size(), 1);
    QVERIFY2(told().first().startsWith(QLatin1String("417 more PixelPusher controllers were not registered in the "
                                                     "last 60 s (2 were registered and 128 went meanwhile): 2 "
                                                     "controllers are known")),
             qPrintable(told().first()));
    clock += DeviceRegistry::RefusalReportMs;
    net.registry->reportRefusals();
    QTRY_VERIFY(!net.registry->isFlooded());
    QVERIFY(announce(4000, 3));
    QCOMPARE(news.size(), DeviceRegistry::MaxControllers + 5);
}

// A controller that announces itself faster than this thread turns costs
// the thread one report per turn, not one per announcement.
void TestDeviceRegistry::aFloodOfAnnouncementsReachesTheRegistryOncePerTurn()
{
    // Before the registry: its listener reports here until it ends.
    QSemaphore heard;
    Network net;
    QVERIFY(net.listening());
    QVERIFY(net.announce(pusher(30)));
    connect(net.registry->listener(), &DiscoverThread::updateDevice, this, [&heard] { heard.release(); },
            Qt::DirectConnection);
    QSignalSpy updates(net.registry.get(), &DeviceRegistry::updateDevice);
    QSignalSpy changed(net.registry.get(), &DeviceRegistry::changed);
    // Sent in steps that the socket holds whole, each waited for on the
    // listener's thread while this thread does not turn.
    constexpr int Steps = 40;
    constexpr int PerStep = 50;
    for (int step = 0; step < Steps; ++step) {
        for (int i = 0; i < PerStep; ++i)
            net.send(pusher(30).bytes());
        QVERIFY(heard.tryAcquire(PerStep, WaitMs));
    }
    QCOMPARE(updates.size(), 0);
    QCoreApplication::sendPostedEvents(net.registry.get());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(updates.size(), 1);
    QCOMPARE(changed.size(), 1);
}

// Senders that write faster than the listener reads keep its socket full;
// it still ends when asked.
void TestDeviceRegistry::theListenerStopsUnderAFlood()
{
    // Before the registry: its listener reports here until it ends.
    std::atomic<int> heard{0};
    Network net;
    QVERIFY(net.listening());
    connect(net.registry->listener(), &DiscoverThread::updateDevice, this, [&heard] { ++heard; },
            Qt::DirectConnection);
    QVERIFY(net.announce(pusher(31)));
    const QByteArray bytes = pusher(31).bytes();
    std::atomic<bool> flooding{true};
    std::vector<std::unique_ptr<QThread>> flooders;
    const auto stopFlood = qScopeGuard([&] {
        flooding = false;
        for (const auto &flooder : flooders)
            flooder->wait();
    });
    for (int i = 0; i < 3; ++i) {
        flooders.emplace_back(QThread::create([&flooding, &bytes, target = net.registry->listener()->boundPort()] {
            QUdpSocket socket;
            while (flooding)
                socket.writeDatagram(bytes, QHostAddress::LocalHost, target);
        }));
        flooders.back()->start();
    }
    // The senders outrun the listener (under ASan it takes a few hundred a
    // second), so its socket stays full from here on.
    QTRY_VERIFY_WITH_TIMEOUT(heard > 500, 4 * WaitMs);
    QVERIFY2(net.registry->listener()->stop(2 * WaitMs), "the listener does not end while the flood goes on");
}

QTEST_GUILESS_MAIN(TestDeviceRegistry)
#include "tst_deviceregistry.moc"
