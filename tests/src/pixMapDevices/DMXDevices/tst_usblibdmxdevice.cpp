/*
 * Tests the USB DMX output devices (uDMX through AnymaDevice, Sunlite, Eurolite Pro and Velleman)
 * against a FakeUsbDevice that records every call and transfer and can be told to fail, stall or
 * hold kernel drivers. Each test sets up the fake's descriptors and errors, starts a device on the
 * fixture's WorkContext, sends channels, waits on flush, and then compares the recorded calls and
 * transfer bytes. The helpers in the anonymous namespace build channel ramps, copy them into byte
 * arrays and start a device with its records cleared. They also write out the Velleman message
 * sequence separately from the device code. init and cleanup give every test slot a fresh
 * ProjectFixture. The threaded tests use semaphores and the fake's stall to check that sends and
 * GUI-thread calls return while another transfer is still running.
 */
#include "fakeusb.h"
#include "pixMapDevices/DMXDevices/anymadevice.h"
#include "pixMapDevices/DMXDevices/euroliteprodevice.h"
#include "pixMapDevices/DMXDevices/sunlitedevice.h"
#include "pixMapDevices/DMXDevices/vellemandevice.h"
#include "projectfixture.h"
#include "sources/sourcesfactory.h"
#include "testsupport.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <cstring>

using namespace orbeltest;

namespace {

// Returns n bytes counting up from first, wrapping modulo 256 through the cast; ramp(3) is {1, 2,
// 3}, and n of zero gives an empty vector.
QVector<unsigned char> ramp(int n, int first = 1)
{
    QVector<unsigned char> data(n);
    for (int i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>(first + i);
    return data;
}

// Copies the channel bytes into a QByteArray so they can be compared with a transfer's data; the
// size in bytes equals the element count because the elements are unsigned char.
QByteArray bytesOf(const QVector<unsigned char> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.constData()), data.size());
}

// Returns null when deviceStart fails. Clearing the records after the start leaves only the
// transfers made by the sends that follow, without the open and claim calls.
template<typename Device>
std::unique_ptr<Device> started(WorkContext *context, const FakeUsbDevicePtr &usb)
{
    auto device = std::make_unique<Device>(context, usb);
    if (!device->deviceStart())
        return nullptr;
    usb->clearRecords();
    return device;
}

// The Velleman messages written out by hand from the encoding rules.
QVector<QByteArray> vellemanMessages(const QByteArray &channels, int n, int L)
{
    // M caps how many zero channels one skip may cover: 254 for 64-byte packets, 100 for any other
    // size.
    const int M = L == 64 ? 254 : 100;
    QVector<QByteArray> out;
    QByteArray m(L, 0);
    // Past the end of channels this reads zero, so a message that runs beyond n is padded with
    // zeros.
    auto ch = [&](int i) { return i < channels.size() ? channels.at(i) : char(0); };
    // Up to 62 channels fit one 64-byte message 7 (kind, count, channels); n of 40 gives [7, 40,
    // ch0 to ch39, then zeros].
    if (L == 64 && n <= 62) {
        m[0] = 7;
        m[1] = char(n);
        for (int i = 0; i < n; ++i)
            m[2 + i] = ch(i);
        return {m};
    }
    int z = 0;
    // Leading zeros are skipped, up to M of them. When n is at least L - 2, skipping stops early
    // enough for the first message's L - 2 channels to end within n. With L of 8, n of 20 and ten
    // leading zeros, the limit is 14, so z is 10.
    while (z < M && ch(z) == 0 && (n < L - 2 || z < n - (L - 2)))
        ++z;
    m[0] = 4;
    // The first message holds its first channel's index plus one; the decoder below subtracts the
    // one again.
    m[1] = char(z + 1);
    for (int i = 0; i < L - 2; ++i)
        m[2 + i] = ch(z + i);
    out.append(m);
    // p is the first channel that no message has carried yet.
    int p = z + L - 2;
    // Full middle messages continue while more than L - 1 channels remain; anything shorter is
    // left to the tail handling below.
    while (p < n - (L - 1)) {
        int k = 0;
        // A skip counts zeros from p, is capped at M, and stops where fewer than L - 2 channels
        // would follow before n.
        while (k < M && ch(p + k) == 0 && p + k < n - (L - 2))
            ++k;
        // Message 5 skips k zeros and then carries L - 2 channels; message 2 carries the next L -
        // 1 channels with no skip.
        if (k > 0) {
            m[0] = 5;
            m[1] = char(k);
            for (int i = 0; i < L - 2; ++i)
                m[2 + i] = ch(p + k + i);
            p += k + L - 2;
        } else {
            m[0] = 2;
            for (int i = 0; i < L - 1; ++i)
                m[1 + i] = ch(p + i);
            p += L - 1;
        }
        out.append(m);
    }
    // The messages so far may already reach or pass n; nothing more is sent in that case.
    if (p >= n)
        return out;
    // Exactly 63 channels left on a 64-byte packet fit one message 2. With n of 125 the first
    // message carries channels 0 to 61, p becomes 62, the loop does not run (62 is not below 62),
    // and one message 2 follows.
    if (L == 64 && n - p == 63) {
        m[0] = 2;
        for (int i = 0; i < 63; ++i)
            m[1 + i] = ch(p + i);
        out.append(m);
    } else if (L == 64) {
        // Message 6 holds the count of the remaining channels and then those channels. m is
        // reused, so the bytes after them keep the previous message's values, and the device's
        // messages must match that byte for byte.
        m[0] = 6;
        m[1] = char(n - p);
        for (int i = 0; i < n - p; ++i)
            m[2 + i] = ch(p + i);
        out.append(m);
    } else {
        // With small packets the tail goes out as one message 3 per remaining channel, each
        // holding a single channel value.
        for (; p < n; ++p) {
            m[0] = 3;
            m[1] = ch(p);
            out.append(m);
        }
    }
    return out;
}

} // namespace

