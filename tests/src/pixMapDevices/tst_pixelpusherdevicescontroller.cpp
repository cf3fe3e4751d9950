#include "loglines.h"
#include "pusherannouncement.h"
#include "pusherfixture.h"
#include "sensorsampling.h"
#include "tsharkcapture.h"
#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/mydoublespinbox.h"
#include "GUI/slidebox.h"
#include "GUI/slider.h"
#include "processors/parameter.h"
#include "GUI/pixelmatrix.h"
#include "orbelresources.h"
#include "osc/oscmessage.h"
#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pixelpusher/registry/discoverthread.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "pixMapDevices/stripsettings.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "theme.h"
#include "utils/glloader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QBuffer>
#include <QSet>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>

using namespace orbeltest;

namespace {

const QString Mac = QStringLiteral("00-04-a3-1b-2c-ff");
const QString Base = QStringLiteral("/orbel/pixelpusher");

QStringList device(int group, int controller, int strips, int pixels)
{
    return {"--group", QString::number(group), "--controller", QString::number(controller), "--strips",
            QString::number(strips), "--pixels", QString::number(pixels)};
}

void dispatch(PixelPusherDevicesController *c, const QString &address, const QVariant &value)
{
    OSCMessage message(address, {value});
    c->dispatchOSC(QDateTime::currentDateTime(), &message);
    // The controller takes OSC values on its own thread's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

PixelMappingElement element(PixelPusherDevicesController *c, int strip, int start, int count,
                            QVector<qint32> pixels = {})
{
    PixelMappingElement e;
    e.controller = c;
    e.deviceKey = PixelPusherDevicesController::deviceKey(Mac);
    e.index = strip;
    e.startPixel = start;
    e.pixelCount = count;
    e.pixels = std::move(pixels);
    return e;
}

QVector<QRgb> coloursOf(const PusherStrip *strip, int from, int count)
{
    QVector<QRgb> out;
    for (int i = from; i < from + count; ++i)
        out << strip->colour(i);
    return out;
}

QByteArray saved(PixelPusherDevicesController *c)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    c->save(out);
    return bytes;
}

// A frame of 6 x 4 blocks of 20 x 20 pixels, each of its own colour,
// from (40, 40) on, row 0 at the bottom; black around them.
const QSize FrameSize(200, 150);

QRgb blockColour(int column, int row)
{
    return qRgb(10 + 40 * column, 20 + 50 * row, 200 - 30 * column);
}

QImage blockFrame()
{
    QImage picture(FrameSize, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    for (int y = 40; y < 120; ++y) {
        for (int x = 40; x < 160; ++x)
            picture.setPixel(x, y, blockColour((x - 40) / 20, (y - 40) / 20));
    }
    return picture;
}

// The colour under a sensor point (normalised, y upwards).
QRgb colourAt(QPointF position)
{
    const int x = int(position.x() * FrameSize.width());
    const int y = int(position.y() * FrameSize.height());
    return blockColour((x - 40) / 20, (y - 40) / 20);
}

// A strip's part of a pixel datagram: its number, then red, blue and green
// of each colour times the power scale.
QByteArray stripBytes(int strip, const QVector<QRgb> &colours, double scale)
{
    QByteArray out(1, char(strip));
    for (QRgb c : colours)
        out.append(char(int(qRed(c) * scale))).append(char(int(qBlue(c) * scale))).append(char(int(qGreen(c) * scale)));
    return out;
}

// The index of the first datagram whose payload (after the sequence number)
// is the given bytes, from index `from` on; -1 when there is none.
int findPayload(const QList<SimulatedPusher::Packet> &packets, const QByteArray &payload, int from = 0)
{
    for (int i = qMax(0, from); i < packets.size(); ++i) {
        if (packets.at(i).bytes.mid(4) == payload)
            return i;
    }
    return -1;
}

quint32 sequenceOf(const SimulatedPusher::Packet &packet)
{
    return qFromLittleEndian<quint32>(packet.bytes.constData());
}

bool load(PixelPusherDevicesController *c, const QByteArray &bytes, qint32 version)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    c->load(in, version);
    return in.status() == QDataStream::Ok;
}


// The settings of the LED controllers as a project file stores them, field
// by field: the common settings, then each controller with its strips.
struct StoredPusherSettings
{
    struct Strip
    {
        qint32 white = 255;
        double gamma = 1.0;
        qint32 pixels = 6;
        qint32 start = 0;
    };
    struct Controller
    {
        quint32 key = PixelPusherDevicesController::deviceKey(Mac);
        qint32 white = 255;
        QVector<Strip> strips{Strip(), Strip(), Strip()};
    };

    qint32 white = 200;
    double gammas[4] = {1.5, 1.0, 0.75, 1.0};
    QVector<Controller> controllers{Controller()};

    QByteArray bytes() const
    {
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << false << false << white << gammas[0] << gammas[1] << gammas[2] << gammas[3]
            << qint32(controllers.size());
        for (const Controller &c : controllers) {
            out << qint32(c.key) << c.white << qint32(c.strips.size());
            for (const Strip &strip : c.strips)
                out << strip.white << strip.gamma << strip.pixels << strip.start;
        }
        return block;
    }
};

// The pixel-mapping block of a project without sensors whose devices are
// the LED controllers of these settings.
QByteArray mappingBlockOf(const QByteArray &pusherSettings)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    PixelMappingBlock::writeHeader(out, 0);
    out << qint32(1) << qint32(PixelDeviceController::PixelPusherType);
    out.writeRawData(pusherSettings.constData(), pusherSettings.size());
    return block;
}

// A second picture: every block of blockFrame() in its inverse colour.
QImage invertedFrame()
{
    QImage picture = blockFrame();
    picture.invertPixels();
    return picture;
}

QRgb inverted(QRgb c)
{
    return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
}

// The pixel-mapping window with a 6 x 4 matrix sensor over blockFrame(),
// its PixelPusher switch on, a stand-in controller of 3 strips of 6 LEDs:
// strip 1 bound down the first column and back, strip 3 down the fourth,
// strip 2 bound to nothing. The pixel sender runs; nothing samples a frame
// unless the test does, and nothing else asks for one.
struct StripRig
{
    static constexpr int Leds = 6;

    // Where the project is saved to be opened again: it outlives the
    // project, which holds its file while it is open.
    TempFolder folder;
    PusherFixture f;
    MatrixSensor *matrix = nullptr;
    std::unique_ptr<PixelMappingForm> form;
    PixelPusherDevicesController *c = nullptr;
    SimulatedPusher *sim = nullptr;
    PusherDeviceEntry *entry = nullptr;
    PixelMatrix *cells = nullptr;
    PixelMappingElement first;
    PixelMappingElement third;

    // options: further program options of the stand-in controller.
    bool build(const QStringList &options = {})
    {
        f.fx.project->targetSize = FrameSize;
        matrix = new MatrixSensor(&f.fx.context);
        matrix->parameters()->at(0)->setValue(6);
        matrix->parameters()->at(1)->setValue(4);
        auto at = [](double x, double y) { return QPointF(x / FrameSize.width(), y / FrameSize.height()); };
        matrix->setOutputCorners(at(40.25, 120.25), at(160.25, 120.25), at(160.25, 40.25), at(40.25, 40.25));
        matrix->updateGeometry();
        f.fx.project->addPrimitive(matrix);
        form = std::make_unique<PixelMappingForm>(&f.fx.context);
        form->setGeometry(60, 60, 900, 700);
        form->rebuild();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return false;
        QTest::mouseClick(form->pixelPusherButton(), Qt::LeftButton);
        c = static_cast<PixelPusherDevicesController *>(
            form->devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));
        if (!c)
            return false;
        f.useController(c);
        sim = f.addPusher(device(1, 1, 3, Leds) + options);
        entry = f.entryOf(Mac);
        if (!sim || !entry || !QTest::qWaitFor([&] { return entry->deviceBox && entry->deviceBox->isVisibleTo(form.get()); }))
            return false;
        cells = form->record(matrix->id())->view->matrix();
        first = bind(0, 0);
        third = bind(2, 3);
        return first.pixels.size() == Leds && third.pixels.size() == Leds;
    }

    PixelMappingElement bind(int strip, int column)
    {
        QTest::mouseClick(entry->strips[strip].button, Qt::LeftButton);
        press(cells, cells->cellCentre(QPoint(column, 0)));
        dragTo(cells, cells->cellCentre(QPoint(column, 1)));
        release(cells, cells->cellCentre(QPoint(column, 1)));
        return form->record(matrix->id())->binding(qHash(c->stripElement(*entry, strip)));
    }

    // The LEDs of a bound strip under the first picture (or the second).
    QVector<QRgb> ledsOf(const PixelMappingElement &e, bool second = false) const
    {
        QVector<QRgb> leds;
        for (qint32 p : e.pixels) {
            const QRgb c = colourAt(matrix->samplePoints().at(p).position);
            leds << (second ? inverted(c) : c);
        }
        return leds;
    }

    // The receive times (ns) of the datagrams from index `from` on that
    // carry the strip: one a frame.
    QVector<qint64> framesOf(int strip, int from = 0) const
    {
        QVector<qint64> times;
        const QList<SimulatedPusher::Packet> packets = sim->packets();
        for (int i = qMax(0, from); i < packets.size(); ++i) {
            if (SimulatedPusher::stripsIn(packets.at(i).bytes, Leds).contains(strip))
                times.append(packets.at(i).nanoseconds);
        }
        return times;
    }

    // The project saved and opened again, as Project > Load does (and the
    // autosave's restore), and the picture sampled again as the pixel output
    // does after the rebuild that follows.
    bool openAgain(const PictureFrame &picture)
    {
        const QString path = folder.file(QStringLiteral("strips.orb"));
        QFile file(path);
        if (!f.fx.project->saveProject(&file, false))
            return false;
        file.close();
        const int id = matrix->id();
        if (!f.fx.project->loadProject(path, false))
            return false;
        matrix = qobject_cast<MatrixSensor *>(f.fx.project->primitives.value(id));
        // As build() places it: the canvas is not here to.
        if (matrix)
            matrix->updateGeometry();
        if (!matrix
            || !QTest::qWaitFor([this] { return !form->rebuildTimer()->isActive() && form->records().size() == 1; },
                                20000))
            return false;
        form->processFrame(picture.framebuffer.get());
        return true;
    }

    // The settings dialog of a strip (of the first band) opened with a
    // click on its button.
    bool showStripSettings(int strip)
    {
        auto *grid = qobject_cast<QGridLayout *>(entry->strips[0].button->parentWidget()->layout()->itemAt(1)->layout());
        if (!grid)
            return false;
        QWidget *settings = grid->itemAtPosition(1, 2 * strip)->widget();
        QTest::mouseClick(settings, Qt::LeftButton, Qt::NoModifier, settings->rect().center());
        return QTest::qWaitForWindowExposed(c->stripSettings());
    }

    // A white level typed into a strip's dialog and taken with Return.
    bool takeWhiteLevel(int strip, const QString &typed)
    {
        if (!showStripSettings(strip))
            return false;
        Slider *white = c->stripSettings()->whiteSlider();
        doubleClick(white, QPoint(10, 10));
        QWidget *editor = white->valueEditor();
        if (!editor->isVisible())
            return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        return entry->strips[strip].whiteLevel == typed.toInt();
    }

    // The datagrams from index `from` on that carry strip 1 and strip 3 as
    // they are under that picture.
    int pictureAt(bool second, int from = 0) const
    {
        const QByteArray a = stripBytes(0, ledsOf(first, second), 1.0);
        const QByteArray b = stripBytes(2, ledsOf(third, second), 1.0);
        const QList<SimulatedPusher::Packet> packets = sim->packets();
        QByteArray strip0;
        for (int i = qMax(0, from); i < packets.size(); ++i) {
            const QMap<int, QByteArray> strips = SimulatedPusher::stripsIn(packets.at(i).bytes, Leds);
            if (strips.contains(0))
                strip0 = strips.value(0);
            if (strips.value(2) == b && strip0 == a)
                return i;
        }
        return -1;
    }
};

} // namespace

