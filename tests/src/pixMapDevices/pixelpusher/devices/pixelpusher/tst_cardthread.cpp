/*
 * Exercises the thread that sends a PixelPusher record's strips to its controller over UDP, using
 * a local socket in place of the controller. Each test builds a record from a synthetic
 * announcement that points at that socket, marks strips as touched, raises the frame-ready flag
 * and then inspects the datagrams that arrive. The helpers below read those datagrams as a 4-byte
 * little-endian sequence number followed by blocks of one strip-number byte and three bytes per
 * pixel. The last two tests drive the sender through a DeviceRegistry and its SceneThread instead,
 * to cover restarting a sender and retiring one that cannot stop.
 */
#include "pusherannouncement.h"
#include "testsupport.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/scenethread.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUdpSocket>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 30000;

// The controller's side of the wire: a socket on 127.0.0.1 that keeps every
// datagram it receives.
struct Receiver
{
    Receiver()
    {
        // Announcements carry the port as a signed 16-bit number.
        for (quint16 port = 20000 + quint16(QRandomGenerator::global()->bounded(10000));
             !socket.bind(QHostAddress(QHostAddress::LocalHost), port); ++port) {
        }
        // One readyRead can stand for several queued datagrams, so the loop drains all of them;
        // otherwise later ones would wait for a signal that may never come.
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                datagrams << d;
            }
        });
    }

    // qWaitFor spins the event loop while it polls, and the readyRead handler only runs from that
    // loop, so the count can grow only inside this wait.
    bool waitFor(int count) { return QTest::qWaitFor([&] { return datagrams.size() >= count; }, WaitMs); }

    QUdpSocket socket;
    QList<QByteArray> datagrams;
};

std::shared_ptr<PixelPusher> record(PusherAnnouncement a)
{
    // The announcement is serialised to bytes and parsed back, so each record comes through the
    // same parsing path as a real one; the unparsed rest of the packet is handed to create().
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(a.bytes());
    const QByteArray part = header->packetRemainder;
    return PixelPusher::create(part, std::move(header));
}

PusherAnnouncement to(const Receiver &r, int strips, int perPacket, int pixels = 2)
{
    PusherAnnouncement a;
    a.port = qint16(r.socket.localPort());
    a.strips = quint8(strips);
    a.maxStripsPerPacket = quint8(perPacket);
    a.pixelsPerStrip = quint16(pixels);
    return a;
}

// The sequence number sits in the first four bytes of each datagram, little-endian.
quint32 sequenceOf(const QByteArray &datagram)
{
    return qFromLittleEndian<quint32>(datagram.constData());
}

// The strip numbers a datagram carries.
QList<int> stripsOf(const QByteArray &datagram, int pixels)
{
    QList<int> strips;
    // The first block starts after the 4-byte sequence, and each block is one strip byte plus
    // three bytes per pixel. With two pixels the step is 7, so strip numbers are read at offsets
    // 4, 11, 18 and so on.
    for (int at = 4; at < datagram.size(); at += 1 + 3 * pixels)
        strips << quint8(datagram.at(at));
    return strips;
}

// Each strip gets a colour derived from its own number (strip 5 gives qRgb(5, 10, 15)), so its
// bytes can be recognised in a datagram.
void touch(const PixelPusher &r, std::initializer_list<int> strips)
{
    for (int s : strips)
        r.strip(s)->fill(0, qRgb(s, 2 * s, 3 * s));
}

} // namespace

class TestCardThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void groupsOfTouchedStrips();
    void zeroStripsPerPacketSendsOneAtATime();
    void datagramsStayWithinTheUdpLimit();
    void threadSleepAndPort();
    void untouchedFrameSendsNothing();
    void frameAskedForDuringASendFollowsIt();
    void changedRecordRestartsItsSender();
    void senderStuckOnItsRecordIsNotDeleted();
};

void TestCardThread::initTestCase()
{
    // initTestCase runs before every other slot, so each registry built later already sees this
    // discovery port.
    DeviceRegistry::setDiscoveryPort(0);
}