// A Qt Test class; each private slot is a test, and init and cleanup run around every one of them.
class TestUsbLibDMXDevice : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_fixture = std::make_unique<ProjectFixture>(); }
    void cleanup() { m_fixture.reset(); }
    void startReadsInformationAndClaims();
    void startFailures_data();
    void startFailures();
    void keys();
    void udmxControlTransfer();
    void sunliteFrameMap();
    void euroliteBulkFrames();
    void euroliteInterfaceByEndpoint();
    void vellemanStart();
    void kernelDriversDetachedAndGivenBack_data();
    void kernelDriversDetachedAndGivenBack();
    void noLockHeldAcrossATransfer();
    void vellemanChunks_data();
    void vellemanChunks();
    void vellemanStopsAtAFailedMessage();
    void disconnectedSendsNothing();
    void guiCallsDoNotWaitForAStalledTransfer();

private:
    // Holds the WorkContext that every device under test is constructed with; it is rebuilt for
    // each test.
    std::unique_ptr<ProjectFixture> m_fixture;
};

void TestUsbLibDMXDevice::startReadsInformationAndClaims()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("UD-77"));
    AnymaDevice device(&m_fixture->context, usb);
    QVERIFY(device.deviceStart());
    // Starting opens the device and claims interface 0, with nothing else in between.
    QCOMPARE(usb->calls(), QStringList({"open", "claim 0"}));
    QCOMPARE(device.information().manufacturer, QStringLiteral("Fake maker"));
    QCOMPARE(device.information().serialNumber, QStringLiteral("UD-77"));
    device.close();
    // mid(2) skips the open and claim entries, leaving only the calls that close made.
    QCOMPARE(usb->calls().mid(2), QStringList({"release 0", "close"}));
    // The fake counts the handles it has open; zero shows that close gave the handle back.
    QCOMPARE(usb->openHandles.load(), 0);
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    device.save(out);
    // Saving this device writes no bytes to the stream.
    QVERIFY(block.isEmpty());
}

// Each row makes one step of the start fail and names the debug line that the failure logs.
void TestUsbLibDMXDevice::startFailures_data()
{
    QTest::addColumn<int>("openError");
    QTest::addColumn<int>("claimError");
    QTest::addColumn<QString>("message");
    // The error values are cast to int to match the int columns.
    QTest::newRow("open") << int(UsbError::Access) << 0 << "Failed to open usb device";
    QTest::newRow("claim") << 0 << int(UsbError::Io) << "Failed to claim usb device";
}

void TestUsbLibDMXDevice::startFailures()
{
    QFETCH(int, openError);
    QFETCH(int, claimError);
    QFETCH(QString, message);
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("X"));
    usb->openError = openError;
    usb->claimError = claimError;
    AnymaDevice device(&m_fixture->context, usb);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    QVERIFY(!device.deviceStart());
    // Even when the claim fails after a successful open, no handle is left open.
    QCOMPARE(usb->openHandles.load(), 0);
}

void TestUsbLibDMXDevice::keys()
{
    auto withSerial = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("ABC123"));
    // With a serial number the key is the serial's keyHash. Calling deviceKey with a null second
    // argument does not open the device, as the handle count shows.
    QCOMPARE(UsbLibDMXDevice::deviceKey(withSerial.get(), nullptr),
             qint64(quint32(SourcesFactory::keyHash(QStringLiteral("ABC123")))));
    QCOMPARE(withSerial->openHandles.load(), 0);

    // Without a serial, the expected key puts bus 0x83 in the top byte and address 0x12 in the
    // next byte, followed by product 0xFA63.
    auto bare = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63);
    bare->bus = 0x83;
    bare->address = 0x12;
    // The bus number reaches the sign bit: the key is a signed 32-bit value.
    QCOMPARE(UsbLibDMXDevice::deviceKey(bare.get(), nullptr), qint64(qint32(0x8312FA63)));
    AnymaDevice device(&m_fixture->context, bare);
    QCOMPARE(device.key(), qint64(qint32(0x8312FA63)));
    // A device built without a USB device has key 0.
    QCOMPARE(AnymaDevice(&m_fixture->context, nullptr).key(), qint64(0));
}