class TestPixelPusherDevicesController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mappedFrameReachesTheController();
    void wireJudgedByTshark();
    void discoveredDeviceInPanelAndElements();
    void correctionChains();
    // Before the tests that hold values: each address is told once a run.
    void heldValuesAreToldOncePerAddress();
    void oscValuesAreCheckedAndHeld_data();
    void oscValuesAreCheckedAndHeld();
    void valuelessOscCommandsAreRefusedWithALine_data();
    void valuelessOscCommandsAreRefusedWithALine();
    void oscsendReachesTheController();
    void powerBudget();
    void highlightHoldAndFill();
    void holdEndWaitsForAPassBeforeTheNextFrame();
    void leavingAStripButtonEndsItsHighlight();
    void passesSendChangesAndRefreshAStillPicture();
    void stillPictureAndChangesOnTheWire();
    void hoverLightsTheHoveredLedsAloneOnTheWire();
    void stillPictureKeepsItsPaceOnEveryPath_data();
    void stillPictureKeepsItsPaceOnEveryPath();
    void shownRatesAreTheRatesOnTheWire_data();
    void shownRatesAreTheRatesOnTheWire();
    void typedStripSettingsReachTheWireWhenTaken_data();
    void typedStripSettingsReachTheWireWhenTaken();
    void savedSettingsRoundTrip();
    void loadedValuesAreBounded();
    void valuesAFileLoadChangesAreTold_data();
    void valuesAFileLoadChangesAreTold();
    void deviceLeavesAndComesBack();
    void devicesThatComeAndGoLeaveNothing();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestPixelPusherDevicesController::initTestCase()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestPixelPusherDevicesController::cleanupTestCase()
{
    m_gl.reset();
}

// The whole road: a known frame sampled by the pixel-mapping window at a
// matrix sensor, two strips bound to it, the stand-in controller found on
// the network and receiving the strips as pixel datagrams.
void TestPixelPusherDevicesController::mappedFrameReachesTheController()
{
    PusherFixture f;
    f.fx.project->targetSize = FrameSize;
    auto *matrix = new MatrixSensor(&f.fx.context);
    matrix->parameters()->at(0)->setValue(6);
    matrix->parameters()->at(1)->setValue(4);
    auto at = [](double x, double y) { return QPointF(x / FrameSize.width(), y / FrameSize.height()); };
    matrix->setOutputCorners(at(40.25, 120.25), at(160.25, 120.25), at(160.25, 40.25), at(40.25, 40.25));
    matrix->updateGeometry();
    f.fx.project->addPrimitive(matrix);
    PictureFrame frame(blockFrame());

    PixelMappingForm form(&f.fx.context);
    form.resize(900, 700);
    form.rebuild();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.pixelPusherButton(), Qt::LeftButton);
    auto *c = static_cast<PixelPusherDevicesController *>(
        form.devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));
    QVERIFY(c);
    f.useController(c);
    SimulatedPusher *sim = f.addPusher(device(1, 1, 3, 6));
    QVERIFY(sim);
    PusherDeviceEntry *entry = f.entryOf(Mac);
    QTRY_VERIFY(entry->deviceBox->isVisibleTo(&form));

    // Strip 3 down the fourth column and back, strip 1 down the first: the
    // datagrams carry them in strip order whatever the order of binding.
    PixelMatrix *cells = form.record(matrix->id())->view->matrix();
    auto bind = [&](int strip, int column) {
        QTest::mouseClick(entry->strips[strip].button, Qt::LeftButton);
        press(cells, cells->cellCentre(QPoint(column, 0)));
        dragTo(cells, cells->cellCentre(QPoint(column, 1)));
        release(cells, cells->cellCentre(QPoint(column, 1)));
        return form.record(matrix->id())->binding(qHash(c->stripElement(*entry, strip)));
    };
    const PixelMappingElement third = bind(2, 3);
    const PixelMappingElement first = bind(0, 0);
    QCOMPARE(first.pixels.size(), 6);
    QCOMPARE(third.pixels.size(), 6);
    auto ledsOf = [&](const PixelMappingElement &e) {
        QVector<QRgb> leds;
        for (qint32 p : e.pixels)
            leds << colourAt(matrix->samplePoints().at(p).position);
        return leds;
    };

    // Frames until one carries this frame's colours (the pixel sender takes
    // each frame's colours on its own rhythm).
    auto frameWith = [&](const QByteArray &a, const QByteArray &b, int from = 0) {
        int found = -1;
        const bool seen = QTest::qWaitFor(
            [&] {
                form.processFrame(frame.framebuffer.get());
                const QList<SimulatedPusher::Packet> packets = sim->packets();
                for (int i = findPayload(packets, a, from); i >= 0 && found < 0; i = findPayload(packets, a, i + 1)) {
                    if (i + 1 < packets.size() && packets.at(i + 1).bytes.mid(4) == b
                        && sequenceOf(packets.at(i + 1)) == sequenceOf(packets.at(i)) + 1)
                        found = i;
                }
                return found >= 0;
            },
            30000);
        return seen ? found : -1;
    };
    const int i = frameWith(stripBytes(0, ledsOf(first), 1.0), stripBytes(2, ledsOf(third), 1.0));
    QVERIFY2(i >= 0, qPrintable(QString::number(sim->packets().size()) + " datagrams, none with the frame"));
    QCOMPARE(form.record(matrix->id())->colours().value(first.pixels.at(1)), ledsOf(first).at(1));

    // Paced: after every datagram the sender pauses 4 ms plus the 3 ms
    // the output controller asks for.
    const QList<SimulatedPusher::Packet> packets = sim->packets();
    for (int k = 1; k < packets.size(); ++k)
        QVERIFY2(packets.at(k).nanoseconds - packets.at(k - 1).nanoseconds >= 7000000,
                 qPrintable(QStringLiteral("datagram %1 came %2 ns after the one before")
                                .arg(k)
                                .arg(packets.at(k).nanoseconds - packets.at(k - 1).nanoseconds)));

    // A power limit of half the pixels' full power, against a controller
    // that announces that much: every value halved.
    sim->set("power", QString::number(3 * 6 * 765));
    QVERIFY(sim->announce());
    QVERIFY(f.oscsend("/orbel/pixelpusher/powerlimit", "f", "0.5"));
    QTRY_COMPARE(c->registry()->powerScale(), 0.5);
    const int halved = frameWith(stripBytes(0, ledsOf(first), 0.5), stripBytes(2, ledsOf(third), 0.5), i + 2);
    QVERIFY(halved > i);

    // Mute: every strip black once, then nothing until the mute ends.
    QVERIFY(f.oscsend("/orbel/pixelpusher/mute", "i", "1"));
    QTRY_VERIFY(c->isHeld());
    const QByteArray black(18, '\0');
    const int blank = frameWith(QByteArray(1, '\0') + black + QByteArray(1, '\1') + black,
                                QByteArray(1, '\2') + black, halved + 2);
    QVERIFY(blank > halved);
    for (int n = 0; n < 3; ++n)
        form.processFrame(frame.framebuffer.get());
    QVERIFY(f.oscsend("/orbel/pixelpusher/mute", "i", "0"));
    QTRY_VERIFY(!c->isHeld());
    const int back = frameWith(stripBytes(0, ledsOf(first), 0.5), stripBytes(2, ledsOf(third), 0.5), blank + 2);
    QVERIFY(back > blank);
    const QList<SimulatedPusher::Packet> after = sim->packets();
    QCOMPARE(sequenceOf(after.at(blank + 2)), sequenceOf(after.at(blank + 1)) + 1);
    QVERIFY(findPayload(after, QByteArray(1, '\0') + black + QByteArray(1, '\1') + black, blank + 1) < 0);
}

