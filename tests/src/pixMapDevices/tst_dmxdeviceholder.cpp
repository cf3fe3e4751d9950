/*
 * Tests DMXDeviceHolder, the editor of one DMX output's fixtures, colour tables and interface, by
 * driving it through its own methods and through real widget events, and by checking its saved
 * blocks byte for byte against blocks built by BlockWriter. initTestCase swaps the Art-Net adapter
 * source, the DEUSB library folders and both USB backends for fakes before any holder exists. init
 * gives each test a fresh ProjectFixture context and a PromptRecorder that answers No, and cleanup
 * drops both. Every stream is set to Qt_5_3 and read as file version 0x20102, with
 * LoadReport::Gathering and LogLines catching what a load reports.
 */
#include "artnet/artnetnode.h"
#include "fakeftdi.h"
#include "fakeusb.h"
#include "loglines.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicebase.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "projectfixture.h"
#include "recordingdmxdevice.h"
#include "testsupport.h"
#include "GUI/buttonwidget.h"
#include "utils/loadreport.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>

#include <cmath>
#include <limits>

using namespace orbeltest;

namespace {

// Set by the USB transport factory in initTestCase whenever the manager builds its transport; null
// until then, and used only to plug and unplug fake devices.
FakeUsbTransport *usbBus = nullptr;

// Saves with the same stream version the tests read with, so a block saved here and loaded again
// sees the same encoding of doubles and strings.
QByteArray savedBlock(DMXDeviceHolder &holder)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    holder.save(out);
    return block;
}

// A holder block written field by field, as stored files hold it.
struct BlockWriter
{
    BlockWriter() : out(&bytes, QIODevice::WriteOnly) { out.setVersion(QDataStream::Qt_5_3); }
    // Field order is id, general gamma, red, green and blue gamma, white level, log flag; the
    // defaults give gammas of 1 and a full white level of 255.
    BlockWriter &header(qint32 id, double g = 1, double r = 1, double gr = 1, double b = 1, qint32 white = 255,
                        bool log = false)
    {
        out << id << g << r << gr << b << white << log;
        return *this;
    }
    // Each entry is {key, pixel count, start channel}, written in that order after the count,
    // followed by the pixel type built from the given letters.
    BlockWriter &fixtures(const QVector<std::array<qint32, 3>> &list, const QString &letters = QStringLiteral("RGB"))
    {
        out << qint32(list.size());
        for (const auto &f : list) {
            out << f[0] << f[1] << f[2];
            PixelType(letters).save(out);
        }
        return *this;
    }
    // Declared before out, so the byte array exists when the stream's constructor takes its
    // address.
    QByteArray bytes;
    QDataStream out;
};

} // namespace

class TestDMXDeviceHolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newHolderHasTheDefaultFixture();
    void addFixtureTakesTheFirstFreeRun_data();
    void addFixtureTakesTheFirstFreeRun();
    void noFreeChannelAsksNothingAdded();
    void fixtureControlsFollowRealEvents();
    void deleteFixtures();
    void lastFixtureNoResetsIt();
    void lastFixtureYesRemovesTheDevice();
    void settingsFillTheTables();
    void blockRoundTrip();
    void loadHoldsValuesToTheirRanges();
    void valuesALoadChangesAreTold_data();
    void valuesALoadChangesAreTold();
    void blockWithoutInterfaceLeavesTheNextIntact();
    void artNetHolderComesBackAsArtNet();
    void absentUsbInterfaceIsSkipped();
    void unknownKindStopsTheBlock();
    void usbInterfaceChosenInTheCombo();

private:
    // Recreated for every test by init, so no holder state or context carries over.
    std::unique_ptr<ProjectFixture> m_fixture;
    // Records the title and text of each prompt; its answer is No unless a test sets answer before
    // acting.
    std::unique_ptr<PromptRecorder> m_prompts;
};

void TestDMXDeviceHolder::initTestCase()
{
    // No adapters by default, so Art-Net outputs bind to no real network; the Art-Net rows of
    // valuesALoadChangesAreTold swap in a loopback adapter for their run only.
    ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); });
    // A folder that does not exist, so no DEUSB library is loaded from the machine.
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
    // The transport's pointer is kept in usbBus so tests can plug fake devices into the bus the
    // manager reads.
    UsbDevicesManager::setBackendFactories(
        [] {
            auto bus = std::make_unique<FakeUsbTransport>();
            usbBus = bus.get();
            return bus;
        },
        [] { return std::make_unique<FakeFtdiBus>(); });
}

