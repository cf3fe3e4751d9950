#include "artdmxcapture.h"
#include "artnet/artnetnode.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/artnetnodesmanager.h"
#include "editorsettings.h"
#include "projectfixture.h"
#include "testsupport.h"
#include "utils/loadreport.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QSettings>
#include <QUdpSocket>

#include <algorithm>

using namespace orbeltest;

namespace {

QList<ArtNetAdapter> loopbackOnly()
{
    ArtNetAdapter lo;
    lo.name = QStringLiteral("lo");
    lo.address = QHostAddress(QHostAddress::LocalHost);
    lo.broadcast = QHostAddress(QStringLiteral("127.0.35.255"));
    return {lo};
}

// Builds a channel buffer from ints; each value is cast to unsigned char, so anything above 255
// wraps.
QVector<unsigned char> channels(std::initializer_list<int> values)
{
    QVector<unsigned char> out;
    for (int v : values)
        out.append(static_cast<unsigned char>(v));
    return out;
}

// Copies the channel bytes unchanged into a QByteArray so they compare directly with captured
// packet data.
QByteArray bytes(const QVector<unsigned char> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.constData()), values.size());
}

// Creates a device and sets subnet, then universe, through the same change slots the settings
// widget uses, so the title and port follow as they do in use.
std::unique_ptr<ArtNetDMXDevice> device(WorkContext *context, int subnet, int universe)
{
    auto d = std::make_unique<ArtNetDMXDevice>(context);
    d->subnetChanged(subnet);
    d->universeChanged(universe);
    return d;
}

// Serialises a device with the Qt_5_3 stream version that the tests also use to build their
// expected blocks.
QByteArray saved(ArtNetDMXDevice &d)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    d.save(out);
    return block;
}

} // namespace

// Each slot is one scenario; the fixture is per test and the capture is shared by all of them.
class TestArtNetDMXDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void namesAndKey();
    void framesOnTheWire();
    void channelRangeCases_data();
    void channelRangeCases();
    void sharedPortFollowsUniverseChange();
    void fifthUniverseIsNotSent();
    void eachPortSendsItsOwnSubnet();
    void lastReleaseDestroysTheNode();
    void releasedUniverseIsNotAdvertised();
    void refreshRateSetting_data();
    void refreshRateSetting();
    void unicastDestination();
    void saveLayoutAndRoundTrip();
    void loadBoundsOutsideValues();
    void adapterBox();
    void adapterMissingFromTheMachineIsTold();

private:
    // Rebuilt in init and dropped in cleanup, so each test's devices use a fresh WorkContext.
    std::unique_ptr<ProjectFixture> m_fixture;
    // Started once in initTestCase and kept across tests; init calls mark() before every test.
    std::unique_ptr<ArtDmxCapture> m_capture;
};

void TestArtNetDMXDevice::initTestCase()
{
    // Must run before any device makes a node, so every node sees only the loopback adapter.
    ArtNetNode::setAdapterSource(loopbackOnly);
    m_capture = std::make_unique<ArtDmxCapture>();
    QVERIFY2(m_capture->start(QStringLiteral("127.0.35.0/24")), qPrintable(m_capture->error()));
}

void TestArtNetDMXDevice::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
    // Marks the capture so that each test's packets() and packetsOf() checks start from here.
    m_capture->mark();
}

void TestArtNetDMXDevice::cleanup()
{
    // Destroys the fixture after the test's local devices are gone.
    m_fixture.reset();
}

void TestArtNetDMXDevice::cleanupTestCase()
{
    m_capture.reset();
}

void TestArtNetDMXDevice::namesAndKey()
{
    auto d = device(&m_fixture->context, 3, 9);
    // Key packs the universe above bit 24 and the subnet in the low bits: universe 9, subnet 3
    // gives 150994944 | 3 = 150994947.
    QCOMPARE(d->kind, int(DMXDeviceBase::ArtNetKind));
    QCOMPARE(d->title(), QStringLiteral("ArtNet subnet:3, universe:9"));
    QCOMPARE(d->description(), QStringLiteral("Artnet subnet:3 universe:9"));
    QCOMPARE(d->key(), (qint64(9) << 24) | 3);
    QCOMPARE(d->address(), QHostAddress(QHostAddress::LocalHost));

    QSignalSpy titles(d.get(), &DMXDeviceBase::titleChanged);
    d->universeChanged(4);
    QCOMPARE(titles.count(), 1);
    // Setting the same universe again must not emit titleChanged a second time.
    d->universeChanged(4);
    QCOMPARE(titles.count(), 1);
}