// The pixel datagrams as an independent judge decodes them: tshark on the
// loopback sees a written frame go out to the address and port the stand-in
// controller announced, strip by strip in the channel order of each strip,
// with consecutive sequence numbers and the pause between datagrams.
void TestPixelPusherDevicesController::wireJudgedByTshark()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    SimulatedPusher *sim = f.addPusher(device(1, 1, 3, 4) + QStringList{"--per-packet", "2"});
    QVERIFY(sim);
    TsharkCapture capture;
    QVERIFY2(capture.start(QStringLiteral("udp dst port %1").arg(sim->dataPort()), QString(),
                           {"ip.dst", "udp.dstport", "frame.time_epoch", "udp.payload"}),
             qPrintable(capture.error()));

    // Strip 0 in the default channel order, strip 2 with a white channel;
    // strip 1 untouched, so its group carries strip 0 alone.
    c->setStripPixelType(f.entryOf(Mac), 2, PixelType(QStringLiteral("RGBW")));
    QVERIFY(c->isReady(element(c, 0, 0, 4)));
    c->beginPass();
    c->sendPixels({qRgb(0x10, 0x20, 0x30), qRgb(0x11, 0x22, 0x33), qRgb(0x01, 0x02, 0x03), qRgb(0xFE, 0x80, 0x00)},
                  element(c, 0, 0, 4, {0, 1, 2, 3}));
    // White of (0x60, 0x30, 0x90): saturation 170, (255 - 170) x 288 / 765 = 32.
    c->sendPixels({qRgb(0x60, 0x30, 0x90), qRgb(0xFF, 0x00, 0x00)}, element(c, 2, 0, 2, {0, 1}));
    c->endPass();

    QVERIFY2(capture.waitForPackets(2, 60000), qPrintable(QString::number(capture.packets().size())));
    const QVector<QStringList> packets = capture.packets();
    for (const QStringList &p : packets) {
        QCOMPARE(p.value(0), QStringLiteral("127.0.0.1"));
        QCOMPARE(p.value(1), QString::number(sim->dataPort()));
    }
    QCOMPARE(packets.at(0).value(3), QStringLiteral("00000000" "00" "103020" "113322" "010302" "fe0080"));
    QCOMPARE(packets.at(1).value(3), QStringLiteral("01000000" "02" "609030200000" "ff0000000000"));
    // 4 ms for a controller without an update period, 3 ms more that the
    // output controller asks for.
    const double gap = packets.at(1).value(2).toDouble() - packets.at(0).value(2).toDouble();
    QVERIFY2(gap >= 0.0069, qPrintable(QString::number(gap)));
}

void TestPixelPusherDevicesController::discoveredDeviceInPanelAndElements()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QCOMPARE(c->type(), int(PixelDeviceController::PixelPusherType));
    QCOMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: ..."));
    SimulatedPusher *sim = f.addPusher(device(2, 3, 6, 10));
    QVERIFY(sim);
    PusherDeviceEntry *entry = f.entryOf(Mac);
    QCOMPARE(entry->stripCount, 6);
    QTRY_COMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: 1"));
    QVERIFY(c->groupBox(2));
    QCOMPARE(c->deviceBox(2, 3), entry->deviceBox.data());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(entry->strips[i].button->text(), QString::number(i + 1));
    QVERIFY(!entry->strips[6].button);
    QCOMPARE(entry->infoLabel->text(), QStringLiteral("MAC: %1\nIP: 127.0.0.1:%2\nSW ver.1.21 / HW rev. 1.00\n"
                                                      "Length of strips: 10\nSend FPS: 0.00")
                                           .arg(Mac)
                                           .arg(sim->dataPort()));

    const QList<PixelMappingElement> list = c->elements();
    QCOMPARE(list.size(), 6);
    QCOMPARE(list.at(4).index, 4);
    QCOMPARE(list.at(4).pixelCount, 10);
    QCOMPARE(list.at(4).deviceKey, qint64(PixelPusherDevicesController::deviceKey(Mac)));
    QCOMPARE(c->elementText(element(c, 0, 0, 10)), QStringLiteral("PixelPusher [2:3] strip 1"));
    QCOMPARE(c->elementText(element(c, 0, 9, 10)), QStringLiteral("PixelPusher [2:3] strip 1, start with 10"));
    QVERIFY(c->hasElementDevice(list.at(0)));
    QCOMPARE(c->elementWidget(list.at(0)), static_cast<QWidget *>(entry->deviceBox.data()));
    PixelMappingElement stranger = list.at(0);
    stranger.deviceKey = 77;
    QCOMPARE(c->elementText(stranger), QStringLiteral("PixelPusher device not found."));
    QVERIFY(!c->hasElementDevice(stranger));
    QVERIFY(!c->isReady(stranger));
    QVERIFY(!c->entry(77));

    const QStringList help = c->helpLines();
    QVERIFY(help.contains(Base + "/mute i, [1;0]"));
    QVERIFY(help.contains(Base + "/group2/controler3/strip6/whitelevel f , [0.0 - 1.0]"));
    QVERIFY(help.contains(Base + "/group2/controler3/whitelevel f , [0.0 - 1.0]"));

    // A strip button chooses its strip; selecting an element clicks it.
    QSignalSpy chosen(c, &PixelDeviceController::choicedDevice);
    c->selectElement(list.at(3));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().value<PixelMappingElement>().index, 3);
    QVERIFY(entry->strips[3].button->isPushed());
}

void TestPixelPusherDevicesController::correctionChains()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    PusherStrip *strip = f.entryOf(Mac)->device->strip(1);
    QCOMPARE(strip->redChain().tables().size(), 6);
    QCOMPARE(strip->whiteChain().tables().size(), 5);
    c->setLogCorrection(true);
    QCOMPARE(strip->redChain().tables().size(), 7);
    QCOMPARE(strip->whiteChain().tables().size(), 6);
    QVERIFY(c->logCorrectionBox()->isChecked());

    // Global white 128 and the strip's gamma 2: red 255 -> 255 -> 128; with
    // the logarithmic curve after the gammas.
    c->setLogCorrection(false);
    c->setWhiteLevel(128, false);
    c->setStripGamma(f.entryOf(Mac), 1, 2.0);
    strip->fill(0, 0xFFFF8000);
    QCOMPARE(strip->toBytes().left(3).toHex(), QByteArray("800020"));
}

void TestPixelPusherDevicesController::oscValuesAreCheckedAndHeld_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("white 0.5") << "/whitelevel" << QVariant(0.5) << "white" << 127.0;
    QTest::newRow("white 1.2") << "/whitelevel" << QVariant(1.2) << "white" << 255.0;
    QTest::newRow("white -0.1") << "/whitelevel" << QVariant(-0.1) << "white" << 0.0;
    QTest::newRow("white NaN refused") << "/whitelevel" << QVariant(nan) << "white" << 255.0;
    QTest::newRow("white text refused") << "/whitelevel" << QVariant("half") << "white" << 255.0;
    QTest::newRow("gamma 2") << "/gamma" << QVariant(2.0) << "gamma" << 2.0;
    QTest::newRow("gamma huge") << "/gamma" << QVariant(1e30) << "gamma" << 10.0;
    QTest::newRow("gamma negative") << "/gamma" << QVariant(-3.0) << "gamma" << double(0.001f);
    QTest::newRow("gamma infinite refused") << "/gamma" << QVariant(inf) << "gamma" << 1.0;
    QTest::newRow("red gamma") << "/gamma/r" << QVariant(0.5f) << "red" << 0.5;
    QTest::newRow("strip white 1.2 held") << "/group1/controler1/strip2/whitelevel" << QVariant(1.2) << "strip white"
                                          << 255.0;
    QTest::newRow("strip gamma") << "/group1/controler1/strip2/gamma" << QVariant(2.5) << "strip gamma" << 2.5;
    QTest::newRow("device white") << "/group1/controler1/whitelevel" << QVariant(0.25) << "device white" << 63.0;
    QTest::newRow("mute 1") << "/mute" << QVariant(1) << "held" << 1.0;
    QTest::newRow("mute true") << "/mute" << QVariant(true) << "held" << 1.0;
    QTest::newRow("mute NaN refused") << "/mute" << QVariant(nan) << "held" << 0.0;
    QTest::newRow("ready for reset 3") << "/readyforreset" << QVariant(3) << "reset ms" << 3000.0;
    QTest::newRow("ready for reset held to an hour") << "/readyforreset" << QVariant(99999999) << "reset ms"
                                                     << 3600000.0;
    QTest::newRow("ready for reset negative") << "/readyforreset" << QVariant(-5) << "reset ms" << 0.0;
    QTest::newRow("ready for reset past int refused") << "/readyforreset" << QVariant(1e12) << "held" << 0.0;
    QTest::newRow("power limit 2") << "/powerlimit" << QVariant(2.0) << "limit" << -1.0;
    QTest::newRow("power limit -1 held to 0") << "/powerlimit" << QVariant(-1.0) << "limit" << 1.0;
    QTest::newRow("power limit 0.5") << "/powerlimit" << QVariant(0.5) << "limit" << double(2 * 4 * 765 / 2);
    QTest::newRow("autothrottle") << "/autothrottle" << QVariant(1) << "autothrottle" << 1.0;
}

void TestPixelPusherDevicesController::valuelessOscCommandsAreRefusedWithALine_data()
{
    QTest::addColumn<QString>("address");
    for (const char *address : {"/autothrottle", "/logCorrection", "/powerlimit", "/whitelevel", "/gamma/r", "/mute",
                                "/readyforreset", "/group1/controler1/whitelevel",
                                "/group1/controler1/strip2/gamma"})
        QTest::newRow(address) << QString::fromLatin1(address);
}

