/*
 * Tests for the DMX output controller. They cover how a colour is turned into channel bytes for
 * each letter order, with and without correction, and how element pixels land in a fixture's
 * channels. They also check how highlights, fills and holds decide what reaches a device, how
 * passes gather writes into one send per universe, and how stored holders load, save and are
 * rekeyed. Most tests build a controller on the project fixture and give it a holder over a
 * RecordingDMXDevice, then compare the recorded sends byte for byte. Static backends for adapters,
 * libraries and USB are swapped once in initTestCase, before any controller or manager exists, so
 * no real hardware is touched.
 */
#include "artnet/artnetnode.h"
#include "colors.h"
#include "fakeftdi.h"
#include "fakeusb.h"
#include "loglines.h"
#include "GUI/slidebox.h"
#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "projectfixture.h"
#include "recordingdmxdevice.h"
#include "testsupport.h"
#include "utils/loadreport.h"
#include "xinput.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace orbeltest;

namespace {

// The fake USB transport that the backend factory last built, kept so that tests can plug and
// unplug fake interfaces; it stays null until UsbDevicesManager::instance() first runs the
// factory.
FakeUsbTransport *usbBus = nullptr;

// Narrows each int to an unsigned char, so expected byte vectors can be written as plain number
// lists; values above 255 wrap.
QVector<unsigned char> bytes(std::initializer_list<int> values)
{
    QVector<unsigned char> out;
    for (int v : values)
        out.append(static_cast<unsigned char>(v));
    return out;
}

// The letters worked out here from the colour, independently of the code.
int luminance(QRgb c)
{
    // Weights 76, 150 and 29 sum to 255, so pure white gives 255 and pure red gives 76 * 255 / 255
    // = 76, the L byte the correction table below expects.
    return (76 * qRed(c) + 150 * qGreen(c) + 29 * qBlue(c)) / 255;
}

// White part of a colour: saturation is scaled to 0..255, and the channel mean is weighted by how
// unsaturated the colour is. Grey 128 has s = 0 and gives 255 * 384 / 765 = 128; pure red has s =
// 255 and gives 0.
int whiteness(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Black would divide by zero in the saturation, so it is answered with 0 first.
    if (mx == 0)
        return 0;
    // Saturation is rounded before use, so the result can differ by one from a version computed
    // without rounding.
    const double s = std::round(255.0 * (mx - mn) / mx);
    return int((255 - s) * (r + g + b)) / 765;
}

// Builds the bytes one letter order should produce for a colour, with no correction, one byte per
// letter in order.
QVector<unsigned char> expectedBytes(const QString &letters, QRgb c)
{
    QVector<unsigned char> out;
    for (QChar l : letters) {
        switch (l.toLatin1()) {
        case 'R': out << qRed(c); break;
        case 'G': out << qGreen(c); break;
        case 'B': out << qBlue(c); break;
        case 'L': out << luminance(c); break;
        case 'W': out << whiteness(c); break;
        // Any other letter, such as '-', is a channel the conversion must write as 0, not leave
        // untouched.
        default: out << 0; break;
        }
    }
    return out;
}

// The devices column has taken the height its panels ask for. Widgets
// added to a layout are shown by a queued call, and layout requests climb
// from each widget to its parent as posted events, which a busy machine
// delivers late: they are delivered here first.
bool laidOut(QWidget &view)
{
    // Sixteen rounds of events plus posted layout requests give nested widgets time to pass size
    // requests up to the scroll area.
    for (int i = 0; i < 16; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const QScrollArea *area = view.findChild<QScrollArea *>();
    // True only when the scroll area's content is at least as tall as its minimum size hint, which
    // QTRY_VERIFY polls until layout has settled.
    return area && area->widget()->height() >= area->widget()->minimumSizeHint().height();
}

// A stored holder without corrections or interface: one RGB fixture of
// three pixels under its key, from the start channel.
void plainHolder(QDataStream &out, int id, int fixtureKey, int start)
{
    // Same record layout as the one written inline in duplicateStoredIdIsRekeyed; only the holder
    // id, the fixture key and the start channel vary.
    out << qint32(id) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(255) << false << qint32(1) << qint32(fixtureKey)
        << qint32(3) << qint32(start) << qint32(3) << qint32('R') << qint32('G') << qint32('B') << qint32(0)
        << qint32(0) << qint32(0) << qint32(0) << qint32(0);
}

} // namespace

// Qt Test class. A fresh ProjectFixture is made before and dropped after each test function, so
// holders, ids and the project's id counter never carry over between tests.
class TestDMXDeviceController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void conversionWithoutCorrection_data();
    void conversionWithoutCorrection();
    void conversionWithCorrection();
    void sendPixelsBuffers();
    void holdSuppressesOnlyOrdinaryOutput();
    void highlightAndFills();
    void aHighlightKeepsThePictureElsewhere();
    void aPassSendsEachUniverseWhole();
    void holdEndBlacksWhatNoBindingWrites();
    void leavingAFixtureButtonEndsItsHighlight_data();
    void leavingAFixtureButtonEndsItsHighlight();
    void stopSendsOneBlackFrame();
    void elementsAndTexts();
    void holderSignalsAreStamped();
    void loadKeysByStoredIds();
    void duplicateStoredIdIsRekeyed();
    void freshIdNeverReplacesALoadedHolder();
    void choiceAfterALoadNamesAFixtureThatExists();
    void loadStopsAtAnUnknownKind();
    void panelButtonsMakeHolders();
    void emptyUsbListSaysWhatTheSystemNeeds();
    void oscAddressChangesNothing();
    void devicesViewMakesTheController();
    void screenshots();

private:
    // Adds to the controller a holder whose device records every send; the device is handed back
    // through the out parameter for inspection.
    DMXDeviceHolder *recordingHolder(DMXDeviceController &controller, RecordingDMXDevice **device);

    // Project and context shared by the controller, its holders and its devices in one test; reset
    // in cleanup so that no widget outlives it.
    std::unique_ptr<ProjectFixture> m_fixture;
};

// Static hooks are set once for the whole run: no network adapters, a library folder that does not
// exist, and fake USB and FTDI backends. Each must be in place before the first controller or
// UsbDevicesManager is created.
void TestDMXDeviceController::initTestCase()
{
    ArtNetNode::setAdapterSource([] { return QList<ArtNetAdapter>(); });
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
    UsbDevicesManager::setBackendFactories(
        [] {
            auto bus = std::make_unique<FakeUsbTransport>();
            // The raw pointer stays valid while the manager owns the transport through the
            // returned unique_ptr.
            usbBus = bus.get();
            return bus;
        },
        [] { return std::make_unique<FakeFtdiBus>(); });
}