namespace {

// Waits until the last packet of a universe carries the data.
bool lastPacketCarries(ArtDmxCapture *capture, int universe, const QByteArray &data)
{
    // Polls for up to 20 s and returns true as soon as the newest packet of that universe holds
    // exactly the data; each round waits at most 200 ms for one more packet than has been captured
    // so far.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QVector<ArtDmxPacket> packets = capture->packetsOf(universe);
        if (!packets.isEmpty() && packets.last().data == data)
            return true;
        // Its result is ignored; the loop checks the packets again either way.
        capture->waitForPackets(capture->packets().size() + 1, 200);
    }
    return false;
}

} // namespace

// What the dissector reads must be what the fixtures wrote: universes,
// lengths, sequence numbers, channel values, and the broadcast of the
// adapter as destination.
void TestArtNetDMXDevice::framesOnTheWire()
{
    auto d = device(&m_fixture->context, 0, 1);
    d->sendDMX(0, channels({255, 0, 128, 7}));
    // This device's node sends first in this test, so the first captured packet belongs to it.
    QVERIFY(m_capture->waitForPackets(1));
    const ArtDmxPacket first = m_capture->packets().first();
    QCOMPARE(first.destination, QStringLiteral("127.0.35.255"));
    QCOMPARE(first.universe, 1);
    QCOMPARE(first.physical, 0);
    QCOMPARE(first.sequence, 1);
    QCOMPARE(first.length, 4);
    QCOMPARE(first.data, bytes(channels({255, 0, 128, 7})));
    // A later fixture's frame repeats the channels below it.
    d->sendDMX(4, channels({1, 2}));
    QVERIFY(lastPacketCarries(m_capture.get(), 1, bytes(channels({255, 0, 128, 7, 1, 2}))));
    const ArtDmxPacket second = m_capture->packetsOf(1).last();
    // The sequence counts up by one per packet of the universe, so the last one equals how many
    // were captured.
    QCOMPARE(second.sequence, m_capture->packetsOf(1).size());
    QCOMPARE(second.length, 6);
}

void TestArtNetDMXDevice::channelRangeCases_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("wireLength");
    QTest::addColumn<int>("copied");
    QTest::addColumn<bool>("warns");

    // Rows trace the clamp: start 600 copies nothing and sends the 2-byte minimum; 500 + 20 copies
    // 512 - 500 = 12; 3 bytes are sent as 4 for an even length; 508 + 4 ends exactly at 512.
    QTest::newRow("start past the universe") << 600 << 3 << 2 << 0 << true;
    QTest::newRow("cut off at 512") << 500 << 20 << 512 << 12 << true;
    QTest::newRow("empty data") << 10 << 0 << 2 << 0 << false;
    QTest::newRow("odd length padded") << 0 << 3 << 4 << 3 << false;
    QTest::newRow("fits exactly") << 508 << 4 << 512 << 4 << false;
}

void TestArtNetDMXDevice::channelRangeCases()
{
    QFETCH(int, start);
    QFETCH(int, size);
    QFETCH(int, wireLength);
    QFETCH(int, copied);
    QFETCH(bool, warns);

    auto d = device(&m_fixture->context, 0, 2);
    // Only oversize rows log the warning; ignoreMessage also fails the test if the expected
    // message never comes.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "Oversize buffer with DMX data");
    d->sendDMX(start, QVector<unsigned char>(size, 0x5A));
    const QByteArray universe = d->channels();
    // Counts the marker bytes across the whole universe, so the check fails if any byte lands
    // outside [start, start + copied).
    QCOMPARE(universe.count(char(0x5A)), copied);
    if (copied)
        QCOMPARE(universe.mid(start, copied), QByteArray(copied, char(0x5A)));
    QVERIFY(m_capture->waitForPackets(1));
    const ArtDmxPacket packet = m_capture->packets().first();
    QCOMPARE(packet.length, wireLength);
    // The frame carries the universe from channel 0 up to the wire length, not just the new bytes.
    QCOMPARE(packet.data, universe.left(wireLength));

    // A negative start is refused: nothing is written, nothing sent.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("negative start")));
    d->sendDMX(-5, QVector<unsigned char>(10, 0x11));
    // The stored universe must be unchanged byte for byte after the refused write.
    QCOMPARE(d->channels(), universe);
    d->sendDMX(0, channels({9, 9}));
    // The packet carries the universe as far as it was written.
    QVERIFY(lastPacketCarries(m_capture.get(), 2, d->channels().left(qMax(wireLength, 2))));
}