// A message without a value (none, or only a nil) changes nothing and says
// so in one line.
void TestPixelPusherDevicesController::valuelessOscCommandsAreRefusedWithALine()
{
    QFETCH(QString, address);
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    PusherDeviceEntry *entry = f.entryOf(Mac);
    const auto state = [&] {
        return QStringList{QString::number(c->whiteLevel()), QString::number(c->gamma()),
                           QString::number(c->redGamma()), QString::number(c->isHeld()),
                           QString::number(c->registry()->autoThrottle()),
                           QString::number(double(c->registry()->totalPowerLimit())),
                           QString::number(entry->deviceWhiteLevel), QString::number(entry->strips[1].gamma)};
    };
    const QStringList before = state();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("OSC %1%2: the command carries no value and is refused")
                                                      .arg(Base, address)));
    OSCMessage message(Base + address);
    c->dispatchOSC(QDateTime::currentDateTime(), &message);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(state(), before);
}

void TestPixelPusherDevicesController::oscValuesAreCheckedAndHeld()
{
    QFETCH(QString, address);
    QFETCH(QVariant, value);
    QFETCH(QString, what);
    QFETCH(double, expected);
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    PusherDeviceEntry *entry = f.entryOf(Mac);
    if (QTest::currentDataTag() == QByteArray("white text refused"))
        QTest::ignoreMessage(QtWarningMsg, "OSC /orbel/pixelpusher/whitelevel: the value half is refused");
    else if (QByteArray(QTest::currentDataTag()).contains("refused"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OSC /orbel/pixelpusher/.*: the value .* is refused$"));
    dispatch(c, Base + address, value);
    double actual = 0;
    if (what == "white")
        actual = c->whiteLevel();
    else if (what == "gamma")
        actual = c->gamma();
    else if (what == "red")
        actual = c->redGamma();
    else if (what == "strip white")
        actual = entry->strips[1].whiteLevel;
    else if (what == "strip gamma")
        actual = entry->strips[1].gamma;
    else if (what == "device white")
        actual = entry->deviceWhiteLevel;
    else if (what == "held")
        actual = c->isHeld() ? 1 : 0;
    else if (what == "reset ms")
        actual = c->holdTimer()->isActive() && c->isHeld() ? c->holdTimer()->interval() : -1;
    else if (what == "limit")
        actual = double(c->registry()->totalPowerLimit());
    else if (what == "autothrottle")
        actual = c->registry()->autoThrottle() ? 1 : 0;
    QCOMPARE(actual, expected);

    // Global settings wait while a project loads; a device's do not.
    f.fx.project->restoring = true;
    dispatch(c, Base + "/whitelevel", 0.2);
    dispatch(c, Base + "/group1/controler1/strip1/whitelevel", 0.0);
    f.fx.project->restoring = false;
    QVERIFY(c->whiteLevel() != 51);
    QCOMPARE(entry->strips[0].whiteLevel, 0);
}

// A value held to its control's range is told once for each address, as
// the editor's other addresses tell theirs; a value in range says nothing.
void TestPixelPusherDevicesController::heldValuesAreToldOncePerAddress()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    struct Case
    {
        const char *address;
        QVariant value;
        const char *taken;
    };
    const QList<Case> cases{{"/powerlimit", 3.0, "1"},
                            {"/whitelevel", -2.0, "0"},
                            {"/gamma/g", 1e30, "10"},
                            {"/readyforreset", 99999999, "3600"},
                            {"/group1/controler1/whitelevel", 7.0, "1"},
                            {"/group1/controler1/strip2/gamma", -1.0, "0.001"},
                            {"/group1/controler1/strip1/whitelevel", 1.5, "1"}};
    orbeltest::LogLines log;
    for (const Case &held : cases) {
        const QString address = Base + QLatin1String(held.address);
        const QString told = QStringLiteral("OSC %1: the value %2 is out of range and was taken as %3")
                                 .arg(address, held.value.toString(), QLatin1String(held.taken));
        dispatch(c, address, held.value);
        dispatch(c, address, held.value);
        QVERIFY2(log.lines().filter(told).size() == 1, qPrintable(told + "\n" + log.lines().join('\n')));
    }
    const int lines = log.lines().size();
    dispatch(c, Base + "/gamma/b", 2.0);
    dispatch(c, Base + "/group1/controler1/strip2/whitelevel", 0.5);
    QCOMPARE(log.lines().size(), lines);
}

void TestPixelPusherDevicesController::oscsendReachesTheController()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    QVERIFY(f.oscsend(Base + "/mute", "i", "1"));
    QTRY_VERIFY(c->isHeld());
    QVERIFY(f.oscsend(Base + "/gamma/b", "f", "2.5"));
    QTRY_COMPARE(c->blueGamma(), 2.5);
    QTRY_COMPARE(double(c->blueSlider()->value()), 2.5);
    QVERIFY(f.oscsend(Base + "/mute", "i", "0"));
    QTRY_VERIFY(!c->isHeld());
}

void TestPixelPusherDevicesController::powerBudget()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    c->setPowerLimit(0.5, false);
    QCOMPARE(c->registry()->totalPowerLimit(), qint64(-1)); // nothing to share yet
    QVERIFY(f.addPusher(device(1, 1, 8, 100) + QStringList{"--power", "100000"}));
    QVERIFY(f.addPusher(device(1, 2, 8, 100) + QStringList{"--mac", "00-04-a3-1b-2c-01"}));
    QCOMPARE(c->totalPixelPower(), qint64(1600) * 765);
    // The budget follows the devices (the slider kept 50 %).
    QCOMPARE(c->registry()->totalPowerLimit(), qint64(1600) * 765 / 2);
    QCOMPARE(double(c->powerSlider()->value()), 50.0);
    QCOMPARE(c->registry()->powerScale(), 1.0); // 100000 announced, within the budget
    c->setPowerLimit(1.0, false);
    QCOMPARE(c->registry()->totalPowerLimit(), qint64(-1));
    QCOMPARE(c->registry()->powerScale(), 1.0);
    // 0 % is a budget of nothing, not "no limit".
    c->setPowerLimit(0.0, true);
    QCOMPARE(c->registry()->totalPowerLimit(), qint64(1));
    QCOMPARE(c->registry()->powerScale(), 1.0 / 100000);
}

void TestPixelPusherDevicesController::highlightHoldAndFill()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 10, 16)));
    // Without a running sender the frame-ready flag stays as the controller
    // leaves it.
    c->registry()->stopPushing();
    const std::shared_ptr<PixelPusher> d = f.entryOf(Mac)->device;
    const QRgb red = 0xFFFF0000;
    const QRgb blue = 0xFF0000FF;
    const QRgb grey = 0xFF777777;
    for (int s = 0; s < d->stripCount(); ++s)
        d->strip(s)->fill(0, grey);

    // The whole element: red, blue, blue on its strip, over the picture;
    // every other LED keeps the picture, and nothing holds the output.
    c->highlight(element(c, 2, 10, 3), -1);
    QCOMPARE(coloursOf(d->strip(2), 9, 5), (QVector<QRgb>{grey, red, blue, blue, grey}));
    QCOMPARE(coloursOf(d->strip(5), 9, 5), QVector<QRgb>(5, grey));
    QVERIFY(!c->isHeld());
    QVERIFY(c->highlightTimer()->isActive());
    QCOMPARE(c->highlightTimer()->interval(), PixelPusherDevicesController::HighlightHoldMs);
    QVERIFY(d->isFrameReady());

    // Mapped colours land beneath the highlight and show at its end.
    c->sendPixels({0xFF123456}, element(c, 2, 10, 1, {0}));
    QCOMPARE(d->strip(2)->colour(10), red);
    c->sendPixels({0xFF123456}, element(c, 5, 10, 1, {0}));
    QCOMPARE(d->strip(5)->colour(10), 0xFF123456);
    d->setFrameReady(false);
    c->endHighlight();
    QVERIFY(!c->highlightTimer()->isActive());
    QVERIFY(d->isFrameReady());
    QCOMPARE(coloursOf(d->strip(2), 9, 5), (QVector<QRgb>{grey, 0xFF123456, grey, grey, grey}));
    // No highlight lasts: ending one makes no frame.
    d->setFrameReady(false);
    c->endHighlight();
    QVERIFY(!d->isFrameReady());

    // One sensor pixel: the LED it feeds red, the element's others as they
    // were; a pixel the element does not hold lights nothing.
    c->sendPixels({0xFF010101, 0xFF020202, 0xFF030303}, element(c, 3, 4, 3, {0, 1, 2}));
    c->highlight(element(c, 3, 4, 3, {7, 8, 9}), 8);
    QCOMPARE(coloursOf(d->strip(3), 4, 3), (QVector<QRgb>{0xFF010101, red, 0xFF030303}));
    c->endHighlight();
    c->highlight(element(c, 3, 4, 3, {7, 8, 9}), 42);
    QCOMPARE(coloursOf(d->strip(3), 4, 3), (QVector<QRgb>{0xFF010101, 0xFF020202, 0xFF030303}));
    // The timer ends a highlight the pointer never left.
    c->highlight(element(c, 3, 4, 3, {7, 8, 9}), 9);
    QSignalSpy ended(c->highlightTimer(), &QTimer::timeout);
    c->highlightTimer()->start(0);
    QVERIFY(ended.wait());
    QCOMPARE(d->strip(3)->colour(6), 0xFF030303);

    c->blackElement(element(c, 4, 8, 2));
    QCOMPARE(coloursOf(d->strip(4), 0, 16), QVector<QRgb>(16, 0));
    c->fillElement(element(c, 6, 12, 2), red);
    QCOMPARE(coloursOf(d->strip(6), 11, 5), (QVector<QRgb>{grey, red, red, red, red}));
    c->fillPixel(element(c, 7, 2, 3), 1, blue);
    QCOMPARE(coloursOf(d->strip(7), 2, 3), (QVector<QRgb>{0, blue, 0}));
    c->fillPixel(element(c, 7, 2, 3), 3, blue);
    QCOMPARE(coloursOf(d->strip(7), 2, 3), (QVector<QRgb>{0, 0, 0}));

    // Holding clears every strip, the ninth and tenth too, and a highlight
    // with them; the black goes out at once.
    c->highlight(element(c, 2, 10, 3), -1);
    d->setFrameReady(false);
    c->holdOutput();
    QVERIFY(d->isFrameReady());
    for (int s = 0; s < d->stripCount(); ++s)
        QCOMPARE(coloursOf(d->strip(s), 0, 16), QVector<QRgb>(16, 0));
    QVERIFY(c->isHeld());
    // Held: mapped colours stay off.
    c->sendPixels({0xFF123456}, element(c, 2, 0, 1, {0}));
    QCOMPARE(d->strip(2)->colour(0), 0u);
    c->releaseOutput();

    // The output stops: one black frame is ready to go, nothing after it.
    c->sendPixels({red}, element(c, 2, 0, 1, {0}));
    d->setFrameReady(false);
    c->stopOutput();
    QVERIFY(d->isFrameReady());
    for (int s = 0; s < d->stripCount(); ++s)
        QCOMPARE(coloursOf(d->strip(s), 0, 16), QVector<QRgb>(16, 0));
}