void TestDMXDeviceController::init()
{
    m_fixture = std::make_unique<ProjectFixture>();
}

void TestDMXDeviceController::cleanup()
{
    m_fixture.reset();
}

// The device is parented to the context, and the holder gets it at construction; addHolder then
// files the holder under the controller, so the test deletes neither.
DMXDeviceHolder *TestDMXDeviceController::recordingHolder(DMXDeviceController &controller,
                                                          RecordingDMXDevice **device)
{
    *device = new RecordingDMXDevice(&m_fixture->context);
    auto *holder = new DMXDeviceHolder(&m_fixture->context, *device);
    controller.addHolder(holder);
    return holder;
}

// Every letter order is crossed with every colour, giving 84 rows, each named by its order and hex
// ARGB value.
void TestDMXDeviceController::conversionWithoutCorrection_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QRgb>("colour");
    // Covers all six RGB permutations, white before and after, L or W alone, a '-' gap between
    // letters, and a lone '-'.
    const QStringList orders{"RGB", "RBG", "GRB", "GBR", "BRG", "BGR", "RGBW", "WRGB", "L", "W", "R-G", "-"};
    // The last colour has alpha 0, showing that the conversion reads only the RGB parts and
    // ignores alpha.
    const QVector<QRgb> colours{qRgb(16, 32, 48), qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128),
                                qRgb(0, 0, 0), qRgb(200, 100, 3), qRgba(9, 250, 77, 0)};
    for (const QString &order : orders) {
        for (QRgb c : colours)
            QTest::addRow("%s #%08x", qPrintable(order), c) << order << c;
    }
}

// Each row checks channelsFromColor with correction off against expectedBytes computed
// independently above.
void TestDMXDeviceController::conversionWithoutCorrection()
{
    QFETCH(QString, letters);
    QFETCH(QRgb, colour);
    // A holder without a device is enough here, as only its correction settings are read.
    DMXDeviceHolder holder(&m_fixture->context, nullptr);
    // Corrections set far from identity: ignored when correction is off.
    holder.setWhiteLevel(10, false);
    holder.setLogCorrection(true);
    const PixelType type(letters);
    // The buffer starts filled with 0xEE, so any channel the conversion skips shows up as a
    // mismatch instead of a zero.
    QVector<unsigned char> out(type.channelCount(), 0xEE);
    DMXDeviceController::channelsFromColor(&holder, out.data(), type, colour, false);
    QCOMPARE(out, expectedBytes(letters, colour));
}

void TestDMXDeviceController::conversionWithCorrection()
{
    // Each case pairs a setter applied to a fresh holder with the exact bytes expected for one
    // colour and letter order while correction is on.
    const struct
    {
        QVector<unsigned char> expected;
        std::function<void(DMXDeviceHolder &)> set;
        QRgb colour;
        QString letters;
    } cases[] = {
        {bytes({16, 32, 48}), [](DMXDeviceHolder &) {}, qRgb(16, 32, 48), "RGB"},
        {bytes({48, 32, 16}), [](DMXDeviceHolder &) {}, qRgb(16, 32, 48), "BGR"},
        {bytes({76}), [](DMXDeviceHolder &) {}, qRgb(255, 0, 0), "L"},
        {bytes({255, 255, 255, 255}), [](DMXDeviceHolder &) {}, qRgb(255, 255, 255), "RGBW"},
        {bytes({255, 0, 0, 0}), [](DMXDeviceHolder &) {}, qRgb(255, 0, 0), "RGBW"},
        {bytes({128, 128}), [](DMXDeviceHolder &) {}, qRgb(128, 128, 128), "LW"},
        {bytes({15}), [](DMXDeviceHolder &h) { h.setLogCorrection(true); }, qRgb(128, 0, 0), "R"},
        {bytes({128, 0}), [](DMXDeviceHolder &h) { h.setWhiteLevel(128, false); }, qRgb(255, 0, 0), "R-"},
        {bytes({55}), [](DMXDeviceHolder &h) { h.setGamma(2.2, false); }, qRgb(128, 0, 0), "R"},
        // L and W go through the white chain: level, log and common gamma.
        {bytes({128, 128}), [](DMXDeviceHolder &h) { h.setWhiteLevel(128, false); }, qRgb(255, 255, 255), "LW"},
        // Channel gamma only for its own letter.
        {bytes({64, 128, 128}), [](DMXDeviceHolder &h) { h.setRedGamma(2.0, false); }, qRgb(128, 128, 128), "RGB"},
    };
    // A new holder per case keeps one case's settings from leaking into the next.
    for (const auto &c : cases) {
        DMXDeviceHolder holder(&m_fixture->context, nullptr);
        std::unique_ptr<QWidget> w(holder.buildWidget());
        c.set(holder);
        const PixelType type(c.letters);
        QVector<unsigned char> out(type.channelCount(), 0xEE);
        DMXDeviceController::channelsFromColor(&holder, out.data(), type, c.colour, true);
        QCOMPARE(out, c.expected);
    }
}

// sendPixels maps element pixels, by their position in the element, onto consecutive LEDs from the
// fixture's start channel.
void TestDMXDeviceController::sendPixelsBuffers()
{
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    DMXFixture *f = holder->fixtures.first();
    f->pixelCount = 10;
    f->startChannel = 20;
    // makeElement gives deviceKey and index for the fixture; the controller field must be set by
    // hand before sending.
    PixelMappingElement e = holder->makeElement(f->key);
    e.controller = &controller;

    const QVector<QRgb> colours{qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9)};
    // Traced: pixel 2 gives (7,8,9), pixel 0 gives (1,2,3), pixel 7 is past the three colours and
    // gives black, pixel 1 gives (4,5,6), starting at channel 20.
    e.pixels = {2, 0, 7, 1};
    controller.sendPixels(colours, e);
    QCOMPARE(device->last().start, 20);
    // Four pixels of the element; the index past the colours stays dark.
    QCOMPARE(device->last().data, bytes({7, 8, 9, 1, 2, 3, 0, 0, 0, 4, 5, 6}));

    // An element without pixels writes nothing, so nothing goes out.
    device->clear();
    e.pixels.clear();
    controller.sendPixels(colours, e);
    QVERIFY(device->sends().isEmpty());

    // More element pixels than the fixture has: only the fixture's.
    f->pixelCount = 2;
    // Three element pixels on a two-pixel fixture give 2 * 3 = 6 bytes; the third pixel is
    // dropped.
    e.pixels = {0, 1, 2};
    controller.sendPixels(colours, e);
    QCOMPARE(device->last().data.size(), 6);

    // Unknown holder or fixture: nothing.
    device->clear();
    PixelMappingElement stray = e;
    // The index names the fixture inside its holder and deviceKey names the holder; either one
    // failing to resolve must send nothing.
    stray.index = 999999;
    controller.sendPixels(colours, stray);
    stray = e;
    stray.deviceKey = 424242;
    controller.sendPixels(colours, stray);
    QVERIFY(device->sends().isEmpty());
}

