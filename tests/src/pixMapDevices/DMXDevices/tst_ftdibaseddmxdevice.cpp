/*
 * Tests FTDIBasedDMXDevice against a FakeFtdiBus of FakeFtdiChip objects that record every call
 * and write. Two device types are covered. OpenDmx sends a break, a start code and 512 channels.
 * ProDmx sends messages framed as 0x7E, label, a two-byte little-endian length, the payload and
 * 0xE7. Sends only hand channels to the port work, so each test calls flush(20000) to wait for
 * that work before reading the chip's records. initTestCase swaps real sleeping for a hook that
 * records each pause, so tests can assert the waits. cleanup unplugs every chip so the shared bus
 * starts empty.
 */
#include "fakeftdi.h"
#include "pixMapDevices/DMXDevices/ftdibaseddmxdevice.h"
#include "projectfixture.h"
#include "sources/sourcesfactory.h"
#include "testsupport.h"
#include "utils/loadreport.h"

#include <QComboBox>
#include <QThread>

using namespace orbeltest;

namespace {

// For example, message(10, two zero bytes) is 7E 0A 02 00 00 00 E7; the length's low byte comes
// before its high byte.
QByteArray message(int label, const QByteArray &payload)
{
    QByteArray m;
    m += char(0x7E);
    m += char(label);
    m += char(payload.size() & 0xFF);
    m += char(payload.size() >> 8);
    m += payload;
    m += char(0xE7);
    return m;
}

// The device writes one message in several pieces (header, payload, end byte), so the pieces are
// joined before being compared with message().
QByteArray joined(const QVector<QByteArray> &writes)
{
    QByteArray all;
    for (const QByteArray &w : writes)
        all += w;
    return all;
}

} // namespace

class TestFTDIBasedDMXDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsByIdentifier();
    void namesAndKey();
    void opensByIndexOrSerial_data();
    void opensByIndexOrSerial();
    void openDmxFrames();
    void openDmxFailureIsFinal();
    void proOpeningAndFrames();
    void proNotAnsweringIsTriedAgain();
    void proRepliesRead_data();
    void proRepliesRead();
    void typeChangeCloses();
    void saveAndLoad();
    void guiCallsDoNotWaitForAStalledPort_data();
    void guiCallsDoNotWaitForAStalledPort();

private:
    std::unique_ptr<ProjectFixture> m_fixture;
    FakeFtdiBus m_bus;
    // Milliseconds passed to the pause hook, in call order; init clears them.
    QVector<int> m_pauses;
};

void TestFTDIBasedDMXDevice::initTestCase()
{
    // The pause function is static to the class, so it is set once for the whole case. The lambda
    // holds this, which outlives every test.
    FTDIBasedDMXDevice::setPauseFunction([this](int ms) { m_pauses.append(ms); });
}

void TestFTDIBasedDMXDevice::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
    m_pauses.clear();
}

void TestFTDIBasedDMXDevice::cleanup()
{
    m_fixture.reset();
    // Unplugs the chip at index 0 until the bus has none left.
    for (int i = 0; m_bus.chipAt(0); ++i)
        m_bus.unplug(m_bus.chipAt(0));
}

void TestFTDIBasedDMXDevice::listsByIdentifier()
{
    m_bus.plug(std::make_shared<FakeFtdiChip>("ENT00042"));
    m_bus.plug(std::make_shared<FakeFtdiChip>(""));
    m_bus.plug(std::make_shared<FakeFtdiChip>("AB12"));
    // Chips with a serial are listed under it. The serial-less chip, plugged second, is listed as
    // "_" plus its bus index, here "_1". QMap returns the keys sorted.
    const QMap<QString, int> devices = FTDIBasedDMXDevice::listDevices(&m_bus);
    QCOMPARE(devices.keys(), QStringList({"AB12", "ENT00042", "_1"}));
    QCOMPARE(devices.value("_1"), 1);
    // A null bus lists nothing.
    QVERIFY(FTDIBasedDMXDevice::listDevices(nullptr).isEmpty());
}