// A hold's end clears the strips, so that what it lit and no binding writes
// goes black. A pass that began before that clearing must not make a frame
// of those cleared strips: the whole fixture would flash black. The first
// pass that began after it has written the bound LEDs over them again.
void TestPixelPusherDevicesController::holdEndWaitsForAPassBeforeTheNextFrame()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    c->registry()->stopPushing();
    const std::shared_ptr<PixelPusher> d = f.entryOf(Mac)->device;
    const PixelMappingElement bound = element(c, 0, 0, 2, {0, 1});
    const QVector<QRgb> picture{0xFF112233, 0xFF445566};
    c->beginPass();
    c->sendPixels(picture, bound);
    c->endPass();
    c->holdOutput();
    d->setFrameReady(false);
    c->beginPass();
    c->releaseOutput();
    QVERIFY2(!d->isFrameReady(), "the hold's end made its cleared strips ready while passes come");
    c->endPass();
    QVERIFY2(!d->isFrameReady(), "a frame of cleared strips was made ready before a pass refilled them");

    c->beginPass();
    QVERIFY(c->isReady(bound));
    c->sendPixels(picture, bound);
    c->endPass();
    QVERIFY(d->isFrameReady());
    QCOMPARE(coloursOf(d->strip(0), 0, 3), (QVector<QRgb>{0xFF112233, 0xFF445566, 0}));
}

// The pointer on a strip's button lights that strip's LEDs over the
// picture, which the strip's other LEDs and the other strips keep; leaving
// the button shows the picture again at once, in a frame of its own.
// Leaving once the highlight is over makes no frame at all.
void TestPixelPusherDevicesController::leavingAStripButtonEndsItsHighlight()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    c->registry()->stopPushing();
    PusherDeviceEntry *entry = f.entryOf(Mac);
    const std::shared_ptr<PixelPusher> d = entry->device;
    c->setStripPixelCount(entry, 0, 2);
    const QVector<QRgb> picture{0xFF112233, 0xFF445566, 0xFF778899};
    c->sendPixels(picture, element(c, 0, 0, 3, {0, 1, 2}));
    c->sendPixels(picture, element(c, 1, 0, 3, {0, 1, 2}));
    ButtonWidget *button = entry->strips[0].button;
    QVERIFY(button);

    d->setFrameReady(false);
    emit button->hovered(true);
    QVERIFY(!c->isHeld());
    QVERIFY(d->isFrameReady());
    QCOMPARE(coloursOf(d->strip(0), 0, 3),
             (QVector<QRgb>{PixelPusherDevicesController::HighlightFirst, PixelPusherDevicesController::HighlightOther,
                            0xFF778899}));
    QCOMPARE(coloursOf(d->strip(1), 0, 3), picture);
    d->setFrameReady(false);
    emit button->hovered(false);
    QVERIFY(!c->highlightTimer()->isActive());
    QVERIFY(d->isFrameReady());
    QCOMPARE(coloursOf(d->strip(0), 0, 3), picture);

    // The highlight over while the pointer rests: leaving changes nothing.
    emit button->hovered(true);
    c->endHighlight();
    d->setFrameReady(false);
    emit button->hovered(false);
    QVERIFY(!d->isFrameReady());
    QCOMPARE(coloursOf(d->strip(0), 0, 3), picture);
}

// The passes put the picture out as Art-Net does: a pass that changes a
// strip makes a frame ready at its end; a picture that stays goes out again
// once its last frame is KeepAliveMs old, on the controller's clock, and
// not while the output is held (a mute sends black once).
void TestPixelPusherDevicesController::passesSendChangesAndRefreshAStillPicture()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    qint64 clock = 0;
    c->setClock([&clock] { return clock; });
    QVERIFY(f.addPusher(device(1, 1, 2, 4)));
    c->registry()->stopPushing();
    const std::shared_ptr<PixelPusher> d = f.entryOf(Mac)->device;
    const PixelMappingElement bound = element(c, 0, 0, 2, {0, 1});
    const auto pass = [&](const QVector<QRgb> &colours) {
        d->setFrameReady(false);
        c->beginPass();
        c->sendPixels(colours, bound);
        c->endPass();
        const bool ready = d->isFrameReady();
        // What the sender does with a frame: it takes the strips' bytes.
        if (ready)
            d->strip(0)->toBytes();
        return ready;
    };
    const QVector<QRgb> first{0xFF112233, 0xFF445566};
    const QVector<QRgb> second{0xFF010203, 0xFF445566};
    QVERIFY(pass(first));
    clock += 10;
    QVERIFY(!pass(first));
    QVERIFY(pass(second));
    clock += PixelPusherDevicesController::KeepAliveMs - 1;
    QVERIFY(!pass(second));
    clock += 1;
    QVERIFY(pass(second));
    QVERIFY(!pass(second));
    clock += PixelPusherDevicesController::KeepAliveMs;
    QVERIFY(pass(second));

    // A gamma changes what the strips send: at the next pass's end.
    c->setGamma(2.0f, false);
    QVERIFY(pass(second));

    d->setFrameReady(false);
    c->holdOutput();
    QVERIFY(d->isFrameReady());
    d->strip(0)->toBytes();
    clock += 10 * PixelPusherDevicesController::KeepAliveMs;
    QVERIFY(!pass(second));
    // The hold's end: the next pass writes the cleared strip again.
    c->releaseOutput();
    QVERIFY(pass(second));
}

// One sample of a picture, and then nothing asks for a frame: the picture
// reaches the strips, and again at least every KeepAliveMs; one sample of
// a change reaches them in the next frame or the one after, and no frame
// after it carries the picture before. A controller that leaves and comes
// back, and one that restarts on another port, get the picture without a
// frame asked for. The times are logged.
void TestPixelPusherDevicesController::stillPictureAndChangesOnTheWire()
{
    StripRig rig;
    QVERIFY(rig.build());
    PictureFrame frameA(blockFrame());
    PictureFrame frameB(invertedFrame());
    const QByteArray a2 = stripBytes(2, rig.ledsOf(rig.third), 1.0);
    const QByteArray b2 = stripBytes(2, rig.ledsOf(rig.third, true), 1.0);
    // Strip 3's parts in the datagrams from `from` on, with their times.
    const auto thirds = [&](int from) {
        QList<QPair<qint64, QByteArray>> list;
        const QList<SimulatedPusher::Packet> packets = rig.sim->packets();
        for (int i = from; i < packets.size(); ++i) {
            const QByteArray part = SimulatedPusher::stripsIn(packets.at(i).bytes, StripRig::Leds).value(2);
            if (!part.isEmpty())
                list.append({packets.at(i).nanoseconds, part});
        }
        return list;
    };
    QElapsedTimer clock;

    rig.sim->clearPackets();
    clock.start();
    rig.form->processFrame(frameA.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false) >= 0, 10000);
    qInfo("From a sample to the datagram with its picture: %lld ms", clock.elapsed());

    rig.sim->clearPackets();
    QTRY_VERIFY_WITH_TIMEOUT(thirds(0).size() >= 4, 15000);
    const QList<QPair<qint64, QByteArray>> still = thirds(0);
    qint64 longest = 0;
    for (int i = 0; i < still.size(); ++i) {
        QCOMPARE(still.at(i).second, a2);
        if (i > 0)
            longest = qMax(longest, still.at(i).first - still.at(i - 1).first);
    }
    qInfo("A still picture went out again after at most %lld ms", longest / 1000000);
    QVERIFY2(longest < 2000000000LL, qPrintable(QString::number(longest / 1000000)));

    const int before = rig.sim->packets().size();
    clock.restart();
    rig.form->processFrame(frameB.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(true, before) >= 0, 10000);
    qInfo("From a sample of a change to the datagram with it: %lld ms", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(thirds(before).size() >= 3, 15000);
    const QList<QPair<qint64, QByteArray>> changed = thirds(before);
    // The frame under way when the sample came may still carry the picture
    // before; every later one the change.
    QCOMPARE(changed.at(1).second, b2);
    for (int i = 2; i < changed.size(); ++i)
        QCOMPARE(changed.at(i).second, b2);

    // The controller leaves (its announcements stop for the expiry) and
    // comes back.
    QSignalSpy removed(rig.c->registry(), &DeviceRegistry::removeDevice);
    rig.c->registry()->listener()->setClockOffset(DiscoverThread::ExpirySeconds + 1);
    QVERIFY(removed.wait(30000));
    // The entry held nothing of its own: it went with its device, and
    // comes back with it, as for a controller first seen after the start.
    const auto present = [&rig] { return rig.f.entryOf(Mac) && rig.f.entryOf(Mac)->device; };
    QTRY_VERIFY(!present());
    rig.entry = nullptr;
    rig.sim->clearPackets();
    QVERIFY(rig.sim->announce());
    QTRY_VERIFY(present());
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(true) >= 0, 10000);
    qInfo("From a controller's return to the datagram with the picture: %lld ms", clock.elapsed());

    // It restarts: a new process, the same controller on another data port.
    const quint16 oldPort = rig.sim->dataPort();
    rig.f.pushers.clear();
    rig.sim = rig.f.addPusher(device(1, 1, 3, StripRig::Leds));
    QVERIFY(rig.sim);
    QVERIFY(rig.sim->dataPort() != oldPort);
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(true) >= 0, 10000);
    qInfo("From a controller's restart to the datagram with the picture: %lld ms", clock.elapsed());
}

