#include "artdmxcapture.h"
#include "artnet/artnetnode.h"
#include "colors.h"
#include "fakeftdi.h"
#include "fakeusb.h"
#include "orbelresources.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "GUI/pixelmatrix.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "projectfixture.h"
#include "widgetevents.h"
#include "sensorsampling.h"
#include "testsupport.h"
#include "utils/glloader.h"

#include <QDateTime>
#include <QSet>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <numeric>

using namespace orbeltest;

namespace {

const QSize FrameSize(16, 4);

// Pixel (x, 0): distinct, unsaturated colours, so that every letter differs.
QImage picture()
{
    QImage image(FrameSize, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    for (int x = 0; x < FrameSize.width(); ++x)
        image.setPixelColor(x, 0, QColor(20 + 13 * x, 200 - 9 * x, 60 + 5 * x));
    return image;
}

QByteArray channels(const QString &letters, const QVector<QRgb> &colours)
{
    QByteArray out;
    for (QRgb c : colours) {
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        for (QChar l : letters) {
            if (l == QLatin1Char('R'))
                out += char(r);
            else if (l == QLatin1Char('G'))
                out += char(g);
            else if (l == QLatin1Char('B'))
                out += char(b);
            else if (l == QLatin1Char('W')) {
                const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
                const double s = std::round(255.0 * (mx - mn) / mx);
                out += char(int((255 - s) * (r + g + b)) / 765);
            }
        }
    }
    return out;
}

// Sixteen adapters on the test's loopback network, four universes each.
QList<ArtNetAdapter> sixteenAdapters()
{
    QList<ArtNetAdapter> list;
    for (int i = 1; i <= 16; ++i) {
        ArtNetAdapter adapter;
        adapter.name = QStringLiteral("eth%1").arg(i);
        adapter.address = QHostAddress(QStringLiteral("127.0.36.%1").arg(i));
        adapter.broadcast = QHostAddress(QStringLiteral("127.0.36.255"));
        list.append(adapter);
    }
    return list;
}

// Packets per second of each universe over the first `window` seconds of
// its packets.
QVector<double> ratesPerUniverse(const QVector<ArtDmxPacket> &packets, const QVector<int> &universes, double window)
{
    QVector<double> rates;
    for (int universe : universes) {
        double first = -1;
        int count = 0;
        for (const ArtDmxPacket &packet : packets) {
            if (packet.universe != universe)
                continue;
            if (first < 0)
                first = packet.time;
            if (packet.time < first + window)
                ++count;
        }
        rates.append(count / window);
    }
    return rates;
}

// The packets captured from a time on (seconds since the epoch, the clock of
// the capture): tshark may still be printing a former run's packets.
QVector<ArtDmxPacket> capturedSince(const QVector<ArtDmxPacket> &packets, double since)
{
    QVector<ArtDmxPacket> later;
    for (const ArtDmxPacket &packet : packets) {
        if (packet.time >= since)
            later.append(packet);
    }
    return later;
}

// The shortest time any universe has been seen sending, in seconds.
double shortestSpan(const QVector<ArtDmxPacket> &packets, const QVector<int> &universes)
{
    QHash<int, QPair<double, double>> spans;
    for (const ArtDmxPacket &packet : packets) {
        auto it = spans.find(packet.universe);
        if (it == spans.end())
            spans.insert(packet.universe, qMakePair(packet.time, packet.time));
        else
            it->second = packet.time;
    }
    double shortest = -1;
    for (int universe : universes) {
        const auto span = spans.value(universe, qMakePair(0.0, 0.0));
        const double length = span.second - span.first;
        shortest = shortest < 0 ? length : qMin(shortest, length);
    }
    return shortest;
}

} // namespace

// Art-Net universes fed by the pixel mapping, judged on the wire by tshark's
// Art-Net dissector: what the fixtures carry, and how often a universe goes
// out.
class TestDMXArtNetOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void knownFrameOnTheWire();
    void rateWithinDmxRefresh_data();
    void rateWithinDmxRefresh();
    void leavingAFixtureGivesItsBoundLedsThePicture_data();
    void leavingAFixtureGivesItsBoundLedsThePicture();
    void hoveringAMatrixDotLightsItsLedAlone();

private:
    std::unique_ptr<GLTestContext> m_gl;
    ArtDmxCapture m_capture;
};