void TestFTDIBasedDMXDevice::namesAndKey()
{
    // A device can be built without its chip on the bus; the chip is looked up only when the port
    // opens.
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("ENT7"), &m_bus);
    QCOMPARE(device.kind, 300);
    QCOMPARE(device.title(), QStringLiteral("Enttec compatible(FTDI based)"));
    QCOMPARE(device.description(), QStringLiteral("Enttec compatible(FTDI based)[ENT7]"));
    QCOMPARE(device.key(), qint64(quint32(SourcesFactory::keyHash(QStringLiteral("ENT7")))));
}

void TestFTDIBasedDMXDevice::opensByIndexOrSerial_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("openCall");
    QTest::newRow("by index") << "_3" << "open index 3";
    QTest::newRow("by serial") << "S-9" << "open serial S-9";
}

void TestFTDIBasedDMXDevice::opensByIndexOrSerial()
{
    QFETCH(QString, identifier);
    QFETCH(QString, openCall);
    QList<FakeFtdiChipPtr> chips;
    // Four serial-less chips take indexes 0 to 3, and S-9 is at index 4. "_3" must open chips[3]
    // by index, while "S-9" opens chips[4] by serial.
    for (const char *serial : {"", "", "", "", "S-9"}) {
        chips.append(std::make_shared<FakeFtdiChip>(serial));
        m_bus.plug(chips.last());
    }
    FTDIBasedDMXDevice device(&m_fixture->context, identifier, &m_bus);
    // The first send opens the port, so the chosen chip's first recorded call is the open.
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    const FakeFtdiChipPtr chip = identifier == "_3" ? chips.at(3) : chips.at(4);
    QCOMPARE(chip->calls().value(0), openCall);
}

void TestFTDIBasedDMXDevice::openDmxFrames()
{
    auto chip = std::make_shared<FakeFtdiChip>("OPEN1");
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("OPEN1"), &m_bus);
    QTest::ignoreMessage(QtDebugMsg, "Opening device= \"OPEN1\" ...");
    QTest::ignoreMessage(QtDebugMsg, "Enttec Open DMX opened.");
    device.sendDMX(10, {7, 8, 9});
    QVERIFY(device.flush(20000));
    // Opening Open DMX waits once for 500 ms.
    QCOMPARE(m_pauses, QVector<int>{500});
    // The opening steps run in a fixed order and end with the first break of the first frame.
    QCOMPARE(chip->calls().mid(0, 9), QStringList({"open serial OPEN1", "reset", "divisor 12", "data 8 2 0",
                                                    "no flow control", "clear rts", "purge tx", "purge rx",
                                                    "break on"}));
    // A frame is break on, break off, one start-code byte, then all 512 channels.
    QCOMPARE(chip->calls().mid(9), QStringList({"break off", "write 1", "write 512"}));
    QByteArray channels(512, 0);
    channels[10] = 7;
    channels[11] = 8;
    channels[12] = 9;
    QCOMPARE(chip->writes(), QVector<QByteArray>({QByteArray(1, 0), channels}));

    // Every send is a whole frame with every channel; start code 0 first.
    chip->clearRecords();
    // Channels 510 to 512: only 510 and 511 exist, so the third value is dropped. The port is
    // already open, so only the frame calls appear.
    device.sendDMX(510, {1, 2, 3});
    QVERIFY(device.flush(20000));
    channels[510] = 1;
    channels[511] = 2;
    QCOMPARE(chip->calls(), QStringList({"break on", "break off", "write 1", "write 512"}));
    QCOMPARE(chip->writes().last(), channels);
}

void TestFTDIBasedDMXDevice::openDmxFailureIsFinal()
{
    auto chip = std::make_shared<FakeFtdiChip>("BAD");
    // A failing "divisor" step aborts the opening and closes the port.
    chip->failing << QStringLiteral("divisor");
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("BAD"), &m_bus);
    QTest::ignoreMessage(QtDebugMsg, "Connecting to Enttec Open DMX is failed.");
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("close")));
    chip->clearRecords();
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    // After a failed opening, later sends make no chip call at all.
    QVERIFY(chip->calls().isEmpty());
    // A type change lets it try again.
    device.currentDevTypeChanged(FTDIBasedDMXDevice::OpenDmx);
    chip->failing.clear();
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("write 512")));
}