void TestDMXDeviceHolder::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
    m_prompts = std::make_unique<PromptRecorder>(QMessageBox::No);
}

void TestDMXDeviceHolder::cleanup()
{
    // Released in the reverse of the order init made them.
    m_prompts.reset();
    m_fixture.reset();
}

void TestDMXDeviceHolder::newHolderHasTheDefaultFixture()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    // The spy is attached before buildWidget because the default fixture is announced while the
    // widget is built.
    QSignalSpy chosen(&holder, &DMXDeviceHolder::choicedDevice);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    // 170 RGB pixels from channel 0 use 170 × 3 = 510 channels; the caption shows them 1-based, as
    // 1 to 510.
    QCOMPARE(holder.fixtures.size(), 1);
    DMXFixture *f = holder.fixtures.first();
    QCOMPARE(f->startChannel, 0);
    QCOMPARE(f->pixelCount, 170);
    QCOMPARE(f->button->text(), QStringLiteral("Fixture RGB [1 - 510]"));
    QCOMPARE(f->totalLabel->text(), QStringLiteral("Total channels: 510"));
    QCOMPARE(holder.currentFixture, f->key);
    QVERIFY(f->button->isPushed());
    // The click and the add each announce it.
    QCOMPARE(chosen.count(), 2);
    const PixelMappingElement e = chosen.last().at(0).value<PixelMappingElement>();
    QCOMPARE(e.deviceKey, qint64(holder.id));
    QCOMPARE(e.index, f->key);
    QCOMPARE(e.pixelCount, 170);
    QVERIFY(!e.controller);
    QCOMPARE(holder.redChain.tables().size(), 4);
    QCOMPARE(holder.whiteChain.tables().size(), 3);
}

// Captions read start + 1 to start + channels: a gap of 100 channels at 100 holds 33 whole RGB
// pixels, 99 channels, shown [101 - 199]. With only the default fixture's 510 channels in use, the
// new fixture is expected as one L channel at 511.
void TestDMXDeviceHolder::addFixtureTakesTheFirstFreeRun_data()
{
    // Fixtures before the click: start, 1 for "L" (else "RGB"), pixels.
    QTest::addColumn<QVector<QVector<int>>>("existing");
    QTest::addColumn<QString>("caption");
    QTest::newRow("after the default") << QVector<QVector<int>>() << "Fixture L [511 - 511]";
    QTest::newRow("gap of 100") << QVector<QVector<int>>{{0, 1, 100}, {200, 0, 104}} << "Fixture RGB [101 - 199]";
    QTest::newRow("past the end counts only to 511") << QVector<QVector<int>>{{0, 0, 100}, {400, 0, 200}}
                                                     << "Fixture RGB [301 - 399]";
}

void TestDMXDeviceHolder::addFixtureTakesTheFirstFreeRun()
{
    QFETCH(QVector<QVector<int>>, existing);
    QFETCH(QString, caption);
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    // The first row edits the default fixture in place; later rows go through addFixture, which
    // takes no type, so their type column is not applied.
    if (!existing.isEmpty()) {
        DMXFixture *first = holder.fixtures.first();
        first->startChannel = existing[0][0];
        first->pixelCount = existing[0][2];
        if (existing[0][1] == 1)
            first->pixelType = PixelType(QStringLiteral("L"));
        for (int i = 1; i < existing.size(); ++i) {
            holder.addFixture(existing[i][0], existing[i][2]);
        }
    }
    const int before = holder.fixtures.size();
    // The new fixture is expected last in the map and made current.
    holder.addFixtureButonClick();
    QCOMPARE(holder.fixtures.size(), before + 1);
    QCOMPARE(holder.fixtures.last()->button->text(), caption);
    QCOMPARE(holder.currentFixture, holder.fixtures.lastKey());
}

void TestDMXDeviceHolder::noFreeChannelAsksNothingAdded()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    // 171 RGB pixels are 513 channels, so no channel is free.
    holder.fixtures.first()->pixelCount = 171; // 0 .. 512, all used
    // Nothing is added; the refusal shows up as a prompt in the recorder.
    holder.addFixtureButonClick();
    QCOMPARE(holder.fixtures.size(), 1);
    QCOMPARE(m_prompts->titles, QStringList{"Create a fixture imposible"});
    QCOMPARE(m_prompts->texts, QStringList{"There is no available channels"});
}