void TestCardThread::groupsOfTouchedStrips()
{
    Receiver rx;
    // Eight strips at two per packet: once all are touched, the expected frame is four datagrams
    // with sequence numbers 0 to 3, each carrying one consecutive pair.
    const std::shared_ptr<PixelPusher> r = record(to(rx, 8, 2));
    CardThread sender(r, SceneThread::PortHint, nullptr);
    sender.start();
    touch(*r, {0, 1, 2, 3, 4, 5, 6, 7});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(4));
    QTRY_VERIFY(!r->isFrameReady());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sequenceOf(rx.datagrams.at(i)), quint32(i));
        QCOMPARE(stripsOf(rx.datagrams.at(i), 2), (QList<int>{2 * i, 2 * i + 1}));
    }
    // Strip 5 alone: its group 4-5 carries it alone.
    touch(*r, {5});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(5));
    const QByteArray last = rx.datagrams.at(4);
    QCOMPARE(sequenceOf(last), 4u);
    // The expected payload is strip number 5 followed by its two 3-byte pixels, seven bytes after
    // the sequence; strip 4 was not touched, so it does not appear.
    QCOMPARE(last.mid(4).toHex(), QByteArray::fromHex("05" "050f0a" "050f0a").toHex());
    QVERIFY(sender.cancel());
}

void TestCardThread::zeroStripsPerPacketSendsOneAtATime()
{
    Receiver rx;
    const std::shared_ptr<PixelPusher> r = record(to(rx, 3, 0));
    // An announced maximum of 0 strips per packet is expected to mean one strip per datagram, so
    // three touched strips give three datagrams.
    QCOMPARE(CardThread::stripsPerDatagram(*r), 1);
    CardThread sender(r, SceneThread::PortHint, nullptr);
    sender.start();
    touch(*r, {0, 1, 2});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(stripsOf(rx.datagrams.at(i), 2), QList<int>{i});
}

void TestCardThread::datagramsStayWithinTheUdpLimit()
{
    Receiver rx;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("announces 255 strips"));
    // 255 strips are cut to 32, with a warning. Each strip of 2048 pixels takes 1 + 3 × 2048 =
    // 6145 bytes, so ten strips plus the sequence come to 61454 bytes. The test expects ten per
    // datagram, and 32 strips then need four datagrams: 10, 10, 10 and 2.
    const std::shared_ptr<PixelPusher> r = record(to(rx, 255, 255, 2048));
    QCOMPARE(CardThread::stripsPerDatagram(*r), 10);
    CardThread sender(r, SceneThread::PortHint, nullptr);
    sender.start();
    for (int s = 0; s < r->stripCount(); ++s)
        r->strip(s)->fill(0, 0xFFFFFFFF);
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(4));
    QList<int> strips;
    for (const QByteArray &d : qAsConst(rx.datagrams)) {
        QVERIFY(d.size() <= CardThread::MaxDatagramSize);
        strips += stripsOf(d, 2048);
    }
    QCOMPARE(strips.size(), 32);
    QCOMPARE(strips.last(), 31);
}

void TestCardThread::threadSleepAndPort()
{
    struct Case
    {
        qint64 period;
        qint64 sleep;
    };
    // The expected sleeps fit period / 1500 + 1 for periods from 101 to 999999 (150000 gives 101,
    // 999999 gives 667) and 4 outside that range (100 and 1000000).
    for (const Case c : {Case{5000, 4}, Case{1500, 2}, Case{100, 4}, Case{101, 1}, Case{150000, 101},
                         Case{999999, 667}, Case{1000000, 4}})
        QCOMPARE(CardThread::threadSleepFor(c.period), c.sleep);

    PusherAnnouncement a;
    a.port = 0;
    // An announced port of 0 is expected to give 9897, while a non-zero port is used as announced.
    QCOMPARE(CardThread(record(a), SceneThread::PortHint, nullptr).port(), 9897);
    a.port = 9798;
    a.ip = 0xC0A8010A;
    CardThread announced(record(a), SceneThread::PortHint, nullptr);
    QCOMPARE(announced.port(), 9798);
    QCOMPARE(announced.address(), QHostAddress(QStringLiteral("192.168.1.10")));
}

void TestCardThread::untouchedFrameSendsNothing()
{
    Receiver rx;
    const std::shared_ptr<PixelPusher> r = record(to(rx, 2, 1));
    CardThread sender(r, SceneThread::PortHint, nullptr);
    sender.start();
    r->setFrameReady(true);
    // A frame with no touched strip still clears the ready flag but sends nothing, as the next
    // assertion confirms.
    QTRY_VERIFY(!r->isFrameReady());
    touch(*r, {1});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(1));
    // The frame before sent nothing: this is the sender's first datagram.
    QCOMPARE(sequenceOf(rx.datagrams.first()), 0u);
    QCOMPARE(rx.datagrams.size(), 1);
}