void TestFTDIBasedDMXDevice::proOpeningAndFrames()
{
    auto chip = std::make_shared<FakeFtdiChip>("PRO1");
    chip->answersAsPro = true;
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("PRO1"), &m_bus);
    device.currentDevTypeChanged(FTDIBasedDMXDevice::ProDmx);
    QTest::ignoreMessage(QtDebugMsg, "FTDI driver version: 2.12.28");
    QTest::ignoreMessage(QtDebugMsg, "Enttec DMX PRO Connected. FW ver. 1 . 44");
    QTest::ignoreMessage(QtDebugMsg, "\tBreak time: 196µs, MAB time: 10µs, send rate: 40 pkts/sec");
    device.sendDMX(10, {1, 2, 3});
    QVERIFY(device.flush(20000));
    // During opening the device asks for and stores the chip's widget parameters, and ProDmx waits
    // on no pause.
    QCOMPARE(device.widgetParameters(), chip->widgetParameters);
    QVERIFY(m_pauses.isEmpty());
    QVERIFY(chip->calls().contains(QStringLiteral("timeouts 120 100")));

    const QVector<QByteArray> writes = chip->writes();
    // Requests: label 3 and label 10 with two zero bytes, each written as
    // header, payload and end byte; then the DMX message.
    QCOMPARE(writes.mid(0, 3), QVector<QByteArray>({QByteArray("\x7E\x03\x02\x00", 4), QByteArray(2, 0),
                                                    QByteArray(1, char(0xE7))}));
    QCOMPARE(joined(writes.mid(3, 3)), message(10, QByteArray(2, 0)));
    // The payload holds the start code at index 0 and then channels 0 to 12, so channels 10, 11
    // and 12 land at indexes 11, 12 and 13, giving 14 bytes.
    QByteArray payload(14, 0);
    payload[11] = 1;
    payload[12] = 2;
    payload[13] = 3;
    QCOMPARE(joined(writes.mid(6)), message(6, payload));

    // n = start + size, at most 512.
    chip->clearRecords();
    // 500 + 30 is capped at 512 channels, plus the start code, giving a 513-byte payload. The
    // length bytes are 01 02, low first, which is 0x0201 = 513, and the whole message is 4 + 513 +
    // 1 = 518 bytes.
    device.sendDMX(500, QVector<unsigned char>(30, 5));
    QVERIFY(device.flush(20000));
    const QByteArray sent = joined(chip->writes());
    QCOMPARE(sent.size(), 4 + 513 + 1);
    QCOMPARE(sent.left(4), QByteArray("\x7E\x06\x01\x02", 4));
}

void TestFTDIBasedDMXDevice::proNotAnsweringIsTriedAgain()
{
    // This chip does not answer as a Pro, so the opening finds no widget and closes the port.
    auto chip = std::make_shared<FakeFtdiChip>("MUTE");
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("MUTE"), &m_bus);
    device.currentDevTypeChanged(FTDIBasedDMXDevice::ProDmx);
    QTest::ignoreMessage(QtDebugMsg, "Enttec DMX PRO device not found.");
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("close")));
    // Each opening writes one 4-byte request header, so counting "write 4" counts openings. A
    // second send opens again, giving 2.
    const int requests = chip->calls().count(QStringLiteral("write 4"));
    QCOMPARE(requests, 1);
    QTest::ignoreMessage(QtDebugMsg, "Enttec DMX PRO device not found.");
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QCOMPARE(chip->calls().count(QStringLiteral("write 4")), 2);

    // Three failed openings leave it failed, with two pauses between them.
    auto gone = std::make_shared<FakeFtdiChip>("GONE");
    // Here the open itself fails. One send tries three times with a 750 ms pause between attempts,
    // and after that later sends stop trying.
    gone->failing << QStringLiteral("open");
    m_bus.plug(gone);
    FTDIBasedDMXDevice absent(&m_fixture->context, QStringLiteral("GONE"), &m_bus);
    absent.currentDevTypeChanged(FTDIBasedDMXDevice::ProDmx);
    m_pauses.clear();
    absent.sendDMX(0, {1});
    QVERIFY(absent.flush(20000));
    QCOMPARE(m_pauses, QVector<int>({750, 750}));
    QCOMPARE(gone->calls().count(QStringLiteral("open serial GONE")), 3);
    absent.sendDMX(0, {1});
    QVERIFY(absent.flush(20000));
    QCOMPARE(gone->calls().count(QStringLiteral("open serial GONE")), 3);
}