// The pointer on the button of a strip bound to nothing, on a bound strip's
// button, on one dot of the matrix, and away after each, as a hand moves a
// mouse: every datagram carries the picture on every bound LED the pointer
// does not light, also when the picture changes while it rests on the dot,
// and the lit LEDs show the picture (or black) again once it has left.
void TestPixelPusherDevicesController::hoverLightsTheHoveredLedsAloneOnTheWire()
{
    StripRig rig;
    QVERIFY(rig.build());
    PictureFrame frameA(blockFrame());
    PictureFrame frameB(invertedFrame());
    const QPoint away = rig.form->mapToGlobal(QPoint(rig.form->width() + 120, rig.form->height() / 2));
    QVERIFY(movePointer(away));
    rig.form->processFrame(frameA.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false) >= 0, 10000);

    const QRgb red = PixelPusherDevicesController::HighlightFirst;
    const QRgb blue = PixelPusherDevicesController::HighlightOther;
    QVector<QRgb> stripLit(StripRig::Leds, blue);
    stripLit[0] = red;
    const int dot = rig.cells->indexOf(QPoint(0, 0));
    const int led = rig.first.ledOfSensorPixel(dot);
    QVERIFY(led >= 0);
    const auto withDot = [&](QVector<QRgb> leds) {
        leds[led] = red;
        return leds;
    };
    const QByteArray a0 = stripBytes(0, rig.ledsOf(rig.first), 1.0);
    const QByteArray b0 = stripBytes(0, rig.ledsOf(rig.first, true), 1.0);
    const QByteArray a2 = stripBytes(2, rig.ledsOf(rig.third), 1.0);
    const QByteArray b2 = stripBytes(2, rig.ledsOf(rig.third, true), 1.0);
    const QByteArray lit0 = stripBytes(0, stripLit, 1.0);
    const QByteArray lit1 = stripBytes(1, stripLit, 1.0);
    const QByteArray black1 = stripBytes(1, QVector<QRgb>(StripRig::Leds, 0), 1.0);
    const QByteArray dotA = stripBytes(0, withDot(rig.ledsOf(rig.first)), 1.0);
    const QByteArray dotB = stripBytes(0, withDot(rig.ledsOf(rig.first, true)), 1.0);
    const QSet<QByteArray> allowed0{a0, b0, lit0, dotA, dotB};
    const QSet<QByteArray> allowed1{lit1, black1};
    const QSet<QByteArray> allowed2{a2, b2};
    const auto lastOf = [&](int strip) {
        const QList<SimulatedPusher::Packet> packets = rig.sim->packets();
        for (int i = packets.size() - 1; i >= 0; --i) {
            const QByteArray part = SimulatedPusher::stripsIn(packets.at(i).bytes, StripRig::Leds).value(strip);
            if (!part.isEmpty())
                return part;
        }
        return QByteArray();
    };
    const auto hoverOn = [&](QWidget *widget, const QPoint &local) {
        const QPoint at = widget->mapToGlobal(local);
        return movePointer(at) && QTest::qWaitFor([widget] { return widget->underMouse(); }, 20000)
            && movePointer(at + QPoint(1, 1));
    };
    rig.sim->clearPackets();

    ButtonWidget *unbound = rig.entry->strips[1].button;
    QVERIFY(hoverOn(unbound, unbound->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(1), lit1, 20000);
    QVERIFY(movePointer(away));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(1), black1, 20000);

    ButtonWidget *bound = rig.entry->strips[0].button;
    QVERIFY(hoverOn(bound, bound->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(0), lit0, 20000);
    QVERIFY(movePointer(away));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(0), a0, 20000);

    QVERIFY(hoverOn(rig.cells, rig.cells->cellCentre(QPoint(0, 0))));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(0), dotA, 20000);
    // A change while the pointer rests on the dot goes out at once.
    rig.form->processFrame(frameB.framebuffer.get());
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(2), b2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(0), dotB, 20000);
    QVERIFY(movePointer(away));
    QTRY_COMPARE_WITH_TIMEOUT(lastOf(0), b0, 20000);

    const QList<SimulatedPusher::Packet> packets = rig.sim->packets();
    for (int i = 0; i < packets.size(); ++i) {
        const QMap<int, QByteArray> strips = SimulatedPusher::stripsIn(packets.at(i).bytes, StripRig::Leds);
        QVERIFY2(!strips.isEmpty(), qPrintable(QStringLiteral("datagram %1 does not parse").arg(i)));
        const QSet<QByteArray> *allowed[] = {&allowed0, &allowed1, &allowed2};
        for (auto it = strips.cbegin(); it != strips.cend(); ++it) {
            QVERIFY2(it.key() < 3 && allowed[it.key()]->contains(it.value()),
                     qPrintable(QStringLiteral("datagram %1 carries strip %2 as %3")
                                    .arg(i)
                                    .arg(it.key() + 1)
                                    .arg(QString::fromLatin1(it.value().toHex(' ')))));
        }
    }
}

void TestPixelPusherDevicesController::stillPictureKeepsItsPaceOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("after the start") << QString();
    QTest::newRow("after the project is opened again") << QStringLiteral("open");
    QTest::newRow("after a strip's white level is taken in its dialog") << QStringLiteral("settings");
}

// One rule on every path to a still picture: once it is out, it goes out
// again at the keep-alive's pace and no faster, whatever the path touched
// (the corrections that a load or a strip's dialog sets for every strip)
// on strips that no binding writes. The pace is logged.
void TestPixelPusherDevicesController::stillPictureKeepsItsPaceOnEveryPath()
{
    QFETCH(QString, path);
    StripRig rig;
    QVERIFY(rig.build());
    PictureFrame frameA(blockFrame());
    rig.form->processFrame(frameA.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false) >= 0, 10000);
    const int before = rig.sim->packets().size();
    if (path == QLatin1String("open"))
        QVERIFY(rig.openAgain(frameA));
    else if (path == QLatin1String("settings"))
        QVERIFY(rig.takeWhiteLevel(0, QStringLiteral("255")));
    int from = -1;
    QTRY_VERIFY_WITH_TIMEOUT((from = rig.pictureAt(false, before)) >= 0, 10000);

    // The frame after the picture's first may still settle what the path
    // began; the gaps after it are the pace.
    constexpr int Frames = 5;
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesOf(2, from + 1).size() >= Frames, 15000);
    const QVector<qint64> frames = rig.framesOf(2, from + 1).mid(0, Frames);
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (int i = 2; i < frames.size(); ++i)
        shortest = qMin(shortest, frames.at(i) - frames.at(i - 1));
    const double perSecond = (frames.size() - 2) * 1e9 / double(frames.last() - frames.at(1));
    qInfo("Still picture %s: %.2f frames a second, the shortest gap %lld ms", QTest::currentDataTag(), perSecond,
          shortest / 1000000);
    // Well under the keep-alive: the pause it leaves for a late pass.
    QVERIFY2(shortest >= PixelPusherDevicesController::KeepAliveMs / 2 * 1000000LL,
             qPrintable(QStringLiteral("%1 frames a second, the shortest gap %2 ms")
                            .arg(perSecond, 0, 'f', 1)
                            .arg(shortest / 1000000)));
}

void TestPixelPusherDevicesController::shownRatesAreTheRatesOnTheWire_data()
{
    QTest::addColumn<bool>("openAgain");
    QTest::newRow("after the start") << false;
    QTest::newRow("after the project is opened again") << true;
}

// "Send FPS" of each controller and "FPS output" tell the frames that
// reach the controllers, as the stand-ins count them over the second
// before: nothing for a controller that nothing is bound to, the still
// picture's keep-alives for the one with bound strips (one datagram a
// frame), and the busiest of them in the window's info line.
void TestPixelPusherDevicesController::shownRatesAreTheRatesOnTheWire()
{
    QFETCH(bool, openAgain);
    StripRig rig;
    QVERIFY(rig.build({"--per-packet", "3"}));
    const QString idleMac = QStringLiteral("00-04-a3-1b-2c-01");
    SimulatedPusher *idle = rig.f.addPusher(device(1, 2, 2, 4) + QStringList{"--mac", idleMac});
    QVERIFY(idle);
    PictureFrame frameA(blockFrame());
    rig.form->processFrame(frameA.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false) >= 0, 10000);
    if (openAgain) {
        const int before = rig.sim->packets().size();
        QVERIFY(rig.openAgain(frameA));
        QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false, before) >= 0, 10000);
    }
    const auto shown = [](const QLabel *label, const QString &caption) {
        const QString text = label ? label->text() : QString();
        const int at = text.indexOf(caption);
        return at < 0 ? -1.0 : text.mid(at + caption.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toDouble();
    };
    // Datagrams received in the second up to `at` (ms since the epoch).
    const auto received = [](const SimulatedPusher *sim, qint64 at) {
        int count = 0;
        for (const SimulatedPusher::Packet &packet : sim->packets()) {
            const qint64 ms = packet.nanoseconds / 1000000;
            count += ms > at - 1000 && ms <= at ? 1 : 0;
        }
        return count;
    };
    for (int reading = 0; reading < 4; ++reading) {
        // The labels as a controller's announcement and a sampled frame
        // refresh them, read at a known time.
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        rig.c->updateDevice(Mac);
        rig.c->updateDevice(idleMac);
        rig.form->processFrame(frameA.framebuffer.get());
        const double busy = shown(rig.entry->infoLabel, QStringLiteral("Send FPS:"));
        const double none = shown(rig.f.entryOf(idleMac)->infoLabel, QStringLiteral("Send FPS:"));
        const double output = shown(rig.form->infoLabel(), QStringLiteral("FPS output:"));
        // Every datagram sent before that time is in once a later one is.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.sim->packets().isEmpty()
                                     && rig.sim->packets().last().nanoseconds / 1000000 > at,
                                 15000);
        const int onWire = received(rig.sim, at);
        const int idleOnWire = received(idle, at);
        qInfo("Shown %.2f and %.2f (FPS output %.1f); on the wire %d and %d frames in the second before", busy, none,
              output, onWire, idleOnWire);
        // A frame may fall on either side of the second's start.
        QVERIFY2(qAbs(busy - onWire) <= 1.0, qPrintable(QStringLiteral("shown %1, %2 on the wire").arg(busy).arg(onWire)));
        QVERIFY2(idleOnWire > 0 ? qAbs(none - idleOnWire) <= 1.0 : none == 0.0,
                 qPrintable(QStringLiteral("shown %1, %2 on the wire").arg(none).arg(idleOnWire)));
        // The busiest; one decimal there, two here.
        QVERIFY2(qAbs(output - qMax(busy, none)) < 0.051,
                 qPrintable(QStringLiteral("FPS output %1, Send FPS %2 and %3").arg(output).arg(busy).arg(none)));
    }
}

