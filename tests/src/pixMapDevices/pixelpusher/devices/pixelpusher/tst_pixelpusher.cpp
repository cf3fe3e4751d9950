/*
 * Checks how a PixelPusher record is built from an announcement and how it behaves afterwards.
 * Each test serialises a PusherAnnouncement, parses it back into a DeviceHeader and creates a
 * record from the rest of the packet. The cases cover optional fields that depend on the length of
 * the device part, field values and their text form, short or old packets, the limits on strip and
 * pixel counts, which fields decide device identity, how copyFrom merges a newer announcement into
 * a live record, and the extra-delay throttle.
 */
#include "pusherannouncement.h"
#include "testsupport.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"

using namespace orbeltest;

namespace {

std::shared_ptr<PixelPusher> record(const PusherAnnouncement &a)
{
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(a.bytes());
    // record() returns null when either parsing or creation fails; shortDevicePartBuildsNoRecord
    // relies on this.
    if (!header)
        return nullptr;
    const QByteArray part = header->packetRemainder;
    return PixelPusher::create(part, std::move(header));
}

} // namespace

class TestPixelPusher : public QObject
{
    Q_OBJECT

private slots:
    void devicePartLengths_data();
    void devicePartLengths();
    void fieldsAndDescription();
    void shortDevicePartBuildsNoRecord();
    void oldFirmwareWarnsAndWorks();
    void countsAreBounded();
    void sameDevice_data();
    void sameDevice();
    void copyFromKeepsStripsAndRaisesChanged();
    void extraDelay();
};

void TestPixelPusher::devicePartLengths_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("flags");
    // Each row gives a device-part length and the port and strip-flag bitmask expected from it. At
    // 28 bytes the announced port is ignored and 9798 is expected instead, and at 34 bytes only
    // the flag bytes present are read.
    QTest::newRow("28: no port, no flags") << 28 << 9798 << 0;
    QTest::newRow("30: port, no flags") << 30 << 5078 << 0;
    QTest::newRow("34: flags read as far as they go") << 34 << 5078 << 0b0101;
    QTest::newRow("38: port and flags") << 38 << 5078 << 0b10000101;
}

void TestPixelPusher::devicePartLengths()
{
    QFETCH(int, size);
    QFETCH(int, port);
    QFETCH(int, flags);
    PusherAnnouncement a;
    a.port = 5078;
    a.stripFlags = QByteArray::fromHex("0100020000000009");
    a.devicePartSize = size;
    const std::shared_ptr<PixelPusher> r = record(a);
    QVERIFY(r);
    QCOMPARE(r->port.load(), port);
    int seen = 0;
    // Each non-zero flag byte sets its strip's bit, so the result can be compared against one
    // integer per row.
    for (int i = 0; i < 8; ++i)
        seen |= r->stripFlags[i] ? 1 << i : 0;
    QCOMPARE(seen, flags);
}

void TestPixelPusher::fieldsAndDescription()
{
    PusherAnnouncement a;
    a.ip = 0xC0A8010A;
    a.strips = 3;
    a.maxStripsPerPacket = 2;
    a.pixelsPerStrip = 240;
    a.updatePeriod = 5000;
    a.powerTotal = 0xFFFFFFFF;
    a.deltaSequence = 4;
    a.controllerOrdinal = -2;
    a.groupOrdinal = 7;
    a.artnetUniverse = -3;
    a.artnetChannel = 12;
    const std::shared_ptr<PixelPusher> r = record(a);
    QVERIFY(r);
    QCOMPARE(r->macText(), QStringLiteral("00-04-a3-1b-2c-ff"));
    QCOMPARE(r->stripCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r->strip(i)->stripNumber(), i);
        QCOMPARE(r->pixelsInStrip(i), 240);
    }
    // 0xFFFFFFFF is expected as 4294967295, so power total is read unsigned, while the negative
    // controller ordinal and Art-Net universe keep their sign.
    QCOMPARE(r->powerTotal.load(), qint64(4294967295LL));
    QCOMPARE(r->controllerOrdinal.load(), -2);
    QCOMPARE(r->artnetUniverse.load(), -3);
    QCOMPARE(r->isChanged(), false);
    QCOMPARE(r->isFrameReady(), false);
    QCOMPARE(r->autoThrottle.load(), false);
    // The expected text keeps its exact spacing, including the double space before "# Strips" and
    // the space in "PixelsPerStrip (240)", so a change to the format shows up here.
    QCOMPARE(r->description(),
             QStringLiteral("Mac: 00-04-a3-1b-2c-ff, IP: IP(192.168.1.10),  # Strips(3) Max Strips Per Packet(2) "
                            "PixelsPerStrip (240) Update Period (5000) Power Total (4294967295) Delta Sequence (4) "
                            "Group (7) Controller (-2)"));
}