void TestDMXDeviceHolder::fixtureControlsFollowRealEvents()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    // Shown and exposed so the key clicks and mouse move reach real widgets.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    DMXFixture *f = holder.fixtures.first();
    QSignalSpy chosen(&holder, &DMXDeviceHolder::choicedDevice);

    // Selecting the whole text first makes the typed digits replace the value rather than append
    // to it.
    f->offsetBox->selectAll();
    QTest::keyClicks(f->offsetBox, QStringLiteral("9"));
    QCOMPARE(f->startChannel, 9);
    f->pixelsBox->selectAll();
    QTest::keyClicks(f->pixelsBox, QStringLiteral("12"));
    QCOMPARE(f->pixelCount, 12);
    f->typeBox->lineEdit()->selectAll();
    // The x is dropped and the letters upper-cased, giving GRBW: 12 pixels × 4 = 48 channels from
    // offset 9, so the caption reads 9 + 1 to 9 + 48, [10 - 57].
    QTest::keyClicks(f->typeBox->lineEdit(), QStringLiteral("grbwx"));
    QCOMPARE(f->pixelType.toString(), QStringLiteral("GRBW"));
    QCOMPARE(f->button->text(), QStringLiteral("Fixture GRBW [10 - 57]"));
    QCOMPARE(f->totalLabel->text(), QStringLiteral("Total channels: 48"));
    QVERIFY(chosen.count() >= 3);
    QCOMPARE(chosen.last().at(0).value<PixelMappingElement>().pixelCount, 12);

    QSignalSpy hovered(&holder, &DMXDeviceHolder::hoverDevice);
    QTest::mouseMove(f->button, QPoint(5, 5));
    // QTRY polls, because the hover signal can come after mouseMove returns.
    QTRY_VERIFY(hovered.count() >= 1);
    QCOMPARE(hovered.first().at(1).toBool(), true);
}

void TestDMXDeviceHolder::deleteFixtures()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    // Deleting the current, second fixture should remove only it, announce its index once, and
    // make the first fixture current, pushed and chosen again.
    const int first = holder.fixtures.firstKey();
    holder.addFixtureButonClick();
    const int second = holder.fixtures.lastKey();
    QCOMPARE(holder.currentFixture, second);
    QSignalSpy removing(&holder, &DMXDeviceHolder::removingElement);
    QSignalSpy chosen(&holder, &DMXDeviceHolder::choicedDevice);
    holder.deleteFixture();
    QCOMPARE(removing.count(), 1);
    QCOMPARE(removing.first().at(0).value<PixelMappingElement>().index, second);
    QCOMPARE(holder.fixtures.keys(), QList<int>{first});
    QCOMPARE(holder.currentFixture, first);
    QVERIFY(holder.fixtures.first()->button->isPushed());
    QCOMPARE(chosen.last().at(0).value<PixelMappingElement>().index, first);
    // With no current fixture, deleteFixture removes nothing.
    holder.currentFixture = -1;
    holder.deleteFixture();
    QCOMPARE(holder.fixtures.size(), 1);
}

void TestDMXDeviceHolder::lastFixtureNoResetsIt()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    DMXFixture *f = holder.fixtures.first();
    // The fixture is moved away from its defaults so the reset can be seen in both the fields and
    // the spin boxes.
    f->offsetBox->setValue(30);
    f->pixelsBox->setValue(5);
    QSignalSpy removingDevice(&holder, &DMXDeviceHolder::removingDevice);
    // On the last fixture the holder asks first; the recorder answers No, so the device stays and
    // the fixture returns to start 0 and 170 pixels.
    holder.deleteFixture();
    QCOMPARE(m_prompts->titles, QStringList{"Deleting..."});
    QCOMPARE(m_prompts->texts, QStringList{"This is the last fixture. Remove the device?"});
    QCOMPARE(removingDevice.count(), 0);
    QCOMPARE(f->startChannel, 0);
    QCOMPARE(f->pixelCount, 170);
    QCOMPARE(f->offsetBox->value(), 0);
    QCOMPARE(f->pixelsBox->value(), 170);
}