// While output is held, picture sends are swallowed, but fills still go out at once; releasing the
// hold rewrites the fixture from what the picture last wrote.
void TestDMXDeviceController::holdSuppressesOnlyOrdinaryOutput()
{
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    PixelMappingElement e = holder->makeElement(holder->fixtures.firstKey());
    e.pixels = {0};
    controller.holdOutput();
    controller.sendPixels({qRgb(1, 1, 1)}, e);
    QVERIFY(device->sends().isEmpty());
    controller.fillElement(e, qRgb(9, 9, 9));
    controller.fillPixel(e, 0, qRgb(9, 9, 9));
    QCOMPARE(device->sends().size(), 2);
    // The release gives the bound LED what the picture wrote meanwhile,
    // and the fixture's other LEDs, which the fill lit, black.
    controller.releaseOutput();
    QCOMPARE(device->sends().size(), 3);
    // Only LED 0 is bound to the element and gets the held picture (1,1,1); every other channel of
    // the fixture is zero even though the fill had lit it with 9s.
    QVector<unsigned char> released(device->last().data.size(), 0);
    released[0] = released[1] = released[2] = 1;
    QCOMPARE(device->last().data, released);
    controller.sendPixels({qRgb(2, 2, 2)}, e);
    QCOMPARE(device->sends().size(), 4);
}

// highlight with -1 lights every LED of the fixture in the control colour and starts the hold; a
// pixel argument lights only the LED that pixel drives.
void TestDMXDeviceController::highlightAndFills()
{
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    DMXFixture *f = holder->fixtures.first();
    f->pixelCount = 10;
    PixelMappingElement e = holder->makeElement(f->key);
    e.pixels = {5, 6, 7, 8};

    const QRgb control = appColors->control().rgb();
    controller.highlight(e, -1);
    // Ten pixels of three channels give 30 bytes, each triple the control colour.
    QCOMPARE(device->last().data.size(), 30);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(device->last().data.mid(3 * i, 3), bytes({qRed(control), qGreen(control), qBlue(control)}));
    QVERIFY(controller.isHeld());
    QVERIFY(controller.holdTimer()->isActive());
    QCOMPARE(controller.holdTimer()->interval(), 2000);

    // The sensor pixel 7 feeds the fixture's third LED: its channels alone
    // go out, the fixture's others stay as they are.
    const QRgb selected = appColors->selected().rgb();
    controller.highlight(e, 7);
    // Pixel 7 is third in {5, 6, 7, 8}, so it drives LED index 2, whose channels start at 2 * 3 =
    // 6.
    QCOMPARE(device->last().start, 6);
    QCOMPARE(device->last().data, bytes({qRed(selected), qGreen(selected), qBlue(selected)}));
    const int sends = device->sends().size();
    // Pixel 42 is not in the element, so nothing is sent and the send count stays the same.
    controller.highlight(e, 42);
    QCOMPARE(device->sends().size(), sends);

    // fillPixel takes the LED position, not a pixel number: LED 3 covers bytes 9 to 11, and the
    // rest of the fixture goes out black.
    controller.fillPixel(e, 3, qRgb(10, 20, 30));
    QVector<unsigned char> fourth(30, 0);
    fourth[9] = 10;
    fourth[10] = 20;
    fourth[11] = 30;
    QCOMPARE(device->last().data, fourth);
    // LED 10 is past a ten-LED fixture, so the whole fixture goes out black.
    controller.fillPixel(e, 10, qRgb(10, 20, 30));
    QCOMPARE(device->last().data, QVector<unsigned char>(30, 0));
    controller.blackElement(e);
    QCOMPARE(device->last().data, QVector<unsigned char>(30, 0));

    // Output resumes when the hold time is over by the controller's clock;
    // its timer, running early, waits on.
    qint64 clock = 0;
    // The injected clock replaces wall time, so hold expiry is decided by the test rather than by
    // how fast the timer fires.
    controller.setClock([&clock] { return clock; });
    controller.highlight(e, -1);
    QSignalSpy fired(controller.holdTimer(), &QTimer::timeout);
    // The timer is forced to fire at once; since the clock has not advanced by HoldMs, the
    // controller stays held and restarts the timer.
    controller.holdTimer()->start(0);
    QVERIFY(fired.wait());
    QVERIFY(controller.isHeld());
    QVERIFY(controller.holdTimer()->isActive());
    clock += DMXDeviceController::HoldMs;
    controller.holdTimer()->start(0);
    QTRY_VERIFY(!controller.isHeld());

    // With correction off the fills go out raw.
    holder->setWhiteLevel(0, false);
    controller.fillElement(e, qRgb(10, 20, 30));
    QCOMPARE(device->last().data.mid(0, 3), bytes({0, 0, 0}));
    controller.setCorrectionEnabled(false);
    controller.fillElement(e, qRgb(10, 20, 30));
    QCOMPARE(device->last().data.mid(0, 3), bytes({10, 20, 30}));
}

// Three fixtures of one interface written in one pass, in any order: the
// universe goes out once, with all of them, and no send ever carries a
// fixture that was written blank.
void TestDMXDeviceController::aPassSendsEachUniverseWhole()
{
    // Fixtures start at 0, 6 and 20 with 2, 2 and 1 pixels, so the universe spans channels 0 to
    // 22, which is 23 bytes, and goes out in one send from 0.
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    holder->fixtures.first()->pixelCount = 2;
    holder->addFixture(6, 2);
    holder->addFixture(20, 1);
    QList<PixelMappingElement> elements;
    for (int key : holder->fixtures.keys()) {
        PixelMappingElement e = holder->makeElement(key);
        e.controller = &controller;
        // Every element takes colour indices 0 and 1; the single-pixel fixture at 20 uses only the
        // first.
        e.pixels = {0, 1};
        elements.append(e);
    }
    const QVector<QRgb> colours{qRgb(10, 20, 30), qRgb(40, 50, 60)};
    // Backwards: the fixture highest up first.
    std::reverse(elements.begin(), elements.end());
    controller.beginPass();
    for (const PixelMappingElement &e : qAsConst(elements))
        controller.sendPixels(colours, e);
    controller.endPass();

    QCOMPARE(device->sends().size(), 1);
    const RecordingDMXDevice::Send send = device->last();
    QCOMPARE(send.start, 0);
    QCOMPARE(send.data.size(), 23);
    const QVector<unsigned char> two = bytes({10, 20, 30, 40, 50, 60});
    QCOMPARE(send.data.mid(0, 6), two);
    QCOMPARE(send.data.mid(6, 6), two);
    QCOMPARE(send.data.mid(20, 3), bytes({10, 20, 30}));

    // The next pass writes one fixture only: the others keep their values.
    device->clear();
    // After the reverse, the last element is the first key's fixture at channel 0; the send covers
    // only its six channels, as the other fixtures were not written in this pass.
    controller.beginPass();
    controller.sendPixels({qRgb(1, 2, 3), qRgb(4, 5, 6)}, elements.last());
    controller.endPass();
    QCOMPARE(device->sends().size(), 1);
    QCOMPARE(device->last().start, 0);
    QCOMPARE(device->last().data, bytes({1, 2, 3, 4, 5, 6}));
}