void TestFTDIBasedDMXDevice::proRepliesRead_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("parameters");

    const QByteArray params("\x11\x22\x33\x44\x55", 5);
    QTest::newRow("plain") << message(3, params) << true << params;
    QTest::newRow("noise and other labels first")
        << QByteArray("\x01\x02\xE7", 3) + message(5, "abc") + message(3, params) << true << params;
    // A payload shorter than five bytes is padded with zeros.
    QTest::newRow("short payload zero-filled") << message(3, "\x09\x08") << true << QByteArray("\x09\x08\0\0\0", 5);
    // A declared length of 0x0258 = 600 is rejected, so the parameters stay all zero.
    QTest::newRow("length 600") << QByteArray("\x7E\x03\x58\x02", 4) + QByteArray(600, 1) + char(0xE7) << false
                                << QByteArray(5, 0);
    // Byte 9 is the end byte of a message with a five-byte payload (4 header bytes + 5); replacing
    // it with 0 makes the reply invalid.
    QTest::newRow("wrong end byte") << message(3, params).replace(9, 1, "\x00", 1) << false << QByteArray(5, 0);
    // Only the header and the first two payload bytes arrive.
    QTest::newRow("cut") << message(3, params).left(6) << false << QByteArray(5, 0);
}

void TestFTDIBasedDMXDevice::proRepliesRead()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, parameters);

    auto chip = std::make_shared<FakeFtdiChip>("R");
    m_bus.plug(chip);
    // The reply is queued before the device exists, so it is there to be read during the first
    // opening.
    chip->queueReply(reply);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("R"), &m_bus);
    device.currentDevTypeChanged(FTDIBasedDMXDevice::ProDmx);
    if (!accepted)
        QTest::ignoreMessage(QtDebugMsg, "Enttec DMX PRO device not found.");
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QCOMPARE(device.widgetParameters(), parameters);
    // Every row sent the request's two-byte payload, whether or not a reply was accepted.
    QCOMPARE(chip->calls().contains(QStringLiteral("write 2")), true);
    // Accepted: the DMX message went out after the serial request.
    QCOMPARE(joined(chip->writes()).endsWith(message(6, QByteArray("\x00\x01", 2))), accepted);
}

void TestFTDIBasedDMXDevice::typeChangeCloses()
{
    auto chip = std::make_shared<FakeFtdiChip>("T");
    chip->answersAsPro = true;
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("T"), &m_bus);
    std::unique_ptr<QWidget> panel(device.settingsWidget());
    QComboBox *box = device.deviceTypeBox();
    // The type box offers two types; index 1 is Pro.
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(1), QStringLiteral("Enttec DMX Pro"));
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    QVERIFY(chip->calls().contains(QStringLiteral("break on")));
    chip->clearRecords();
    // Changing the type through the box closes the open port at once, and makes no other chip
    // call.
    box->setCurrentIndex(1);
    QCOMPARE(device.deviceType(), int(FTDIBasedDMXDevice::ProDmx));
    QCOMPARE(chip->calls(), QStringList({"close"}));
    device.sendDMX(0, {1});
    QVERIFY(device.flush(20000));
    // The next send opens as Pro (timeouts are set) and does not send the Open DMX break.
    QVERIFY(chip->calls().contains(QStringLiteral("timeouts 120 100")));
    QVERIFY(!chip->calls().contains(QStringLiteral("break on")));
}