void TestDMXDeviceHolder::lastFixtureYesRemovesTheDevice()
{
    // A Yes answer removes the last fixture and then asks for the device itself to be removed,
    // once each.
    m_prompts->answer = QMessageBox::Yes;
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    QSignalSpy removing(&holder, &DMXDeviceHolder::removingElement);
    QSignalSpy removingDevice(&holder, &DMXDeviceHolder::removingDevice);
    holder.deleteFixture();
    QCOMPARE(removing.count(), 1);
    QCOMPARE(removingDevice.count(), 1);
}

void TestDMXDeviceHolder::settingsFillTheTables()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    holder.setLogCorrection(true);
    QVERIFY(holder.logCheckBox()->isChecked());
    QCOMPARE(holder.redChain.lookup(128), 15);
    holder.setLogCorrection(false);
    // A white level of 128 caps the top of both the red and the white table: 255 maps to 128.
    holder.setWhiteLevel(128, false);
    QCOMPARE(holder.whiteSlider()->value(), 128.0f);
    QCOMPARE(holder.redChain.lookup(255), 128);
    QCOMPARE(holder.whiteChain.lookup(255), 128);
    holder.setWhiteLevel(255, false);
    holder.setGamma(2.2, false);
    QCOMPARE(holder.greenChain.lookup(128), 55);
    holder.setGamma(1.0, false);
    // With the general gamma back at 1, blue gamma 2 changes only the blue table; red stays the
    // identity, 128 to 128.
    holder.setBlueGamma(2.0, false);
    QCOMPARE(holder.blueChain.lookup(128), 64);
    QCOMPARE(holder.redChain.lookup(128), 128);

    // The check box clicked by the user.
    QTest::mouseClick(holder.logCheckBox(), Qt::LeftButton, {}, QPoint(6, holder.logCheckBox()->height() / 2));
    // Log correction was switched off above, so this checks that the click, and not a setter,
    // turns it on.
    QVERIFY(holder.logCorrection());
}

void TestDMXDeviceHolder::blockRoundTrip()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    holder.setGamma(1.0, false);
    holder.setRedGamma(2.0, false);
    holder.setGreenGamma(1.5, false);
    holder.setBlueGamma(0.5, false);
    holder.setWhiteLevel(200, false);
    holder.setLogCorrection(true);
    // 10 RGBW pixels from channel 300 use 40 channels, which the loaded copy shows as [301 - 340].
    holder.addFixture(300, 10);
    holder.fixtures.last()->typeBox->setCurrentText(QStringLiteral("RGBW"));
    const QByteArray block = savedBlock(holder);

    BlockWriter expected;
    expected.header(holder.id, 1.0, 2.0, 1.5, 0.5, 200, true);
    expected.out << qint32(2);
    // Fixtures are written in the map's key order, each as key, pixel count, start channel and
    // pixel type.
    for (const DMXFixture *f : qAsConst(holder.fixtures)) {
        expected.out << qint32(f->key) << qint32(f->pixelCount) << qint32(f->startChannel);
        f->pixelType.save(expected.out);
    }
    // The two zero words close a block whose holder has no interface.
    expected.out << qint32(0) << qint32(0);
    QCOMPARE(block, expected.bytes);

    DMXDeviceHolder copy(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> cw(copy.buildWidget());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    // The load must use up exactly this block, and saving the copy must give back the same bytes.
    QVERIFY(copy.load(in, 0x20102));
    QVERIFY(in.atEnd());
    QCOMPARE(copy.id, holder.id);
    QCOMPARE(copy.redGamma(), 2.0);
    QCOMPARE(copy.greenGamma(), 1.5);
    QCOMPARE(copy.blueGamma(), 0.5);
    QCOMPARE(copy.redSlider()->value(), 2.0f);
    QCOMPARE(copy.greenSlider()->value(), 1.5f);
    QCOMPARE(copy.blueSlider()->value(), 0.5f);
    QVERIFY(copy.logCheckBox()->isChecked());
    QCOMPARE(copy.fixtures.keys(), holder.fixtures.keys());
    QCOMPARE(copy.fixtures.last()->button->text(), QStringLiteral("Fixture RGBW [301 - 340]"));
    QCOMPARE(copy.fixtures.last()->typeBox->currentText(), QStringLiteral("RGBW"));
    QCOMPARE(savedBlock(copy), block);
    // Each table took its own value.
    QCOMPARE(copy.redChain.lookup(128), holder.redChain.lookup(128));
    QCOMPARE(copy.blueChain.lookup(64), holder.blueChain.lookup(64));
}

