#include "artnet/artnetnode.h"
#include "fakeftdi.h"
#include "fakeusb.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicebase.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "projectfixture.h"
#include "recordingdmxdevice.h"
#include "testsupport.h"
#include "GUI/buttonwidget.h"

#include <QSignalSpy>
#include <QSpinBox>

#include <cmath>

using namespace orbeltest;

namespace {

FakeUsbTransport *usbBus = nullptr;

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
    BlockWriter &header(qint32 id, double g = 1, double r = 1, double gr = 1, double b = 1, qint32 white = 255,
                        bool log = false)
    {
        out << id << g << r << gr << b << white << log;
        return *this;
    }
    BlockWriter &fixtures(const QVector<std::array<qint32, 3>> &list, const QString &letters = QStringLiteral("RGB"))
    {
        out << qint32(list.size());
        for (const auto &f : list) {
            out << f[0] << f[1] << f[2];
            PixelType(letters).save(out);
        }
        return *this;
    }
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
    void blockWithoutInterfaceLeavesTheNextIntact();
    void artNetHolderComesBackAsArtNet();
    void absentUsbInterfaceIsSkipped();
    void unknownKindStopsTheBlock();
    void usbInterfaceChosenInTheCombo();

private:
    std::unique_ptr<ProjectFixture> m_fixture;
    std::unique_ptr<PromptRecorder> m_prompts;
};

void TestDMXDeviceHolder::initTestCase()
{
    ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); });
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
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
    m_prompts.reset();
    m_fixture.reset();
}

void TestDMXDeviceHolder::newHolderHasTheDefaultFixture()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    QSignalSpy chosen(&holder, &DMXDeviceHolder::choicedDevice);
    std::unique_ptr<QWidget> w(holder.buildWidget());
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
    holder.addFixtureButonClick();
    QCOMPARE(holder.fixtures.size(), before + 1);
    QCOMPARE(holder.fixtures.last()->button->text(), caption);
    QCOMPARE(holder.currentFixture, holder.fixtures.lastKey());
}

void TestDMXDeviceHolder::noFreeChannelAsksNothingAdded()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    holder.fixtures.first()->pixelCount = 171; // 0 .. 512, all used
    holder.addFixtureButonClick();
    QCOMPARE(holder.fixtures.size(), 1);
    QCOMPARE(m_prompts->titles, QStringList{"Create a fixture imposible"});
    QCOMPARE(m_prompts->texts, QStringList{"There is no available channels"});
}

void TestDMXDeviceHolder::fixtureControlsFollowRealEvents()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    DMXFixture *f = holder.fixtures.first();
    QSignalSpy chosen(&holder, &DMXDeviceHolder::choicedDevice);

    f->offsetBox->selectAll();
    QTest::keyClicks(f->offsetBox, QStringLiteral("9"));
    QCOMPARE(f->startChannel, 9);
    f->pixelsBox->selectAll();
    QTest::keyClicks(f->pixelsBox, QStringLiteral("12"));
    QCOMPARE(f->pixelCount, 12);
    f->typeBox->lineEdit()->selectAll();
    QTest::keyClicks(f->typeBox->lineEdit(), QStringLiteral("grbwx"));
    QCOMPARE(f->pixelType.toString(), QStringLiteral("GRBW"));
    QCOMPARE(f->button->text(), QStringLiteral("Fixture GRBW [10 - 57]"));
    QCOMPARE(f->totalLabel->text(), QStringLiteral("Total channels: 48"));
    QVERIFY(chosen.count() >= 3);
    QCOMPARE(chosen.last().at(0).value<PixelMappingElement>().pixelCount, 12);

    QSignalSpy hovered(&holder, &DMXDeviceHolder::hoverDevice);
    QTest::mouseMove(f->button, QPoint(5, 5));
    QTRY_VERIFY(hovered.count() >= 1);
    QCOMPARE(hovered.first().at(1).toBool(), true);
}

void TestDMXDeviceHolder::deleteFixtures()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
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
    holder.currentFixture = -1;
    holder.deleteFixture();
    QCOMPARE(holder.fixtures.size(), 1);
}

