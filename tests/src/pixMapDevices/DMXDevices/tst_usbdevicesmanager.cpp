/*
 * Tests UsbDevicesManager over a FakeUsbTransport and a FakeFtdiBus given to it at construction.
 * init creates both transports as pending owners and keeps raw pointers to them. Tests can then
 * plug devices before makeManager moves ownership into the manager, and keep using the pointers
 * afterwards. A device is identified by the keyHash of its serial, or, with no serial, by bus,
 * address and product packed into 32 bits. Several tests run a sender thread that keeps writing
 * frames while devices are unplugged and plugged through the transport's notices. The transport's
 * deadlock and violation counters are checked at the end.
 */
#include "editorsettings.h"
#include "fakeftdi.h"
#include "fakeusb.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/ftdibaseddmxdevice.h"
#include "pixMapDevices/DMXDevices/sunlitedevice.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/DMXDevices/vellemandevice.h"
#include "projectfixture.h"
#include "sources/sourcesfactory.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

using namespace orbeltest;

namespace {

unsigned int idOf(const QString &serial)
{
    // The identifier a device with this serial gets in the manager's map.
    return SourcesFactory::keyHash(serial);
}

// Each record is 20 bytes: the address in bytes 0 and 1 (low byte first), the data length in byte
// 2, and the data from byte 3. For example, {0x0010, AA BB} becomes 10 00 02 AA BB followed by 15
// zeros. The end record starts with two 0xFF bytes.
QByteArray firmwareTable(const QVector<QPair<quint16, QByteArray>> &records, bool terminated = true)
{
    QByteArray table;
    for (const auto &r : records) {
        QByteArray record(20, 0);
        record[0] = char(r.first & 0xFF);
        record[1] = char(r.first >> 8);
        record[2] = char(r.second.size());
        record.replace(3, r.second.size(), r.second);
        table += record;
    }
    if (terminated)
        table += QByteArray(2, char(0xFF)) + QByteArray(18, 0);
    return table;
}

} // namespace

class TestUsbDevicesManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsEveryKindWithItsIdentifier();
    void oneInterfacePerModel();
    void failedStartIsRetried();
    void findDevice();
    void sunliteFirmware_data();
    void sunliteFirmware();
    void firmwareFileReader_data();
    void firmwareFileReader();
    void hotplugNotSupportedIsLogged();
    void unplugDuringSendingAndReplug();
    void hotplugStormWhileSending();
    void udevRuleCoversEveryModel();
    void ftdiChipLeavesAndReturns();
    void replugWithoutSerialTakesUpItsOutput_data();
    void replugWithoutSerialTakesUpItsOutput();

private:
    UsbDevicesManager *makeManager();

    std::unique_ptr<ProjectFixture> m_fixture;
    // m_usb and m_ftdi point at the transports whether they are still pending or already owned by
    // the manager.
    FakeUsbTransport *m_usb = nullptr;
    FakeFtdiBus *m_ftdi = nullptr;
    std::unique_ptr<UsbDevicesManager> m_manager;
    // These hold the transports until makeManager moves them out; after that they are null.
    std::unique_ptr<FakeUsbTransport> m_pendingUsb;
    std::unique_ptr<FakeFtdiBus> m_pendingFtdi;
};

void TestUsbDevicesManager::initTestCase()
{
    // No vendor library here: DE interfaces stay out of these lists.
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
    // The FTDI openings here wait on nothing.
    FTDIBasedDMXDevice::setPauseFunction([](int) {});
}

void TestUsbDevicesManager::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
    m_pendingUsb = std::make_unique<FakeUsbTransport>();
    m_pendingFtdi = std::make_unique<FakeFtdiBus>();
    m_usb = m_pendingUsb.get();
    m_ftdi = m_pendingFtdi.get();
    // Each test starts with no Sunlite firmware file configured.
    editorSettings().remove(QLatin1String(UsbDevicesManager::SunliteFirmwareKey));
}