void TestUsbLibDMXDevice::udmxControlTransfer()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("U"));
    auto device = started<AnymaDevice>(&m_fixture->context, usb);
    QCOMPARE(device->title(), QStringLiteral("uDMX"));
    QCOMPARE(device->description(), QStringLiteral("uDMX"));
    // Three channels from 0 give a control transfer whose value is the channel count, 3, with
    // index 0.
    device->sendDMX(0, {9, 8, 7});
    QVERIFY(device->flush(20000));
    // The device keeps its channel buffer, so writing channel 5 after channels 0 to 2 sends six
    // channels starting at index 0, with the unwritten channels 3 and 4 sent as zero.
    device->sendDMX(5, {1});
    QVERIFY(device->flush(20000));
    const auto transfers = usb->transfers();
    QCOMPARE(transfers.size(), 2);
    QCOMPARE(int(transfers[0].requestType), 0x40);
    QCOMPARE(int(transfers[0].request), 2);
    QCOMPARE(int(transfers[0].value), 3);
    QCOMPARE(int(transfers[0].index), 0);
    QCOMPARE(transfers[0].data, QByteArray("\x09\x08\x07", 3));
    QCOMPARE(transfers[0].timeoutMs, 500u);
    QCOMPARE(int(transfers[1].value), 6);
    QCOMPARE(transfers[1].data, QByteArray("\x09\x08\x07\x00\x00\x01", 6));

    // A stall still counts as sent; other errors fail.
    usb->transferResult = UsbError::Pipe;
    // The const_cast is only there to fit sendData's non-const pointer parameter.
    QVERIFY(device->sendData(reinterpret_cast<unsigned char *>(const_cast<char *>("\x01")), 1));
    usb->transferResult = UsbError::Io;
    QVERIFY(!device->sendData(reinterpret_cast<unsigned char *>(const_cast<char *>("\x01")), 1));
}

void TestUsbLibDMXDevice::sunliteFrameMap()
{
    // The template: block header, half channel numbers and group markers.
    const QByteArray frame = SunliteDevice::frameTemplate();
    QCOMPARE(frame.size(), 832);
    for (int b = 0; b < 26; ++b) {
        QCOMPARE(quint8(frame.at(32 * b)), quint8(0x80));
        // 26 blocks of five four-channel groups would hold 520 channels, so the last block has
        // only 3 groups, ending at channel 512.
        const int groups = b == 25 ? 3 : 5;
        for (int g = 0; g < 5; ++g) {
            const int at = 32 * b + 6 * g;
            QCOMPARE(quint8(frame.at(at + 1)), quint8(g < groups ? 10 * b + 2 * g : 0));
            QCOMPARE(quint8(frame.at(at + 2)), quint8(g >= groups ? 0 : g == groups - 1 ? 0x04 : 0x84));
        }
    }
    // An offset is 32*block + 6*group + 3 + position in the group, with 20 channels per block.
    // Channel 511 is block 25, group 2, position 3, giving 800 + 12 + 3 + 3 = 818.
    QCOMPARE(SunliteDevice::frameOffset(0), 3);
    QCOMPARE(SunliteDevice::frameOffset(4), 9);
    QCOMPARE(SunliteDevice::frameOffset(20), 35);
    QCOMPARE(SunliteDevice::frameOffset(511), 818);

    auto usb = std::make_shared<FakeUsbDevice>(0x0962, 0x2001, QStringLiteral("S"));
    auto device = started<SunliteDevice>(&m_fixture->context, usb);
    QVector<unsigned char> all(512);
    for (int i = 0; i < 512; ++i)
        all[i] = static_cast<unsigned char>(i * 7 + 1);
    device->sendDMX(0, all);
    QVERIFY(device->flush(20000));
    const auto transfers = usb->transfers();
    QCOMPARE(transfers.size(), 1);
    // A whole universe goes out as one bulk transfer on endpoint 1 with a 50 ms timeout.
    QCOMPARE(transfers[0].kind, UsbTransferRecord::Bulk);
    QCOMPARE(int(transfers[0].endpoint), 1);
    QCOMPARE(transfers[0].timeoutMs, 50u);
    QByteArray expected = frame;
    for (int i = 0; i < 512; ++i)
        expected[SunliteDevice::frameOffset(i)] = char(all[i]);
    QCOMPARE(transfers[0].data, expected);
    // No channel lands on a header or marker byte.
    QSet<int> offsets;
    for (int i = 0; i < 512; ++i)
        offsets.insert(SunliteDevice::frameOffset(i));
    // 512 distinct offsets show that no two channels share a byte.
    QCOMPARE(offsets.size(), 512);
}