void TestDMXArtNetOutput::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    loadGLFunctions(false);
    ArtNetNode::setAdapterSource([] {
        ArtNetAdapter lo;
        lo.name = QStringLiteral("lo");
        lo.address = QHostAddress(QHostAddress::LocalHost);
        lo.broadcast = QHostAddress(QStringLiteral("127.0.36.255"));
        return QList<ArtNetAdapter>{lo};
    });
    DEUSBDMXLibrary::setSearchFolders({QStringLiteral("/nonexistent")});
    UsbDevicesManager::setBackendFactories([] { return std::make_unique<FakeUsbTransport>(); },
                                           [] { return std::make_unique<FakeFtdiBus>(); });
    QVERIFY2(m_capture.start(QStringLiteral("127.0.36.0/24")), qPrintable(m_capture.error()));
}

void TestDMXArtNetOutput::cleanupTestCase()
{
    m_capture.stop();
    m_gl.reset();
}

void TestDMXArtNetOutput::knownFrameOnTheWire()
{
    ProbeProject p;
    PictureFrame frame(picture());
    QVector<QPointF> points;
    for (int i = 0; i < 8; ++i)
        points << quarterPast(i, 0, FrameSize);
    p.sensor->setPoints(points);
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());
    const QVector<QRgb> colours = record.colours();
    QCOMPARE(colours.size(), 8);

    DMXDeviceController controller(&p.context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    DMXDeviceHolder *low = controller.addArtNetHolder();
    DMXDeviceHolder *high = controller.addArtNetHolder();
    static_cast<ArtNetDMXDevice *>(low->device())->universeChanged(1);
    static_cast<ArtNetDMXDevice *>(high->device())->subnetChanged(2);
    static_cast<ArtNetDMXDevice *>(high->device())->universeChanged(3);

    // Subnet 0, universe 1: four RGB pixels from channel 1.
    DMXFixture *rgb = low->fixtures.first();
    rgb->pixelsBox->setValue(4);
    // Subnet 2, universe 3: three RGBW pixels from channel 1, two RGB pixels
    // from channel 13.
    DMXFixture *rgbw = high->fixtures.first();
    rgbw->pixelsBox->setValue(3);
    rgbw->typeBox->setCurrentText(QStringLiteral("RGBW"));
    high->addFixture(12, 2);
    DMXFixture *second = high->fixtures.last();

    const auto bind = [&](DMXDeviceHolder *holder, DMXFixture *fixture, QVector<qint32> pixels) {
        PixelMappingElement element = holder->makeElement(fixture->key);
        element.controller = &controller;
        element.pixels = pixels;
        record.storeBinding(element);
    };
    bind(low, rgb, {0, 1, 2, 3});
    bind(high, rgbw, {4, 5, 6});
    bind(high, second, {7, 0});

    // One pass: each universe goes out as its fixtures wrote it, whole. The
    // two fixtures of the second universe, written one after the other in
    // any order, go out together: no packet carries one of them blank.
    PixelSenderThread sender({{p.sensor->id(), &record}});
    sender.sendOnce();
    const QByteArray lowChannels = channels(QStringLiteral("RGB"), colours.mid(0, 4));
    QByteArray highChannels = channels(QStringLiteral("RGBW"), colours.mid(4, 3));
    highChannels += channels(QStringLiteral("RGB"), {colours.at(7), colours.at(0)});
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture.packetsOf(0x01).isEmpty() && !m_capture.packetsOf(0x23).isEmpty()
                                 && m_capture.packetsOf(0x23).last().data == highChannels,
                             20000);
    const QVector<ArtDmxPacket> universe1 = m_capture.packetsOf(0x01);
    const QVector<ArtDmxPacket> universe23 = m_capture.packetsOf(0x23);
    QCOMPARE(universe1.first().sequence, 1);
    QCOMPARE(universe1.first().length, 12);
    QCOMPARE(universe1.first().data, lowChannels);
    QCOMPARE(universe1.first().destination, QStringLiteral("127.0.36.255"));
    for (int i = 0; i < universe23.size(); ++i) {
        QCOMPARE(universe23[i].sequence, i + 1);
        // One node, one port per universe, taken at the first send.
        QCOMPARE(universe23[i].physical, 1 - universe1.first().physical);
        QCOMPARE(universe23[i].length, 18);
        QCOMPARE(universe23[i].data, highChannels);
    }

    // Running, the sender hands over the newest colours on every pass; a
    // new picture reaches the wire without anything else asking for it.
    QImage inverted = picture();
    inverted.invertPixels();
    PictureFrame next(inverted);
    sender.start();
    record.sampleLocked(&p.context, next.framebuffer.get());
    const QByteArray newLow = channels(QStringLiteral("RGB"), record.colours().mid(0, 4));
    QVERIFY(newLow != lowChannels);
    QTRY_VERIFY_WITH_TIMEOUT(!m_capture.packetsOf(0x01).isEmpty() && m_capture.packetsOf(0x01).last().data == newLow,
                             20000);
    sender.requestStop();
    QVERIFY(sender.wait(10000));
}