void TestUsbDevicesManager::cleanup()
{
    // The manager goes first, since after makeManager it owns the transports. Then go any
    // transports that were never handed over, and the fixture last.
    m_manager.reset();
    m_pendingUsb.reset();
    m_pendingFtdi.reset();
    m_fixture.reset();
}

UsbDevicesManager *TestUsbDevicesManager::makeManager()
{
    m_manager = std::make_unique<UsbDevicesManager>(std::move(m_pendingUsb), std::move(m_pendingFtdi));
    m_manager->setWorkContext(&m_fixture->context);
    return m_manager.get();
}

void TestUsbDevicesManager::listsEveryKindWithItsIdentifier()
{
    // Devices are told apart by vendor and product id. The Velleman has no serial, and the mouse's
    // ids match no model.
    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("UDMX-1"));
    auto velleman = std::make_shared<FakeUsbDevice>(0x10CF, 0x8062);
    velleman->bus = 2;
    velleman->address = 5;
    // One endpoint, 0x01, with 8-byte packets, which packetSize() reports back.
    velleman->config = oneInterface({{0x01, 8}});
    auto eurolite = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("EURO"));
    auto sunlite = std::make_shared<FakeUsbDevice>(0x0962, 0x2001, QStringLiteral("SUN"));
    auto mouse = std::make_shared<FakeUsbDevice>(0x046D, 0xC077, QStringLiteral("MOUSE"));
    for (const auto &d : {udmx, velleman, eurolite, sunlite, mouse})
        m_usb->plug(d, false);
    m_ftdi->plug(std::make_shared<FakeFtdiChip>("ENT1"));
    // The serial-less FTDI chip is at bus index 1, so it is listed as "_1".
    m_ftdi->plug(std::make_shared<FakeFtdiChip>(""));

    UsbDevicesManager *manager = makeManager();
    const QMap<unsigned int, QString> devices = manager->devices();
    QMap<unsigned int, QString> expected;
    expected.insert(idOf("UDMX-1"), "uDMX");
    // The serial-less Velleman's identifier is bus << 24 | address << 16 | product: 2, 5 and
    // 0x8062 give 0x02058062.
    expected.insert(quint32((2u << 24) | (5u << 16) | 0x8062u), "Velleman DMX");
    expected.insert(idOf("EURO"), "Eurolite DMX512 Pro");
    expected.insert(idOf("SUN"), "Sunlite");
    expected.insert(idOf("ENT1"), "Enttec compatible(FTDI based)");
    expected.insert(idOf("_1"), "Enttec compatible(FTDI based)");
    QCOMPARE(devices, expected);
    QCOMPARE(manager->device(idOf("UDMX-1"))->kind, 203);
    QCOMPARE(manager->device(idOf("SUN"))->kind, 202);
    QCOMPARE(manager->device(idOf("EURO"))->kind, 204);
    QCOMPARE(manager->device(idOf("ENT1"))->kind, 300);
    auto *v = qobject_cast<VellemanDevice *>(manager->device(quint32((2u << 24) | (5u << 16) | 0x8062u)));
    QVERIFY(v);
    QCOMPARE(v->kind, 201);
    QCOMPARE(v->packetSize(), 8);
    // A device with unknown ids is never opened.
    QVERIFY(mouse->calls().isEmpty());

    // A second listing reuses the objects.
    DMXDeviceBase *first = manager->device(idOf("UDMX-1"));
    QCOMPARE(manager->devices(), expected);
    QCOMPARE(manager->device(idOf("UDMX-1")), first);
}

void TestUsbDevicesManager::oneInterfacePerModel()
{
    auto a = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("A"));
    auto b = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("B"));
    m_usb->plug(a, false);
    m_usb->plug(b, false);
    // Two uDMX interfaces, A plugged before B: only B is listed.
    const QMap<unsigned int, QString> devices = makeManager()->devices();
    QCOMPARE(devices.keys(), QList<unsigned int>{idOf("B")});
}