void TestUsbLibDMXDevice::euroliteBulkFrames()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("E"));
    // A single interface with OUT endpoint 0x02 and 64-byte packets.
    usb->config = oneInterface({{0x02, 64}});
    auto device = started<EuroliteProDevice>(&m_fixture->context, usb);
    // Writing 100 channels at 412 makes n 512, and channels 0 to 411 stay zero.
    device->sendDMX(412, QVector<unsigned char>(100, 0x33)); // n = 512
    QVERIFY(device->flush(20000));
    device->sendDMX(0, ramp(100));                            // n = 100
    QVERIFY(device->flush(20000));
    const auto transfers = usb->transfers();
    QCOMPARE(transfers.size(), 2);
    for (const UsbTransferRecord &t : transfers) {
        QCOMPARE(t.kind, UsbTransferRecord::Bulk);
        QCOMPARE(int(t.endpoint), 2);
        QCOMPARE(t.timeoutMs, 500u);
        // Every frame is 518 bytes whatever n is: 5 header bytes, 512 channels and one end byte.
        QCOMPARE(t.data.size(), 518);
        QCOMPARE(t.data.left(5), QByteArray("\x7E\x06\x01\x02\x00", 5));
        QCOMPARE(quint8(t.data.at(517)), quint8(0xE7));
    }
    QCOMPARE(transfers[0].data.mid(5, 412), QByteArray(412, 0));
    QCOMPARE(transfers[0].data.mid(417, 100), QByteArray(100, 0x33));
    // Channels from n on go out as zero, whatever the buffer holds.
    QCOMPARE(transfers[1].data.mid(5, 100), bytesOf(ramp(100)));
    QCOMPARE(transfers[1].data.mid(105, 412), QByteArray(412, 0));
}

void TestUsbLibDMXDevice::euroliteInterfaceByEndpoint()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("E"));
    // Interface 0 has only endpoint 0x81, which is an IN endpoint by the USB address rule.
    // Interface 1 also has OUT endpoint 0x02, so interface 1 is claimed.
    UsbConfigDescriptor config = oneInterface({{0x81, 64}});
    config.interfaces.append(oneInterface({{0x83, 64}, {0x02, 64}}).interfaces.first());
    usb->config = config;
    EuroliteProDevice device(&m_fixture->context, usb);
    // The expected text must match the log exactly, including the double space.
    QTest::ignoreMessage(QtDebugMsg, "Using interface  1");
    QVERIFY(device.deviceStart());
    QVERIFY(usb->calls().contains(QStringLiteral("claim 1")));

    auto noConfig = std::make_shared<FakeUsbDevice>(0x04D8, 0xFA63, QStringLiteral("F"));
    // When the config descriptor cannot be read, the start still succeeds and falls back to
    // interface 0.
    noConfig->configError = UsbError::Io;
    EuroliteProDevice fallback(&m_fixture->context, noConfig);
    QTest::ignoreMessage(QtDebugMsg, "Failed to get device config descriptor");
    QVERIFY(fallback.deviceStart());
    QVERIFY(noConfig->calls().contains(QStringLiteral("claim 0")));
}