// A highlight of one LED: it alone goes out lit; the passes meanwhile send
// the picture on every other LED, of its fixture too, in every send; the
// pointer's leave gives the lit LED the picture at once. A camera scan's
// hold keeps all of them off the wire, and no leave ends it.
void TestDMXDeviceController::aHighlightKeepsThePictureElsewhere()
{
    // Three pixels at channel 0; each pass writes nine bytes counting up from a base, so every
    // byte of the picture can be told apart.
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    DMXFixture *f = holder->fixtures.first();
    f->pixelCount = 3;
    PixelMappingElement e = holder->makeElement(f->key);
    e.controller = &controller;
    e.pixels = {0, 1, 2};
    // One pass sends base..base+8 as three colours, so the expected picture is simply the bytes
    // base to base+8.
    const auto pass = [&](int base) {
        controller.beginPass();
        controller.sendPixels({qRgb(base, base + 1, base + 2), qRgb(base + 3, base + 4, base + 5),
                               qRgb(base + 6, base + 7, base + 8)},
                              e);
        controller.endPass();
    };
    const auto picture = [](int base) {
        QVector<unsigned char> out;
        for (int i = 0; i < 9; ++i)
            out << (unsigned char)(base + i);
        return out;
    };
    const QRgb selected = appColors->selected().rgb();
    const QVector<unsigned char> lit = bytes({qRed(selected), qGreen(selected), qBlue(selected)});

    pass(10);
    QCOMPARE(device->last().data, picture(10));
    // Pixel 1 drives LED 1, so the highlight sends only bytes 3 to 5, in the selected colour.
    controller.highlight(e, 1);
    QCOMPARE(device->last().start, 3);
    QCOMPARE(device->last().data, lit);
    device->clear();
    pass(40);
    pass(70);
    // Both passes send while the highlight lasts; each send carries the picture, except for LED 1,
    // which keeps the selected colour.
    QCOMPARE(device->sends().size(), 2);
    QVector<unsigned char> shown = picture(70);
    std::copy(lit.begin(), lit.end(), shown.begin() + 3);
    QCOMPARE(device->last().start, 0);
    QCOMPARE(device->last().data, shown);

    device->clear();
    // endHighlight ends a highlight's hold at once and gives the lit LED, channels 3 to 5, the
    // last pass's picture in one send.
    controller.endHighlight();
    QVERIFY(!controller.isHeld());
    QVERIFY(!controller.holdTimer()->isActive());
    QCOMPARE(device->sends().size(), 1);
    QCOMPARE(device->last().start, 3);
    QCOMPARE(device->last().data, picture(70).mid(3, 3));

    // A hold from holdOutput is not a highlight: endHighlight leaves it in place, and only
    // releaseOutput lets the pass's picture out.
    controller.holdOutput();
    device->clear();
    pass(100);
    QVERIFY(device->sends().isEmpty());
    controller.endHighlight();
    QVERIFY(controller.isHeld());
    controller.releaseOutput();
    QCOMPARE(device->last().data, picture(100));
}