void TestPixelPusherDevicesController::typedStripSettingsReachTheWireWhenTaken_data()
{
    QTest::addColumn<bool>("whiteLevel");
    QTest::addColumn<QString>("typed");
    QTest::newRow("white level") << true << QStringLiteral("128");
    QTest::newRow("channel order") << false << QStringLiteral("bgr");
}

// Keys typed into the settings dialog of a bound strip: while the value is
// typed, every frame on the wire carries the picture as it was (no "1" on
// the way to "128", no "b" on the way to "bgr"); Return takes the value,
// and the frames carry it.
void TestPixelPusherDevicesController::typedStripSettingsReachTheWireWhenTaken()
{
    QFETCH(bool, whiteLevel);
    QFETCH(QString, typed);
    StripRig rig;
    QVERIFY(rig.build());
    PictureFrame frameA(blockFrame());
    rig.form->processFrame(frameA.framebuffer.get());
    QTRY_VERIFY_WITH_TIMEOUT(rig.pictureAt(false) >= 0, 10000);
    QVERIFY(rig.showStripSettings(0));
    StripSettings *dialog = rig.c->stripSettings();
    QWidget *editor = dialog->pixelTypeBox()->lineEdit();
    if (whiteLevel) {
        doubleClick(dialog->whiteSlider(), QPoint(10, 10));
        editor = dialog->whiteSlider()->valueEditor();
        QVERIFY(editor->isVisible());
    }
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);

    const QByteArray picture = stripBytes(0, rig.ledsOf(rig.first), 1.0);
    const auto partsOf0 = [&rig](int from) {
        QList<QByteArray> parts;
        const QList<SimulatedPusher::Packet> packets = rig.sim->packets();
        for (int i = from; i < packets.size(); ++i) {
            const QByteArray part = SimulatedPusher::stripsIn(packets.at(i).bytes, StripRig::Leds).value(0);
            if (!part.isEmpty())
                parts.append(part);
        }
        return parts;
    };
    const int typing = rig.sim->packets().size();
    QTest::keyClicks(editor, typed);
    // A frame after the last key: one that a value on the way had made, or
    // the picture's keep-alive.
    const int typedAt = rig.sim->packets().size();
    QTRY_VERIFY_WITH_TIMEOUT(!partsOf0(typedAt).isEmpty(), 10000);
    const QList<QByteArray> whileTyped = partsOf0(typing);
    for (int i = 0; i < whileTyped.size(); ++i)
        QVERIFY2(whileTyped.at(i) == picture, qPrintable(QStringLiteral("frame %1 while \"%2\" was typed: %3")
                                                              .arg(i)
                                                              .arg(typed)
                                                              .arg(QString::fromLatin1(whileTyped.at(i).toHex(' ')))));

    QTest::keyClick(editor, Qt::Key_Return);
    // Taken: red, blue and green of each LED as the strip now sends them.
    QByteArray taken(1, '\0');
    for (QRgb c : rig.ledsOf(rig.first)) {
        if (whiteLevel) {
            const LookupTable &white = *rig.entry->strips[0].whiteTable;
            taken.append(char(white.at(qRed(c)))).append(char(white.at(qBlue(c)))).append(char(white.at(qGreen(c))));
        } else {
            taken.append(char(qBlue(c))).append(char(qRed(c))).append(char(qGreen(c)));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(partsOf0(typing).last(), taken, 10000);
    if (whiteLevel)
        QCOMPARE(rig.entry->strips[0].whiteLevel, 128);
    else
        QCOMPARE(rig.entry->strips[0].pixelType.toString(), QStringLiteral("BGR"));
}

void TestPixelPusherDevicesController::savedSettingsRoundTrip()
{
    QByteArray block;
    // Projects hold the key (h = 31 h + code unit over the MAC text), so it
    // must not change with the hashing of a Qt version or a process seed.
    const quint32 key = 0xf47787bf;
    QCOMPARE(PixelPusherDevicesController::deviceKey(Mac), key);
    {
        PusherFixture f;
        PixelPusherDevicesController *c = f.createController();
        QVERIFY(f.addPusher(device(1, 2, 3, 12)));
        PusherDeviceEntry *entry = f.entryOf(Mac);
        c->setAutoThrottle(true);
        c->setWhiteLevel(200, false);
        c->setGamma(1.5f, false);
        c->setGreenGamma(0.75f, false);
        c->setDeviceWhiteLevel(entry, 100);
        c->setStripWhiteLevel(entry, 2, 50);
        c->setStripGamma(entry, 1, 2.25);
        c->setStripPixelCount(entry, 0, 7);
        c->setStripStartPixel(entry, 2, 5);
        block = saved(c);
    }
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_5_3);
    bool autoThrottle, logCorrection;
    qint32 white, entries, storedKey, deviceWhite, strips;
    double gamma, r, g, b;
    in >> autoThrottle >> logCorrection >> white >> gamma >> r >> g >> b >> entries >> storedKey >> deviceWhite
        >> strips;
    QVERIFY(autoThrottle && !logCorrection);
    QCOMPARE(white, 200);
    QCOMPARE(gamma, 1.5);
    QCOMPARE(g, 0.75);
    QCOMPARE(entries, 1);
    QCOMPARE(quint32(storedKey), key);
    QCOMPARE(deviceWhite, 100);
    QCOMPARE(strips, 3);
    QCOMPARE(block.size(), 2 + 4 + 32 + 4 + 12 + 3 * 20);

    // Loaded where the device is absent: listed, not available, saved again
    // unchanged.
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QVERIFY(load(c, block, PixelPusherDevicesController::StartPixelVersion));
    QCOMPARE(saved(c).toHex(), block.toHex());
    const QList<PixelMappingElement> list = c->elements();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).pixelCount, 7);
    QCOMPARE(list.at(2).startPixel, 5);
    QVERIFY(!c->hasElementDevice(list.at(0)));
    QCOMPARE(c->elementText(list.at(0)), QStringLiteral("PixelPusher device not found."));
    QCOMPARE(c->whiteSlider()->value(), 200.0f);
    QVERIFY(c->autoThrottleBox()->isChecked());
    QCOMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: ..."));

    // The device then appears: it keeps the loaded settings, and its tables
    // are built from them.
    QVERIFY(f.addPusher(device(1, 2, 3, 12)));
    PusherDeviceEntry *entry = f.entryOf(Mac);
    QCOMPARE(entry->strips[0].pixelCount, 7);
    QCOMPARE(entry->strips[2].whiteTable->at(255), 50);
    QCOMPARE(entry->deviceTable->at(255), 100);
    QCOMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: 1"));

    // An older block has no start pixels.
    QByteArray older;
    QDataStream out(&older, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << false << false << qint32(255) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(1) << qint32(key) << qint32(255)
        << qint32(2) << qint32(255) << 1.0 << qint32(9) << qint32(255) << 1.0 << qint32(9);
    QVERIFY(load(c, older, PixelPusherDevicesController::StartPixelVersion - 1));
    QCOMPARE(entry->stripCount, 2);
    QCOMPARE(entry->strips[1].pixelCount, 9);
    QCOMPARE(entry->strips[1].startPixel, 0);
}

void TestPixelPusherDevicesController::loadedValuesAreBounded()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << true << false << qint32(999) << std::numeric_limits<double>::quiet_NaN() << 1e300 << -4.0 << 1.0
        << qint32(2);
    // Ten strips: eight kept, two read and dropped; the next entry follows.
    out << qint32(11) << qint32(-5) << qint32(10);
    for (int i = 0; i < 10; ++i)
        out << qint32(i == 0 ? 999 : 255) << (i == 1 ? std::numeric_limits<double>::infinity() : 1.0)
            << qint32(i == 2 ? 100000 : 8) << qint32(i == 3 ? -7 : 4000);
    out << qint32(12) << qint32(255) << qint32(0);
    QVERIFY(load(c, bytes, PixelPusherDevicesController::StartPixelVersion));
    QCOMPARE(c->whiteLevel(), 255);
    QCOMPARE(c->gamma(), 1.0);
    QCOMPARE(c->redGamma(), 10.0);
    QCOMPARE(c->greenGamma(), double(0.001f)); // the setters take single precision
    PusherDeviceEntry *first = c->entry(11);
    QCOMPARE(first->stripCount, 8);
    QCOMPARE(first->deviceWhiteLevel, 0);
    QCOMPARE(first->strips[0].whiteLevel, 255);
    QCOMPARE(first->strips[1].gamma, 1.0);
    QCOMPARE(first->strips[2].pixelCount, 2048);
    QCOMPARE(first->strips[3].startPixel, 0);
    QCOMPARE(first->strips[4].startPixel, 2047);
    QVERIFY(c->entry(12));

    // A count past the bytes, or a cut block: refused, nothing taken.
    const QByteArray before = saved(c);
    QByteArray lying = bytes;
    lying.replace(2 + 4 + 32, 4, QByteArray::fromHex("7fffffff"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("controllers does not fit the block"));
    QVERIFY(!load(c, lying, PixelPusherDevicesController::StartPixelVersion));
    QVERIFY(!load(c, bytes.left(bytes.size() - 3), PixelPusherDevicesController::StartPixelVersion));
    QCOMPARE(saved(c), before);
}