void TestDMXDeviceHolder::loadHoldsValuesToTheirRanges()
{
    BlockWriter block;
    // NaN and infinity become 1, 99 is held to the top of the range 3, -4 to the bottom 0.1, and
    // white 999 to 255.
    block.header(5, std::nan(""), 99.0, -4.0, std::numeric_limits<double>::infinity(), 999, false);
    // A fixture with key 40, 0 pixels and start 900, then a pixel type claiming 12 letters
    // followed by six. The count is held to six, so exactly the six letters written are read, and
    // the two zero words after them still land where the interface is expected.
    block.out << qint32(1) << qint32(40) << qint32(0) << qint32(900) << qint32(12) << qint32('R') << qint32('G')
              << qint32('B') << qint32('W') << qint32('L') << qint32('-');
    block.out << qint32(0) << qint32(0);
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    QDataStream in(block.bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QVERIFY(holder.load(in, 0x20102));
    QCOMPARE(holder.gamma(), 1.0);
    QCOMPARE(holder.redGamma(), 3.0);
    QCOMPARE(holder.greenGamma(), 0.1);
    QCOMPARE(holder.blueGamma(), 1.0);
    QCOMPARE(holder.whiteLevel(), 255);
    const DMXFixture *f = holder.fixtures.value(40);
    QVERIFY(f);
    QCOMPARE(f->pixelCount, 1);
    QCOMPARE(f->startChannel, 511);
    QCOMPARE(f->pixelType.channelCount(), 6);

    // A fixture count the bytes cannot hold is refused before anything is
    // allocated.
    BlockWriter huge;
    // 100000000 fixtures cannot fit in the bytes that follow, so the load fails and leaves the
    // stream in an error state.
    huge.header(6).out << qint32(100000000);
    QDataStream hin(huge.bytes);
    hin.setVersion(QDataStream::Qt_5_3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture count 100000000 does not fit")));
    QVERIFY(!holder.load(hin, 0x20102));
    QVERIFY(hin.status() != QDataStream::Ok);
}

void TestDMXDeviceHolder::valuesALoadChangesAreTold_data()
{
    QTest::addColumn<QByteArray>("stored");
    // The block as the load takes it, and so as the next save writes it.
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<QString>("told");
    const auto range = [](const QString &what, const QString &of, const QString &given, const QString &low,
                          const QString &high, const QString &now) {
        return QStringLiteral("The %1 of %2 in the file, %3, is outside %4 to %5; it is %6 now.")
            .arg(what, of, given, low, high, now);
    };
    const QString device = QStringLiteral("the DMX device 5");
    const QString fixture = QStringLiteral("fixture 40 of the DMX device 5");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char *name;
        double gammas[4];
        qint32 white;
        std::array<qint32, 3> fixture;
        double takenGammas[4];
        qint32 takenWhite;
        std::array<qint32, 3> takenFixture;
        QString told;
    };
    // Each row uses device id 5 and fixture key 40, the names the notes quote.
    const Row rows[] = {
        {"white level 999", {1, 1, 1, 1}, 999, {40, 10, 0}, {1, 1, 1, 1}, 255, {40, 10, 0},
         range("white level", device, "999", "0", "255", "255")},
        {"white level -70", {1, 1, 1, 1}, -70, {40, 10, 0}, {1, 1, 1, 1}, 0, {40, 10, 0},
         range("white level", device, "-70", "0", "255", "0")},
        {"gamma not a number", {nan, 1, 1, 1}, 255, {40, 10, 0}, {1, 1, 1, 1}, 255, {40, 10, 0},
         QStringLiteral("The gamma of %1 in the file is no finite number (nan); it is 1 now.").arg(device)},
        {"red gamma 99", {1, 99, 1, 1}, 255, {40, 10, 0}, {1, 3, 1, 1}, 255, {40, 10, 0},
         range("red gamma", device, "99", "0.1", "3", "3")},
        {"blue gamma -4", {1, 1, 1, -4}, 255, {40, 10, 0}, {1, 1, 1, 0.1}, 255, {40, 10, 0},
         range("blue gamma", device, "-4", "0.1", "3", "0.1")},
        {"a fixture of no pixels", {1, 1, 1, 1}, 255, {40, 0, 0}, {1, 1, 1, 1}, 255, {40, 1, 0},
         range("pixel count", fixture, "0", "1", "512", "1")},
        {"a fixture past the universe", {1, 1, 1, 1}, 255, {40, 10, 900}, {1, 1, 1, 1}, 255, {40, 10, 511},
         range("offset", fixture, "900", "0", "511", "511")},
    };
    for (const Row &row : rows) {
        BlockWriter stored;
        stored.header(5, row.gammas[0], row.gammas[1], row.gammas[2], row.gammas[3], row.white)
            .fixtures({row.fixture});
        stored.out << qint32(0) << qint32(0);
        BlockWriter taken;
        taken.header(5, row.takenGammas[0], row.takenGammas[1], row.takenGammas[2], row.takenGammas[3], row.takenWhite)
            .fixtures({row.takenFixture});
        taken.out << qint32(0) << qint32(0);
        QTest::newRow(row.name) << stored.bytes << taken.bytes << row.told;
    }
    {
        // A pixel type of nine letters: six is the most any fixture has.
        BlockWriter stored;
        // The count says nine letters but six follow; the load reads six, so the zero words after
        // them still close the block.
        stored.header(5).out << qint32(1) << qint32(40) << qint32(10) << qint32(0) << qint32(9) << qint32('R')
                             << qint32('G') << qint32('B') << qint32('W') << qint32('L') << qint32('-');
        stored.out << qint32(0) << qint32(0);
        BlockWriter taken;
        taken.header(5).fixtures({{40, 10, 0}}, QStringLiteral("RGBWL-"));
        taken.out << qint32(0) << qint32(0);
        QTest::newRow("a pixel type of nine letters")
            << stored.bytes << taken.bytes << range("letter count of the pixel type", fixture, "9", "0", "6", "6");
    }
    {
        // Two entries with key 40: the later one, 20 pixels at 100, is kept.
        BlockWriter stored;
        stored.header(5).fixtures({{40, 10, 0}, {40, 20, 100}});
        stored.out << qint32(0) << qint32(0);
        BlockWriter taken;
        taken.header(5).fixtures({{40, 20, 100}});
        taken.out << qint32(0) << qint32(0);
        QTest::newRow("a fixture twice")
            << stored.bytes << taken.bytes
            << QStringLiteral("The DMX device 5 lists fixture 40 twice in the file; the one listed last was taken.");
    }
    // An Art-Net output's key is its universe and subnet.
    const auto artNet = [](qint32 subnet, qint32 universe, const QHostAddress &address,
                           const QHostAddress &destination = QHostAddress(),
                           qint32 ownKind = DMXDeviceBase::ArtNetKind) {
        BlockWriter block;
        block.header(5).fixtures({{40, 10, 0}});
        // The key packs the universe above bit 24 and the subnet in the low bits, each masked to 4
        // bits: subnet 2, universe 3 gives (3 << 24) | 2 = 50331650. 6454 is the Art-Net UDP port.
        block.out << qint32(DMXDeviceBase::ArtNetKind) << ((qint64(universe & 15) << 24) | qint64(subnet & 15))
                  << qint32(7) << ownKind << address << destination << qint32(6454) << subnet << universe;
        return block.bytes;
    };
    const QHostAddress loopback(QHostAddress::LocalHost);
    // Subnet 20 is held to 15; the key is rebuilt from the held value, so the taken block differs
    // in its key too.
    QTest::newRow("Art-Net subnet 20") << artNet(20, 3, loopback) << artNet(15, 3, loopback)
                                       << range("subnet", "an Art-Net output", "20", "0", "15", "15");
    QTest::newRow("Art-Net universe -1") << artNet(2, -1, loopback) << artNet(2, 0, loopback)
                                         << range("universe", "an Art-Net output", "-1", "0", "15", "0");
    QTest::newRow("Art-Net adapter of no IPv4 address")
        << artNet(2, 3, QHostAddress(QStringLiteral("::1"))) << artNet(2, 3, loopback)
        << QStringLiteral("The network adapter of an Art-Net output in the file, ::1, is no IPv4 address; it is "
                          "127.0.0.1 now.");
    QTest::newRow("Art-Net settings marked as another kind's")
        << artNet(2, 3, loopback, QHostAddress(), DMXDeviceBase::AnymaKind) << artNet(2, 3, loopback)
        << QStringLiteral("The settings of an interface of the kind Art-Net in the file are marked as the kind uDMX; "
                          "they are saved as Art-Net settings now.");
    // A null destination is what the taken block writes for a broadcast output.
    QTest::newRow("Art-Net destination of no IPv4 address")
        << artNet(2, 3, loopback, QHostAddress(QStringLiteral("::2")))
        << artNet(2, 3, loopback)
        << QStringLiteral("The destination of an Art-Net output in the file, ::2, is no IPv4 address; the output "
                          "is broadcast now.");
}

// A DMX device's block holding values the device cannot use as they stand:
// the load tells each value it changes (where, what the file held, what it
// became), in the load's report and in the log, and saves what it took.
void TestDMXDeviceHolder::valuesALoadChangesAreTold()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, taken);
    QFETCH(QString, told);
    // The adapter an Art-Net output was saved with is on this machine.
    ArtNetNode::setAdapterSource([] {
        ArtNetAdapter lo;
        lo.name = QStringLiteral("lo");
        lo.address = QHostAddress(QHostAddress::LocalHost);
        lo.loopback = true;
        return QList<ArtNetAdapter>{lo};
    });
    // The scope guard restores the empty adapter source even when a failed check returns from the
    // test early.
    const auto noAdapters = qScopeGuard([] { ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); }); });
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    QDataStream in(stored);
    in.setVersion(QDataStream::Qt_5_3);
    QStringList notes;
    QStringList lines;
    {
        LogLines log;
        LoadReport::Gathering gathering;
        QVERIFY(holder.load(in, 0x20102));
        notes = gathering.notes();
        lines = log.lines();
    }
    QVERIFY(in.atEnd());
    QVERIFY2(notes.contains(told), qPrintable(notes.join('\n')));
    // The note must reach the log exactly once, not once per read or check.
    QCOMPARE(lines.count(told), 1);
    // Compared as hex, so a failure prints bytes that can be read.
    QCOMPARE(savedBlock(holder).toHex(), taken.toHex());
}