// A highlight lights the whole fixture; its hold over, one send gives the
// bound LEDs the picture the passes wrote meanwhile and the others black.
// A fixture no pass has written for a while is bound no more.
void TestDMXDeviceController::holdEndBlacksWhatNoBindingWrites()
{
    // The clock is set before initUI, so every hold started later is timed against the test's
    // clock.
    DMXDeviceController controller(&m_fixture->context);
    qint64 clock = 0;
    controller.setClock([&clock] { return clock; });
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    DMXFixture *f = holder->fixtures.first();
    f->pixelCount = 4;
    PixelMappingElement e = holder->makeElement(f->key);
    e.controller = &controller;
    e.pixels = {0};
    const auto pass = [&](QRgb colour) {
        controller.beginPass();
        controller.sendPixels({colour}, e);
        controller.endPass();
    };

    pass(qRgb(7, 8, 9));
    QCOMPARE(device->last().data, bytes({7, 8, 9}));
    controller.highlight(e, -1);
    // Four pixels give 12 bytes, all lit, including the unbound last LED.
    QCOMPARE(device->last().data.size(), 12);
    QVERIFY(device->last().data.at(11) != 0);
    device->clear();
    pass(qRgb(1, 2, 3));
    // The highlight lit the bound LED too: it keeps the highlight.
    for (const RecordingDMXDevice::Send &send : device->sends())
        QVERIFY(send.data.mid(0, 3) != bytes({1, 2, 3}));
    // Over by the clock: the next pass ends it, before its own writes.
    clock += DMXDeviceController::HoldMs;
    device->clear();
    controller.beginPass();
    QVERIFY(!controller.isHeld());
    QCOMPARE(device->sends().size(), 1);
    QCOMPARE(device->last().start, 0);
    QCOMPARE(device->last().data, bytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    controller.endPass();

    // No pass comes any more (the binding went): the timer ends the hold,
    // and all of the fixture goes black.
    controller.highlight(e, -1);
    // Advancing past HoldMs plus PassGoneMs means no pass has written the fixture for long enough,
    // so its binding counts as gone and the hold end blackens all 12 bytes.
    clock += DMXDeviceController::HoldMs + DMXDeviceController::PassGoneMs + 1;
    device->clear();
    controller.holdTimer()->start(0);
    QTRY_VERIFY(!controller.isHeld());
    QCOMPARE(device->sends().size(), 1);
    QCOMPARE(device->last().data, QVector<unsigned char>(12, 0));
}

// 300 ms ends before the hold does and 4000 ms after; the test reads the hold time from the
// controller, not from these numbers.
void TestDMXDeviceController::leavingAFixtureButtonEndsItsHighlight_data()
{
    QTest::addColumn<int>("hoverMs");
    QTest::newRow("left before the hold's end") << 300;
    QTest::newRow("left after the hold's end") << 4000;
}

// The pointer leaves a fixture's button: a hold that still runs ends at
// once, in one send with the picture on the bound LEDs and black on the
// others; after a hold that is over, nothing more goes out. No send blanks
// a bound LED.
void TestDMXDeviceController::leavingAFixtureButtonEndsItsHighlight()
{
    QFETCH(int, hoverMs);
    DMXDeviceController controller(&m_fixture->context);
    qint64 clock = 0;
    controller.setClock([&clock] { return clock; });
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    DMXFixture *f = holder->fixtures.first();
    f->pixelCount = 4;
    PixelMappingElement e = holder->makeElement(f->key);
    e.controller = &controller;
    e.pixels = {0, 1};
    const auto pass = [&] {
        controller.beginPass();
        controller.sendPixels({qRgb(200, 0, 0), qRgb(0, 200, 0)}, e);
        controller.endPass();
    };
    // Picture of the four-LED fixture: the two bound LEDs in red and green, the two unbound ones
    // black.
    const QVector<unsigned char> picture = bytes({200, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0});

    pass();
    // A hover signal from the holder acts as entering the fixture's button and starts a
    // whole-fixture highlight.
    emit holder->hoverDevice(holder->makeElement(f->key), true);
    QVERIFY(controller.isHeld());
    clock += hoverMs;
    pass();
    const bool heldAtLeave = controller.isHeld();
    // The pass at hoverMs ends an expired hold at its start, so the controller is still held only
    // when hoverMs is below HoldMs.
    QCOMPARE(heldAtLeave, hoverMs < DMXDeviceController::HoldMs);
    device->clear();
    emit holder->hoverDevice(holder->makeElement(f->key), false);
    QVERIFY(!controller.isHeld());
    pass();
    // Only a hold still running at the leave must send at once, and that send is the picture;
    // after an expired hold any later send must keep the bound LEDs unchanged.
    if (heldAtLeave) {
        QVERIFY(!device->sends().isEmpty());
        QCOMPARE(device->sends().first().data, picture);
    }
    for (const RecordingDMXDevice::Send &send : device->sends())
        QCOMPARE(send.data.mid(0, 6), picture.mid(0, 6));
}

// Stopping the output: one black frame over every channel the interface
// was sent, then nothing.
void TestDMXDeviceController::stopSendsOneBlackFrame()
{
    // stopOutput blackens every channel range the device was sent and then sends nothing more,
    // even when called twice.
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    holder->addFixture(30, 2);
    PixelMappingElement e = holder->makeElement(holder->fixtures.lastKey());
    e.controller = &controller;
    // Both element pixels take colour 0, so the fixture's two LEDs were written from channel 30, a
    // range of six channels.
    e.pixels = {0, 0};
    controller.sendPixels({qRgb(7, 8, 9)}, e);
    device->clear();
    controller.stopOutput();
    QCOMPARE(device->sends().size(), 1);
    QCOMPARE(device->last().start, 30);
    QCOMPARE(device->last().data, QVector<unsigned char>(6, 0));
    controller.stopOutput();
    QCOMPARE(device->sends().size(), 1);
}

// elements() gives one element per fixture, with no pixels, stamped with the controller and the
// holder id.
void TestDMXDeviceController::elementsAndTexts()
{
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    holder->addFixture(200, 5);
    const QList<PixelMappingElement> list = controller.elements();
    QCOMPARE(list.size(), 2);
    for (const PixelMappingElement &e : list) {
        QCOMPARE(e.controller, &controller);
        QCOMPARE(e.deviceKey, qint64(holder->id));
        QVERIFY(e.pixels.isEmpty());
    }
    QCOMPARE(list.at(0).index, holder->fixtures.firstKey());
    // A five-pixel RGB fixture at channel 200 covers fifteen channels, shown one-based as 201 to
    // 215 under the device's name.
    QCOMPARE(controller.elementText(list.at(1)), QStringLiteral("Recorder\nFixture RGB [201 - 215]"));
    QCOMPARE(controller.elementWidget(list.at(1)), holder->fixtures.last()->widget.data());
    QVERIFY(controller.hasElementDevice(list.at(1)));
    PixelMappingElement missing = list.at(0);
    // An element whose holder id does not resolve yields an empty text and a null widget, not a
    // crash.
    missing.deviceKey = 987654;
    QVERIFY(controller.elementText(missing).isEmpty());
    QVERIFY(!controller.elementWidget(missing));

    QSignalSpy chosen(&controller, &PixelDeviceController::choicedDevice);
    // selectElement makes the fixture current in its holder and emits choicedDevice once.
    controller.selectElement(list.at(0));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(holder->currentFixture, list.at(0).index);
}

void TestDMXDeviceController::holderSignalsAreStamped()
{
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    RecordingDMXDevice *device = nullptr;
    DMXDeviceHolder *holder = recordingHolder(controller, &device);
    QSignalSpy chosen(&controller, &PixelDeviceController::choicedDevice);
    QSignalSpy removing(&controller, &PixelDeviceController::removingElement);
    // Signals coming up from a holder are re-emitted by the controller with the controller filled
    // in, which the spies check.
    holder->addFixtureButonClick();
    QVERIFY(chosen.count() >= 1);
    QCOMPARE(chosen.last().at(0).value<PixelMappingElement>().controller, &controller);
    holder->deleteFixture();
    QCOMPARE(removing.count(), 1);
    QCOMPARE(removing.last().at(0).value<PixelMappingElement>().controller, &controller);

    // Hovering a fixture button lights the fixture; leaving ends the hold,
    // and with nothing bound the fixture goes dark.
    emit holder->hoverDevice(holder->makeElement(holder->fixtures.firstKey()), true);
    QVERIFY(controller.isHeld());
    emit holder->hoverDevice(holder->makeElement(holder->fixtures.firstKey()), false);
    // The leave ends the hover's hold; with no pass bound, the whole fixture goes out black.
    QCOMPARE(device->last().data, QVector<unsigned char>(510, 0));

    // The last fixture removed with its device: the holder leaves the tables.
    PromptRecorder yes(QMessageBox::Yes);
    const int id = holder->id;
    QPointer<DMXDeviceHolder> guard(holder);
    holder->deleteFixture();
    QVERIFY(!controller.holder(id));
    // The holder is deleted later, not at once, so the guard is polled until it clears.
    QTRY_VERIFY(!guard);
}

// Holders are keyed by the id stored in the block, and saving them writes exactly the same bytes
// back.
void TestDMXDeviceController::loadKeysByStoredIds()
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(2);
        // Each record is an id, four doubles, an int, a bool and three zero ints; no fixtures
        // follow.
        for (int id : {7, 9})
            out << qint32(id) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(255) << false << qint32(0) << qint32(0) << qint32(0);
    }
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    controller.load(in, 0x20102);
    QCOMPARE(controller.holderIds(), QList<int>({7, 9}));
    QVERIFY(controller.holderBox(7));
    QCOMPARE(controller.holder(9)->id, 9);

    QByteArray saved;
    {
        QDataStream out(&saved, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        controller.save(out);
    }
    QCOMPARE(saved, block);

    // Four zero bytes read as a holder count of zero, so the load clears every holder.
    QDataStream none(QByteArray(4, 0));
    controller.load(none, 0x20102);
    QVERIFY(controller.holderIds().isEmpty());
}