void TestUsbDevicesManager::failedStartIsRetried()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("U"));
    // Claiming fails with Access, so the interface gets neither a listing nor an object.
    usb->claimError = UsbError::Access;
    m_usb->plug(usb, false);
    UsbDevicesManager *manager = makeManager();
    QTest::ignoreMessage(QtDebugMsg, "Failed to claim usb device");
    QVERIFY(manager->devices().isEmpty());
    QVERIFY(!manager->device(idOf("U")));
    // Once the claim works, the next listing tries again and lists it.
    usb->claimError = 0;
    QCOMPARE(manager->devices().keys(), QList<unsigned int>{idOf("U")});
}

void TestUsbDevicesManager::findDevice()
{
    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("U1"));
    m_usb->plug(udmx, false);
    UsbDevicesManager *manager = makeManager();
    // Kinds 101, 1 and 201 do not match the uDMX's kind 203, so the search returns nothing even
    // with its exact identifier.
    QVERIFY(!manager->findDevice(101, idOf("U1")));
    QVERIFY(!manager->findDevice(1, idOf("U1")));
    QVERIFY(!manager->findDevice(201, idOf("U1")));
    DMXDeviceBase *exact = manager->findDevice(203, idOf("U1"));
    QVERIFY(exact);
    QCOMPARE(exact->kind, 203);
    // An unknown key of the kind: the first object of that kind.
    QCOMPARE(manager->findDevice(203, 12345), exact);
    // The key's upper half is not part of the identifier.
    QCOMPARE(manager->findDevice(203, (qint64(1) << 40) | idOf("U1")), exact);
}

void TestUsbDevicesManager::sunliteFirmware_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("presentAtStart");
    QTest::newRow("configured, present at start") << true << true;
    QTest::newRow("none configured") << false << true;
    QTest::newRow("plugged later") << true << false;
}

void TestUsbDevicesManager::sunliteFirmware()
{
    QFETCH(bool, configured);
    QFETCH(bool, presentAtStart);

    TempFolder folder;
    // Four records at addresses 0x7F92, 0x0000, 0x0010 and 0x7F92, in that order.
    const QByteArray table = firmwareTable({{0x7F92, QByteArray(1, 1)},
                                            {0x0000, QByteArray("\x02\x01\x00\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x11\x22\x33\x44\x55", 16)},
                                            {0x0010, QByteArray("\xAA\xBB", 2)},
                                            {0x7F92, QByteArray(1, 0)}});
    const QString path = folder.file(QStringLiteral("sunlite.fw"));
    QVERIFY(writeFileBytes(path, table));
    if (configured)
        editorSettings().setValue(QLatin1String(UsbDevicesManager::SunliteFirmwareKey), path);

    // A Sunlite with product 0x2000 and no serial; it receives firmware only when a file is
    // configured and it is present when the manager starts.
    auto bare = std::make_shared<FakeUsbDevice>(0x0962, 0x2000);
    if (presentAtStart)
        m_usb->plug(bare, false);
    UsbDevicesManager *manager = makeManager();
    if (!presentAtStart)
        m_usb->plug(bare);
    manager->devices();

    const QVector<UsbTransferRecord> transfers = bare->transfers();
    if (!configured || !presentAtStart) {
        // No file, or plugged only after the manager started: nothing is uploaded.
        QVERIFY(transfers.isEmpty());
        return;
    }
    // One control transfer per record, in table order. Each uses request type 0x40, request 0xA0
    // and a 300 ms timeout, with the record's address as the value and its data as the payload.
    QCOMPARE(transfers.size(), 4);
    QVector<quint16> addresses;
    for (const UsbTransferRecord &t : transfers) {
        QCOMPARE(int(t.requestType), 0x40);
        QCOMPARE(int(t.request), 0xA0);
        QCOMPARE(t.timeoutMs, 300u);
        addresses.append(t.value);
    }
    QCOMPARE(addresses, QVector<quint16>({0x7F92, 0x0000, 0x0010, 0x7F92}));
    QCOMPARE(transfers.at(2).data, QByteArray("\xAA\xBB", 2));
    // The upload opens the device, claims interface 0, and releases and closes it afterwards.
    QCOMPARE(bare->calls(), QStringList({"open", "claim 0", "release 0", "close"}));
}