void TestUsbLibDMXDevice::vellemanStart()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x10CF, 0x8062, QStringLiteral("V"));
    usb->config = oneInterface({{0x01, 64}});
    VellemanDevice big(&m_fixture->context, usb);
    QVERIFY(big.deviceStart());
    // The packet size is taken from the endpoint's 64-byte maximum packet size.
    QCOMPARE(big.packetSize(), 64);
    // Already in configuration 1: left as it is.
    QCOMPARE(usb->calls(), QStringList({"open", "claim 0"}));

    // The same fake serves a second device while the first is still open, this time reporting
    // 8-byte packets.
    usb->config = oneInterface({{0x01, 8}});
    VellemanDevice small(&m_fixture->context, usb);
    QVERIFY(small.deviceStart());
    QCOMPARE(small.packetSize(), 8);
    small.close();
    big.close();

    // Unconfigured: the configuration is set before the interface is
    // claimed (Linux refuses it after), and the driver the kernel binds to
    // the new configuration is detached again.
    usb->clearRecords();
    usb->activeConfiguration = 0;
    // usbhid is bound to interface 0, and the fake binds it again when the configuration changes,
    // which is why two detaches and two log lines are expected.
    usb->setKernelDrivers({{0, QStringLiteral("usbhid")}});
    VellemanDevice unconfigured(&m_fixture->context, usb);
    QTest::ignoreMessage(QtDebugMsg, "Detached kernel driver usbhid from interface 0 of Velleman DMX");
    QTest::ignoreMessage(QtDebugMsg, "Detached kernel driver usbhid from interface 0 of Velleman DMX");
    QVERIFY(unconfigured.deviceStart());
    QCOMPARE(usb->calls(), QStringList({"open", "detach 0", "configuration 1", "detach 0", "claim 0"}));
    QCOMPARE(usb->activeConfiguration.load(), 1);
    // Close reattaches the driver that had been detached.
    QTest::ignoreMessage(QtDebugMsg, "Gave interface 0 of Velleman DMX back to its kernel driver");
    unconfigured.close();
    usb->setKernelDrivers({});

    usb->activeConfiguration = 0;
    usb->setConfigurationError = UsbError::Io;
    VellemanDevice refused(&m_fixture->context, usb);
    QTest::ignoreMessage(QtDebugMsg, "Velleman set config failed, with libusb error code -1");
    // The count is taken before the start so that both failed starts below can be shown to leave
    // no handle open.
    const int before = usb->openHandles.load();
    QVERIFY(!refused.deviceStart());
    QCOMPARE(usb->openHandles.load(), before);

    usb->setConfigurationError = 0;
    // Setting the configuration succeeds now, but reading the active config descriptor fails, and
    // that also fails the start.
    usb->activeConfigError = UsbError::Io;
    VellemanDevice noDescriptor(&m_fixture->context, usb);
    QTest::ignoreMessage(QtDebugMsg, "Could not get active config descriptor");
    QVERIFY(!noDescriptor.deviceStart());
    QCOMPARE(usb->openHandles.load(), before);
}

void TestUsbLibDMXDevice::kernelDriversDetachedAndGivenBack_data()
{
    QTest::addColumn<quint16>("vendor");
    QTest::addColumn<quint16>("product");
    // Per interface: its endpoint, and the kernel driver bound to it.
    QTest::addColumn<QVector<int>>("endpoints");
    QTest::addColumn<QStringList>("drivers");
    QTest::addColumn<bool>("kernelDriversExist");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("Velleman held by usbhid")
        << VellemanDevice::VendorId << VellemanDevice::ProductId << QVector<int>{0x01} << QStringList{"usbhid"}
        << true << QStringList{"open", "detach 0", "claim 0", "release 0", "attach 0", "close"};
    // cdc_acm binds both interfaces; the data one (endpoint 2) is claimed.
    QTest::newRow("Eurolite held by cdc_acm")
        << EuroliteProDevice::VendorId << EuroliteProDevice::ProductId << QVector<int>{0x81, 0x02}
        << QStringList{"cdc_acm", "cdc_acm"} << true
        << QStringList{"open", "detach 0", "detach 1", "claim 1", "release 1", "attach 0", "attach 1", "close"};
    QTest::newRow("uDMX, no driver") << AnymaDevice::VendorId << AnymaDevice::ProductId << QVector<int>{0x81}
                                     << QStringList{QString()} << true
                                     << QStringList{"open", "claim 0", "release 0", "close"};
    // The fake reports kernel drivers as unsupported, so no detach or attach is attempted.
    QTest::newRow("a system without kernel drivers")
        << AnymaDevice::VendorId << AnymaDevice::ProductId << QVector<int>{0x81} << QStringList{QString()} << false
        << QStringList{"open", "claim 0", "release 0", "close"};
}