void TestPixelPusher::shortDevicePartBuildsNoRecord()
{
    PusherAnnouncement a;
    // One byte short of the 28-byte minimum: a critical message is logged and no record comes
    // back.
    a.devicePartSize = 27;
    QTest::ignoreMessage(QtCriticalMsg, "PixelPusher::PixelPusher is fatal. (packet.size() < 28)");
    QVERIFY(!record(a));
}

void TestPixelPusher::oldFirmwareWarnsAndWorks()
{
    PusherAnnouncement a;
    // Revision 111 is reported as "1.11" against the required 1.12. The record is still built with
    // the default eight strips.
    a.softwareRevision = 111;
    QTest::ignoreMessage(QtWarningMsg, "WARNING!  This PixelPusher Library requires firmware revision 1.12");
    QTest::ignoreMessage(QtWarningMsg, "WARNING!  This PixelPusher is using 1.11");
    QTest::ignoreMessage(QtWarningMsg, "WARNING!  This is not expected to work.  Please update your PixelPusher.");
    const std::shared_ptr<PixelPusher> r = record(a);
    QVERIFY(r);
    QCOMPARE(r->stripCount(), 8);
}

void TestPixelPusher::countsAreBounded()
{
    PusherAnnouncement a;
    a.strips = 255;
    a.pixelsPerStrip = 65535;
    QTest::ignoreMessage(QtWarningMsg, "PixelPusher 00-04-a3-1b-2c-ff announces 255 strips; only the first 32 are "
                                       "served.");
    QTest::ignoreMessage(QtWarningMsg, "PixelPusher 00-04-a3-1b-2c-ff announces 65535 pixels per strip; only the "
                                       "first 2048 are served.");
    const std::shared_ptr<PixelPusher> r = record(a);
    // Counts are cut to 32 strips and 2048 pixels. Each strip then holds 2048 × 3 bytes, and
    // asking for strip 32 gives null and zero pixels rather than failing.
    QCOMPARE(r->stripCount(), PixelPusher::MaxStrips);
    QCOMPARE(r->pixelsInStrip(31), PixelPusher::MaxPixelsPerStrip);
    QCOMPARE(r->strip(0)->toBytes().size(), 2048 * 3);
    QVERIFY(!r->strip(32));
    QCOMPARE(r->pixelsInStrip(32), 0);
}

void TestPixelPusher::sameDevice_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("same");
    QTest::newRow("delta sequence only") << "delta" << true;
    QTest::newRow("MAC, ordinals, power, flags") << "not compared" << true;
    // Port 0 is expected to match 9897, the same default CardThread uses for a port of 0.
    QTest::newRow("port 0 against 9897") << "port0" << true;
    QTest::newRow("pixels per strip") << "pixels" << false;
    QTest::newRow("strip count") << "strips" << false;
    QTest::newRow("address") << "ip" << false;
    QTest::newRow("Art-Net channel") << "channel" << false;
    QTest::newRow("Art-Net universe") << "universe" << false;
    QTest::newRow("port") << "port" << false;
}