void TestDMXDeviceHolder::lastFixtureNoResetsIt()
{
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> w(holder.buildWidget());
    DMXFixture *f = holder.fixtures.first();
    f->offsetBox->setValue(30);
    f->pixelsBox->setValue(5);
    QSignalSpy removingDevice(&holder, &DMXDeviceHolder::removingDevice);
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
    holder.setWhiteLevel(128, false);
    QCOMPARE(holder.whiteSlider()->value(), 128.0f);
    QCOMPARE(holder.redChain.lookup(255), 128);
    QCOMPARE(holder.whiteChain.lookup(255), 128);
    holder.setWhiteLevel(255, false);
    holder.setGamma(2.2, false);
    QCOMPARE(holder.greenChain.lookup(128), 55);
    holder.setGamma(1.0, false);
    holder.setBlueGamma(2.0, false);
    QCOMPARE(holder.blueChain.lookup(128), 64);
    QCOMPARE(holder.redChain.lookup(128), 128);

    // The check box clicked by the user.
    QTest::mouseClick(holder.logCheckBox(), Qt::LeftButton, {}, QPoint(6, holder.logCheckBox()->height() / 2));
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
    holder.addFixture(300, 10);
    holder.fixtures.last()->typeBox->setCurrentText(QStringLiteral("RGBW"));
    const QByteArray block = savedBlock(holder);

    BlockWriter expected;
    expected.header(holder.id, 1.0, 2.0, 1.5, 0.5, 200, true);
    expected.out << qint32(2);
    for (const DMXFixture *f : qAsConst(holder.fixtures)) {
        expected.out << qint32(f->key) << qint32(f->pixelCount) << qint32(f->startChannel);
        f->pixelType.save(expected.out);
    }
    expected.out << qint32(0) << qint32(0);
    QCOMPARE(block, expected.bytes);

    DMXDeviceHolder copy(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> cw(copy.buildWidget());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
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
    block.header(5, std::nan(""), 99.0, -4.0, std::numeric_limits<double>::infinity(), 999, false);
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
    huge.header(6).out << qint32(100000000);
    QDataStream hin(huge.bytes);
    hin.setVersion(QDataStream::Qt_5_3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture count 100000000 does not fit")));
    QVERIFY(!holder.load(hin, 0x20102));
    QVERIFY(hin.status() != QDataStream::Ok);
}

void TestDMXDeviceHolder::blockWithoutInterfaceLeavesTheNextIntact()
{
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
    auto *device = new ArtNetDMXDevice(&m_fixture->context);
    device->subnetChanged(2);
    device->universeChanged(7);
    DMXDeviceHolder holder(&m_fixture->context, device);
    holder.deviceSelectable = false;
    std::unique_ptr<QWidget> w(holder.buildWidget());
    const QByteArray block = savedBlock(holder);

    DMXDeviceHolder copy(&m_fixture->context, nullptr);
    std::unique_ptr<QWidget> cw(copy.buildWidget());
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
    QCOMPARE(savedBlock(copy).mid(4), block.mid(4));
}

void TestDMXDeviceHolder::absentUsbInterfaceIsSkipped()
{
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
        QVERIFY(a.load(in, 0x20102));
        QVERIFY(!a.device());
        QCOMPARE(a.fixtures.keys(), QList<int>{11});
        QVERIFY(b.load(in, 0x20102));
        QVERIFY2(in.atEnd(), qPrintable(QString::number(kind)));
        QCOMPARE(b.fixtures.keys(), QList<int>{12});
    }
}

void TestDMXDeviceHolder::unknownKindStopsTheBlock()
{
    BlockWriter block;
    block.header(1).fixtures({{11, 4, 0}});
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
    QCOMPARE(copy.device(), holder.device());
    QCOMPARE(copy.deviceCombo()->currentIndex(), 1);

    combo->setCurrentIndex(0);
    QVERIFY(!holder.device());
    usbBus->unplug(udmx, false);
}

ORBEL_TEST_MAIN(TestDMXDeviceHolder)
#include "tst_dmxdeviceholder.moc"