void TestArtNetDMXDevice::sharedPortFollowsUniverseChange()
{
    auto a = device(&m_fixture->context, 0, 5);
    // Same subnet and universe on the same address, so both devices get the same port on one node.
    auto b = device(&m_fixture->context, 0, 5);
    const QString ip = QStringLiteral("127.0.0.1");
    a->sendDMX(0, channels({1, 1}));
    b->sendDMX(0, channels({2, 2}));
    QCOMPARE(ArtNETNodesManager::instance()->portOf(ip, 0, 5), 0);
    // One port: the newest write of either device is what the universe holds.
    QVERIFY(lastPacketCarries(m_capture.get(), 5, bytes(channels({2, 2}))));

    a->universeChanged(6);
    // b's universe lost its port with a's release: b takes a fresh one.
    QCOMPARE(ArtNETNodesManager::instance()->portOf(ip, 0, 5), -1);
    b->sendDMX(0, channels({3, 3}));
    a->sendDMX(0, channels({4, 4}));
    QVERIFY(lastPacketCarries(m_capture.get(), 5, bytes(channels({3, 3}))));
    QVERIFY(lastPacketCarries(m_capture.get(), 6, bytes(channels({4, 4}))));
    // Every packet of universe 6 must hold a's new bytes; none may carry universe 5 data into the
    // new port.
    for (const ArtDmxPacket &packet : m_capture->packetsOf(6))
        QCOMPARE(packet.data, bytes(channels({4, 4})));
}

void TestArtNetDMXDevice::fifthUniverseIsNotSent()
{
    std::vector<std::unique_ptr<ArtNetDMXDevice>> devices;
    for (int u = 0; u < 5; ++u)
        devices.push_back(device(&m_fixture->context, 0, u));
    for (int u = 0; u < 4; ++u)
        devices[size_t(u)]->sendDMX(0, channels({u, u}));
    // Two rounds show that each send from the fifth device retries and fails again, logging both
    // messages every time.
    for (int round = 0; round < 2; ++round) {
        QTest::ignoreMessage(QtDebugMsg, "not supported more then 4 universes on one IP");
        QTest::ignoreMessage(QtDebugMsg, "Init artnet node is failed");
        devices[4]->sendDMX(0, channels({4, 4}));
    }
    devices[0]->sendDMX(0, channels({7, 7}));
    // The four universes that got ports keep sending after the failed fifth one.
    QVERIFY(lastPacketCarries(m_capture.get(), 0, bytes(channels({7, 7}))));
    for (int u = 1; u < 4; ++u)
        QVERIFY(lastPacketCarries(m_capture.get(), u, bytes(channels({u, u}))));
    QVERIFY(m_capture->packetsOf(4).isEmpty());
}

// Two universes of one address in different subnets: each goes out in its
// own subnet.
void TestArtNetDMXDevice::eachPortSendsItsOwnSubnet()
{
    auto low = device(&m_fixture->context, 0, 3);
    auto high = device(&m_fixture->context, 2, 3);
    low->sendDMX(0, channels({10, 11}));
    high->sendDMX(0, channels({20, 21}));
    QVERIFY(m_capture->waitForPackets(2));
    // packetsOf takes the universe with the subnet in the high nibble: subnet 2, universe 3 gives
    // 2 * 16 + 3 = 0x23.
    QCOMPARE(m_capture->packetsOf(0x03).size(), 1);
    QCOMPARE(m_capture->packetsOf(0x23).size(), 1);
    QCOMPARE(m_capture->packetsOf(0x23).first().data, bytes(channels({20, 21})));
    // The second port on the node reports physical 1.
    QCOMPARE(m_capture->packetsOf(0x23).first().physical, 1);
}