void TestUsbDevicesManager::firmwareFileReader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("records");
    // A count of -1 means the reader must reject the file.
    QTest::newRow("empty table") << firmwareTable({}) << 0;
    QTest::newRow("two records") << firmwareTable({{1, "a"}, {2, "bc"}}) << 2;
    QTest::newRow("no end record") << firmwareTable({{1, "a"}}, false) << -1;
    QTest::newRow("empty file") << QByteArray() << -1;
    QByteArray tooLong = firmwareTable({{1, "a"}});
    // Byte 2 of the first record is its data length; 17 is rejected.
    tooLong[2] = 17;
    QTest::newRow("data length 17") << tooLong << -1;
    // Bytes after the end record are ignored.
    QTest::newRow("trailing bytes after the end") << firmwareTable({{1, "a"}}) + "xyz" << 1;
}

void TestUsbDevicesManager::firmwareFileReader()
{
    QFETCH(QByteArray, file);
    QFETCH(int, records);
    QVector<SunliteDevice::FirmwareRecord> read;
    QString error;
    const bool ok = SunliteDevice::readFirmware(file, &read, &error);
    QCOMPARE(ok, records >= 0);
    // On failure no record is returned, and the error text is set exactly when reading fails.
    QCOMPARE(read.size(), qMax(records, 0));
    QCOMPARE(error.isEmpty(), ok);
}

void TestUsbDevicesManager::hotplugNotSupportedIsLogged()
{
    // Hotplug registration reports NotSupported; the manager logs the code and keeps working.
    m_usb->hotplugResult = UsbError::NotSupported;
    QTest::ignoreMessage(QtDebugMsg, "USB hotplug not supported or unimplemented on this platform, errorcode: -12");
    makeManager();
    QVERIFY(!m_manager->findDevice(203, 0));
}

// A sender keeps writing frames while the interface leaves and comes back
// through notices of the event thread: the object is never deleted, its
// sends do nothing while it is away, its holders hear of it, and after the
// replug the same identifier leads to the same object driving the new device.
void TestUsbDevicesManager::unplugDuringSendingAndReplug()
{
    auto first = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("LIVE"));
    m_usb->plug(first, false);
    UsbDevicesManager *manager = makeManager();
    // Building the manager registers for hotplug notices.
    QVERIFY(m_usb->hotplugRegistered());
    const unsigned int id = idOf("LIVE");
    QVERIFY(manager->devices().contains(id));
    DMXDeviceBase *device = manager->device(id);
    QSignalSpy connection(device, &DMXDeviceBase::connectionChanged);
    QSignalSpy listChanged(manager, &UsbDevicesManager::devicesListChanged);

    // stop, sends and device are shared with the sender thread, so the counters are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> sends{0};
    QThread *sender = QThread::create([&] {
        unsigned char v = 0;
        while (!stop.load()) {
            device->sendDMX(0, {v++, 1, 2});
            ++sends;
        }
    });
    sender->start();
    QTRY_VERIFY(first->transferCount() > 10);

    // The unplug is announced through a notice on the event thread.
    m_usb->unplug(first);
    QTRY_VERIFY(!device->isConnected());
    QTRY_COMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0).toBool(), false);
    QTRY_COMPARE(listChanged.count(), 1);
    QVERIFY(!manager->devices().contains(id));
    // Taken while the device is away: the sender keeps sending more than 100 times, and no
    // transfer reaches the old record.
    const int countAway = first->transferCount();
    const int sendsAway = sends.load();
    QTRY_VERIFY(sends.load() > sendsAway + 100);
    QCOMPARE(first->transferCount(), countAway);
    // The handle goes once the port's last transfer returned.
    QTRY_COMPARE(first->openHandles.load(), 0);

    // Plugged again: a new device record with the same serial.
    auto second = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("LIVE"));
    second->address = 9;
    // A new record at another address with the same serial gets the same identifier, so the same
    // object takes it up.
    m_usb->plug(second);
    QTRY_COMPARE(listChanged.count(), 2);
    QVERIFY(device->isConnected());
    QCOMPARE(manager->device(id), device);
    QTRY_VERIFY(second->transferCount() > 10);

    stop = true;
    QVERIFY(sender->wait(10000));
    delete sender;
    // Exactly two connection changes: away and back.
    QCOMPARE(connection.count(), 2);
    QCOMPARE(m_usb->deadlocks(), 0);
    QCOMPARE(m_usb->violations(), 0);
    // Drops the test's last reference to the unplugged record.
    first.reset();
}