// A frame asked for while one goes out (a stop's black frame, asked for as
// the picture leaves) is not lost with the end of that one: it follows it.
void TestCardThread::frameAskedForDuringASendFollowsIt()
{
    Receiver rx;
    const std::shared_ptr<PixelPusher> r = record(to(rx, 2, 1));
    CardThread sender(r, SceneThread::PortHint, nullptr);
    // A long pause after each datagram: the frame of two is under way
    // between them.
    sender.setExtraDelay(300);
    sender.start();
    touch(*r, {0, 1});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(1));
    QCOMPARE(sender.framesBegun(), 1);
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(2));
    // framesBegun reaching 2 shows that the request made during the send started a frame of its
    // own once the first one ended.
    QTRY_COMPARE(sender.framesBegun(), 2);
    QTRY_VERIFY(!r->isFrameReady());
    // A request dropped before the sender takes it stays dropped.
    r->setFrameReady(true);
    r->setFrameReady(false);
    QVERIFY(!r->isFrameReady());
}

void TestCardThread::changedRecordRestartsItsSender()
{
    Receiver rx;
    DeviceRegistry registry;
    const std::shared_ptr<PixelPusher> r = record(to(rx, 2, 2));
    QVERIFY(registry.addNewPusher(r->macText(), r));
    SceneThread *scene = registry.scene();
    QTRY_VERIFY(scene->sender(r->macText()));
    QPointer<CardThread> first = scene->sender(r->macText());
    QVERIFY(!first->isRunning()); // not before sending starts
    registry.setExtraDelay(1);
    registry.startPushing();
    QVERIFY(first->isRunning());
    QCOMPARE(first->extraDelay(), qint64(1));
    touch(*r, {0});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(1));

    // A different announcement of the same controller: the sender ends, the
    // next reconciliation starts a fresh one that counts from 0 again.
    PusherAnnouncement other = to(rx, 2, 2, 3);
    // Copying in an announcement with three pixels per strip marks the record as changed, which is
    // expected to end the running sender.
    r->copyFrom(*record(other));
    QTRY_VERIFY(first->isFinished());
    // Reconciling the slot deletes the finished sender, which the QPointer then sees as null, and
    // creates a new one. It also clears the changed flag.
    registry.updateDeviceSlot(r->macText());
    QTRY_VERIFY(first.isNull());
    CardThread *second = scene->sender(r->macText());
    QVERIFY(second && second->isRunning());
    QVERIFY(!r->isChanged());
    touch(*r, {1});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(2));
    QCOMPARE(sequenceOf(rx.datagrams.at(1)), 0u);
    // The new sender starts again at sequence 0, and its datagram holds 3 pixels × 3 bytes after
    // the strip byte, showing that the new pixel count is in use.
    QCOMPARE(rx.datagrams.at(1).size(), 4 + 1 + 9);
}

void TestCardThread::senderStuckOnItsRecordIsNotDeleted()
{
    Receiver rx;
    DeviceRegistry registry;
    const std::shared_ptr<PixelPusher> r = record(to(rx, 1, 1));
    QVERIFY(registry.addNewPusher(r->macText(), r));
    registry.startPushing();
    SceneThread *scene = registry.scene();
    QTRY_VERIFY(scene->sender(r->macText()));
    QPointer<CardThread> sender = scene->sender(r->macText());
    // Shortens how long removePusher waits for a sender to stop, so the warning comes after 50 ms.
    scene->setCancelWait(50);
    // One frame out: the sender is in its loop.
    touch(*r, {0});
    r->setFrameReady(true);
    QVERIFY(rx.waitFor(1));
    QTRY_VERIFY(!r->isFrameReady());

    // With the record's lock held, the second frame begins but cannot send, which keeps the sender
    // running past the cancel wait.
    r->lock()->lock();
    touch(*r, {0});
    r->setFrameReady(true);
    QTRY_COMPARE(sender->framesBegun(), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not stop within 50 ms"));
    scene->removePusher(r->macText());
    QVERIFY(!scene->sender(r->macText()));
    // A sender that does not stop in time is dropped from the scene's map but kept as retired
    // rather than deleted while it still runs.
    QCOMPARE(scene->retiredCount(), 1);
    QVERIFY(sender && sender->isRunning());
    r->lock()->unlock();
    // Releasing the lock lets the sender finish. It is then deleted and the retired count falls
    // back to 0; the blocked frame never reached the socket.
    QTRY_VERIFY(sender.isNull());
    QCOMPARE(scene->retiredCount(), 0);
    QCOMPARE(rx.datagrams.size(), 1);
}

QTEST_GUILESS_MAIN(TestCardThread)
#include "tst_cardthread.moc"