void TestArtNetDMXDevice::lastReleaseDestroysTheNode()
{
    const QString ip = QStringLiteral("127.0.0.1");
    auto d = device(&m_fixture->context, 1, 1);
    d->sendDMX(0, channels({1, 2}));
    // Held weakly so that the check below does not keep the node alive.
    std::weak_ptr<ArtNetNode> node = ArtNETNodesManager::instance()->nodeOf(ip);
    QVERIFY(!node.expired());
    // The device held the node's only port, so destroying it must destroy the node.
    d.reset();
    QVERIFY(node.expired());
    QVERIFY(!ArtNETNodesManager::instance()->nodeOf(ip));

    auto again = device(&m_fixture->context, 1, 1);
    again->sendDMX(0, channels({3, 4}));
    QVERIFY(ArtNETNodesManager::instance()->nodeOf(ip));
    QVERIFY(lastPacketCarries(m_capture.get(), 0x11, bytes(channels({3, 4}))));
    // A new node starts its sequence again.
    for (const ArtDmxPacket &packet : m_capture->packetsOf(0x11)) {
        if (packet.data == bytes(channels({3, 4}))) {
            QCOMPARE(packet.sequence, 1);
            break;
        }
    }
}

// A device that goes gives up its universe: the node answers polls for
// the universes still in use only.
void TestArtNetDMXDevice::releasedUniverseIsNotAdvertised()
{
    // Sends one ArtPoll to the node's UDP port on localhost and collects the byte at offset 186 of
    // each reply as a universe, waiting up to 10 s for the first reply and 500 ms for each later
    // one; a failed bind gives an empty list.
    const auto replies = [] {
        QUdpSocket poller;
        if (!poller.bind(QHostAddress(QHostAddress::LocalHost), 0))
            return QList<int>();
        const char poll[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0};
        poller.writeDatagram(QByteArray(poll, sizeof poll), QHostAddress::LocalHost, ArtNetNode::UdpPort);
        QList<int> universes;
        while (poller.hasPendingDatagrams() || poller.waitForReadyRead(universes.isEmpty() ? 10000 : 500))
            universes.append(quint8(poller.receiveDatagram().data().at(186)));
        std::sort(universes.begin(), universes.end());
        return universes;
    };
    auto kept = device(&m_fixture->context, 0, 1);
    auto gone = device(&m_fixture->context, 0, 2);
    kept->sendDMX(0, channels({1, 1}));
    gone->sendDMX(0, channels({2, 2}));
    // Both universes have ports only after each device has sent.
    QCOMPARE(replies(), (QList<int>{1, 2}));
    gone.reset();
    // Destroying gone releases universe 2, so only universe 1 answers the poll.
    QCOMPARE(replies(), QList<int>{1});
    // The kept universe goes on.
    kept->sendDMX(0, channels({3, 3}));
    QVERIFY(lastPacketCarries(m_capture.get(), 1, bytes(channels({3, 3}))));
}

void TestArtNetDMXDevice::refreshRateSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("warns");
    // Valid rates are 1 to 44; a missing setting gives 44 silently, while 0, 200 or a non-number
    // fall back to 44 with a warning.
    QTest::newRow("none: the DMX rate") << QVariant() << 44 << false;
    QTest::newRow("slower") << QVariant(10) << 10 << false;
    QTest::newRow("faster than DMX") << QVariant(200) << 44 << true;
    QTest::newRow("zero") << QVariant(0) << 44 << true;
    QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << 44 << true;
}

// The nodes pace their universes at the rate the settings hold, within the
// DMX refresh rate.
void TestArtNetDMXDevice::refreshRateSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, used);
    QFETCH(bool, warns);
    const QString key = QLatin1String(ArtNETNodesManager::RefreshRateKey);
    {
        QSettings settings = editorSettings();
        if (stored.isValid())
            settings.setValue(key, stored);
        else
            settings.remove(key);
    }
    // Removes the key on every exit path so later rows and tests start without a stored rate.
    const auto forget = qScopeGuard([key] { editorSettings().remove(key); });
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refresh rate .* is not 1 to 44")));
    auto d = device(&m_fixture->context, 0, 4);
    d->sendDMX(0, channels({1, 2}));
    // The rate is read when the node is created, which happens on this first send.
    const auto node = ArtNETNodesManager::instance()->nodeOf(QStringLiteral("127.0.0.1"));
    QVERIFY(node);
    QCOMPARE(node->refreshRate(), used);
}