// Devices come and go, ours and others (a mouse), many times, while a
// sender writes to two interfaces as fast as it can. The notices run inside
// the bus's event handling, where no transfer finishes: handled there, they
// would wait on an interface that waits on them. Every round ends with the
// interfaces back and sending, and the sender ends when asked.
void TestUsbDevicesManager::hotplugStormWhileSending()
{
    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("STORM"));
    auto eurolite = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("EURO"));
    // The Eurolite has one endpoint, 0x02, with 64-byte packets, and interface 0 bound to the
    // kernel driver cdc_acm. Each replugged record below repeats this setup.
    eurolite->config = oneInterface({{0x02, 64}});
    eurolite->setKernelDrivers({{0, QStringLiteral("cdc_acm")}});
    auto mouse = std::make_shared<FakeUsbDevice>(0x046D, 0xC077);
    for (const auto &d : {udmx, eurolite, mouse})
        m_usb->plug(d, false);
    UsbDevicesManager *manager = makeManager();
    const QMap<unsigned int, QString> listed = manager->devices();
    QVERIFY(listed.contains(idOf("STORM")) && listed.contains(idOf("EURO")));
    DMXDeviceBase *udmxObject = manager->device(idOf("STORM"));
    DMXDeviceBase *euroliteObject = manager->device(idOf("EURO"));

    std::atomic<bool> stop{false};
    QThread *sender = QThread::create([&] {
        unsigned char v = 0;
        while (!stop.load()) {
            udmxObject->sendDMX(0, {v, 1});
            euroliteObject->sendDMX(0, {v++, 2});
        }
    });
    sender->start();
    QTRY_VERIFY(udmx->transferCount() > 0 && eurolite->transferCount() > 0);

    // In each of the 40 rounds the mouse and the uDMX leave and come back; the Eurolite leaves
    // only in odd rounds.
    for (int round = 0; round < 40; ++round) {
        // An unrelated device leaves and comes back first, then ours.
        m_usb->unplug(mouse);
        auto nextMouse = std::make_shared<FakeUsbDevice>(0x046D, 0xC077);
        m_usb->plug(nextMouse);
        mouse = nextMouse;
        m_usb->unplug(udmx);
        if (round % 2)
            m_usb->unplug(eurolite);
        QTRY_VERIFY2_WITH_TIMEOUT(!udmxObject->isConnected(), qPrintable(QStringLiteral("round %1").arg(round)), 20000);
        if (round % 2)
            QTRY_VERIFY_WITH_TIMEOUT(!euroliteObject->isConnected(), 20000);

        udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("STORM"));
        // A different address each round makes each replug a new record.
        udmx->address = 10 + round;
        m_usb->plug(udmx);
        if (round % 2) {
            eurolite = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("EURO"));
            eurolite->config = oneInterface({{0x02, 64}});
            eurolite->setKernelDrivers({{0, QStringLiteral("cdc_acm")}});
            m_usb->plug(eurolite);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(udmxObject->isConnected() && euroliteObject->isConnected(),
                                  qPrintable(QStringLiteral("round %1").arg(round)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(udmx->transferCount() > 0 && eurolite->transferCount() > 0, 20000);
    }

    stop = true;
    QVERIFY(sender->wait(30000));
    delete sender;
    // Waits until every queued notice has been handled before counting deadlocks and violations.
    QVERIFY(m_usb->waitForNotices(30000));
    QCOMPARE(m_usb->deadlocks(), 0);
    QCOMPARE(m_usb->violations(), 0);
    // After all the rounds the objects are still the first ones the manager made.
    QCOMPARE(manager->device(idOf("STORM")), udmxObject);
    QCOMPARE(manager->device(idOf("EURO")), euroliteObject);
}