// Two stored holders share id 7: the first keeps it and the second gets a fresh id, with a load
// note and a log line that say so.
void TestDMXDeviceController::duplicateStoredIdIsRekeyed()
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(2);
        // Both records are identical apart from the start channel, 0 or 100, so the test can tell
        // which holder kept id 7.
        for (int start : {0, 100})
            out << qint32(7) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(255) << false << qint32(1) << qint32(50)
                << qint32(3) << qint32(start) << qint32(3) << qint32('R') << qint32('G') << qint32('B') << qint32(0)
                << qint32(0) << qint32(0) << qint32(0) << qint32(0);
    }
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    QStringList notes;
    QStringList lines;
    {
        LogLines log;
        LoadReport::Gathering gathering;
        controller.load(in, 0x20102);
        notes = gathering.notes();
        lines = log.lines();
    }
    const QList<int> ids = controller.holderIds();
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids.contains(7));
    QCOMPARE(controller.holder(7)->fixtures.first()->startChannel, 0);
    // The rekeyed holder is whichever of the two ids is not 7; its own id field must agree with
    // the table key.
    const int other = ids.at(0) == 7 ? ids.at(1) : ids.at(0);
    QCOMPARE(controller.holder(other)->fixtures.first()->startChannel, 100);
    QCOMPARE(controller.holder(other)->id, other);
    // The new id is told: the file's bindings to id 7 drive the first.
    const QString told = QStringLiteral("Two DMX devices of the file have the id 7; the second one is the DMX device "
                                        "%1 now, and what the file binds to the id 7 goes to the first.")
                             .arg(other);
    QCOMPARE(notes, QStringList{told});
    QCOMPARE(lines.count(told), 1);
}

// Stored ids and fresh ones come from the same counter only in an
// undamaged project: a fresh id equal to a loaded holder's moves on.
void TestDMXDeviceController::freshIdNeverReplacesALoadedHolder()
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(2);
        // The first holder is made with id 100 and its default fixture
        // takes 101: the second one is made with 102, the first's stored id.
        plainHolder(out, 102, 50, 0);
        plainHolder(out, 9, 50, 100);
    }
    m_fixture->project->idCounter = 100;
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    controller.load(in, 0x20102);
    // holderIds comes back in ascending order here, with 9 before 102.
    QCOMPARE(controller.holderIds(), QList<int>({9, 102}));
    QCOMPARE(controller.holder(102)->fixtures.first()->startChannel, 0);
    QCOMPARE(controller.holder(9)->fixtures.first()->startChannel, 100);
    QVERIFY(controller.holderBox(102) && controller.holderBox(9));

    // "+ArtNet" with the counter at a loaded id: a third holder.
    m_fixture->project->idCounter = 9;
    controller.addArtNetHolder();
    const QList<int> ids = controller.holderIds();
    QCOMPARE(ids.size(), 3);
    QCOMPARE(controller.holder(9)->fixtures.first()->startChannel, 100);
    QVERIFY(!controller.holder(9)->device());
    // The added id is not 9 or 102, and its position in the sorted list depends on its value, so
    // it is taken from whichever slot 102 does not fill.
    const int added = ids.at(1) == 102 ? ids.at(2) : ids.at(1);
    QVERIFY(qobject_cast<ArtNetDMXDevice *>(controller.holder(added)->device()));
    QCOMPARE(controller.holder(added)->id, added);
    QVERIFY(controller.holderBox(added) && controller.holderBox(9));
}

// A holder is built under a provisional id and picks a fixture of its own
// before it reads its id and fixtures: the fixture told as chosen after a
// load (and so the one a drag on the matrix binds to) is one that exists,
// and a reload, as the pixel mapping's rebuild does, keeps the user's choice.
void TestDMXDeviceController::choiceAfterALoadNamesAFixtureThatExists()
{
    // Two holders, id 5 with fixture key 6 and id 7 with fixture key 8, both at channel 0.
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(2);
        plainHolder(out, 5, 6, 0);
        plainHolder(out, 7, 8, 0);
    }
    m_fixture->project->idCounter = 100;
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QSignalSpy chosen(&controller, &PixelDeviceController::choicedDevice);
    // Each load reads the whole block, as a rebuild of the pixel mapping would.
    const auto load = [&controller](const QByteArray &bytes) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        controller.load(in, 0x20102);
    };
    // True only when something was told and every told element resolves to a widget, so no choice
    // names a fixture that did not survive the load.
    const auto toldOnlyWhatExists = [&controller, &chosen] {
        for (const QList<QVariant> &told : qAsConst(chosen)) {
            if (!controller.elementWidget(told.at(0).value<PixelMappingElement>()))
                return false;
        }
        return !chosen.isEmpty();
    };
    const auto lastTold = [&chosen] {
        const PixelMappingElement element = chosen.last().at(0).value<PixelMappingElement>();
        return qMakePair(int(element.deviceKey), int(element.index));
    };

    load(block);
    QVERIFY(toldOnlyWhatExists());
    // After the first load, the holder read last, 7 with fixture 8, is the told choice, and its
    // button is pushed.
    QCOMPARE(lastTold(), qMakePair(7, 8));
    QVERIFY(controller.holder(7)->fixtures.value(8)->button->isPushed());

    // The user picks the first holder's fixture; the rebuild reads the
    // same block again.
    PixelMappingElement first = controller.holder(5)->makeElement(6);
    first.controller = &controller;
    // The user's choice of holder 5's fixture must survive a reload of the same block.
    controller.selectElement(first);
    QCOMPARE(lastTold(), qMakePair(5, 6));
    chosen.clear();
    load(block);
    QVERIFY(toldOnlyWhatExists());
    QCOMPARE(lastTold(), qMakePair(5, 6));
}