void TestPixelPusherDevicesController::valuesAFileLoadChangesAreTold_data()
{
    QTest::addColumn<QByteArray>("stored");
    // The settings as the load takes them, and so as the next save writes them.
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<QString>("told");
    const QString strip3 = QStringLiteral("strip 3 of the Pixel Pusher controller with the key f47787bf");
    const QString strip1 = QStringLiteral("strip 1 of the Pixel Pusher controller with the key f47787bf");
    const auto range = [](const QString &what, const QString &of, const QString &given, const QString &low,
                          const QString &high, const QString &now) {
        return QStringLiteral("The %1 of %2 in the file, %3, is outside %4 to %5; it is %6 now.")
            .arg(what, of, given, low, high, now);
    };
    for (qint32 white : {999, 256, -5}) {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].strips[2].white = white;
        taken.controllers[0].strips[2].white = white < 0 ? 0 : 255;
        QTest::addRow("strip white level %d", white)
            << stored.bytes() << taken.bytes()
            << range("white level", strip3, QString::number(white), "0", "255", white < 0 ? "0" : "255");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].white = 5000;
        taken.controllers[0].white = 255;
        QTest::newRow("controller white level 5000")
            << stored.bytes() << taken.bytes()
            << range("white level", "the Pixel Pusher controller with the key f47787bf", "5000", "0", "255", "255");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.white = -70;
        taken.white = 0;
        QTest::newRow("common white level -70")
            << stored.bytes() << taken.bytes()
            << range("white level", "the Pixel Pusher devices", "-70", "0", "255", "0");
    }
    {
        // A length field of 0xfffffffe.
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].strips[0].pixels = -2;
        taken.controllers[0].strips[0].pixels = 0;
        QTest::newRow("strip pixel count -2")
            << stored.bytes() << taken.bytes() << range("pixel count", strip1, "-2", "0", "2048", "0");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].strips[0].start = 4000;
        taken.controllers[0].strips[0].start = 2047;
        QTest::newRow("strip start pixel 4000")
            << stored.bytes() << taken.bytes() << range("start pixel", strip1, "4000", "0", "2047", "2047");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].strips[2].gamma = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("strip gamma not a number")
            << stored.bytes() << taken.bytes()
            << QStringLiteral("The gamma of %1 in the file is no finite number (nan); it is 1 now.").arg(strip3);
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.gammas[1] = 40.0;
        taken.gammas[1] = 10.0;
        QTest::newRow("common red gamma 40")
            << stored.bytes() << taken.bytes()
            << range("red gamma", "the Pixel Pusher devices", "40", "0.001", "10", "10");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers[0].strips.resize(10);
        taken.controllers[0].strips.resize(8);
        QTest::newRow("ten strips") << stored.bytes() << taken.bytes()
                                    << QStringLiteral("The Pixel Pusher controller with the key f47787bf has 10 strips "
                                                      "in the file; the editor serves 8, and the settings of the other "
                                                      "2 were left out.");
    }
    {
        StoredPusherSettings stored;
        StoredPusherSettings taken;
        stored.controllers.append(stored.controllers[0]);
        stored.controllers[1].white = 100;
        taken.controllers[0].white = 100;
        QTest::newRow("a controller twice")
            << stored.bytes() << taken.bytes()
            << QStringLiteral("The Pixel Pusher controller with the key f47787bf is in the file twice; the settings "
                              "listed last were taken.");
    }
}

// A project file whose LED settings hold values that the editor cannot use
// as they stand: opened in the editor, each value the load changes is told
// after the load and in the log (where it is, what the file held, what it
// became), and the next save writes what the load took.
void TestPixelPusherDevicesController::valuesAFileLoadChangesAreTold()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, taken);
    QFETCH(QString, told);
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("held.orb"));
    {
        ProjectFixture writer;
        writer.project->newProject();
        writer.project->properties.insert(PixelMappingBlock::Key, mappingBlockOf(stored));
        QFile file(path);
        QVERIFY(writer.project->saveProject(&file, false));
    }

    PusherFixture f;
    PixelMappingForm form(&f.fx.context);
    form.rebuild();
    PromptRecorder prompts;
    LogLines log;
    QVERIFY(f.fx.project->loadProject(path, false));
    QTRY_COMPARE(prompts.titles, QStringList{"Loading..."});
    QVERIFY2(prompts.texts.first().split('\n').contains("- " + told), qPrintable(prompts.texts.first()));
    QCOMPARE(log.lines().count(told), 1);
    QVERIFY(form.devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));

    QBuffer again;
    QVERIFY(f.fx.project->saveProject(&again, false));
    PixelMappingBlock block;
    const QByteArray savedBlock = f.fx.project->properties.value(PixelMappingBlock::Key);
    QVERIFY(block.read(savedBlock, [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; }));
    QCOMPARE(savedBlock.mid(block.panelOffset).toHex(), mappingBlockOf(taken).mid(block.panelOffset).toHex());
}

void TestPixelPusherDevicesController::deviceLeavesAndComesBack()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    SimulatedPusher *sim = f.addPusher(device(4, 1, 2, 8));
    QVERIFY(sim);
    PusherDeviceEntry *entry = f.entryOf(Mac);
    QPointer<SlideBox> box = entry->deviceBox.data();
    LookupTable *table = entry->strips[1].gammaTable.get();
    c->setStripGamma(entry, 1, 1.8);
    const QList<PixelMappingElement> before = c->elements();

    QSignalSpy removed(c->registry(), &DeviceRegistry::removeDevice);
    c->registry()->listener()->setClockOffset(DiscoverThread::ExpirySeconds + 1);
    QVERIFY(removed.wait(30000));
    QTRY_VERIFY(box.isNull());
    QVERIFY(!entry->device);
    QCOMPARE(c->elements().size(), before.size());
    QVERIFY(!c->hasElementDevice(before.at(0)));
    QVERIFY(!c->isReady(before.at(0)));
    QCOMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: ..."));
    // Its addresses still change its tables.
    dispatch(c, Base + "/group4/controler1/strip2/gamma", 2.0);
    QCOMPARE(table->at(128), 64);

    QVERIFY(sim->announce());
    QTRY_VERIFY(entry->device);
    QVERIFY(entry->deviceBox);
    QCOMPARE(entry->strips[1].gammaTable.get(), table);
    QCOMPARE(entry->strips[1].gamma, 2.0);
    QCOMPARE(c->countLabel()->text(), QStringLiteral("PixelPusher devices: 1"));
}

// Controllers that come and go, each seen once (a flood of made-up ones
// does that, a registry's worth at every expiry): the controller keeps
// nothing of those that had nothing of their own, makes their OSC addresses
// and help lines once, and lets their groups' boxes go with them. The
// entry the project holds, and one whose settings were changed, stay.
void TestPixelPusherDevicesController::devicesThatComeAndGoLeaveNothing()
{
    PusherFixture f;
    PixelPusherDevicesController *c = f.createController();
    DeviceRegistry *registry = c->registry();
    QByteArray project;
    {
        QDataStream out(&project, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << false << false << qint32(255) << 1.0 << 1.0 << 1.0 << 1.0 << qint32(1) << qint32(77) << qint32(255)
            << qint32(1) << qint32(255) << 1.0 << qint32(8) << qint32(0);
    }
    QVERIFY(load(c, project, PixelPusherDevicesController::StartPixelVersion));
    const int globalHelp = c->helpLines().size();

    const auto appear = [&](int n, int group) {
        PusherAnnouncement a;
        a.mac = QByteArray::fromHex("0e0000000000");
        a.mac[4] = char(n / 256);
        a.mac[5] = char(n % 256);
        a.strips = 3;
        a.groupOrdinal = group;
        std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(a.bytes());
        const QString mac = header->macText;
        const QByteArray part = header->packetRemainder;
        if (!registry->addNewPusher(mac, PixelPusher::create(part, std::move(header))))
            return QString();
        c->newDevice(mac);
        return mac;
    };
    const auto leave = [&](const QString &mac) {
        registry->expireDevice(mac);
        // The registry tells the controller queued.
        QCoreApplication::sendPostedEvents();
    };
    for (int n = 0; n < 300; ++n) {
        const QString mac = appear(n, 1 + n % 3);
        QVERIFY(c->entry(PixelPusherDevicesController::deviceKey(mac)));
        leave(mac);
    }
    QCOMPARE(c->entryKeys(), QList<quint32>{77});
    QCOMPARE(c->helpLines().size(), globalHelp + 3 * (3 * 2 + 1));
    for (int group = 1; group <= 3; ++group)
        QVERIFY(!c->groupBox(group));

    // Changed settings keep a controller's entry while it is away.
    const QString changed = appear(1000, 1);
    PusherDeviceEntry *kept = c->entry(PixelPusherDevicesController::deviceKey(changed));
    c->setStripGamma(kept, 0, 1.5);
    leave(changed);
    QCOMPARE(c->entry(PixelPusherDevicesController::deviceKey(changed)), kept);
    QVERIFY(!kept->device);

    // An address answers the controller present with its ordinals.
    const QString present = appear(1001, 2);
    dispatch(c, Base + "/group2/controler1/strip1/gamma", 2.0);
    QCOMPARE(c->entry(PixelPusherDevicesController::deviceKey(present))->strips[0].gamma, 2.0);
    QCOMPARE(kept->strips[0].gamma, 1.5);
}

ORBEL_TEST_MAIN(TestPixelPusherDevicesController)
#include "tst_pixelpusherdevicescontroller.moc"