// The udev rule gives the users' group every device the driver table names:
// one line each, on the usb subsystem, with the mode and group the README
// tells users about.
void TestUsbDevicesManager::udevRuleCoversEveryModel()
{
    // The rule file is found relative to the ORBEL_TEST_DATA folder.
    QFile file(qEnvironmentVariable("ORBEL_TEST_DATA") + QStringLiteral("/../../scripts/udev/60-orbel-dmx.rules"));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
    QSet<QString> covered;
    // Only lines of exactly this form count, with the vendor and product as four lowercase hex
    // digits.
    const QString pattern = QStringLiteral("^SUBSYSTEM==\"usb\", ATTRS\\{idVendor\\}==\"([0-9a-f]{4})\", "
                                           "ATTRS\\{idProduct\\}==\"([0-9a-f]{4})\", MODE=\"0660\", GROUP=\"plugdev\"$");
    const QRegularExpression rule(pattern);
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = rule.match(QString::fromLatin1(line));
        if (match.hasMatch())
            covered.insert(match.captured(1) + QLatin1Char(':') + match.captured(2));
    }
    const QVector<UsbDevicesManager::Model> models = UsbDevicesManager::supportedModels();
    QVERIFY(!models.isEmpty());
    for (const UsbDevicesManager::Model &m : models) {
        // Formats the ids the same way, for example vendor 0x16C0 as "16c0", so they can match the
        // captured pairs.
        const QString id = QStringLiteral("%1:%2").arg(m.vendor, 4, 16, QLatin1Char('0')).arg(m.product, 4, 16, QLatin1Char('0'));
        QVERIFY2(covered.contains(id), qPrintable(QStringLiteral("%1 (%2) has no udev rule").arg(id, QLatin1String(m.name))));
    }
}

void TestUsbDevicesManager::ftdiChipLeavesAndReturns()
{
    auto chip = std::make_shared<FakeFtdiChip>("ENTX");
    m_ftdi->plug(chip);
    UsbDevicesManager *manager = makeManager();
    const unsigned int id = idOf("ENTX");
    QVERIFY(manager->devices().contains(id));
    auto *device = qobject_cast<FTDIBasedDMXDevice *>(manager->device(id));
    QVERIFY(device);
    device->sendDMX(0, {1});
    QVERIFY(device->flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("write 512")));

    // The FTDI bus gives no notices; the next listing finds the chip gone, empties the list and
    // marks the object disconnected.
    m_ftdi->unplug(chip);
    QVERIFY(manager->devices().isEmpty());
    QVERIFY(!device->isConnected());
    chip->clearRecords();
    device->sendDMX(0, {1});
    QVERIFY(device->flush(20000));
    // A send to the departed device makes no chip call.
    QVERIFY(chip->calls().isEmpty());

    // The same serial returns: the listing gives back the same object, and the next send reopens
    // the port by serial.
    m_ftdi->plug(chip);
    QCOMPARE(manager->devices().keys(), QList<unsigned int>{id});
    QCOMPARE(manager->device(id), device);
    QVERIFY(device->isConnected());
    device->sendDMX(0, {1});
    QVERIFY(device->flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("open serial ENTX")));
}