// An unknown interface kind stops the load: the holder read so far stays, the rest is skipped, and
// the stream is marked corrupt.
void TestDMXDeviceController::loadStopsAtAnUnknownKind()
{
    QByteArray block;
    {
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << qint32(2);
        // Holder 3's record carries a kind field of 55 followed by further data; holder 4 after it
        // must never be read.
        out << qint32(3) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(255) << false << qint32(0) << qint32(55) << qint64(1)
            << qint32(0);
        out << qint32(4) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(255) << false << qint32(0) << qint32(0) << qint32(0);
    }
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    // The warning about the kind is expected, so Qt Test does not report it as an unexpected
    // message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unknown DMX interface kind 55")));
    controller.load(in, 0x20102);
    QCOMPARE(controller.holderIds(), QList<int>{3});
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
}

void TestDMXDeviceController::panelButtonsMakeHolders()
{
    // A fake USB device is plugged before the panel is built, so the USB list shows it.
    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("PANEL"));
    // Calling instance() here makes the manager run the backend factory, which sets usbBus before
    // it is used.
    UsbDevicesManager::instance();
    usbBus->plug(udmx, false);
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    panel->resize(300, 600);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));

    QTest::mouseClick(controller.artNetButton(), Qt::LeftButton);
    QCOMPARE(controller.holderIds().size(), 1);
    DMXDeviceHolder *artnet = controller.holder(controller.holderIds().first());
    QVERIFY(qobject_cast<ArtNetDMXDevice *>(artnet->device()));
    // An ArtNet holder has no device to pick, so its device is not selectable.
    QVERIFY(!artnet->deviceSelectable);
    SlideBox *box = controller.holderBox(artnet->id);
    QCOMPARE(box->titleButton()->text(), QStringLiteral("ArtNet subnet:0, universe:0"));
    // The box title follows the device's universe signal.
    qobject_cast<ArtNetDMXDevice *>(artnet->device())->universeChanged(5);
    QCOMPARE(box->titleButton()->text(), QStringLiteral("ArtNet subnet:0, universe:5"));

    // The USB list shows the interface; its entry makes a holder for it.
    QTest::mouseClick(controller.usbButton(), Qt::LeftButton);
    QWidget *popup = controller.usbButton()->popupWidget();
    QTRY_VERIFY(popup && popup->isVisible());
    const QList<ButtonWidget *> entries = popup->findChildren<ButtonWidget *>();
    // The single plugged fake device gives exactly one entry; clicking it adds a second holder and
    // closes the list.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->text(), QStringLiteral("uDMX"));
    QTest::mouseClick(entries.first(), Qt::LeftButton);
    QCOMPARE(controller.holderIds().size(), 2);
    DMXDeviceHolder *usb = controller.holder(controller.holderIds().last());
    QCOMPARE(usb->device()->kind, 203);
    QVERIFY(!popup->isVisible());

    // An unplugged interface shows in its box's title.
    usb->device()->setConnected(false);
    // A disconnect changes the box title, and the test polls until it does; the device is then
    // reconnected and unplugged, so no plugged device is left for later tests.
    QTRY_COMPARE(controller.holderBox(usb->id)->titleButton()->text(), QStringLiteral("uDMX (disconnected)"));
    usb->device()->setConnected(true);
    usbBus->unplug(udmx, false);
}

// With no interface to open, the list says what the system must give the
// editor, in texts that read whole; opened with a real click.
void TestDMXDeviceController::emptyUsbListSaysWhatTheSystemNeeds()
{
    // Needs no plugged device; an earlier test that plugs one also unplugs it.
    UsbDevicesManager::instance();
    QVERIFY(UsbDevicesManager::instance()->devices().isEmpty());
    DMXDeviceController controller(&m_fixture->context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    panel->resize(300, 600);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    PopupButtonWidget *usb = controller.usbButton();
    // Opened by a click at the button's centre, through the support helper, rather than
    // QTest::mouseClick.
    QVERIFY(clickAt(usb, QPoint(usb->width() / 2, usb->height() / 2)));
    QWidget *popup = usb->popupWidget();
    QTRY_VERIFY(popup && popup->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    QStringList texts;
    for (QLabel *label : popup->findChildren<QLabel *>()) {
        texts << label->text();
        // The room a label's text needs when it can wrap within 4000 by 4000; each label's
        // contents rect must hold it whole, and each label must lie inside the popup.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop,
                                                               label->text());
        const QRect room = label->contentsRect();
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
                                .arg(label->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(popup->rect().contains(QRect(label->mapTo(popup, QPoint(0, 0)), label->size())));
    }
    const QString all = texts.join(QLatin1Char(' '));
    // The first label is the not-found heading; the joined text must name the udev rules file and
    // the plugdev group.
    QVERIFY2(texts.value(0) == QLatin1String("Not found"), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("scripts/udev/60-orbel-dmx.rules")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("group plugdev")), qPrintable(all));
    usb->hidePopup();
}

void TestDMXDeviceController::oscAddressChangesNothing()
{
    // A local OSC port on a free UDP port is set on the context before the controller is built, so
    // the controller registers as a listener on construction.
    OSCPort port(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost), freeUdpPort());
    m_fixture->context.oscPort = &port;
    {
        DMXDeviceController controller(&m_fixture->context);
        std::unique_ptr<QWidget> panel(controller.initUI());
        RecordingDMXDevice *device = nullptr;
        DMXDeviceHolder *holder = recordingHolder(controller, &device);
        QCOMPARE(port.listeners().value(QStringLiteral("/orbel/dmxpixelout")), &controller);
        // The saved bytes before any OSC message are the reference that the bytes after must
        // match.
        const QByteArray before = [&] {
            QByteArray b;
            QDataStream out(&b, QIODevice::WriteOnly);
            controller.save(out);
            return b;
        }();
        // A number, a NaN and a string are sent to the controller's own address and to a deeper
        // holder setting; none may change the saved state, send output or move the gamma from 1.0.
        for (const QVariant &value : {QVariant(1.0), QVariant(std::nan("")), QVariant(QStringLiteral("x"))}) {
            OSCMessage message(QStringLiteral("/orbel/dmxpixelout"), {value});
            controller.dispatchOSC(QDateTime::currentDateTime(), &message);
            OSCMessage deeper(QStringLiteral("/orbel/dmxpixelout/holder/1/gamma"), {value});
            controller.dispatchOSC(QDateTime::currentDateTime(), &deeper);
        }
        QByteArray after;
        QDataStream out(&after, QIODevice::WriteOnly);
        controller.save(out);
        QCOMPARE(after, before);
        QVERIFY(device->sends().isEmpty());
        QCOMPARE(holder->gamma(), 1.0);
    }
    // When the controller goes at the end of the block, its listener entry goes with it; the
    // context's port is then cleared before the local port is destroyed.
    QVERIFY(!port.listeners().contains(QStringLiteral("/orbel/dmxpixelout")));
    m_fixture->context.oscPort = nullptr;
}

