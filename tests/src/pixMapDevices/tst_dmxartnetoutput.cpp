#include "artdmxcapture.h"
#include "artnet/artnetnode.h"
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
#include "sensorsampling.h"
#include "testsupport.h"
#include "utils/glloader.h"

#include <cmath>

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

} // namespace

// Two Art-Net universes fed by the pixel mapping, one in subnet 0 (an RGB
// fixture), one in subnet 2 (an RGBW and an RGB fixture), judged on the
// wire by tshark's Art-Net dissector.
class TestDMXArtNetOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void knownFrameOnTheWire();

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

    PixelSenderThread sender({{p.sensor->id(), &record}});
    const int passes = 3;
    for (int i = 0; i < passes; ++i)
        sender.sendOnce();
    QVERIFY(m_capture.waitForPackets(3 * passes));

    const QVector<ArtDmxPacket> universe1 = m_capture.packetsOf(0x01);
    const QVector<ArtDmxPacket> universe23 = m_capture.packetsOf(0x23);
    QCOMPARE(universe1.size(), passes);
    QCOMPARE(universe23.size(), 2 * passes);
    const QByteArray lowChannels = channels(QStringLiteral("RGB"), colours.mid(0, 4));
    for (int i = 0; i < passes; ++i) {
        QCOMPARE(universe1[i].sequence, i + 1);
        QCOMPARE(universe1[i].length, 12);
        QCOMPARE(universe1[i].data, lowChannels);
        QCOMPARE(universe1[i].destination, QStringLiteral("127.0.36.255"));
    }
    // The RGBW fixture's frame, and the RGB fixture's frame that repeats the
    // channels below it as the universe holds them at that moment.
    const QByteArray rgbwChannels = channels(QStringLiteral("RGBW"), colours.mid(4, 3));
    const QByteArray rgbChannels = channels(QStringLiteral("RGB"), {colours.at(7), colours.at(0)});
    QByteArray universe(512, 0);
    for (int i = 0; i < 2 * passes; ++i) {
        QCOMPARE(universe23[i].sequence, i + 1);
        // One node, one port per universe, taken at the first send.
        QCOMPARE(universe23[i].physical, 1 - universe1.first().physical);
        if (universe23[i].length == 12)
            universe.replace(0, 12, rgbwChannels);
        else
            universe.replace(12, 6, rgbChannels);
        QVERIFY(universe23[i].length == 12 || universe23[i].length == 18);
        QCOMPARE(universe23[i].data, universe.left(universe23[i].length));
    }

    // Running, the sender sends every element on every pass, frame or not:
    // the wire carries two frames of the second universe per frame of the
    // first, and the count grows with no new picture sampled.
    m_capture.mark();
    sender.start();
    QVERIFY(m_capture.waitForPackets(90));
    sender.requestStop();
    QVERIFY(sender.wait(10000));
    QVERIFY(m_capture.waitForPackets(m_capture.packets().size()));
    const QVector<ArtDmxPacket> after1 = m_capture.packetsOf(0x01);
    // The capture decodes what was sent; wait for the last ones to arrive.
    QTRY_COMPARE(m_capture.packetsOf(0x23).size(), 2 * m_capture.packetsOf(0x01).size());
    QVERIFY(after1.size() >= 30);
    QCOMPARE(m_capture.packetsOf(0x01).first().sequence, passes + 1);
}

ORBEL_TEST_MAIN(TestDMXArtNetOutput)
#include "tst_dmxartnetoutput.moc"