// An interface a kernel driver holds cannot be claimed: the driver is
// detached while the interface is ours (logged, by name) and given back
// when it is closed.
void TestUsbLibDMXDevice::kernelDriversDetachedAndGivenBack()
{
    QFETCH(quint16, vendor);
    QFETCH(quint16, product);
    QFETCH(QVector<int>, endpoints);
    QFETCH(QStringList, drivers);
    QFETCH(bool, kernelDriversExist);
    QFETCH(QStringList, calls);

    auto usb = std::make_shared<FakeUsbDevice>(vendor, product, QStringLiteral("K"));
    UsbConfigDescriptor config;
    QMap<int, QString> bound;
    // Each interface gets a single endpoint with 64-byte packets; interfaces with an empty driver
    // name stay unbound.
    for (int i = 0; i < endpoints.size(); ++i) {
        config.interfaces.append(oneInterface({{quint8(endpoints.at(i)), 64}}).interfaces.first());
        if (!drivers.at(i).isEmpty())
            bound.insert(i, drivers.at(i));
    }
    usb->config = config;
    usb->setKernelDrivers(bound);
    usb->kernelDriversUnsupported = !kernelDriversExist;

    std::unique_ptr<UsbLibDMXDevice> device;
    // The vendor chooses the device class, and any vendor other than Velleman or Eurolite gets
    // AnymaDevice.
    if (vendor == VellemanDevice::VendorId)
        device = std::make_unique<VellemanDevice>(&m_fixture->context, usb);
    else if (vendor == EuroliteProDevice::VendorId)
        device = std::make_unique<EuroliteProDevice>(&m_fixture->context, usb);
    else
        device = std::make_unique<AnymaDevice>(&m_fixture->context, usb);
    if (vendor == EuroliteProDevice::VendorId)
        QTest::ignoreMessage(QtDebugMsg, "Using interface  1");
    // One detach line is expected for each bound interface, named with the device title.
    for (auto it = bound.cbegin(); it != bound.cend(); ++it) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Detached kernel driver %1 from interface %2 of %3")
                                                        .arg(it.value())
                                                        .arg(it.key())
                                                        .arg(device->title())));
    }
    QVERIFY(device->deviceStart());
    // After the start no kernel driver is bound to any interface, and one send still produces one
    // transfer.
    QVERIFY(usb->boundDrivers().isEmpty());
    device->sendDMX(0, {1, 2, 3});
    QVERIFY(device->flush(20000));
    QCOMPARE(usb->transfers().size(), 1);

    for (auto it = bound.cbegin(); it != bound.cend(); ++it) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Gave interface %1 of %2 back to its kernel driver")
                                                        .arg(it.key())
                                                        .arg(device->title())));
    }
    device->close();
    // Close rebinds exactly the drivers that were bound before the start, and the whole call
    // sequence matches the row.
    QCOMPARE(usb->boundDrivers(), bound);
    QCOMPARE(usb->calls(), calls);
}

// A transfer may wait long (on the USB layer's event handling, or a slow
// interface): meanwhile other threads' sends return at once and leave their
// channels to the transfer under way, which sends them next; the window's
// reads of the object do not wait either.
void TestUsbLibDMXDevice::noLockHeldAcrossATransfer()
{
    FakeUsbTransport bus;
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("U"));
    // The fake transport delivers hotplug notices on its own event thread.
    bus.plug(usb, false);
    auto device = started<AnymaDevice>(&m_fixture->context, usb);
    QVERIFY(device);

    // A notice handler that keeps the event thread busy until released.
    QSemaphore entered;
    QSemaphore release;
    // The handler signals that it has started and then blocks that thread until release is given.
    bus.registerHotplug([&](const UsbDevicePtr &, UsbTransport::HotplugEvent) {
        entered.release();
        release.acquire();
    });
    // Plugging a second device makes the handler run and hold the event thread.
    bus.plug(std::make_shared<FakeUsbDevice>(0x046D, 0xC077), true);
    QVERIFY(entered.tryAcquire(1, 10000));

    // The sender's transfer waits for the event thread.
    QThread *sender = QThread::create([&] { device->sendDMX(0, {1}); });
    sender->start();
    // The sender is now inside a transfer that cannot finish while the event thread is held.
    QTRY_COMPARE(bus.waitingTransfers(), 1);
    QThread *other = QThread::create([&] {
        device->sendDMX(0, {7, 8, 9});
        // These reads must also return while the transfer is waiting.
        device->information();
        device->deviceIdentity();
    });
    other->start();
    // The result is only checked after release and both joins, so a failure cannot return while
    // threads still block on the local semaphores.
    const bool otherReturned = other->wait(30000);
    release.release();
    QVERIFY(sender->wait(30000));
    QVERIFY(other->wait(30000));
    delete sender;
    delete other;
    QVERIFY2(otherReturned, "a send waited for another thread's transfer");
    QVERIFY(device->flush(30000));

    const QVector<UsbTransferRecord> transfers = usb->transfers();
    QVERIFY(!transfers.isEmpty());
    // The last transfer carries the later send's three channels, which replaced the sender's
    // single channel 1.
    QCOMPARE(transfers.last().data, QByteArray("\x07\x08\x09", 3));
    QCOMPARE(bus.deadlocks(), 0);
    // Deregistering before the test returns keeps the handler from running after the semaphores it
    // captures by reference are gone.
    bus.deregisterHotplug();
    device.reset();
}