void TestPixelPusher::sameDevice()
{
    QFETCH(QString, field);
    QFETCH(bool, same);
    PusherAnnouncement a;
    a.port = 9897;
    PusherAnnouncement b = a;
    if (field == "delta")
        b.deltaSequence = 9;
    if (field == "not compared") {
        b.mac = QByteArray::fromHex("010203040506");
        b.groupOrdinal = 4;
        b.controllerOrdinal = 5;
        b.powerTotal = 99;
        b.stripFlags = QByteArray(8, '\1');
        b.softwareRevision = 130;
    }
    if (field == "port0")
        b.port = 0;
    if (field == "pixels")
        b.pixelsPerStrip = 17;
    if (field == "strips")
        b.strips = 7;
    if (field == "ip")
        b.ip = 0x7F000002;
    if (field == "channel")
        b.artnetChannel = 1;
    if (field == "universe")
        b.artnetUniverse = 1;
    if (field == "port")
        b.port = 9898;
    const std::shared_ptr<PixelPusher> x = record(a);
    const std::shared_ptr<PixelPusher> y = record(b);
    // Only pixels per strip, strip count, address, Art-Net channel and universe, and an effective
    // port that differs make two records different devices. MAC, ordinals, power, flags, revision
    // and delta sequence do not.
    QCOMPARE(x->isSameDevice(y.get()), same);
    QVERIFY(x->isSameDevice(x.get()));
    // A record always matches itself and never matches null.
    QVERIFY(!x->isSameDevice(nullptr));
}

void TestPixelPusher::copyFromKeepsStripsAndRaisesChanged()
{
    PusherAnnouncement a;
    a.strips = 2;
    PusherAnnouncement b = a;
    b.strips = 4;
    b.pixelsPerStrip = 30;
    b.ip = 0x7F000005;
    b.groupOrdinal = 6;
    b.port = 1234;
    b.softwareRevision = 140;
    b.mac = QByteArray::fromHex("ffffffffffff");
    const std::shared_ptr<PixelPusher> x = record(a);
    x->strip(1)->fill(0, 0xFF102030);
    x->extraDelay = 7;
    x->copyFrom(*record(b));
    QVERIFY(x->isChanged());
    // copyFrom keeps the existing two strip objects, and their colours, while taking the new pixel
    // count of 30. Pixel 3 of strip 1 still holds the colour filled in before the copy.
    QCOMPARE(x->stripCount(), 2);
    QCOMPARE(x->pixelsInStrip(1), 30);
    QCOMPARE(x->strip(1)->colour(3), QRgb(0xFF102030));
    QCOMPARE(x->ipAddress(), 0x7F000005u);
    QCOMPARE(x->header().softwareRevision, 140);
    QCOMPARE(x->groupOrdinal.load(), 6);
    QCOMPARE(x->effectivePort(), 1234);
    // MAC and extra delay stay as they were, while address, revision, group ordinal and port come
    // from the new announcement.
    QCOMPARE(x->macText(), QStringLiteral("00-04-a3-1b-2c-ff"));
    QCOMPARE(x->extraDelay.load(), qint64(7));
}

void TestPixelPusher::extraDelay()
{
    const std::shared_ptr<PixelPusher> r = record(PusherAnnouncement());
    // Increases are ignored while autoThrottle is off. Once it is on, 0 + 5 − 1 gives 4, and
    // taking away 10 stops at 0 rather than going negative.
    r->increaseExtraDelay(5);
    QCOMPARE(r->extraDelay.load(), qint64(0)); // autothrottle off
    r->autoThrottle = true;
    r->increaseExtraDelay(5);
    r->decreaseExtraDelay(1);
    QCOMPARE(r->extraDelay.load(), qint64(4));
    r->decreaseExtraDelay(10);
    QCOMPARE(r->extraDelay.load(), qint64(0));
}

QTEST_GUILESS_MAIN(TestPixelPusher)
#include "tst_pixelpusher.moc"