void TestArtNetDMXDevice::unicastDestination()
{
    auto d = device(&m_fixture->context, 0, 7);
    // The settings widget creates the destination edit, so it must exist before destinationEdit()
    // is used.
    std::unique_ptr<QWidget> panel(d->settingsWidget());
    d->destinationEdit()->setText(QStringLiteral("127.0.35.5"));
    // The destination is applied on editingFinished, not on each text change.
    emit d->destinationEdit()->editingFinished();
    QCOMPARE(d->destination(), QHostAddress(QStringLiteral("127.0.35.5")));
    d->sendDMX(0, channels({1, 2}));
    QVERIFY(m_capture->waitForPackets(1));
    QCOMPARE(m_capture->packets().at(0).destination, QStringLiteral("127.0.35.5"));

    // Text that is no IPv4 address keeps the destination.
    d->destinationEdit()->setText(QStringLiteral("printer.local; rm"));
    emit d->destinationEdit()->editingFinished();
    // Rejected text is replaced in the edit by the last accepted address.
    QCOMPARE(d->destinationEdit()->text(), QStringLiteral("127.0.35.5"));
    d->destinationEdit()->setText(QStringLiteral("::1"));
    emit d->destinationEdit()->editingFinished();
    // An IPv6 address is refused the same way.
    QCOMPARE(d->destination(), QHostAddress(QStringLiteral("127.0.35.5")));

    d->destinationEdit()->setText(QString());
    emit d->destinationEdit()->editingFinished();
    // Empty text clears the destination; sending then falls back to the adapter broadcast.
    QVERIFY(d->destination().isNull());
    d->sendDMX(0, channels({3, 4}));
    QVERIFY(lastPacketCarries(m_capture.get(), 7, bytes(channels({3, 4}))));
    QCOMPARE(m_capture->packetsOf(7).last().destination, QStringLiteral("127.0.35.255"));
}

void TestArtNetDMXDevice::saveLayoutAndRoundTrip()
{
    auto d = device(&m_fixture->context, 4, 11);
    const QByteArray block = saved(*d);
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        // Layout: id, a second qint32, address, destination, port 6454, subnet, universe.
        out << qint32(d->id) << qint32(1) << QHostAddress(QHostAddress::LocalHost) << QHostAddress() << qint32(6454)
            << qint32(4) << qint32(11);
    }
    QCOMPARE(block, expected);

    auto copy = std::make_unique<ArtNetDMXDevice>(&m_fixture->context);
    QSignalSpy titles(copy.get(), &DMXDeviceBase::titleChanged);
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    // 0x20102 is passed as the load version throughout these tests.
    copy->load(in, 0x20102);
    // Load must consume the whole block, with nothing left over.
    QVERIFY(in.atEnd());
    QCOMPARE(copy->id, d->id);
    QCOMPARE(copy->kind, int(DMXDeviceBase::ArtNetKind));
    QCOMPARE(copy->subnet(), 4);
    QCOMPARE(copy->universe(), 11);
    QCOMPARE(copy->port(), 6454);
    QVERIFY(copy->destination().isNull());
    QVERIFY(titles.count() >= 1);
    // Saving the loaded copy gives the same bytes, so the layout round-trips.
    QCOMPARE(saved(*copy), block);
}