void TestUsbLibDMXDevice::vellemanChunks_data()
{
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<QByteArray>("channels");
    QTest::addColumn<int>("n");
    QTest::addColumn<QVector<int>>("kinds");

    // Builds a 512-byte universe in which only the first n channels are set by value.
    auto frame = [](int n, std::function<char(int)> value) {
        QByteArray c(512, 0);
        for (int i = 0; i < n; ++i)
            c[i] = value(i);
        return c;
    };
    // Gives 1 to 200 and never zero, so no skip can occur.
    const auto lit = [](int i) { return char(i % 200 + 1); };
    QTest::newRow("64: 40 channels, one message 7") << 64 << frame(40, lit) << 40 << QVector<int>{7};
    QTest::newRow("64: 62 channels, one message 7") << 64 << frame(62, lit) << 62 << QVector<int>{7};
    QTest::newRow("8: 3 channels, one message 4") << 8 << frame(3, lit) << 3 << QVector<int>{4};
    // Traced: z is 10, message 4 carries channels 10 to 15, p becomes 16, and the four channels
    // left go out as four messages 3.
    QTest::newRow("8: ten dark then lit") << 8 << frame(20, [](int i) { return char(i < 10 ? 0 : i); }) << 20
                                          << QVector<int>{4, 3, 3, 3, 3};
    // Traced: message 4 carries channels 0 to 61, seven messages 2 carry 63 channels each up to
    // 502, and message 6 carries the last 9.
    QTest::newRow("64: all 512 lit") << 64 << frame(512, lit) << 512 << QVector<int>{4, 2, 2, 2, 2, 2, 2, 2, 6};
    QTest::newRow("64: 63-channel tail") << 64 << frame(125, lit) << 125 << QVector<int>{4, 2};
    // Rows with an empty kinds list are checked only against vellemanMessages and the decoding.
    QTest::newRow("64: dark runs") << 64 << frame(300, [](int i) { return char(i % 100 < 40 ? 0 : 5); }) << 300
                                   << QVector<int>();
    QTest::newRow("8: dark runs") << 8 << frame(120, [](int i) { return char(i % 30 < 12 ? 0 : 9); }) << 120
                                  << QVector<int>();
    QTest::newRow("8: all dark") << 8 << QByteArray(512, 0) << 512 << QVector<int>();
    QTest::newRow("64: all dark") << 64 << QByteArray(512, 0) << 512 << QVector<int>();
}

void TestUsbLibDMXDevice::vellemanChunks()
{
    QFETCH(int, packetSize);
    QFETCH(QByteArray, channels);
    QFETCH(int, n);
    QFETCH(QVector<int>, kinds);

    auto usb = std::make_shared<FakeUsbDevice>(0x10CF, 0x8062, QStringLiteral("V"));
    usb->config = oneInterface({{0x01, quint16(packetSize)}});
    auto device = started<VellemanDevice>(&m_fixture->context, usb);
    QCOMPARE(device->packetSize(), packetSize);
    QVector<unsigned char> data(n);
    // channels holds 512 bytes, so copying n bytes stays in bounds for every row, where n is at
    // most 512.
    std::memcpy(data.data(), channels.constData(), size_t(n));
    device->sendDMX(0, data);
    QVERIFY(device->flush(20000));

    QVector<QByteArray> sent;
    // Every message is a full-size interrupt transfer on endpoint 1 with a 25 ms timeout.
    for (const UsbTransferRecord &t : usb->transfers()) {
        QCOMPARE(t.kind, UsbTransferRecord::Interrupt);
        QCOMPARE(int(t.endpoint), 1);
        QCOMPARE(t.timeoutMs, 25u);
        QCOMPARE(t.data.size(), packetSize);
        sent.append(t.data);
    }
    QCOMPARE(sent, vellemanMessages(channels.left(n), n, packetSize));
    if (!kinds.isEmpty()) {
        QVector<int> sentKinds;
        for (const QByteArray &m : sent)
            sentKinds.append(m.at(0));
        QCOMPARE(sentKinds, kinds);
    }

    // Decoding the messages as the device does gives back every channel.
    QByteArray decoded(512, 0);
    // at is the next channel the decoder writes to.
    int at = 0;
    for (const QByteArray &m : sent) {
        const auto u = [&](int i) { return quint8(m.at(i)); };
        // Message 7 sets channels from 0, message 4 starts at its stored index minus one, message
        // 5 first skips its count of zeros, message 2 carries packetSize - 1 channels, message 6
        // carries its count, and message 3 carries one channel.
        switch (u(0)) {
        case 7: decoded.replace(0, u(1), m.mid(2, u(1))); at = u(1); break;
        case 4: at = u(1) - 1; decoded.replace(at, packetSize - 2, m.mid(2, packetSize - 2)); at += packetSize - 2; break;
        case 5: at += u(1); decoded.replace(at, packetSize - 2, m.mid(2, packetSize - 2)); at += packetSize - 2; break;
        case 2: decoded.replace(at, packetSize - 1, m.mid(1, packetSize - 1)); at += packetSize - 1; break;
        case 6: decoded.replace(at, u(1), m.mid(2, u(1))); at += u(1); break;
        case 3: decoded[at++] = char(u(1)); break;
        default: QFAIL("unknown message");
        }
    }
    // at may pass n because messages 4 and 5 always carry packetSize - 2 bytes, padding included.
    QVERIFY(at >= n);
    QCOMPARE(decoded.left(n), channels.left(n));
}