void TestDMXDeviceController::devicesViewMakesTheController()
{
    // createController with the DMX type must give a DMXDeviceController whose type() is 2.
    PixelDevicesView view(&m_fixture->context);
    PixelDeviceController *controller = view.createController(PixelDeviceController::DMXType);
    QVERIFY(qobject_cast<DMXDeviceController *>(controller));
    QCOMPARE(controller->type(), 2);
}

// Run by scripts/screenshot-dmx.sh, which names the folder: the DMX panel
// in the devices column, built with real clicks and keys.
void TestDMXDeviceController::screenshots()
{
    // Without the folder variable the test is skipped, so ordinary runs take no screenshots.
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    // One made-up Ethernet adapter, so the ArtNet panel has an interface to show; it replaces the
    // empty source set in initTestCase.
    ArtNetNode::setAdapterSource([] {
        ArtNetAdapter eth;
        eth.name = QStringLiteral("eth0");
        eth.address = QHostAddress(QStringLiteral("192.168.1.20"));
        eth.broadcast = QHostAddress(QStringLiteral("192.168.1.255"));
        return QList<ArtNetAdapter>{eth};
    });
    // The USB list with no interface to open, as the screen shows it.
    {
        DMXDeviceController empty(&m_fixture->context);
        std::unique_ptr<QWidget> panel(empty.initUI());
        panel->resize(340, 120);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QTest::mouseClick(empty.usbButton(), Qt::LeftButton);
        QWidget *popup = empty.usbButton()->popupWidget();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // The grab covers the union of the panel's and popup's frames, in screen coordinates, as
        // the popup is a separate window.
        const QRect area = panel->frameGeometry().united(popup->frameGeometry());
        QTRY_VERIFY(popup->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(panel->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(folder + QStringLiteral("/dmx-usb-none.png")));
        empty.usbButton()->hidePopup();
    }

    auto udmx = std::make_shared<FakeUsbDevice>(0x16C0, 0x05DC, QStringLiteral("SHOT"));
    UsbDevicesManager::instance();
    usbBus->plug(udmx, false);

    PixelDevicesView view(&m_fixture->context);
    view.resize(340, 1000);
    view.show();
    // The view owns the controller it creates; deleteControllers at the end tears it down.
    auto *controller = static_cast<DMXDeviceController *>(view.createController(PixelDeviceController::DMXType));
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(controller->artNetButton(), Qt::LeftButton);
    DMXDeviceHolder *artnet = controller->holder(controller->holderIds().last());
    auto *device = static_cast<ArtNetDMXDevice *>(artnet->device());
    QTRY_VERIFY(device->universeBox() && device->universeBox()->isVisible());
    // Universe 2 chosen with the keyboard, a second fixture added and typed.
    device->universeBox()->setFocus();
    // Two Down keys from universe 0 give universe 2, which the next line checks.
    QTest::keyClick(device->universeBox(), Qt::Key_Down);
    QTest::keyClick(device->universeBox(), Qt::Key_Down);
    QCOMPARE(device->universe(), 2);
    artnet->fixtures.first()->pixelsBox->selectAll();
    QTest::keyClicks(artnet->fixtures.first()->pixelsBox, QStringLiteral("100"));
    const auto addButtons = artnet->widget()->findChildren<ButtonWidget *>();
    ButtonWidget *add = nullptr;
    // The add button is found by its text; if several match, the last one wins.
    for (ButtonWidget *b : addButtons) {
        if (b->text() == QStringLiteral("Add fixture"))
            add = b;
    }
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(artnet->fixtures.size(), 2);
    QLineEdit *type = artnet->fixtures.last()->typeBox->lineEdit();
    type->selectAll();
    QTest::keyClicks(type, QStringLiteral("rgbw"));
    artnet->fixtures.last()->pixelsBox->selectAll();
    QTest::keyClicks(artnet->fixtures.last()->pixelsBox, QStringLiteral("12"));
    // The first fixture's 100 RGB pixels take 300 channels, and the RGBW fixture of 12 pixels at
    // four channels each takes 48 more, shown one-based as 301 to 348.
    QCOMPARE(artnet->fixtures.last()->button->text(), QStringLiteral("Fixture RGBW [301 - 348]"));
    QTRY_VERIFY(laidOut(view));
    QVERIFY(view.grab().save(folder + QStringLiteral("/dmx-artnet.png")));

    // The common settings opened by their title.
    SlideBox *settings = artnet->widget()->findChild<SlideBox *>();
    QVERIFY(settings);
    QTest::mouseClick(settings->titleButton(), Qt::LeftButton);
    QTRY_VERIFY(artnet->whiteSlider()->isVisible());
    // Clicked 6 pixels in from the left, so the click lands on the check box's indicator.
    QTest::mouseClick(artnet->logCheckBox(), Qt::LeftButton, {}, QPoint(6, artnet->logCheckBox()->height() / 2));
    QVERIFY(artnet->logCorrection());
    QTRY_VERIFY(laidOut(view));
    QVERIFY(view.grab().save(folder + QStringLiteral("/dmx-settings.png")));

    // The USB list, then a holder for its uDMX.
    QTest::mouseClick(controller->usbButton(), Qt::LeftButton);
    QWidget *popup = controller->usbButton()->popupWidget();
    QTRY_VERIFY(popup->isVisible());
    QTRY_VERIFY(laidOut(view));
    // The popup is its own window, so view.grab() misses it; its grab is painted onto the view's
    // image at the popup's place, mapped from global coordinates.
    QImage shot = view.grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawImage(view.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab().toImage());
    }
    QVERIFY(shot.save(folder + QStringLiteral("/dmx-usb-popup.png")));
    // The first entry is the plugged fake device; clicking it adds the USB holder beside the
    // ArtNet one.
    QTest::mouseClick(popup->findChildren<ButtonWidget *>().first(), Qt::LeftButton);
    QCOMPARE(controller->holderIds().size(), 2);
    settings->toggle();
    QTRY_VERIFY(laidOut(view));
    QVERIFY(view.grab().save(folder + QStringLiteral("/dmx-usb.png")));
    usbBus->unplug(udmx, false);
    view.deleteControllers();
}

ORBEL_TEST_MAIN(TestDMXDeviceController)
#include "tst_dmxdevicecontroller.moc"