void TestUsbDevicesManager::replugWithoutSerialTakesUpItsOutput_data()
{
    QTest::addColumn<bool>("notices");
    QTest::addColumn<QString>("newcomerProduct");
    QTest::addColumn<bool>("takenUp");
    QTest::newRow("the same interface, with hot-plug notices") << true << "Fake DMX" << true;
    QTest::newRow("the same interface, no notices, found by a listing") << false << "Fake DMX" << true;
    QTest::newRow("another product name") << true << "Other DMX" << false;
}

// A uDMX without a serial number is known by its bus and address. A sender
// keeps writing through the object a holder holds while the interface is
// unplugged and plugged in again at another address: the same object
// drives the newcomer, and the frames reach it with nobody choosing the
// interface again. A newcomer that does not look the same gets an object
// of its own and the held one stays dark.
void TestUsbDevicesManager::replugWithoutSerialTakesUpItsOutput()
{
    QFETCH(bool, notices);
    QFETCH(QString, newcomerProduct);
    QFETCH(bool, takenUp);
    // Identifier of a serial-less uDMX on bus 2; for example idAt(5) is 0x020505DC.
    const auto idAt = [](int address) { return quint32((2u << 24) | (quint32(address) << 16) | 0x05DCu); };

    auto first = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC);
    first->bus = 2;
    first->address = 5;
    m_usb->plug(first, false);
    UsbDevicesManager *manager = makeManager();
    QVERIFY(manager->devices().contains(idAt(5)));
    DMXDeviceBase *held = manager->device(idAt(5));
    QSignalSpy listChanged(manager, &UsbDevicesManager::devicesListChanged);

    std::atomic<bool> stop{false};
    QThread *sender = QThread::create([&] {
        unsigned char v = 0;
        while (!stop.load())
            held->sendDMX(0, {v++, 7});
    });
    sender->start();
    QTRY_VERIFY(first->transferCount() > 10);

    // With notices false the transport sends no hotplug notice, so only a later listing can notice
    // the change.
    m_usb->unplug(first, notices);
    if (notices)
        QTRY_VERIFY(!held->isConnected());
    auto second = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC);
    second->bus = 2;
    second->address = 9;
    // The third row's newcomer has a different product name, so it must not take up the held
    // object.
    second->productName = newcomerProduct;
    m_usb->plug(second, notices);
    if (notices) {
        QTRY_VERIFY(listChanged.count() >= 2);
    } else {
        // Without notices the next listing (a panel opened) finds it; a
        // start left for the sender's last transfer lists again by itself.
        manager->devices();
    }
    QTRY_VERIFY_WITH_TIMEOUT(manager->device(idAt(9)), 20000);

    if (takenUp) {
        // Taken up: the held object is now filed under the new address, and the old identifier
        // leads nowhere.
        QTRY_COMPARE_WITH_TIMEOUT(manager->device(idAt(9)), held, 20000);
        QVERIFY(!manager->device(idAt(5)));
        QTRY_VERIFY(held->isConnected());
        // The key now comes from the new identifier.
        QCOMPARE(held->key(), qint64(qint32(idAt(9))));
        QTRY_VERIFY(second->transferCount() > 10);
        // Byte 1 of the last transfer is channel 1, which the sender always sets to 7, so the
        // frames reach the newcomer.
        QCOMPARE(second->transfers().last().data.mid(1), QByteArray(1, 7));
    } else {
        QVERIFY(manager->device(idAt(9)) != held);
        QVERIFY(!held->isConnected());
        QCOMPARE(manager->device(idAt(5)), held);
    }

    stop = true;
    QVERIFY(sender->wait(20000));
    delete sender;
    // A newcomer that was not taken up never receives the sender's frames.
    if (!takenUp)
        QCOMPARE(second->transferCount(), 0);
    QVERIFY(m_usb->waitForNotices(20000));
    QCOMPARE(m_usb->deadlocks(), 0);
    QCOMPARE(m_usb->violations(), 0);
}

ORBEL_TEST_MAIN(TestUsbDevicesManager)
#include "tst_usbdevicesmanager.moc"