void TestDMXDeviceHolder::blockWithoutInterfaceLeavesTheNextIntact()
{
    // Two holder blocks back to back, the first without an interface; the second loads correctly
    // only if the first load reads exactly its own bytes.
    BlockWriter two;
    two.header(1).fixtures({{11, 4, 0}});
    two.out << qint32(0) << qint32(0);
    two.header(2).fixtures({{12, 8, 100}});
    two.out << qint32(0) << qint32(0);
    QDataStream in(two.bytes);
    in.setVersion(QDataStream::Qt_5_3);
    DMXDeviceHolder a(&m_fixture->context, nullptr), b(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> wa(a.buildWidget()), wb(b.buildWidget());
    QVERIFY(a.load(in, 0x20102));
    QVERIFY(b.load(in, 0x20102));
    QVERIFY(in.atEnd());
    QCOMPARE(b.id, 2);
    QCOMPARE(b.fixtures.value(12)->startChannel, 100);
    QVERIFY(!a.device());
}

void TestDMXDeviceHolder::artNetHolderComesBackAsArtNet()
{
    // The holder takes this device; the copy must rebuild an Art-Net device of its own from the
    // saved subnet and universe.
    auto *device = new ArtNetDMXDevice(&m_fixture->context);
    device->subnetChanged(2);
    device->universeChanged(7);
    DMXDeviceHolder holder(&m_fixture->context, device);
    holder.deviceSelectable = false;
    std::unique_ptr<QWidget> w(holder.buildWidget());
    const QByteArray block = savedBlock(holder);

    DMXDeviceHolder copy(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> cw(copy.buildWidget());
    // The combo is visible before the load, so hiding it afterwards shows the load restored
    // deviceSelectable as false.
    QVERIFY(copy.deviceCombo()->isVisibleTo(cw.get()));
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    QVERIFY(copy.load(in, 0x20102));
    QVERIFY(in.atEnd());
    auto *restored = qobject_cast<ArtNetDMXDevice *>(copy.device());
    QVERIFY(restored);
    QVERIFY(restored != device);
    QCOMPARE(restored->subnet(), 2);
    QCOMPARE(restored->universe(), 7);
    QVERIFY(!copy.deviceSelectable);
    QVERIFY(!copy.deviceCombo()->isVisibleTo(cw.get()));
    // Skips the first four bytes, the qint32 id, and requires the rest of the block to match.
    QCOMPARE(savedBlock(copy).mid(4), block.mid(4));
}

void TestDMXDeviceHolder::absentUsbInterfaceIsSkipped()
{
    // No fake interface has key 0x1234, so none of these kinds is found; kind 300 stores one more
    // word after the key, and the next block loads intact only if that word is read too.
    for (int kind : {101, 203, 300}) {
        BlockWriter two;
        two.header(1).fixtures({{11, 4, 0}});
        two.out << qint32(kind) << qint64(0x1234);
        if (kind == 300)
            two.out << qint32(1);
        two.header(2).fixtures({{12, 8, 100}});
        two.out << qint32(0) << qint32(0);
        QDataStream in(two.bytes);
        in.setVersion(QDataStream::Qt_5_3);
        DMXDeviceHolder a(&m_fixture->context, nullptr), b(&m_fixture->context, nullptr);
        std::unique_ptr<QWidget> wa(a.buildWidget()), wb(b.buildWidget());
        QStringList notes;
        {
            LoadReport::Gathering gathering;
            QVERIFY(a.load(in, 0x20102));
            notes = gathering.notes();
        }
        QVERIFY(!a.device());
        QCOMPARE(a.fixtures.keys(), QList<int>{11});
        QVERIFY(b.load(in, 0x20102));
        QVERIFY2(in.atEnd(), qPrintable(QString::number(kind)));
        QCOMPARE(b.fixtures.keys(), QList<int>{12});
        // The link to the interface is not kept: the load says so.
        QCOMPARE(notes, QStringList{QStringLiteral("The DMX device 1 in the file sends through an interface of the "
                                                   "kind %1 (key 1234) that the editor does not find; it has none "
                                                   "now, and the next save stores it without one.")
                                        .arg(DMXDeviceBase::kindName(kind))});
    }
}

void TestDMXDeviceHolder::unknownKindStopsTheBlock()
{
    BlockWriter block;
    block.header(1).fixtures({{11, 4, 0}});
    // Kind 77 is unknown, so the words after it have no known length; the load stops and marks the
    // stream corrupt rather than guess where the next block starts.
    block.out << qint32(77) << qint64(5) << qint32(1) << qint32(2);
    QDataStream in(block.bytes);
    in.setVersion(QDataStream::Qt_5_3);
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unknown DMX interface kind 77")));
    QVERIFY(!holder.load(in, 0x20102));
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QVERIFY(!holder.device());
}

void TestDMXDeviceHolder::usbInterfaceChosenInTheCombo()
{
    // Plugged into the fake bus before the holder builds its widget, so the combo lists it after
    // the "None/Not found" entry.
    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("COMBO"));
    UsbDevicesManager::instance()->setWorkContext(&m_fixture->context);
    usbBus->plug(udmx, false);
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    QComboBox *combo = holder.deviceCombo();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("None/Not found"));
    QCOMPARE(combo->itemText(1), QStringLiteral("uDMX"));
    QSignalSpy titles(&holder, &DMXDeviceHolder::titleChanged);
    // Choosing the entry binds the interface and changes the holder's title once.
    combo->setCurrentIndex(1);
    QVERIFY(holder.device());
    QCOMPARE(holder.device()->kind, 203);
    QCOMPARE(titles.count(), 1);
    const QByteArray block = savedBlock(holder);

    // Loading the block finds the interface again and preselects it.
    DMXDeviceHolder copy(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> cw(copy.buildWidget());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    QVERIFY(copy.load(in, 0x20102));
    // The loaded copy must find the very same interface object and select its entry.
    QCOMPARE(copy.device(), holder.device());
    QCOMPARE(copy.deviceCombo()->currentIndex(), 1);

    // Back to the "None" entry unbinds the interface; the device is unplugged so later uses of the
    // bus start without it.
    combo->setCurrentIndex(0);
    QVERIFY(!holder.device());
    usbBus->unplug(udmx, false);
}

ORBEL_TEST_MAIN(TestDMXDeviceHolder)
#include "tst_dmxdeviceholder.moc"