void TestFTDIBasedDMXDevice::saveAndLoad()
{
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("X"), &m_bus);
    device.currentDevTypeChanged(1);
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        device.save(out);
    }
    // The type is saved as one 32-bit integer, most significant byte first, so type 1 becomes 00
    // 00 00 01.
    QCOMPARE(block, QByteArray("\0\0\0\x01", 4));
    FTDIBasedDMXDevice copy(&m_fixture->context, QStringLiteral("X"), &m_bus);
    QDataStream in(block);
    copy.load(in, 0x20102);
    QCOMPARE(copy.deviceType(), 1);
    // An unknown stored type reads as Open DMX, and the load says so.
    QDataStream odd(QByteArray("\0\0\0\x07", 4));
    QStringList notes;
    {
        // Gathering collects the load notes issued while it exists; the block ends before the
        // notes are checked.
        LoadReport::Gathering gathering;
        copy.load(odd, 0x20102);
        notes = gathering.notes();
    }
    QCOMPARE(copy.deviceType(), 0);
    QCOMPARE(notes, QStringList{"The kind of the FTDI DMX interface \"X\" in the file, 7, is none the editor knows; it "
                                "is Open DMX now."});
}

void TestFTDIBasedDMXDevice::guiCallsDoNotWaitForAStalledPort_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Open DMX, stuck in a frame write") << int(FTDIBasedDMXDevice::OpenDmx);
    QTest::newRow("Pro, stuck in its opening") << int(FTDIBasedDMXDevice::ProDmx);
}

// The port is inside a call that does not return (a chip that stopped
// answering). Sends (the pixel sender's, or a fill on the GUI thread),
// saving, building the panel and the chip leaving and coming back run
// meanwhile: none of them waits for the port.
void TestFTDIBasedDMXDevice::guiCallsDoNotWaitForAStalledPort()
{
    QFETCH(int, type);
    auto chip = std::make_shared<FakeFtdiChip>("STUCK");
    // A chip that answers as a Pro lets the Pro opening go on until it blocks in the stalled call.
    chip->answersAsPro = type == FTDIBasedDMXDevice::ProDmx;
    m_bus.plug(chip);
    FTDIBasedDMXDevice device(&m_fixture->context, QStringLiteral("STUCK"), &m_bus);
    device.currentDevTypeChanged(type);
    // Arms the chip so that its next call blocks until release() is called.
    chip->stall.stall();
    QThread *sender = QThread::create([&device] { device.sendDMX(0, {1, 2, 3}); });
    sender->start();
    // Waits until the port work is actually blocked inside a chip call.
    QVERIFY(chip->stall.waitForStalledCall(20000));
    // The pixel sender is not held by the port, nor is a fill on this thread.
    QVERIFY(sender->wait(20000));
    delete sender;
    device.sendDMX(0, {9});
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        device.save(out);
    }
    // The saved type's last byte is the current type, 0 or 1.
    QCOMPARE(block, QByteArray("\0\0\0", 3) + char(type));
    QCOMPARE(device.key(), qint64(quint32(SourcesFactory::keyHash(QStringLiteral("STUCK")))));
    std::unique_ptr<QWidget> panel(device.settingsWidget());
    QCOMPARE(device.deviceTypeBox()->currentIndex(), type);
    // The Pro opening never finished, so no parameters were stored.
    QCOMPARE(device.widgetParameters(), QByteArray(5, 0));
    // Presence changes the connection state at once, without waiting for the port.
    device.setPresent(false);
    QVERIFY(!device.isConnected());
    device.setPresent(true);
    QVERIFY(device.isConnected());
    // Nothing went out, and the output's rate says so.
    QCOMPARE(device.sentFrameRate(), 0.0);
    // All of it returned while the port was still stuck.
    QCOMPARE(chip->stall.stalledCalls(), 1);
    QCOMPARE(chip->stall.outlived(), 0);

    // After release, the port work continues, and flush waits for it to drain.
    chip->stall.release();
    QVERIFY(device.flush(20000));
    // The port was closed for the departure once its call returned, and
    // the channels written meanwhile went out on a port opened anew.
    const QStringList calls = chip->calls();
    // The first "close" is the one for the departure. The call right after it reopens the port by
    // serial, to send the channels written while it was stuck.
    const int closed = calls.indexOf(QStringLiteral("close"));
    QVERIFY(closed > 0);
    QCOMPARE(calls.value(closed + 1), QStringLiteral("open serial STUCK"));
    QCOMPARE(chip->stall.outlived(), 0);
}

ORBEL_TEST_MAIN(TestFTDIBasedDMXDevice)
#include "tst_ftdibaseddmxdevice.moc"