void TestDMXArtNetOutput::rateWithinDmxRefresh_data()
{
    QTest::addColumn<int>("universes");
    QTest::addColumn<bool>("moving");
    QTest::newRow("1 universe, still picture") << 1 << false;
    QTest::newRow("1 universe, moving picture") << 1 << true;
    QTest::newRow("64 universes, still picture") << 64 << false;
    QTest::newRow("64 universes, moving picture") << 64 << true;
}

// The sender runs at full rate; what reaches the wire is each universe at
// most at the DMX refresh rate, and at least once a second for a picture
// that does not change.
void TestDMXArtNetOutput::rateWithinDmxRefresh()
{
    QFETCH(int, universes);
    QFETCH(bool, moving);
    ArtNetNode::setAdapterSource(sixteenAdapters);
    const auto restoreAdapters = qScopeGuard([] {
        ArtNetNode::setAdapterSource([] {
            ArtNetAdapter lo;
            lo.name = QStringLiteral("lo");
            lo.address = QHostAddress(QHostAddress::LocalHost);
            lo.broadcast = QHostAddress(QStringLiteral("127.0.36.255"));
            return QList<ArtNetAdapter>{lo};
        });
    });

    ProbeProject p;
    QImage inverted = picture();
    inverted.invertPixels();
    PictureFrame still(picture());
    PictureFrame other(inverted);
    QVector<QPointF> points;
    for (int i = 0; i < 8; ++i)
        points << quarterPast(i, 0, FrameSize);
    p.sensor->setPoints(points);
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, still.framebuffer.get());

    DMXDeviceController controller(&p.context);
    std::unique_ptr<QWidget> panel(controller.initUI());
    QVector<int> portAddresses;
    for (int k = 0; k < universes; ++k) {
        DMXDeviceHolder *holder = controller.addArtNetHolder();
        auto *device = static_cast<ArtNetDMXDevice *>(holder->device());
        device->adapterBox()->setCurrentIndex(k / 4);
        device->subnetChanged(k / 16);
        device->universeChanged(k % 16);
        portAddresses.append((k / 16) << 4 | (k % 16));
        PixelMappingElement element = holder->makeElement(holder->fixtures.firstKey());
        element.controller = &controller;
        element.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
        record.storeBinding(element);
        // A second fixture further up the universe: the two write in turn,
        // each as far as it reaches.
        holder->addFixture(100, 4);
        PixelMappingElement upper = holder->makeElement(holder->fixtures.lastKey());
        upper.controller = &controller;
        upper.pixels = {4, 5, 6, 7};
        record.storeBinding(upper);
    }

    // A moving picture: a new frame sampled about as often as the canvas
    // paints.
    QTimer frames;
    bool flip = false;
    connect(&frames, &QTimer::timeout, this, [&] {
        flip = !flip;
        record.sampleLocked(&p.context, (flip ? other : still).framebuffer.get());
    });
    if (moving)
        frames.start(16);

    constexpr double Window = 3.0;
    m_capture.mark();
    const double startedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    PixelSenderThread sender({{p.sensor->id(), &record}});
    sender.start();
    const auto stopSender = qScopeGuard([&] {
        sender.requestStop();
        sender.wait(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(shortestSpan(capturedSince(m_capture.packets(), startedAt), portAddresses) >= Window,
                             60000);
    frames.stop();

    const QVector<double> rates =
        ratesPerUniverse(capturedSince(m_capture.packets(), startedAt), portAddresses, Window);
    const double lowest = *std::min_element(rates.cbegin(), rates.cend());
    const double highest = *std::max_element(rates.cbegin(), rates.cend());
    const double mean = std::accumulate(rates.cbegin(), rates.cend(), 0.0) / rates.size();
    qInfo().noquote() << QStringLiteral("%1: packets per second per universe: lowest %2, mean %3, highest %4")
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(lowest, 0, 'f', 1)
                             .arg(mean, 0, 'f', 1)
                             .arg(highest, 0, 'f', 1);
    QVERIFY2(lowest >= 1.0, qPrintable(QString::number(lowest)));
    QVERIFY2(highest <= 44.0, qPrintable(QString::number(highest)));
    // Unchanged data goes only to keep the nodes' values (and once more at
    // the start, when the second fixture's part comes).
    if (!moving)
        QVERIFY2(highest <= 2.5, qPrintable(QString::number(highest)));
}

void TestDMXArtNetOutput::leavingAFixtureGivesItsBoundLedsThePicture_data()
{
    // How long the pointer stays on the fixture's button, on the
    // controller's clock; the hold lasts DMXDeviceController::HoldMs.
    QTest::addColumn<int>("hoverMs");
    QTest::newRow("short hover") << 300;
    QTest::newRow("half the hold") << 1000;
    QTest::newRow("past the hold") << 4000;
}

// A fixture of 170 LEDs whose first eight are bound, a red picture going
// out. The pointer goes onto the fixture's button in the DMX panel and away
// again: while it stays there (until the hold ends) the fixture shows the
// highlight; from then on every packet carries the picture on the bound
// LEDs and black on the others, and no packet blanks a bound LED.
void TestDMXArtNetOutput::leavingAFixtureGivesItsBoundLedsThePicture()
{
    QFETCH(int, hoverMs);
    constexpr int Leds = 170;
    constexpr int Bound = 8;
    constexpr int PortAddress = 0x07;

    ProbeProject p;
    QImage red(FrameSize, QImage::Format_RGBA8888);
    red.fill(QColor(255, 0, 0));
    PictureFrame frame(red);
    QVector<QPointF> points;
    for (int i = 0; i < Bound; ++i)
        points << quarterPast(i, 0, FrameSize);
    p.sensor->setPoints(points);
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());

    DMXDeviceController controller(&p.context);
    std::atomic<qint64> clockMs{0};
    controller.setClock([&clockMs] { return clockMs.load(); });
    std::unique_ptr<QWidget> panel(controller.initUI());
    DMXDeviceHolder *holder = controller.addArtNetHolder();
    static_cast<ArtNetDMXDevice *>(holder->device())->universeChanged(PortAddress);
    DMXFixture *fixture = holder->fixtures.first();
    fixture->pixelsBox->setValue(Leds);
    PixelMappingElement element = holder->makeElement(fixture->key);
    element.controller = &controller;
    for (int i = 0; i < Bound; ++i)
        element.pixels << i;
    record.storeBinding(element);

    panel->setGeometry(40, 40, 300, 700);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    ButtonWidget *button = fixture->button;
    QVERIFY(button && button->isVisible());
    const QPoint onButton = button->mapToGlobal(button->rect().center());
    const QPoint away = panel->mapToGlobal(QPoint(panel->width() + 100, panel->height() / 2));
    QVERIFY(movePointer(away));

    // The universe goes out as far as it was ever written: the bound LEDs
    // alone until the highlight lights the whole fixture.
    const QByteArray picture = channels(QStringLiteral("RGB"), record.colours());
    const auto showsPicture = [&picture](const QByteArray &data) {
        const QByteArray rest = data.mid(picture.size());
        return data.left(picture.size()) == picture && rest.count('\0') == rest.size();
    };
    QVector<unsigned char> litChannels(3);
    DMXDeviceController::channelsFromColor(holder, litChannels.data(), fixture->pixelType,
                                           appColors->control().rgba(), true);
    QByteArray lit;
    for (int i = 0; i < Leds; ++i)
        lit += QByteArray(reinterpret_cast<const char *>(litChannels.constData()), 3);
    QVERIFY(lit.left(3) != picture.left(3));
    const auto last = [this] {
        const QVector<ArtDmxPacket> packets = m_capture.packetsOf(PortAddress);
        return packets.isEmpty() ? QByteArray() : packets.last().data;
    };

    m_capture.mark();
    PixelSenderThread sender({{p.sensor->id(), &record}});
    sender.start();
    const auto stopSender = qScopeGuard([&] {
        sender.requestStop();
        sender.wait(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(last()), 20000);

    // Onto the button, and a step on it once the window knows the pointer
    // is there, as a hand moves a mouse.
    QVERIFY(movePointer(onButton));
    QTRY_VERIFY_WITH_TIMEOUT(button->underMouse(), 20000);
    QVERIFY(movePointer(onButton + QPoint(2, 1)));
    QTRY_VERIFY_WITH_TIMEOUT(button->isHovered(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(last() == lit, 20000);
    clockMs += hoverMs;
    // A hover longer than the hold: the picture is back while the pointer
    // still rests on the button.
    if (hoverMs > DMXDeviceController::HoldMs)
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(last()), 20000);

    m_capture.mark();
    QVERIFY(movePointer(away));
    // Two packets after the highlight's last: the leave's, and the node's
    // repeat of a universe that does not change (within a second).
    const auto afterHighlight = [&](const QVector<ArtDmxPacket> &packets) {
        for (int i = 0; i < packets.size(); ++i) {
            if (packets.at(i).data != lit)
                return packets.size() - i;
        }
        return 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(afterHighlight(m_capture.packetsOf(PortAddress)) >= 2, 20000);
    bool highlightOver = false;
    for (const ArtDmxPacket &packet : m_capture.packetsOf(PortAddress)) {
        // Until the leave is taken in, the highlight may still go out.
        const bool highlight = !highlightOver && packet.data == lit;
        QVERIFY2(highlight || showsPicture(packet.data),
                 qPrintable(QStringLiteral("after the pointer left, a packet of %1 channels carries %2 on the bound "
                                           "LEDs and %3 lit channels past them")
                                .arg(packet.data.size())
                                .arg(QString::fromLatin1(packet.data.left(picture.size()).toHex(' ')))
                                .arg(packet.data.size() - picture.size()
                                     - packet.data.mid(picture.size()).count('\0'))));
        highlightOver = highlightOver || !highlight;
    }
}

// The pixel-mapping window's 6 x 4 matrix over a picture of coloured
// blocks, two Art-Net universes of one fixture of six LEDs each, bound down
// the first and the fourth column. The pointer rests on one dot of the
// matrix while the picture changes, then leaves, as a hand moves a mouse:
// the dot's LED alone shows the highlight, every other bound LED shows the
// picture of the moment in every packet, and the dot's LED shows it again
// once the pointer has left.
void TestDMXArtNetOutput::hoveringAMatrixDotLightsItsLedAlone()
{
    constexpr int Leds = 6;
    constexpr int PortA = 0x01;
    constexpr int PortB = 0x02;
    const QSize frameSize(60, 40);
    ProjectFixture fx;
    fx.project->targetSize = frameSize;
    auto *matrix = new MatrixSensor(&fx.context);
    matrix->parameters()->at(0)->setValue(6);
    matrix->parameters()->at(1)->setValue(4);
    auto at = [&](double x, double y) { return QPointF(x / frameSize.width(), y / frameSize.height()); };
    matrix->setOutputCorners(at(5.25, 35.25), at(55.25, 35.25), at(55.25, 5.25), at(5.25, 5.25));
    matrix->updateGeometry();
    fx.project->addPrimitive(matrix);
    const auto blocks = [&](bool second) {
        QImage image(frameSize, QImage::Format_RGBA8888);
        for (int y = 0; y < frameSize.height(); ++y) {
            for (int x = 0; x < frameSize.width(); ++x) {
                const int k = (x / 10) + 6 * (y / 10);
                const QColor c(20 + 9 * k, 220 - 8 * k, second ? 240 - 5 * k : 30 + 5 * k);
                image.setPixelColor(x, y, c);
            }
        }
        return image;
    };
    PictureFrame first(blocks(false));
    PictureFrame second(blocks(true));

    PixelMappingForm form(&fx.context);
    form.setGeometry(60, 60, 900, 700);
    form.rebuild();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.dmxButton(), Qt::LeftButton);
    auto *dmx = static_cast<DMXDeviceController *>(
        form.devicesView()->controllerOfType(PixelDeviceController::DMXType));
    QVERIFY(dmx);
    // The hover's hold never runs out by itself here: only the leave ends it.
    dmx->setClock([] { return qint64(0); });
    PixelMatrix *cells = form.record(matrix->id())->view->matrix();
    const auto fixtureOn = [&](int port, int column) {
        DMXDeviceHolder *holder = dmx->addArtNetHolder();
        static_cast<ArtNetDMXDevice *>(holder->device())->universeChanged(port);
        DMXFixture *fixture = holder->fixtures.first();
        fixture->pixelsBox->setValue(Leds);
        QTest::mouseClick(fixture->button, Qt::LeftButton);
        press(cells, cells->cellCentre(QPoint(column, 0)));
        dragTo(cells, cells->cellCentre(QPoint(column, 1)));
        release(cells, cells->cellCentre(QPoint(column, 1)));
        for (const PixelMappingElement &e : form.record(matrix->id())->bindings()) {
            if (e.deviceKey == holder->id)
                return e;
        }
        return PixelMappingElement();
    };
    const PixelMappingElement a = fixtureOn(PortA, 0);
    const PixelMappingElement b = fixtureOn(PortB, 3);
    QCOMPARE(a.pixels.size(), Leds);
    QCOMPARE(b.pixels.size(), Leds);
    const QPoint away = form.mapToGlobal(QPoint(form.width() + 120, form.height() / 2));
    QVERIFY(movePointer(away));

    const auto pictureOf = [&](const PixelMappingElement &e) {
        const QVector<QRgb> colours = form.record(matrix->id())->colours();
        QVector<QRgb> leds;
        for (qint32 p : e.pixels)
            leds << colours.value(p);
        return channels(QStringLiteral("RGB"), leds);
    };
    const int dot = cells->indexOf(QPoint(0, 0));
    const int led = a.ledOfSensorPixel(dot);
    QVERIFY(led >= 0);
    const QColor selected = appColors->selected();
    const auto withDot = [&](QByteArray bytes) {
        bytes[3 * led] = char(selected.red());
        bytes[3 * led + 1] = char(selected.green());
        bytes[3 * led + 2] = char(selected.blue());
        return bytes;
    };
    const auto last = [this](int port) {
        const QVector<ArtDmxPacket> packets = m_capture.packetsOf(port);
        return packets.isEmpty() ? QByteArray() : packets.last().data;
    };

    form.processFrame(first.framebuffer.get());
    const QByteArray a1 = pictureOf(a), b1 = pictureOf(b);
    QVERIFY(a1 != withDot(a1));
    QTRY_COMPARE_WITH_TIMEOUT(last(PortA), a1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(last(PortB), b1, 20000);

    m_capture.mark();
    const QPoint onDot = cells->mapToGlobal(cells->cellCentre(QPoint(0, 0)));
    QVERIFY(movePointer(onDot));
    QTRY_VERIFY_WITH_TIMEOUT(cells->underMouse(), 20000);
    QVERIFY(movePointer(onDot + QPoint(1, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(last(PortA), withDot(a1), 20000);
    form.processFrame(second.framebuffer.get());
    const QByteArray a2 = pictureOf(a), b2 = pictureOf(b);
    QVERIFY(a2 != a1 && b2 != b1);
    QTRY_COMPARE_WITH_TIMEOUT(last(PortB), b2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(last(PortA), withDot(a2), 20000);
    QVERIFY(cells->underMouse());
    QVERIFY(movePointer(away));
    QTRY_COMPARE_WITH_TIMEOUT(last(PortA), a2, 20000);

    const QSet<QByteArray> allowedA{a1, withDot(a1), withDot(a2), a2};
    const QSet<QByteArray> allowedB{b1, b2};
    for (const ArtDmxPacket &packet : m_capture.packetsOf(PortA))
        QVERIFY2(allowedA.contains(packet.data), qPrintable(QString::fromLatin1(packet.data.toHex(' '))));
    for (const ArtDmxPacket &packet : m_capture.packetsOf(PortB))
        QVERIFY2(allowedB.contains(packet.data), qPrintable(QString::fromLatin1(packet.data.toHex(' '))));
}

ORBEL_TEST_MAIN(TestDMXArtNetOutput)
#include "tst_dmxartnetoutput.moc"