void TestUsbLibDMXDevice::vellemanStopsAtAFailedMessage()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x10CF, 0x8062, QStringLiteral("V"));
    usb->config = oneInterface({{0x01, 8}});
    auto device = started<VellemanDevice>(&m_fixture->context, usb);
    // With 8-byte packets, 100 channels need several messages; the first one times out and no
    // further message is tried.
    usb->transferResult = UsbError::Timeout;
    QTest::ignoreMessage(QtDebugMsg, "usb_interrupt_write is failed. return code:  -7");
    device->sendDMX(0, ramp(100));
    // flush still reports success even though the send failed.
    QVERIFY(device->flush(20000));
    QCOMPARE(usb->transfers().size(), 1);
}

void TestUsbLibDMXDevice::disconnectedSendsNothing()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("U"));
    auto device = started<AnymaDevice>(&m_fixture->context, usb);
    // The spies record the signals that disconnectDevice emits.
    QSignalSpy connection(device.get(), &DMXDeviceBase::connectionChanged);
    QSignalSpy titles(device.get(), &DMXDeviceBase::titleChanged);
    device->disconnectDevice();
    QCOMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0).toBool(), false);
    QCOMPARE(titles.count(), 1);
    // Disconnecting emits connectionChanged(false) and titleChanged once each, and closes the
    // handle.
    QCOMPARE(usb->openHandles.load(), 0);
    device->sendDMX(0, {1, 2});
    // A send while disconnected makes no transfer, and flush still returns true.
    QVERIFY(device->flush(20000));
    QVERIFY(usb->transfers().isEmpty());

    // Reconnecting with the same fake opens it again, and the next send goes out as one transfer.
    QVERIFY(device->reconnect(usb));
    QVERIFY(device->isConnected());
    device->sendDMX(0, {1, 2});
    QVERIFY(device->flush(20000));
    QCOMPARE(usb->transfers().size(), 1);
}

// The port is inside a transfer that does not return (a device that
// stopped answering). Sends (the pixel sender's, or a fill on the GUI
// thread), saving (the key), building the panel and the device leaving run
// meanwhile: none of them waits for the transfer or asks the device
// anything. The handle goes once the transfer returns.
void TestUsbLibDMXDevice::guiCallsDoNotWaitForAStalledTransfer()
{
    auto usb = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("STUCK"));
    auto device = started<AnymaDevice>(&m_fixture->context, usb);
    QVERIFY(device);
    // From here on the fake's next transfer blocks until release is called.
    usb->stall.stall();
    QThread *sender = QThread::create([&device] { device->sendDMX(0, {1, 2}); });
    sender->start();
    // The sender thread returns while its transfer stays blocked inside the fake.
    QVERIFY(usb->stall.waitForStalledCall(20000));
    QVERIFY(sender->wait(20000));
    delete sender;
    device->sendDMX(0, {5});
    // Nothing went out, and the output's rate says so.
    QCOMPARE(device->sentFrameRate(), 0.0);

    // The key comes from the stored serial without touching the stuck device.
    QCOMPARE(device->key(), qint64(quint32(SourcesFactory::keyHash(QStringLiteral("STUCK")))));
    std::unique_ptr<QWidget> panel(device->settingsWidget());
    QCOMPARE(device->information().serialNumber, QStringLiteral("STUCK"));
    device->disconnectDevice();
    QVERIFY(!device->isConnected());
    // Found again while the old transfer still runs: left to the next listing.
    QVERIFY(!device->reconnect(usb));
    QCOMPARE(usb->stall.stalledCalls(), 1);
    QCOMPARE(usb->stall.outlived(), 0);
    // The stalled transfer's handle stays open until that transfer returns.
    QCOMPARE(usb->openHandles.load(), 1);

    usb->stall.release();
    QVERIFY(device->flush(20000));
    // Once the transfer returns, the handle is released and closed, and reconnecting succeeds.
    QCOMPARE(usb->openHandles.load(), 0);
    QVERIFY(usb->calls().contains(QStringLiteral("release 0")));
    QVERIFY(device->reconnect(usb));
    // The channels written while it was stuck go out on the new handle.
    QVERIFY(device->flush(20000));
    // Only the single byte 5 goes out, not the two channels of the stalled send.
    QCOMPARE(usb->transfers().last().data, QByteArray(1, 5));
    // Clearing the records lets the next checks count only the send that follows.
    usb->clearRecords();
    device->sendDMX(0, {3});
    QVERIFY(device->flush(20000));
    QCOMPARE(usb->transfers().size(), 1);
    QCOMPARE(usb->transfers().first().data, QByteArray(1, 3));
    QCOMPARE(usb->stall.outlived(), 0);
}

// The moc include after this is needed because the Q_OBJECT class is declared in this .cpp file.
ORBEL_TEST_MAIN(TestUsbLibDMXDevice)
#include "tst_usblibdmxdevice.moc"