void TestArtNetDMXDevice::loadBoundsOutsideValues()
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        // Out-of-range fields: IPv6 address and destination, port -1, subnet 99, universe -4.
        out << qint32(5) << qint32(77) << QHostAddress(QStringLiteral("fe80::1")) << QHostAddress(QStringLiteral("::2"))
            << qint32(-1) << qint32(99) << qint32(-4);
    }
    ArtNetDMXDevice d(&m_fixture->context);
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    d.load(in, 0x20102);
    QCOMPARE(d.kind, int(DMXDeviceBase::ArtNetKind));
    // The IPv6 address is not kept; the device takes the loopback adapter's address instead.
    QCOMPARE(d.address(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(d.destination().isNull());
    // Subnet 99 is clamped to 15 and universe -4 to 0.
    QCOMPARE(d.subnet(), 15);
    QCOMPARE(d.universe(), 0);

    // A cut block changes nothing.
    ArtNetDMXDevice e(&m_fixture->context);
    e.universeChanged(3);
    // Dropping the last 6 bytes cuts into the subnet and removes the universe, so the read fails
    // part way.
    QDataStream cut(block.left(block.size() - 6));
    cut.setVersion(QDataStream::Qt_5_3);
    e.load(cut, 0x20102);
    // The failed load leaves the universe set before it.
    QCOMPARE(e.universe(), 3);
}

void TestArtNetDMXDevice::adapterBox()
{
    // Two network adapters plus a loopback flagged as such, to check the order and choice in the
    // adapter box.
    ArtNetNode::setAdapterSource([] {
        QList<ArtNetAdapter> list = loopbackOnly();
        list.first().loopback = true;
        ArtNetAdapter a, b;
        a.name = QStringLiteral("eth0");
        a.address = QHostAddress(QStringLiteral("127.0.0.9"));
        b.name = QStringLiteral("eth1");
        b.address = QHostAddress(QStringLiteral("127.0.0.10"));
        return list << a << b;
    });
    auto d = device(&m_fixture->context, 0, 0);
    std::unique_ptr<QWidget> panel(d->settingsWidget());
    QComboBox *box = d->adapterBox();
    // Loopback is listed after the network adapters.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("127.0.0.9 (eth0)"));
    QCOMPARE(box->itemText(1), QStringLiteral("127.0.0.10 (eth1)"));
    QCOMPARE(box->itemText(2), QStringLiteral("127.0.0.1 (lo)"));
    // The device's own address is not listed: the first adapter is taken.
    QCOMPARE(d->address(), QHostAddress(QStringLiteral("127.0.0.9")));
    box->setCurrentIndex(1);
    QCOMPARE(d->address(), QHostAddress(QStringLiteral("127.0.0.10")));
    // Index 5 of the subnet box is subnet 5.
    d->subnetBox()->setCurrentIndex(5);
    QCOMPARE(d->subnet(), 5);

    // A machine with loopback alone offers it rather than an empty box.
    ArtNetNode::setAdapterSource([] {
        QList<ArtNetAdapter> list = loopbackOnly();
        list.first().loopback = true;
        return list;
    });
    // fetchNetworkInterfaces rereads the current adapter source and rebuilds the box in place.
    d->fetchNetworkInterfaces();
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->itemText(0), QStringLiteral("127.0.0.1 (lo)"));
    QCOMPARE(d->address(), QHostAddress(QHostAddress::LocalHost));

    ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); });
    d->fetchNetworkInterfaces();
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->itemText(0), QStringLiteral("Adapters not found"));
    // With no adapters the box holds one placeholder entry and the address becomes 0.0.0.0.
    QCOMPARE(d->address(), QHostAddress(QStringLiteral("0.0.0.0")));
    // Restores the loopback-only source for the tests that follow.
    ArtNetNode::setAdapterSource(loopbackOnly);
}

// A project saved on a machine whose adapter this one lacks: the universe
// goes out from an adapter that is here, and the load says so; an adapter
// that is here is taken without a word.
void TestArtNetDMXDevice::adapterMissingFromTheMachineIsTold()
{
    // Builds a saved block with id 7, subnet 0 and universe 3 for the given adapter address, then
    // loads it into a new device.
    const auto loaded = [&](const QString &address) {
        QByteArray block;
        {
            QDataStream out(&block, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_3);
            out << qint32(7) << qint32(1) << QHostAddress(address) << QHostAddress() << qint32(6454) << qint32(0)
                << qint32(3);
        }
        auto d = std::make_unique<ArtNetDMXDevice>(&m_fixture->context);
        QDataStream in(block);
        in.setVersion(QDataStream::Qt_5_3);
        d->load(in, 0x20102);
        return d;
    };
    QStringList notes;
    {
        // Notes from loads made while the Gathering is alive are collected into it.
        LoadReport::Gathering gathering;
        auto here = loaded(QStringLiteral("127.0.0.1"));
        // The adapter is resolved once the settings widget exists, so the widget is created before
        // address() is checked.
        std::unique_ptr<QWidget> panel(here->settingsWidget());
        QCOMPARE(here->address(), QHostAddress(QHostAddress::LocalHost));
        // The message on failure lists any unexpected notes.
        QVERIFY2(gathering.notes().isEmpty(), qPrintable(gathering.notes().join(QLatin1Char('\n'))));

        auto moved = loaded(QStringLiteral("192.0.2.2"));
        std::unique_ptr<QWidget> movedPanel(moved->settingsWidget());
        QCOMPARE(moved->address(), QHostAddress(QHostAddress::LocalHost));
        // Copied out before the Gathering is destroyed at the end of the block.
        notes = gathering.notes();
    }
    QCOMPARE(notes, QStringList{QStringLiteral("Art-Net subnet 0 universe 3: the network adapter 192.0.2.2 saved with "
                                               "the project is not on this machine; the universe is sent from "
                                               "127.0.0.1.")});
}

// Expands to the test runner's main for this class.
ORBEL_TEST_MAIN(TestArtNetDMXDevice)
#include "tst_artnetdmxdevice.moc"
