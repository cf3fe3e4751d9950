/*
 * Checks DeviceHeader::parse against announcements built by PusherAnnouncement. It covers the
 * fields parse reads, their text forms and their sign and width handling. It also checks that
 * datagrams shorter than the 24-byte header are refused with a critical log message.
 */
#include "pusherannouncement.h"
#include "testsupport.h"

#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"

using namespace orbeltest;

class TestDeviceHeader : public QObject
{
    Q_OBJECT

private slots:
    void fieldsOfAnAnnouncement();
    void signedAndWideFields();
    void shortDatagramsYieldNoHeader_data();
    void shortDatagramsYieldNoHeader();
};

void TestDeviceHeader::fieldsOfAnAnnouncement()
{
    PusherAnnouncement a;
    a.ip = 0xC0A8010A;
    a.devicePartSize = 30;
    const QByteArray datagram = a.bytes() + "tail";
    const std::unique_ptr<DeviceHeader> h = DeviceHeader::parse(datagram);
    QVERIFY(h);
    QCOMPARE(h->macAddress, QByteArray::fromHex("0004a31b2cff"));
    QCOMPARE(h->macAddressString(), QStringLiteral("00-04-a3-1b-2c-ff"));
    QCOMPARE(h->ipAddress, 0xC0A8010Au);
    // 0xC0A8010A is read most significant byte first: C0 A8 01 0A gives 192.168.1.10.
    QCOMPARE(h->ipText(), QStringLiteral("192.168.1.10"));
    QCOMPARE(h->deviceType, 2);
    QCOMPARE(h->vendorId, 2);
    QCOMPARE(h->productId, 1);
    QCOMPARE(h->hardwareRevision, 3);
    QCOMPARE(h->softwareRevision, 121);
    QCOMPARE(h->linkSpeed, qint64(100000000));
    // Everything after the header, whatever its length.
    QCOMPARE(h->packetRemainder, datagram.mid(24));
    QCOMPARE(h->toString(), QStringLiteral("2: MAC(00-04-a3-1b-2c-ff), IP(192.168.1.10), Protocol Ver(1)Vendor ID(2)"
                                           "Product ID(1)HW Rev(3)SW Rev(121)Link Spd(100000000)"));
}

void TestDeviceHeader::signedAndWideFields()
{
    PusherAnnouncement a;
    a.mac = QByteArray::fromHex("0a0b0c0d0e0f");
    // -1 and -128 must come back negative, while 0xFFFF, 0x8001 and 0xFFFFFFFF must come back as
    // large positive numbers, so the first two are read signed and the others unsigned.
    a.deviceType = -1;
    a.protocolVersion = -128;
    a.vendorId = 0xFFFF;
    a.softwareRevision = 0x8001;
    a.linkSpeed = 0xFFFFFFFF;
    // header() holds nothing past the header itself, so the remainder is empty.
    const std::unique_ptr<DeviceHeader> h = DeviceHeader::parse(a.header());
    QVERIFY(h);
    QCOMPARE(h->macText, QStringLiteral("0a-0b-0c-0d-0e-0f"));
    QCOMPARE(h->deviceType, -1);
    QCOMPARE(h->protocolVersion, -128);
    QCOMPARE(h->vendorId, 65535);
    QCOMPARE(h->softwareRevision, 0x8001);
    QCOMPARE(h->linkSpeed, qint64(4294967295LL));
    QVERIFY(h->packetRemainder.isEmpty());
}

void TestDeviceHeader::shortDatagramsYieldNoHeader_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("20 bytes") << 20;
    // 23 bytes is one short of the header.
    QTest::newRow("23 bytes") << 23;
}

void TestDeviceHeader::shortDatagramsYieldNoHeader()
{
    QFETCH(int, size);
    // Each refused datagram logs this critical message, which the test declares as expected before
    // parsing.
    QTest::ignoreMessage(QtCriticalMsg, "Pixelpusher deviceheader is failed!");
    QVERIFY(!DeviceHeader::parse(PusherAnnouncement().bytes().left(size)));
}

QTEST_GUILESS_MAIN(TestDeviceHeader)
#include "tst_deviceheader.moc"
