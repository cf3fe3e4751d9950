// The main window's outputs on a desktop of three screens: switching them
// with the Destination menu and F5 to F8, the choice stored in the project
// and restored when it is opened again (also before the canvas's GL set-up
// has run), the multi-display panel, the pixel output's frames, the
// pixel-mapping window it feeds and the output settings dialog.
#include "GUI/screenwidget.h"
#include "artdmxcapture.h"
#include "canvas.h"
#include "sources/colorgensource.h"
#include "loopbackartnet.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pixelpusher/registry/discoverthread.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "primitives/groupprimitives.h"
#include "movieclips.h"
#include "simulatedpusher.h"
#include "slicelist.h"
#include "userchanges.h"
#include "sources/imagesource.h"
#include "sources/moviesource.h"
#include "theme.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "primitives/area.h"
#include "destinations/agentdestination.h"
#include "destinations/displaydestination.h"
#include "destinations/multidisplaydestination.h"
#include "destinations/pixeldestination.h"
#include "destinations/pixelframeconsumer.h"
#include "editorwindow.h"
#include "glreadback.h"
#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/slider.h"
#include "pixMapDevices/automapscreen.h"
#include "primitives/automapsensor.h"
#include "masterrender.h"
#include "multidisplaysettings.h"
#include "nestedxserver.h"
#include "outputcapture.h"
#include "outputsettingsform.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "utils/performancecounter.h"
#include "utils/imageconversion.h"
#include "projectfixture.h"
#include "recordingcontroller.h"
#include "screenavailablearranger.h"
#include "screenwindow.h"
#include "sensorsampling.h"
#include "testsupport.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"
#include "widgetevents.h"
#include "xinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QCursor>
#include <QScopeGuard>
#include <QTimer>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QOpenGLFramebufferObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QSpinBox>
#include <QtEndian>

#include <algorithm>
#include <functional>

using namespace orbeltest;

namespace {

constexpr int Timeout = 30000;

// Answers the file dialogs with one path and runs other dialogs through a
// function of the test.
class DialogAnswers
{
public:
    explicit DialogAnswers(const QString &path, std::function<int(QDialog *)> other = {})
    {
        Prompt::setDialogFunction([path, other](QDialog *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->selectFile(path);
                return int(QDialog::Accepted);
            }
            return other ? other(dialog) : int(QDialog::Rejected);
        });
    }
    ~DialogAnswers() { Prompt::setDialogFunction(nullptr); }
};

// Records the frames the pixel output hands on, read back at once.
struct FrameRecorder : PixelFrameConsumer
{
    void showAndActivate() override { ++shown; }
    void mhide() override { ++hidden; }
    void processFrame(QOpenGLFramebufferObject *frame) override
    {
        frames.append(frame);
        lastPicture = ImageConversion::converted(frame->toImage(), QImage::Format_RGB32);
    }

    int shown = 0;
    int hidden = 0;
    QList<QOpenGLFramebufferObject *> frames;
    QImage lastPicture;
};

void press(EditorWindow &editor, Qt::Key key)
{
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), key);
}

QByteArray projectBlock(EditorWindow &editor, const char *key)
{
    return editor.project()->properties.value(QLatin1String(key));
}

// A 2 x 2 matrix sensor over the middle of the default slice, its cell
// centres a quarter texel past texel corners.
MatrixSensor *addMiddleMatrix(EditorWindow &editor)
{
    const QSizeF size = editor.project()->targetSize;
    const auto at = [size](double x, double y) { return QPointF(x / size.width(), y / size.height()); };
    auto *sensor = new MatrixSensor(&editor.context);
    for (const char *name : {"Number of columns", "Number of rows"}) {
        for (Parameter *parameter : *sensor->parameters()) {
            if (parameter->name() == QLatin1String(name))
                parameter->setValue(2);
        }
    }
    sensor->setOutputCorners(at(400.25, 500.25), at(600.25, 500.25), at(600.25, 300.25), at(400.25, 300.25));
    sensor->updateGeometry();
    editor.project()->addPrimitive(sensor);
    return sensor;
}

// As a user binds a sensor: F7 opens the pixel mapping, DMX on, "+ArtNet",
// a drag over the matrix's first column. The form, once the binding is
// made; null otherwise.
PixelMappingForm *bindToANewArtNetFixture(EditorWindow &editor, MatrixSensor *sensor)
{
    press(editor, Qt::Key_F7);
    auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    if (!form || !QTest::qWaitFor([&] { return form->record(sensor->id()); }, Timeout)
        || !QTest::qWaitForWindowExposed(form))
        return nullptr;
    QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
    auto *dmx =
        static_cast<DMXDeviceController *>(form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
    QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
    PixelMatrix *cells = form->record(sensor->id())->view->matrix();
    // This file's press(editor, key) hides the support library's mouse helpers.
    orbeltest::press(cells, cells->cellCentre(QPoint(0, 0)));
    orbeltest::dragTo(cells, cells->cellCentre(QPoint(0, 1)));
    orbeltest::release(cells, cells->cellCentre(QPoint(0, 1)));
    return form->record(sensor->id())->bindingCount() == 1 ? form : nullptr;
}

// ArtDmx packets captured from a time on (seconds since the epoch): the
// first within FirstPacketS of it (at once as a rule: the frame is sampled
// right after the rebuild; the margin is for a loaded machine's GL), the
// next within a second of that.
bool packetsKeepComingFrom(ArtDmxCapture &capture, double from, QString *why)
{
    constexpr double FirstPacketS = 3.0;
    QVector<double> times;
    const bool two = QTest::qWaitFor(
        [&] {
            times.clear();
            for (const ArtDmxPacket &packet : capture.packets()) {
                if (packet.time >= from)
                    times.append(packet.time);
            }
            return times.size() >= 2;
        },
        Timeout);
    if (!two) {
        *why = QStringLiteral("%1 packets since the rebuild").arg(times.size());
        return false;
    }
    *why = QStringLiteral("first packet %1 s after the rebuild, the next %2 s later")
               .arg(times.at(0) - from)
               .arg(times.at(1) - times.at(0));
    qInfo().noquote() << *why;
    return times.at(0) - from <= FirstPacketS && times.at(1) - times.at(0) <= 1.0;
}

// Whether the packet lights any LED of an RGB fixture in the highlight
// colour (the theme's control colour).
bool carriesHighlight(const ArtDmxPacket &packet)
{
    const QColor c = themeControl;
    for (int i = 0; i + 2 < packet.data.size(); i += 3) {
        if (quint8(packet.data[i]) == c.red() && quint8(packet.data[i + 1]) == c.green()
            && quint8(packet.data[i + 2]) == c.blue())
            return true;
    }
    return false;
}

QVector<ArtDmxPacket> packetsSince(ArtDmxCapture &capture, double since)
{
    QVector<ArtDmxPacket> later;
    for (const ArtDmxPacket &packet : capture.packets()) {
        if (packet.time >= since)
            later.append(packet);
    }
    return later;
}

double nowS()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// The channels a record's binding gets from the colours sampled now (RGB,
// no corrections).
QByteArray boundChannels(PixelMapping *record)
{
    const QVector<QRgb> colours = record->colours();
    QByteArray out;
    const QHash<uint, PixelMappingElement> bindings = record->bindings();
    for (const PixelMappingElement &element : bindings) {
        for (int i = 0; i < element.pixels.size(); ++i) {
            const QRgb c = colours.value(element.pixels.at(i));
            out += char(qRed(c));
            out += char(qGreen(c));
            out += char(qBlue(c));
        }
    }
    return out;
}

bool allZero(const QByteArray &data)
{
    return std::all_of(data.cbegin(), data.cend(), [](char c) { return c == 0; });
}

QScreen *screenAt(int index)
{
    return QGuiApplication::screens().value(index);
}

// What a row of LEDs showed at a time: three bytes a LED, red, green, blue.
struct LedFrame
{
    double time = 0;
    QByteArray leds;
};

// The first LEDs of each ArtDmx packet of the universe.
QVector<LedFrame> universeFrames(ArtDmxCapture &capture, int universe, int leds)
{
    QVector<LedFrame> frames;
    for (const ArtDmxPacket &packet : capture.packetsOf(universe))
        frames.append({packet.time, packet.data.left(3 * leds)});
    return frames;
}

// A strip of each pixel datagram that carries it; the wire has red, blue,
// green.
QVector<LedFrame> stripFrames(const SimulatedPusher &pusher, int strip, int stripLeds)
{
    QVector<LedFrame> frames;
    for (const SimulatedPusher::Packet &packet : pusher.packets()) {
        const QByteArray part = SimulatedPusher::stripsIn(packet.bytes, stripLeds).value(strip);
        if (part.isEmpty())
            continue;
        QByteArray leds;
        for (int i = 1; i + 2 < part.size(); i += 3)
            leds += QByteArray(1, part.at(i)) + part.at(i + 2) + part.at(i + 1);
        frames.append({packet.seconds(), leds});
    }
    return frames;
}

// When the first frame since a time passed the test, -1 when none did in time.
double firstFrameSince(const std::function<QVector<LedFrame>()> &frames, double since,
                       const std::function<bool(const LedFrame &)> &test)
{
    double at = -1;
    const bool seen = QTest::qWaitFor(
        [&] {
            for (const LedFrame &frame : frames()) {
                if (frame.time >= since && test(frame)) {
                    at = frame.time;
                    return true;
                }
            }
            return false;
        },
        Timeout);
    return seen ? at : -1;
}

bool lit(const LedFrame &frame)
{
    return !allZero(frame.leds);
}

// The frames since a time that show something.
int litSince(const QVector<LedFrame> &frames, double since)
{
    return int(std::count_if(frames.cbegin(), frames.cend(),
                             [since](const LedFrame &frame) { return frame.time >= since && lit(frame); }));
}

// A movie's colour through the decoder and the sensor.
constexpr int MovieTolerance = 60;

// How many LEDs show the colour.
int ledsNear(const QByteArray &leds, const QColor &colour)
{
    int count = 0;
    for (int i = 0; i + 2 < leds.size(); i += 3) {
        const QRgb led = qRgb(quint8(leds.at(i)), quint8(leds.at(i + 1)), quint8(leds.at(i + 2)));
        count += coloursNear(led, colour.rgb(), MovieTolerance) ? 1 : 0;
    }
    return count;
}

// A show laid out as a user lays it out: a movie on the slice; a 32 x 16
// matrix sensor over the whole frame whose columns from 0 on feed the
// fixture of an Art-Net device on universe 0 and from 16 on one on
// universe 1 (170 LEDs each), if asked for, and whose column 8 + 16 i feeds
// the first strip of stand-in LED controller i; and a 2 x 2 matrix over the
// middle that feeds nothing: what it samples is what the canvas shows.
struct LedShow
{
    static constexpr int FixtureLeds = 170;
    static constexpr int StripLeds = 16;

    LedShow(int controllers, bool artNet)
        : artNet(artNet)
    {
        const quint16 discovery = freeUdpPort();
        DeviceRegistry::setDiscoveryPort(discovery);
        for (int i = 0; i < controllers; ++i) {
            macs << QStringLiteral("00-04-a3-1b-2c-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            pushers.push_back(std::make_unique<SimulatedPusher>(
                discovery, QStringList{QStringLiteral("--mac"), macs.last(), QStringLiteral("--announce-ms"),
                                       QStringLiteral("300")}));
        }
    }
    ~LedShow() { DeviceRegistry::setDiscoveryPort(DiscoverThread::Port); }

    // What the canvas shows now where the probe samples, or an invalid
    // colour.
    QColor canvasColour() const
    {
        PixelMapping *record = form->record(probe->id());
        const QVector<QRgb> colours = record ? record->colours() : QVector<QRgb>();
        return colours.isEmpty() ? QColor() : QColor(colours.first());
    }

    // The show with the movie; empty, or what failed.
    QString layOut(EditorWindow &editor, const QString &movie)
    {
        if (movie.isEmpty())
            return QStringLiteral("ffmpeg is missing (scripts/install-deps.sh)");
        probe = addMiddleMatrix(editor);
        const QString added = addFrameSensor(editor);
        if (!added.isEmpty())
            return added;
        if (artNet) {
            const QString failed = bindFixtures();
            if (!failed.isEmpty())
                return failed;
        }
        if (!pushers.empty()) {
            const QString failed = bindStrips();
            if (!failed.isEmpty())
                return failed;
        }
        auto *slice = qobject_cast<Area *>(editor.project()->slices(true).value(0));
        editor.canvas()->selectOnly(slice);
        if (!addMovieSource(movie, &editor.context, true) || !slice->source())
            return QStringLiteral("the movie was not bound");
        slice->source()->start();
        return QString();
    }

    // A 32 x 16 matrix sensor over the whole frame, its matrix shown in the
    // pixel-mapping window: sensor and form; empty, or what failed.
    QString addFrameSensor(EditorWindow &editor)
    {
        editor.window->addSensorMatrix();
        sensor = qobject_cast<MatrixSensor *>(editor.project()->currentPrimitive);
        if (!sensor)
            return QStringLiteral("no matrix sensor");
        for (Parameter *parameter : *sensor->parameters()) {
            if (parameter->name() == QLatin1String("Number of columns"))
                parameter->setValue(32);
            else if (parameter->name() == QLatin1String("Number of rows"))
                parameter->setValue(16);
        }
        sensor->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
        sensor->updateGeometry();
        form = showPixelMapping(editor);
        if (!form || !QTest::qWaitFor(
                         [&] {
                             PixelMapping *record = form->record(sensor->id());
                             return record && record->view && record->view->matrix()->columns() == 32
                                    && record->view->matrix()->rows() == 16;
                         },
                         Timeout))
            return QStringLiteral("the sensor's matrix did not show");
        return QString();
    }

    // The first strip of the controllers listed (by index) bound down the
    // sensor's columns 8 + 16 i; the PixelPusher switch is turned on if it
    // is off. Empty, or what failed.
    QString bindFirstStrips(const QList<int> &controllers)
    {
        if (!form->devicesView()->controllerOfType(PixelDeviceController::PixelPusherType))
            QTest::mouseClick(form->pixelPusherButton(), Qt::LeftButton);
        auto *strips = static_cast<PixelPusherDevicesController *>(
            form->devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));
        if (!strips)
            return QStringLiteral("no LED controllers");
        for (int i : controllers) {
            PusherDeviceEntry *entry = nullptr;
            const quint32 key = PixelPusherDevicesController::deviceKey(macs.at(i));
            if (!QTest::qWaitFor([&] { return (entry = strips->entry(key)) && entry->device; }, Timeout))
                return QStringLiteral("the stand-in LED controller %1 was not found").arg(macs.at(i));
            if (!bindDownColumn(form, strips->stripElement(*entry, 0), sensor->id(), 8 + 16 * i))
                return QStringLiteral("the strip of %1 was not bound").arg(macs.at(i));
        }
        return QString();
    }

    const bool artNet;
    QStringList macs;
    std::vector<std::unique_ptr<SimulatedPusher>> pushers;
    MatrixSensor *sensor = nullptr;
    MatrixSensor *probe = nullptr;
    PixelMappingForm *form = nullptr;

private:
    QString bindFixtures()
    {
        QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
        auto *dmx =
            static_cast<DMXDeviceController *>(form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
        QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
        QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
        if (dmx->holderIds().size() != 2)
            return QStringLiteral("not two Art-Net devices");
        auto *second = qobject_cast<ArtNetDMXDevice *>(dmx->holder(dmx->holderIds().at(1))->device());
        second->universeBox()->setCurrentIndex(1);
        for (int i = 0; i < 2; ++i) {
            const qint64 key = dmx->holderIds().at(i);
            PixelMappingElement fixture;
            for (const PixelMappingElement &element : dmx->elements()) {
                if (element.deviceKey == key)
                    fixture = element;
            }
            if (!bindDownColumn(form, fixture, sensor->id(), 16 * i))
                return QStringLiteral("fixture %1 was not bound").arg(i + 1);
        }
        return QString();
    }

    QString bindStrips()
    {
        QList<int> all;
        for (int i = 0; i < int(pushers.size()); ++i) {
            if (!pushers.at(i)->start())
                return QStringLiteral("the stand-in LED controller %1 did not start").arg(macs.at(i));
            all << i;
        }
        return bindFirstStrips(all);
    }
};

// The LEDs of a show, as bits: ArtDmx universes 0 and 1, and the strip.
enum LedRow { Universe0 = 1, Universe1 = 2, Strip = 4 };

// Saved under the path as a user saves a new project (Ctrl+S, the file
// dialog answered).
bool saveAs(EditorWindow &editor, const QString &path)
{
    DialogAnswers answers(path);
    editor.window->on_actionSave_triggered();
    return editor.project()->saved;
}

// The file opened with Ctrl+L, the open work discarded.
bool openWithCtrlL(EditorWindow &editor, const QString &path)
{
    PromptRecorder discard(QMessageBox::Discard);
    DialogAnswers answers(path);
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key_L, Qt::ControlModifier);
    return QTest::qWaitFor([&] { return editor.project()->loadedFileName == path; }, Timeout);
}

// The pixel mapping has taken in the project: no rebuild is pending.
bool mappingSettled(EditorWindow &editor)
{
    auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    return QTest::qWaitFor([form] { return !form->rebuildTimer()->isActive(); }, Timeout);
}

// LEDs of a frame that show nothing (no channel of them reaches a quarter).
int darkLeds(const QByteArray &leds)
{
    int dark = 0;
    for (int i = 0; i + 2 < leds.size(); i += 3)
        dark += qMax(quint8(leds.at(i)), qMax(quint8(leds.at(i + 1)), quint8(leds.at(i + 2)))) < 64 ? 1 : 0;
    return dark;
}

} // namespace

class TestMainWindowOutputs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void menuAndKeysSwitchOutputs();
    void pixelOutputHandsOnFrames();
    void pixelOutputTakesThePictureShown_data();
    void pixelOutputTakesThePictureShown();
    void pixelMappingWindowFedByEditor();
    void artNetGoesOnAfterRebuildsWithoutPaint();
    void ledsCarryThePictureFromStartToOff();
    void unboundLedsGoBlackAtOnce_data();
    void unboundLedsGoBlackAtOnce();
    void artNetDeviceBlacksTheAddressItLeaves_data();
    void artNetDeviceBlacksTheAddressItLeaves();
    void pixelOutputOffBlacksEveryController();
    void stripsKeepTheirPictureOverAReload();
    void stripsGoFromOneShowToTheNextWithoutBlack();
    void newProjectHasTheOutputsItShows_data();
    void newProjectHasTheOutputsItShows();
    void deviceSwitchedOnRightAfterNewStays();
    void savedRightAfterNewComesBackToSaved();
    void agentHasNoOutputsToSwitch();
    void outputChoiceRestoredOnReopen();
    void lostPixelOutputSwitchIsTold_data();
    void lostPixelOutputSwitchIsTold();
    void displayRestoredBeforeGLSetUp();
    void multiDisplaySpansChosenScreens();
    void multiDisplayPanel();
    void multiDisplayTellsWhatF6Replaced();
    void multiDisplayReopensWithoutItsPanel();
    void resolutionDialogSetsTargetSize();
    void resolutionDialogOfAgentIsReadOnly();
    void cameraSensorControlsReadWholeBesideTheDevices_data();
    void cameraSensorControlsReadWholeBesideTheDevices();
    // Not checks: pictures for the screenshot scripts, written into
    // ORBEL_SCREENSHOT_DIR.
    void screenshotOutputWindow();
    void screenshotResolutionDialog();
    void screenshotMultiDisplay();

private:
    QString screenshotFolder();
};

void TestMainWindowOutputs::init()
{
    resetEditorState();
}

void TestMainWindowOutputs::menuAndKeysSwitchOutputs()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Ui::MainWindow *ui = editor.ui();
    QVERIFY(ui->actionOutputNone->isChecked());
    QVERIFY(ui->actionOutputDisplay->isVisible());
    QVERIFY(ui->actionSpoutDst->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    ScreenWindow *window = screenWindowOf(&editor.context);
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    ui->actionOutputDisplay->trigger();
    QCOMPARE(editor.context.currentOutput, editor.window->displayOutput());
    QVERIFY(window->isVisible());
    QVERIFY(ui->actionOutputDisplay->isChecked());
    QVERIFY(!ui->actionOutputNone->isChecked());
    QCOMPARE(projectBlock(editor, "CURDST"), QByteArray("3"));

    // F5 again closes the output window: no output is current.
    press(editor, Qt::Key_F5);
    QVERIFY(!editor.context.currentOutput);
    QVERIFY(!window->isVisible());
    QVERIFY(ui->actionOutputNone->isChecked());
    QCOMPARE(projectBlock(editor, "CURDST"), QByteArray("0"));

    press(editor, Qt::Key_F6);
    MultiDisplayDestination *multi = editor.window->multiDisplayOutput();
    QCOMPARE(editor.context.currentOutput, multi);
    QVERIFY(multi->isActive());
    QVERIFY(!editor.window->displayOutput()->isActive());
    QVERIFY(multi->settings()->isVisible());
    QVERIFY(ui->actionOutputMultiDisplay->isChecked());
    QCOMPARE(projectBlock(editor, "CURDST"), QByteArray("4"));

    // Choosing the current output again stores nothing.
    editor.project()->properties.insert(QStringLiteral("CURDST"), "mark");
    ui->actionOutputMultiDisplay->trigger();
    QCOMPARE(projectBlock(editor, "CURDST"), QByteArray("mark"));
    QVERIFY(multi->isActive());
    QVERIFY(multi->settings()->isVisible());
    editor.project()->properties.insert(QStringLiteral("CURDST"), "4");

    // F7 switches the pixel output on and never off, in the main window
    // (the canvas passes the key on) as in the other windows; the menu
    // entry toggles, and shows the key without taking it.
    QVERIFY(ui->actionDestPixelDevices->shortcut().isEmpty());
    QVERIFY(ui->actionDestPixelDevices->text().endsWith(QStringLiteral("\tF7")));
    press(editor, Qt::Key_F7);
    QCOMPARE(editor.context.additionalOutputs, QList<AreaDestination *>{editor.window->pixelOutput()});
    QVERIFY(ui->actionDestPixelDevices->isChecked());
    // On, the entry switches off, which F7 never does: no key beside it.
    QVERIFY(!ui->actionDestPixelDevices->text().contains(QStringLiteral("F7")));
    QCOMPARE(projectBlock(editor, "SLAVEDST"), QByteArray::fromHex("0000000100000005"));
    QApplication::setActiveWindow(multi->settings());
    QTest::keyClick(multi->settings(), Qt::Key_F7);
    QCOMPARE(editor.context.additionalOutputs, QList<AreaDestination *>{editor.window->pixelOutput()});
    press(editor, Qt::Key_F7);
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.canvas(), Qt::Key_F7);
    QCOMPARE(editor.context.additionalOutputs, QList<AreaDestination *>{editor.window->pixelOutput()});
    QVERIFY(ui->actionDestPixelDevices->isChecked());
    ui->actionDestPixelDevices->trigger();
    QVERIFY(editor.context.additionalOutputs.isEmpty());
    QVERIFY(!ui->actionDestPixelDevices->isChecked());
    QCOMPARE(projectBlock(editor, "SLAVEDST"), QByteArray::fromHex("00000000"));

    ui->actionOutputNone->trigger();
    QVERIFY(!editor.context.currentOutput);
    QCOMPARE(projectBlock(editor, "CURDST"), QByteArray("0"));
    QVERIFY(!multi->settings()->isVisible());
    QVERIFY(!window->isVisible());
}

// Without a current output the pixel output renders the frame itself (no
// overlay, at the target size); with the display output current it hands
// on the output window's framebuffer instead.
void TestMainWindowOutputs::pixelOutputHandsOnFrames()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    PixelDestination *pixel = editor.window->pixelOutput();
    auto recorder = std::make_unique<FrameRecorder>();
    FrameRecorder *frames = recorder.get();
    pixel->setConsumer(std::move(recorder));

    press(editor, Qt::Key_F7);
    QVERIFY(frames->shown > 0);
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(!frames->frames.isEmpty(), Timeout);
    QCOMPARE(frames->frames.last(), pixel->ownFramebuffer());
    QCOMPARE(frames->lastPicture.size(), editor.project()->targetSize);
    // The default slice's checkerboard fills the frame's middle.
    QVERIFY(frames->lastPicture.pixel(512, 384) != qRgb(0, 0, 0));

    editor.window->setCurrentDestination(editor.window->displayOutput());
    ScreenWindow *window = screenWindowOf(&editor.context);
    QTRY_VERIFY_WITH_TIMEOUT(window->mainFramebuffer(), Timeout);
    frames->frames.clear();
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(frames->frames.contains(window->mainFramebuffer()), Timeout);

    editor.window->setSecondaryDestination(false, pixel);
    QCOMPARE(frames->hidden, 1);
}

void TestMainWindowOutputs::pixelOutputTakesThePictureShown_data()
{
    // The output, and how its window stops showing before the change.
    QTest::addColumn<Qt::Key>("output");
    QTest::addColumn<QString>("stop");
    QTest::newRow("output window shown") << Qt::Key_F5 << QString();
    QTest::newRow("output window closed") << Qt::Key_F5 << QStringLiteral("close");
    QTest::newRow("placed output window hidden") << Qt::Key_F6 << QStringLiteral("double-click");
}

// A source's new frame, taken by one canvas paint: with the display output
// current the pixel output takes the output window's frame once the window
// has painted it (in the canvas paint the window's framebuffer still holds
// the frame before, and a picture that then stays never reached the LEDs).
// An output window closed, or a placed one hidden with a double-click,
// paints no more: the pixel output renders the picture itself.
void TestMainWindowOutputs::pixelOutputTakesThePictureShown()
{
    QFETCH(Qt::Key, output);
    QFETCH(QString, stop);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    PixelDestination *pixel = editor.window->pixelOutput();
    auto recorder = std::make_unique<FrameRecorder>();
    FrameRecorder *frames = recorder.get();
    pixel->setConsumer(std::move(recorder));
    // A colour source, black, over the whole frame: a new colour is a new
    // frame, which the canvas paint takes, as it takes a movie's.
    editor.canvas()->selectAll();
    AreaSource *colour = addColorSource(&editor.context, true);
    QVERIFY(colour);
    press(editor, output);
    ScreenWindow *window = screenWindowOf(&editor.context);
    if (output == Qt::Key_F6) {
        ScreenWidget::setQuestionFunction([](QWidget *, const QString &, const QString &) { return true; });
        QTest::mouseClick(editor.window->multiDisplayOutput()->settings()->arranger()->screenWidgets().at(1),
                          Qt::LeftButton);
        ScreenWidget::setQuestionFunction(nullptr);
        QVERIFY(window->isPlaced());
    }
    QVERIFY(window->isVisible());
    press(editor, Qt::Key_F7);
    const QPoint middle(512, 384);
    // Painted as often as it takes to hand on the window's frame.
    QTRY_VERIFY_WITH_TIMEOUT((editor.context.updateCanvas(),
                              window->mainFramebuffer() && !frames->frames.isEmpty()
                                  && frames->frames.last() == window->mainFramebuffer()
                                  && frames->lastPicture.pixel(middle) == qRgb(0, 0, 0)),
                             Timeout);
    if (stop == QLatin1String("close"))
        window->close();
    else if (stop == QLatin1String("double-click"))
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(window->isVisible(), stop.isEmpty());

    Parameter *brightness = nullptr;
    for (Parameter *parameter : colour->parameters()) {
        if (parameter->name() == QLatin1String("Brightness"))
            brightness = parameter;
    }
    QVERIFY(brightness);
    brightness->setValue(0.5);
    QTRY_VERIFY2_WITH_TIMEOUT(qGray(frames->lastPicture.pixel(middle)) > 100,
                              qPrintable(QStringLiteral("the pixel output still has black: %1 frames, the "
                                                        "window painted %2")
                                             .arg(frames->frames.size())
                                             .arg(window->frameCount())),
                              Timeout);
    QCOMPARE(frames->frames.last(), stop.isEmpty() ? window->mainFramebuffer() : pixel->ownFramebuffer());
}

// F7 opens the pixel-mapping window of the editor; the frames the editor
// renders are sampled at the sensor's points and reach the bound fixture.
void TestMainWindowOutputs::pixelMappingWindowFedByEditor()
{
    constexpr int DMX = PixelDeviceController::DMXType;
    RecordingControllerFactory devices;
    devices.elementsOfType[DMX] = {offeredElement(1, 1, 4)};
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    PixelDestination *pixel = editor.window->pixelOutput();
    auto *form = dynamic_cast<PixelMappingForm *>(pixel->consumer());
    QVERIFY(form);
    QVERIFY(!form->isVisible());

    // A 2 x 2 matrix over the middle of the default slice, its cell centres
    // a quarter texel past texel corners.
    const QSizeF size = editor.project()->targetSize;
    const auto at = [size](double x, double y) { return QPointF(x / size.width(), y / size.height()); };
    auto *sensor = new MatrixSensor(&editor.context);
    for (const char *name : {"Number of columns", "Number of rows"}) {
        for (Parameter *parameter : *sensor->parameters()) {
            if (parameter->name() == QLatin1String(name))
                parameter->setValue(2);
        }
    }
    sensor->setOutputCorners(at(400.25, 500.25), at(600.25, 500.25), at(600.25, 300.25), at(400.25, 300.25));
    sensor->updateGeometry();
    editor.project()->addPrimitive(sensor);

    press(editor, Qt::Key_F7);
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Pixel mapping"));
    QTRY_VERIFY_WITH_TIMEOUT(form->record(sensor->id()), Timeout);
    QVERIFY(QTest::qWaitForWindowExposed(form));

    // DMX on, the fixture chosen and dragged over the matrix, real clicks.
    QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
    RecordingController *dmx = devices.made.value(DMX);
    QVERIFY(dmx);
    const PixelMappingElement offered = dmx->elements().value(0);
    QTest::mouseClick(dmx->elementWidget(offered), Qt::LeftButton);
    PixelMatrix *cells = form->record(sensor->id())->view->matrix();
    press(cells, cells->cellCentre(QPoint(0, 0)));
    dragTo(cells, cells->cellCentre(QPoint(0, 1)));
    release(cells, cells->cellCentre(QPoint(0, 1)));
    const PixelMappingElement fixture = form->record(sensor->id())->binding(qHash(offered));
    QCOMPARE(fixture.pixels.size(), 4);

    const int before = dmx->beginFrames;
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(dmx->beginFrames > before && dmx->endFrames == dmx->beginFrames, Timeout);
    editor.context.toCanvasGLContext();
    const QImage frame = readTexture(pixel->ownFramebuffer()->texture(), pixel->renderSize());
    QVector<QRgb> expected;
    for (qint32 p : fixture.pixels)
        expected << expectedSensorColour(frame, sensor->samplePoints().at(p).position, sensor->sensorType(),
                                         sensor->sensorSize());
    QTRY_VERIFY_WITH_TIMEOUT(dmx->lastDelivery(qHash(fixture)).leds.size() == 4, Timeout);
    const QVector<QRgb> leds = dmx->lastDelivery(qHash(fixture)).leds;
    for (int i = 0; i < leds.size(); ++i)
        QVERIFY2(coloursNear(leds.at(i), expected.at(i)),
                 qPrintable(colourText(leds.at(i)) + QStringLiteral(" != ") + colourText(expected.at(i))));

    // Closing the window only hides it, and F7 brings it back; the menu
    // entry stops the output and hides the devices' windows.
    form->close();
    QVERIFY(!form->isVisible());
    QVERIFY(pixel->isActive());
    press(editor, Qt::Key_F7);
    QVERIFY(form->isVisible());
    QVERIFY(pixel->isActive());
    dmx->clearCalls();
    editor.ui()->actionDestPixelDevices->trigger();
    QVERIFY(!pixel->isActive());
    QVERIFY(!form->isVisible());
    QVERIFY(dmx->calls().contains(QStringLiteral("hideUI")));
}

// A still picture after a rebuild of the pixel mapping (a mesh quality
// change; a project saved with the pixel output on, opened again): the
// new records are fed at once, and the Art-Net fixture keeps receiving,
// though nothing paints the canvas.
void TestMainWindowOutputs::artNetGoesOnAfterRebuildsWithoutPaint()
{
    const LoopbackArtNet adapters(QStringLiteral("127.0.37.255"));
    ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.37.0/24")), qPrintable(capture.error()));
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("pixels.orb"));
    QString why;
    const auto formOf = [](EditorWindow &editor) {
        return dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    };
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        MatrixSensor *sensor = addMiddleMatrix(editor);
        PixelMappingForm *form = bindToANewArtNetFixture(editor, sensor);
        QVERIFY(form);
        editor.context.updateCanvas();
        QTRY_VERIFY_WITH_TIMEOUT(!capture.packets().isEmpty(), Timeout);

        Area *slice = nullptr;
        for (MapPrimitive *primitive : editor.project()->primitives) {
            if (auto *area = qobject_cast<Area *>(primitive))
                slice = area;
        }
        QVERIFY(slice);
        slice->meshQualityParameter->setValue(2);
        QVERIFY(form->rebuildTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
        QVERIFY2(packetsKeepComingFrom(capture, QDateTime::currentMSecsSinceEpoch() / 1000.0, &why),
                 qPrintable(QStringLiteral("after the quality change: ") + why));

        DialogAnswers answers(path);
        editor.window->on_actionSave_triggered();
        QVERIFY(QFile::exists(path));
    }
    resumeEventLoops();

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(editor.project()->loadProject(path, true));
    QVERIFY(editor.window->pixelOutput()->isActive());
    PixelMappingForm *form = formOf(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive() && form->records().size() == 1, Timeout);
    QVERIFY2(packetsKeepComingFrom(capture, QDateTime::currentMSecsSinceEpoch() / 1000.0, &why),
             qPrintable(QStringLiteral("after opening the project: ") + why));

    // "FPS output" is what goes out: a still picture about once a second,
    // however often the canvas paints it.
    QTimer painter;
    connect(&painter, &QTimer::timeout, &editor.context, [&editor] { editor.context.updateCanvas(); });
    painter.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.projectRender->rate > 10.0, Timeout);
    const auto shownRate = [form] {
        const QString text = form->infoLabel()->text();
        return text.mid(text.indexOf(QStringLiteral("FPS output:")) + 11).trimmed().toDouble();
    };
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && shownRate() >= 1.0 && shownRate() <= 3.0, Timeout);
}

// The LEDs on the wire (tshark), from a start with the output saved on to
// the output switched off and a new project:
// - the first packet after the start carries the picture, never the
//   highlight colour;
// - a highlight's hold over, the LEDs no binding writes are black;
// - the devices panel rebuilt under a pointer at rest lights nothing;
// - switched off, and after Project > New: one black frame, then silence.
void TestMainWindowOutputs::ledsCarryThePictureFromStartToOff()
{
    const LoopbackArtNet adapters(QStringLiteral("127.0.38.255"));
    ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.38.0/24")), qPrintable(capture.error()));
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("leds.orb"));
    const auto formOf = [](EditorWindow &editor) {
        return dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    };
    QPoint fixtureAt;
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        MatrixSensor *sensor = addMiddleMatrix(editor);
        PixelMappingForm *form = bindToANewArtNetFixture(editor, sensor);
        QVERIFY(form);
        DialogAnswers answers(path);
        editor.window->on_actionSave_triggered();
        QVERIFY(QFile::exists(path));
    }
    resumeEventLoops();

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    const double started = nowS();
    QVERIFY(editor.project()->loadProject(path, true));
    PixelMappingForm *form = formOf(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive() && form->records().size() == 1, Timeout);
    PixelMapping *record = form->records().begin().value();
    QTRY_VERIFY_WITH_TIMEOUT(!record->colours().isEmpty(), Timeout);
    const QByteArray picture = boundChannels(record);
    QVERIFY(!picture.isEmpty() && picture.size() < 510);
    const int bound = picture.size();
    QTRY_VERIFY_WITH_TIMEOUT(!packetsSince(capture, started).isEmpty(), Timeout);
    const ArtDmxPacket first = packetsSince(capture, started).first();
    double pictureAt = -1;
    const bool pictureCame = QTest::qWaitFor(
        [&] {
            for (const ArtDmxPacket &packet : packetsSince(capture, started)) {
                if (packet.data.left(bound) == picture) {
                    pictureAt = packet.time;
                    return true;
                }
            }
            return false;
        },
        Timeout);
    qInfo().noquote() << QStringLiteral("first packet %1 s after the load, the highlight colour in it: %2; first "
                                        "packet with the picture %3 s after the load")
                             .arg(first.time - started, 0, 'f', 2)
                             .arg(carriesHighlight(first) ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(pictureAt - started, 0, 'f', 2);
    QVERIFY(pictureCame);
    QVERIFY(!carriesHighlight(first));
    QCOMPARE(first.data.left(bound), picture);

    // A user's hover lights the fixture; its hold over, the picture comes
    // back and the LEDs no binding writes are black.
    auto *dmx =
        static_cast<DMXDeviceController *>(form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
    QVERIFY(dmx);
    DMXDeviceHolder *holder = dmx->holder(dmx->holderIds().first());
    ButtonWidget *fixtureButton = holder->fixtures.first()->button;
    fixtureAt = fixtureButton->mapToGlobal(fixtureButton->rect().center());
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCursor::setPos(fixtureButton->mapToGlobal(fixtureButton->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(fixtureButton->isHovered(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(carriesHighlight(capture.packets().last()), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!dmx->isHeld(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(capture.packets().last().data.left(bound) == picture
                                 && capture.packets().last().data.size() == 510
                                 && allZero(capture.packets().last().data.mid(bound)),
                             Timeout);

    // The panel is rebuilt under the pointer, which does not move.
    double since = nowS();
    Area *slice = nullptr;
    for (MapPrimitive *primitive : editor.project()->primitives) {
        if (auto *area = qobject_cast<Area *>(primitive))
            slice = area;
    }
    QVERIFY(slice);
    slice->meshQualityParameter->setValue(2);
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
    holder = dmx->holder(dmx->holderIds().first());
    QVERIFY(holder->fixtures.first()->button != fixtureButton);
    // Two keep-alives and more: what a highlight would have sent is seen.
    QTRY_VERIFY_WITH_TIMEOUT(packetsSince(capture, since).size() >= 3, Timeout);
    for (const ArtDmxPacket &packet : packetsSince(capture, since))
        QVERIFY2(!carriesHighlight(packet), "the rebuilt panel lit the fixture");
    QVERIFY(!dmx->isHeld());

    // Off means off: one black frame, then nothing.
    const auto blackThenSilence = [&capture](double from, const char *when) {
        QVector<ArtDmxPacket> after;
        const bool black = QTest::qWaitFor(
            [&] {
                after = packetsSince(capture, from);
                return !after.isEmpty() && allZero(after.last().data);
            },
            Timeout);
        if (!black)
            return QStringLiteral("%1: no black frame").arg(QLatin1String(when));
        const double blackAt = after.last().time;
        // Longer than the keep-alive and a highlight's hold.
        QTest::qWait(3000);
        const QVector<ArtDmxPacket> later = packetsSince(capture, blackAt + 0.001);
        if (!later.isEmpty())
            return QStringLiteral("%1: %2 packets after the black frame, the last %3 s after it")
                .arg(QLatin1String(when))
                .arg(later.size())
                .arg(later.last().time - blackAt);
        return QString();
    };
    // Switched off while a user's hover lights the fixture: the window
    // closes under the pointer (its leave blacks the fixture) and the hold
    // ends later; neither wakes the output.
    ButtonWidget *rebuiltButton = holder->fixtures.first()->button;
    QCursor::setPos(rebuiltButton->mapToGlobal(rebuiltButton->rect().center()) + QPoint(4, 0));
    QTRY_VERIFY_WITH_TIMEOUT(rebuiltButton->isHovered(), Timeout);
    QVERIFY(dmx->isHeld());
    since = nowS();
    editor.ui()->actionDestPixelDevices->trigger();
    QVERIFY(!editor.window->pixelOutput()->isActive());
    QString why = blackThenSilence(since, "switched off");
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // On again, the picture comes back; a new project ends it the same way.
    press(editor, Qt::Key_F7);
    since = nowS();
    const bool back = QTest::qWaitFor(
        [&] {
            const QVector<ArtDmxPacket> later = packetsSince(capture, since);
            return !later.isEmpty() && later.last().data.left(bound) == picture;
        },
        Timeout);
    QVERIFY2(back, qPrintable(QStringLiteral("on again: %1 packets, the last %2; picture %3")
                                  .arg(packetsSince(capture, since).size())
                                  .arg(QString::fromLatin1(capture.packets().last().data.left(bound).toHex()))
                                  .arg(QString::fromLatin1(picture.toHex()))));
    since = nowS();
    editor.project()->newProject();
    why = blackThenSilence(since, "new project");
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The project opened again with the pointer at rest where the fixture's
    // button appears when the window opens: the first packet carries the
    // picture, not the highlight.
    QCursor::setPos(fixtureAt);
    QTest::qWait(100);
    since = nowS();
    QVERIFY(editor.project()->loadProject(path, true));
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive() && form->records().size() == 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!packetsSince(capture, since).isEmpty(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(packetsSince(capture, since).size() >= 3, Timeout);
    const QVector<ArtDmxPacket> reopened = packetsSince(capture, since);
    double reopenedPicture = -1;
    for (const ArtDmxPacket &packet : reopened) {
        if (packet.data.left(bound) == picture) {
            reopenedPicture = packet.time;
            break;
        }
    }
    qInfo().noquote() << QStringLiteral("opened again under the pointer: first packet %1 s after the load, the "
                                        "highlight colour in it: %2; first packet with the picture %3 s after it")
                             .arg(reopened.first().time - since, 0, 'f', 2)
                             .arg(carriesHighlight(reopened.first()) ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(reopenedPicture < 0 ? QStringLiteral("none yet") : QString::number(reopenedPicture - since, 'f', 2));
    for (const ArtDmxPacket &packet : reopened)
        QVERIFY2(!carriesHighlight(packet), "the window opened under the pointer lit the fixture");
    QCOMPARE(reopened.first().data.left(bound), picture);
}

// How a row unbinds LEDs, as a user does it; it sets the time of the last
// key or click of it.
using Unbind = std::function<bool(EditorWindow &, LedShow &, double *)>;
Q_DECLARE_METATYPE(Unbind)

namespace {

// When the application first got a press of the key.
class KeyArrival : public QObject
{
public:
    KeyArrival(int key, double *at)
        : m_key(key)
        , m_at(at)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A key that a shortcut takes comes as its override first.
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (*m_at == 0 && key && static_cast<QKeyEvent *>(event)->key() == m_key)
            *m_at = nowS();
        return false;
    }

private:
    const int m_key;
    double *const m_at;
};

// The primitive's row in the slice list clicked, then Delete pressed: real
// X events. The slice's row is clicked first: a click on the row of the
// current primitive leaves the canvas's selection as it is.
bool deleteInSliceList(EditorWindow &editor, int id, double *at)
{
    // The user comes back to the main window, over the pixel-mapping one.
    editor.window->raise();
    if (!focusWindow(editor.window.get())
        || !clickSliceListRow(editor, editor.project()->slices(true).value(0)->id(), Timeout)
        || !clickSliceListRow(editor, id, Timeout))
        return false;
    const KeyArrival key(Qt::Key_Delete, at);
    return pressKey(QStringLiteral("Delete"))
           && QTest::qWaitFor([&] { return !editor.project()->primitives.contains(id); }, Timeout);
}

} // namespace

void TestMainWindowOutputs::unboundLedsGoBlackAtOnce_data()
{
    QTest::addColumn<Unbind>("unbind");
    // The LEDs the edit unbinds, and whether an undo binds them again.
    QTest::addColumn<int>("unbound");
    QTest::addColumn<bool>("undo");
    QTest::newRow("sensor deleted in the slice list")
        << Unbind([](EditorWindow &editor, LedShow &show, double *at) {
               return deleteInSliceList(editor, show.sensor->id(), at);
           })
        << int(Universe0 | Universe1 | Strip) << true;
    QTest::newRow("binding removed with a double click")
        << Unbind([](EditorWindow &, LedShow &show, double *at) {
               PixelMatrix *cells = show.form->record(show.sensor->id())->view->matrix();
               *at = nowS();
               orbeltest::doubleClick(cells, cells->cellCentre(QPoint(0, 0)));
               return show.form->record(show.sensor->id())->bindingCount() == 2;
           })
        << int(Universe0) << false;
    QTest::newRow("group holding the sensor deleted")
        << Unbind([](EditorWindow &editor, LedShow &show, double *at) {
               // Groups with sensors come from project files; one made as
               // a file makes it, over the whole frame.
               auto *group = new GroupPrimitives(&editor.context);
               group->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
               show.sensor->setGroupId(group->id());
               group->setChildIds({show.sensor->id()});
               editor.project()->addPrimitive(group);
               const int sensor = show.sensor->id();
               return deleteInSliceList(editor, group->id(), at) && !editor.project()->primitives.contains(sensor);
           })
        << int(Universe0 | Universe1 | Strip) << true;
}

// A show with a movie playing (see LedShow), judged on the wire (tshark for
// Art-Net, the stand-in controller's own record of its datagrams) against
// the canvas: an edit that unbinds LEDs blacks them at once, they stay
// black while the canvas plays on, and the LEDs still bound keep the movie.
// An undo brings the picture back, as the canvas shows it then: never the
// frame of the time of the edit.
void TestMainWindowOutputs::unboundLedsGoBlackAtOnce()
{
    QFETCH(Unbind, unbind);
    QFETCH(int, unbound);
    QFETCH(bool, undo);
    // The movie: red for its first seconds, lime after them.
    const QColor firstColour(255, 0, 0);
    const QColor laterColour(0, 255, 0);
    const QString movie =
        MovieClips::shared().colourThenColour(QStringLiteral("red"), QStringLiteral("lime"), 5, 30);
    const LoopbackArtNet adapters(QStringLiteral("127.0.46.255"));
    ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.46.0/24")), qPrintable(capture.error()));
    LedShow show(1, true);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    const QString failed = show.layOut(editor, movie);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int sensorId = show.sensor->id();

    const std::function<QVector<LedFrame>()> rows[] = {
        [&] { return universeFrames(capture, 0, LedShow::FixtureLeds); },
        [&] { return universeFrames(capture, 1, LedShow::FixtureLeds); },
        [&] { return stripFrames(*show.pushers.front(), 0, LedShow::StripLeds); },
    };
    const char *const names[] = {"universe 0", "universe 1", "the strip"};
    const auto framesSince = [&](int row, double since) {
        QVector<LedFrame> later;
        for (const LedFrame &frame : rows[row]()) {
            if (frame.time >= since)
                later.append(frame);
        }
        return later;
    };
    const auto showsMovie = [](const LedFrame &frame, const QColor &colour) {
        return ledsNear(frame.leds, colour) * 2 > frame.leds.size() / 3;
    };
    const auto whenShown = [&](int row, double since, const std::function<bool(const LedFrame &)> &test) {
        return firstFrameSince(rows[row], since, test);
    };
    for (int row = 0; row < 3; ++row) {
        QVERIFY2(whenShown(row, nowS(), [&](const LedFrame &f) { return showsMovie(f, firstColour); }) > 0,
                 names[row]);
    }

    double edited = 0;
    QVERIFY(unbind(editor, show, &edited));
    double blackAt[3] = {-1, -1, -1};
    for (int row = 0; row < 3; ++row) {
        if (!(unbound & (1 << row)))
            continue;
        blackAt[row] = whenShown(row, edited, [](const LedFrame &f) { return !lit(f); });
        qInfo().noquote() << QStringLiteral("%1: black %2 s after the edit")
                                 .arg(QLatin1String(names[row]))
                                 .arg(blackAt[row] < 0 ? QStringLiteral("never") : QString::number(blackAt[row] - edited, 'f', 3));
        QVERIFY2(blackAt[row] > 0, qPrintable(QStringLiteral("%1: no black frame after the edit, %2 frames since it")
                                                  .arg(QLatin1String(names[row]))
                                                  .arg(framesSince(row, edited).size())));
    }
    // Longer than a keep-alive: the black stays, and the rest keeps the
    // movie while the canvas plays it.
    QTest::qWait(2500);
    QVERIFY(show.canvasColour().isValid() && show.canvasColour() != QColor(Qt::black));
    for (int row = 0; row < 3; ++row) {
        if (blackAt[row] > 0) {
            for (const LedFrame &frame : framesSince(row, blackAt[row]))
                QVERIFY2(!lit(frame), qPrintable(QStringLiteral("%1 lit %2 s after its black frame: %3")
                                                             .arg(QLatin1String(names[row]))
                                                             .arg(frame.time - blackAt[row])
                                                             .arg(QString::fromLatin1(frame.leds.toHex()))));
        } else {
            bool movie = false;
            for (const LedFrame &frame : framesSince(row, edited + 1.0))
                movie = movie || showsMovie(frame, firstColour) || showsMovie(frame, laterColour);
            QVERIFY2(movie, qPrintable(QStringLiteral("%1, still bound, lost the movie").arg(QLatin1String(names[row]))));
        }
    }
    if (!undo)
        return;

    // The canvas has moved on to the movie's later colour: that, and not
    // the frame of the edit, is what the undo brings back.
    QTRY_VERIFY2_WITH_TIMEOUT(coloursNear(show.canvasColour().rgb(), laterColour.rgb(), MovieTolerance),
                              qPrintable(colourText(show.canvasColour().rgb())), Timeout);
    const double undone = nowS();
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(editor.project()->primitives.contains(sensorId));
    for (int row = 0; row < 3; ++row) {
        const double litAt = whenShown(row, undone, lit);
        QVERIFY2(litAt > 0, qPrintable(QStringLiteral("%1: dark after the undo").arg(QLatin1String(names[row]))));
        const LedFrame first = framesSince(row, litAt).first();
        qInfo().noquote() << QStringLiteral("%1: lit again %2 s after the undo")
                                 .arg(QLatin1String(names[row]))
                                 .arg(litAt - undone, 0, 'f', 3);
        QVERIFY2(showsMovie(first, laterColour),
                 qPrintable(QStringLiteral("%1: the first lit frame after the undo shows %2 LEDs of the movie's "
                                           "later colour and %3 of the colour at the edit")
                                .arg(QLatin1String(names[row]))
                                .arg(ledsNear(first.leds, laterColour))
                                .arg(ledsNear(first.leds, firstColour))));
    }
}

void TestMainWindowOutputs::artNetDeviceBlacksTheAddressItLeaves_data()
{
    // The change in the device's panel; the port address and destination
    // the device sends to after it (-1 and empty for a device removed).
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("portAddress");
    QTest::addColumn<QString>("destination");
    QTest::newRow("universe") << QStringLiteral("universe") << 1 << QStringLiteral("127.0.47.1");
    QTest::newRow("subnet") << QStringLiteral("subnet") << 16 << QStringLiteral("127.0.47.1");
    QTest::newRow("destination") << QStringLiteral("destination") << 0 << QStringLiteral("127.0.47.2");
    QTest::newRow("device removed") << QStringLiteral("removed") << -1 << QString();
}

// An Art-Net device sends a red movie to universe 0 of 127.0.47.1 (typed
// into "Send to"); its universe, subnet or destination is changed in its
// panel while it runs, or it is removed: on the wire (tshark), the address
// it leaves gets one black frame and then nothing, and the new one the
// picture.
void TestMainWindowOutputs::artNetDeviceBlacksTheAddressItLeaves()
{
    QFETCH(QString, change);
    QFETCH(int, portAddress);
    QFETCH(QString, destination);
    const QString left = QStringLiteral("127.0.47.1");
    const QString movie = MovieClips::shared().colour(QStringLiteral("red"), 60);
    QVERIFY2(!movie.isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
    const LoopbackArtNet adapters(QStringLiteral("127.0.47.255"));
    ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.47.0/24")), qPrintable(capture.error()));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    editor.canvas()->selectAll();
    QVERIFY(addMovieSource(movie, &editor.context, true));
    MatrixSensor *sensor = addMiddleMatrix(editor);
    PixelMappingForm *form = bindToANewArtNetFixture(editor, sensor);
    QVERIFY(form);
    const int bound = form->record(sensor->id())->bindings().begin()->pixels.size();
    auto *dmx =
        static_cast<DMXDeviceController *>(form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
    auto *device = qobject_cast<ArtNetDMXDevice *>(dmx->holder(dmx->holderIds().first())->device());
    QVERIFY(device);
    const auto sendTo = [&](const QString &address) {
        QLineEdit *edit = device->destinationEdit();
        edit->clear();
        QTest::keyClicks(edit, address);
        QTest::keyClick(edit, Qt::Key_Return);
        return device->destination() == QHostAddress(address);
    };
    QVERIFY(sendTo(left));
    const auto red = [bound](const ArtDmxPacket &packet) {
        return ledsNear(packet.data.left(3 * bound), QColor(255, 0, 0)) == bound;
    };
    const auto firstSince = [&](double since, const std::function<bool(const ArtDmxPacket &)> &test) {
        ArtDmxPacket found;
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const ArtDmxPacket &packet : packetsSince(capture, since)) {
                    if (test(packet)) {
                        found = packet;
                        return true;
                    }
                }
                return false;
            },
            Timeout);
        return seen ? found : ArtDmxPacket();
    };
    const auto atLeft = [&](const ArtDmxPacket &packet) { return packet.universe == 0 && packet.destination == left; };
    QVERIFY(firstSince(nowS(), [&](const ArtDmxPacket &p) { return atLeft(p) && red(p); }).universe == 0);

    PromptRecorder answers(QMessageBox::Yes);
    const double changed = nowS();
    if (change == QLatin1String("universe") || change == QLatin1String("subnet")) {
        QComboBox *box = change == QLatin1String("universe") ? device->universeBox() : device->subnetBox();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), 1);
    } else if (change == QLatin1String("destination")) {
        QVERIFY(sendTo(destination));
    } else {
        ButtonWidget *remove = nullptr;
        for (ButtonWidget *button : form->devicesView()->findChildren<ButtonWidget *>()) {
            if (button->text() == QLatin1String("Delete") && button->isVisible())
                remove = button;
        }
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dmx->holderIds().isEmpty(), Timeout);
    }

    const ArtDmxPacket black = firstSince(changed, [&](const ArtDmxPacket &p) { return atLeft(p) && allZero(p.data); });
    qInfo().noquote() << QStringLiteral("the address left: black %1 s after the change")
                             .arg(black.universe < 0 ? QStringLiteral("never") : QString::number(black.time - changed, 'f', 3));
    const QVector<ArtDmxPacket> since = packetsSince(capture, changed);
    QVERIFY2(black.universe == 0, qPrintable(QStringLiteral("no black frame where the device was, %1 packets there since")
                                                 .arg(std::count_if(since.cbegin(), since.cend(), atLeft))));
    if (portAddress >= 0) {
        const ArtDmxPacket moved = firstSince(changed, [&](const ArtDmxPacket &p) {
            return p.universe == portAddress && p.destination == destination && red(p);
        });
        QVERIFY2(moved.universe == portAddress, "the picture did not reach the new address");
    }
    // Longer than a keep-alive: nothing more where the device was.
    QTest::qWait(2500);
    for (const ArtDmxPacket &packet : packetsSince(capture, black.time + 0.001))
        QVERIFY2(!atLeft(packet), qPrintable(QStringLiteral("a packet where the device was, %1 s after its black frame")
                                                 .arg(packet.time - black.time)));
}


// Two stand-in LED controllers, a strip of each bound, take a moving picture
// (ffmpeg's test pattern); the pixel output is switched off
// (Destination > Pixel-mapping...) while they send, and on again, round
// after round: on the wire, each controller gets a black frame after the
// switch, and nothing lit after it.
void TestMainWindowOutputs::pixelOutputOffBlacksEveryController()
{
    LedShow show(2, false);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    const QString failed = show.layOut(editor, MovieClips::shared().pattern(60));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const auto strip = [&show](int controller) {
        return [&show, controller] { return stripFrames(*show.pushers.at(size_t(controller)), 0, LedShow::StripLeds); };
    };
    for (int round = 0; round < 6; ++round) {
        const double on = nowS();
        for (int c = 0; c < 2; ++c)
            QVERIFY2(firstFrameSince(strip(c), on, lit) > 0, qPrintable(QStringLiteral("round %1: controller %2 dark")
                                                                           .arg(round)
                                                                           .arg(c + 1)));
        const double off = nowS();
        editor.ui()->actionDestPixelDevices->trigger();
        QVERIFY(!editor.window->pixelOutput()->isActive());
        double black[2];
        for (int c = 0; c < 2; ++c) {
            black[c] = firstFrameSince(strip(c), off, [](const LedFrame &frame) { return !lit(frame); });
            QVERIFY2(black[c] > 0, qPrintable(QStringLiteral("round %1: controller %2 got no black frame, its last "
                                                             "one is lit")
                                                  .arg(round)
                                                  .arg(c + 1)));
        }
        qInfo().noquote() << QStringLiteral("round %1: black %2 s and %3 s after the switch")
                                 .arg(round)
                                 .arg(black[0] - off, 0, 'f', 3)
                                 .arg(black[1] - off, 0, 'f', 3);
        // Longer than a keep-alive.
        QTest::qWait(1500);
        for (int c = 0; c < 2; ++c)
            QVERIFY2(litSince(strip(c)(), black[c]) == 0,
                     qPrintable(QStringLiteral("round %1: controller %2 lit after its black frame").arg(round).arg(c + 1)));
        press(editor, Qt::Key_F7);
        QVERIFY(editor.window->pixelOutput()->isActive());
    }
}

// A show with its stand-in LED controller's strip bound, a moving picture
// on it, saved and opened again with Ctrl+L: on the wire, no frame from the
// reload on darkens the strip (the canvas never shows black), and the
// picture goes on. A project that leaves the strip unbound blacks it when
// it is opened, and so does a new project, which has no LED devices.
void TestMainWindowOutputs::stripsKeepTheirPictureOverAReload()
{
    TempFolder folder;
    const QString bound = folder.file(QStringLiteral("bound.orb"));
    const QString unbound = folder.file(QStringLiteral("unbound.orb"));
    LedShow show(1, false);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    const QString failed = show.layOut(editor, MovieClips::shared().pattern(60));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const auto strip = [&show] { return stripFrames(*show.pushers.front(), 0, LedShow::StripLeds); };
    QVERIFY(saveAs(editor, bound));
    PixelMatrix *cells = show.form->record(show.sensor->id())->view->matrix();
    orbeltest::doubleClick(cells, cells->cellCentre(QPoint(8, 0)));
    QCOMPARE(show.form->record(show.sensor->id())->bindingCount(), 0);
    QVERIFY(saveAs(editor, unbound));
    QVERIFY(openWithCtrlL(editor, bound));
    QVERIFY(mappingSettled(editor));
    QVERIFY(firstFrameSince(strip, nowS(), lit) > 0);

    const double reloaded = nowS();
    QVERIFY(openWithCtrlL(editor, bound));
    QVERIFY(mappingSettled(editor));
    const double litAgain = firstFrameSince(strip, nowS(), lit);
    QVERIFY2(litAgain > 0, "the strip lost the picture after the reload");
    QTest::qWait(1000);
    int frames = 0;
    double first = -1;
    for (const LedFrame &frame : strip()) {
        if (frame.time < reloaded)
            continue;
        ++frames;
        if (first < 0)
            first = frame.time;
        QVERIFY2(lit(frame), qPrintable(QStringLiteral("the strip is black %1 s after the reload was asked for")
                                            .arg(frame.time - reloaded, 0, 'f', 3)));
    }
    qInfo().noquote() << QStringLiteral("%1 frames from the reload on, none black; the first %2 s after it")
                             .arg(frames)
                             .arg(first - reloaded, 0, 'f', 3);

    for (const QString &next : {unbound, QString()}) {
        const double opened = nowS();
        if (next.isEmpty()) {
            PromptRecorder discard(QMessageBox::Discard);
            editor.project()->newProject();
        } else {
            QVERIFY(openWithCtrlL(editor, next));
        }
        const double black = firstFrameSince(strip, opened, [](const LedFrame &frame) { return !lit(frame); });
        QVERIFY2(black > 0, qPrintable(QStringLiteral("%1: the strip got no black frame")
                                           .arg(next.isEmpty() ? QStringLiteral("new project") : next)));
        qInfo().noquote() << QStringLiteral("%1: black %2 s after it was asked for")
                                 .arg(next.isEmpty() ? QStringLiteral("new project") : QFileInfo(next).fileName())
                                 .arg(black - opened, 0, 'f', 3);
        QVERIFY(mappingSettled(editor));
        QTest::qWait(1000);
        QCOMPARE(litSince(strip(), black), 0);
        if (!next.isEmpty()) {
            QVERIFY(openWithCtrlL(editor, bound));
            QVERIFY(mappingSettled(editor));
            QVERIFY(firstFrameSince(strip, nowS(), lit) > 0);
        }
    }
}

// Two shows on the same two stand-in LED controllers, each in a file of its
// own: a movie show (see LedShow) that drives the first strip of both, and
// a show of a still picture whose sensor, another one, drives the first
// controller's strip alone. The still show opened over the movie show with
// Ctrl+L: on the wire, the strip both drive goes from the movie to the
// picture with no dark frame between; the strip that the still show does
// not drive gets its black frame and stays black. The movie show's sensor
// is not in the still show: the load replaces it, and what its LEDs show
// next is decided by what the still show drives, not by its going.
void TestMainWindowOutputs::stripsGoFromOneShowToTheNextWithoutBlack()
{
    TempFolder folder;
    const QString movieShow = folder.file(QStringLiteral("movie.orb"));
    const QString stillShow = folder.file(QStringLiteral("still.orb"));
    const QString lime = folder.file(QStringLiteral("lime.png"));
    const QColor movieColour(255, 0, 0);
    const QColor stillColour(0, 255, 0);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(stillColour);
    QVERIFY(picture.save(lime, "PNG"));
    LedShow show(2, false);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QString failed = show.layOut(editor, MovieClips::shared().colour(QStringLiteral("red"), 60));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int movieSensor = show.sensor->id();
    QVERIFY(saveAs(editor, movieShow));

    // The still show, made as a user makes it: a new project, the picture
    // on its slice, a sensor of its own, the first strip bound.
    {
        PromptRecorder discard(QMessageBox::Discard);
        editor.project()->newProject();
    }
    editor.canvas()->selectAll();
    QVERIFY(addImageSource(lime, &editor.context, true));
    failed = show.addFrameSensor(editor);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(show.sensor->id() != movieSensor);
    failed = show.bindFirstStrips({0});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(saveAs(editor, stillShow));

    const auto strip = [&show](int controller) {
        return [&show, controller] { return stripFrames(*show.pushers.at(size_t(controller)), 0, LedShow::StripLeds); };
    };
    const auto showing = [](const QColor &colour) {
        return [colour](const LedFrame &frame) { return ledsNear(frame.leds, colour) == LedShow::StripLeds; };
    };
    QVERIFY(openWithCtrlL(editor, movieShow));
    QVERIFY(mappingSettled(editor));
    const double movieOpened = nowS();
    for (int c = 0; c < 2; ++c)
        QVERIFY2(firstFrameSince(strip(c), movieOpened, showing(movieColour)) > 0,
                 qPrintable(QStringLiteral("controller %1 did not show the movie").arg(c + 1)));

    const double opened = nowS();
    QVERIFY(openWithCtrlL(editor, stillShow));
    QVERIFY(mappingSettled(editor));
    const double pictured = firstFrameSince(strip(0), opened, showing(stillColour));
    QVERIFY2(pictured > 0, "the shared strip did not take the still show's picture");
    const double black = firstFrameSince(strip(1), opened, [](const LedFrame &frame) { return !lit(frame); });
    QVERIFY2(black > 0, "the strip the still show does not drive got no black frame");
    // Longer than a keep-alive.
    QTest::qWait(1500);
    LedFrame lastMovie{-1, QByteArray()};
    LedFrame firstPicture{-1, QByteArray()};
    int frames = 0;
    for (const LedFrame &frame : strip(0)()) {
        if (frame.time < opened)
            continue;
        ++frames;
        if (showing(movieColour)(frame))
            lastMovie = frame;
        else if (firstPicture.time < 0 && showing(stillColour)(frame))
            firstPicture = frame;
        QVERIFY2(darkLeds(frame.leds) == 0,
                 qPrintable(QStringLiteral("the shared strip has %1 of %2 LEDs dark %3 s after the load was asked "
                                           "for (%4), the picture first %5 s after it")
                                .arg(darkLeds(frame.leds))
                                .arg(LedShow::StripLeds)
                                .arg(frame.time - opened, 0, 'f', 3)
                                .arg(QString::fromLatin1(frame.leds.toHex()))
                                .arg(pictured - opened, 0, 'f', 3)));
    }
    qInfo().noquote() << QStringLiteral("shared strip: %1 frames from the load on, none dark; the movie last %2 s "
                                        "(%3) and the picture first %4 s (%5) after the load was asked for")
                             .arg(frames)
                             .arg(lastMovie.time < 0 ? QStringLiteral("never")
                                                     : QString::number(lastMovie.time - opened, 'f', 3))
                             .arg(QString::fromLatin1(lastMovie.leds.left(6).toHex()))
                             .arg(firstPicture.time - opened, 0, 'f', 3)
                             .arg(QString::fromLatin1(firstPicture.leds.left(6).toHex()));
    qInfo().noquote() << QStringLiteral("strip no longer driven: black %1 s after the load was asked for")
                             .arg(black - opened, 0, 'f', 3);
    QCOMPARE(litSince(strip(1)(), black), 0);
}

// What replaces the open document with a new one.
using Replace = std::function<void(Project *)>;
Q_DECLARE_METATYPE(Replace)

void TestMainWindowOutputs::newProjectHasTheOutputsItShows_data()
{
    QTest::addColumn<Replace>("replace");
    QTest::newRow("new") << Replace([](Project *project) { project->newProject(); });
    QTest::newRow("grid") << Replace([](Project *project) { project->newGrid(2, 2, 0); });
}

// Project > New (or a new grid): the menus show the outputs and LED devices
// the new project holds (none), and a save writes what they show. The
// document is replaced as a person replaces it: after the pixel-mapping
// window has taken in the former document (its rebuild has run), with the
// pixel output and its devices on.
void TestMainWindowOutputs::newProjectHasTheOutputsItShows()
{
    QFETCH(Replace, replace);
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("new.orb"));
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        press(editor, Qt::Key_F6);
        press(editor, Qt::Key_F7);
        auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The devices are switched on in the window that shows the started
        // document: the rebuild that takes it in has run.
        QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
        QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
        QTest::mouseClick(form->pixelPusherButton(), Qt::LeftButton);
        auto *dmx = static_cast<DMXDeviceController *>(
            form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
        QVERIFY(dmx);
        QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
        QVERIFY(editor.ui()->actionOutputMultiDisplay->isChecked());
        QVERIFY(form->dmxButton()->isPushed());
        QVERIFY(form->pixelPusherButton()->isPushed());

        replace(editor.project());
        QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
        QVERIFY(!editor.context.currentOutput);
        QVERIFY(editor.ui()->actionOutputNone->isChecked());
        QVERIFY(!editor.ui()->actionOutputMultiDisplay->isChecked());
        QVERIFY(!editor.ui()->actionDestPixelDevices->isChecked());
        QVERIFY(editor.context.additionalOutputs.isEmpty());
        QVERIFY(!form->dmxButton()->isPushed());
        QVERIFY(!form->pixelPusherButton()->isPushed());
        QVERIFY(form->devicesView()->controllers().isEmpty());
        DialogAnswers answers(path);
        editor.window->on_actionSave_triggered();
        QVERIFY(QFile::exists(path));
    }
    resumeEventLoops();

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(editor.project()->loadProject(path, true));
    QVERIFY(!editor.context.currentOutput);
    QVERIFY(editor.ui()->actionOutputNone->isChecked());
    QVERIFY(!editor.ui()->actionDestPixelDevices->isChecked());
    QVERIFY(editor.context.additionalOutputs.isEmpty());
}

// A device switched on at once after New, before the pixel-mapping window
// has taken in the new project, is the new project's: it stays on, and the
// former project's device does not come back.
void TestMainWindowOutputs::deviceSwitchedOnRightAfterNewStays()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F7);
    auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
    QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
    QVERIFY(form->dmxButton()->isPushed());

    editor.project()->newProject();
    press(editor, Qt::Key_F7);
    QVERIFY(form->isVisible());
    QTest::mouseClick(form->pixelPusherButton(), Qt::LeftButton);
    // No event has been handled since New: its rebuild is still to come.
    QVERIFY(form->rebuildTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);
    QVERIFY(form->pixelPusherButton()->isPushed());
    QVERIFY(form->devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));
    QVERIFY(!form->dmxButton()->isPushed());
    QVERIFY(!form->devicesView()->controllerOfType(PixelDeviceController::DMXType));
}

// Saved at once after New, before the pixel-mapping window has taken in the
// new project: an edit makes it unsaved, and its undo makes it saved again.
void TestMainWindowOutputs::savedRightAfterNewComesBackToSaved()
{
    TempFolder folder;
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F7);
    auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    QVERIFY(form);
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);

    Project *project = editor.project();
    project->newProject();
    {
        DialogAnswers answers(folder.file(QStringLiteral("new.orb")));
        editor.window->on_actionSave_triggered();
    }
    // No event has been handled since New: its rebuild is still to come.
    QVERIFY(form->rebuildTimer()->isActive());
    QVERIFY(project->saved);
    QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), Timeout);

    MapPrimitive *slice = project->slices(true).value(0);
    QVERIFY(slice);
    slice->name = QStringLiteral("Renamed");
    project->addHistoryState();
    QVERIFY(!project->saved);
    project->undo();
    QVERIFY(project->slices(true).value(0));
    QVERIFY(project->slices(true).value(0)->name != QLatin1String("Renamed"));
    QVERIFY(project->saved);
}

// An agent editor has no display, multi-display or pixel output: their keys
// change nothing. Its one output, to its plug-ins, is current from the start
// and has begun its link.
void TestMainWindowOutputs::agentHasNoOutputsToSwitch()
{
    EditorWindow editor(QString(), true, QStringLiteral("outputs_agent"));
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(!editor.window->displayOutput());
    QVERIFY(!editor.window->pixelOutput());
    QVERIFY(!screenWindowOf(&editor.context));
    QVERIFY(!editor.ui()->actionOutputDisplay->isVisible());
    for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
        press(editor, key);
    AreaDestination *agentOutput = editor.window->agentOutput();
    QVERIFY(agentOutput);
    QCOMPARE(agentOutput->type(), int(AreaDestination::Agent));
    QCOMPARE(editor.context.currentOutput, agentOutput);
    QVERIFY(qobject_cast<AgentDestination *>(agentOutput)->isStarted());
    QVERIFY(editor.context.additionalOutputs.isEmpty());
    QVERIFY(!editor.project()->properties.contains(QStringLiteral("SLAVEDST")));
}

// The display output, full screen on the third screen, and the pixel output
// are saved with the project; closing the editor and opening the project
// again (after the GL set-up: a load from the menu) brings both back.
void TestMainWindowOutputs::outputChoiceRestoredOnReopen()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("outputs.orb"));
    const QRect third = screenAt(2)->geometry();
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        press(editor, Qt::Key_F5);
        press(editor, Qt::Key_F7);
        ScreenWindow *window = screenWindowOf(&editor.context);
        window->setFramePosition(third.topLeft() + QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(window->screen(), screenAt(2), Timeout);
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), third, Timeout);
        DialogAnswers answers(path);
        editor.window->on_actionSave_triggered();
        QVERIFY(QFile::exists(path));
    }
    resumeEventLoops();

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(!editor.context.currentOutput);
    QVERIFY(editor.project()->loadProject(path, true));
    DisplayDestination *display = editor.window->displayOutput();
    QCOMPARE(editor.context.currentOutput, display);
    QVERIFY(display->isActive());
    ScreenWindow *window = screenWindowOf(&editor.context);
    QVERIFY(window->isVisible());
    QVERIFY(window->isFullScreen());
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), third, Timeout);
    QCOMPARE(editor.context.additionalOutputs, QList<AreaDestination *>{editor.window->pixelOutput()});
    QVERIFY(editor.ui()->actionOutputDisplay->isChecked());
    QVERIFY(editor.ui()->actionDestPixelDevices->isChecked());
}

namespace {

// Where the entry of a named block starts in a saved file (its key's
// length), and where it ends.
int blockEntryStart(const QByteArray &bytes, const QString &key)
{
    const int at = bytes.lastIndexOf(orbeltest::storedName(key));
    return at < 4 ? -1 : at - 4;
}

int blockEntryEnd(const QByteArray &bytes, const QString &key)
{
    const int start = blockEntryStart(bytes, key);
    if (start < 0)
        return -1;
    const int valueAt = start + 4 + key.size() * 2;
    return valueAt + 4 + qFromBigEndian<qint32>(bytes.constData() + valueAt);
}

enum class TableDamage { SwitchNameBitFlipped, SwitchShorterThanItsCount, NamelessBlockFirst,
                         PixelMappingBytesRepeated, BytesAfterTheTable };

} // namespace

Q_DECLARE_METATYPE(TableDamage)

void TestMainWindowOutputs::lostPixelOutputSwitchIsTold_data()
{
    QTest::addColumn<TableDamage>("damage");
    QTest::addColumn<bool>("pixelOn");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("switch's name, one bit flipped")
        << TableDamage::SwitchNameBitFlipped << false
        << QStringList{"The pixel output's switch in the file has a damaged name (\"WLAVEDST\"); it was kept as it is "
                       "but not read: the pixel output is off."};
    QTest::newRow("switch shorter than its count")
        << TableDamage::SwitchShorterThanItsCount << true
        << QStringList{"The pixel output's switch in the file is damaged (8 bytes); what could be read of it was "
                       "taken: the pixel output is on."};
    QTest::newRow("a block without a name first")
        << TableDamage::NamelessBlockFirst << true
        << QStringList{"The project's settings hold a part without a name (0 bytes); it was kept as it is but not "
                       "read.",
                       "The file holds %1 bytes after the project's settings that no setting takes; they were not "
                       "read, and settings such as the outputs and the pixel mapping may be missing or not as they "
                       "were saved."};
    QTest::newRow("32 bytes of the pixel mapping repeated after it")
        << TableDamage::PixelMappingBytesRepeated << true
        << QStringList{"The file holds 32 bytes after the project's settings that no setting takes; they were not "
                       "read, and settings such as the outputs and the pixel mapping may be missing or not as they "
                       "were saved."};
    QTest::newRow("48 bytes after the table")
        << TableDamage::BytesAfterTheTable << true
        << QStringList{"The file holds 48 bytes after the project's settings that no setting takes; they were not "
                       "read, and settings such as the outputs and the pixel mapping may be missing or not as they "
                       "were saved."};
}

// A project saved with the pixel output and DMX switched on, opened again
// from a copy whose table of settings blocks is damaged: what cannot be found
// or read of the pixel output's switch, and bytes the table leaves over, are
// told in the load's report; the slices and the blocks the damage spares come
// back as they were.
void TestMainWindowOutputs::lostPixelOutputSwitchIsTold()
{
    QFETCH(TableDamage, damage);
    QFETCH(bool, pixelOn);
    QFETCH(QStringList, told);
    TempFolder folder;
    const QString saved = folder.file(QStringLiteral("saved.orb"));
    QHash<QString, QByteArray> savedBlocks;
    int savedSlices = 0;
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        editor.project()->addPrimitive(editor.project()->createArea());
        MatrixSensor *sensor = addMiddleMatrix(editor);
        press(editor, Qt::Key_F7);
        auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTRY_VERIFY_WITH_TIMEOUT(form->record(sensor->id()), Timeout);
        form->dmxButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->devicesView()->controllerOfType(PixelDeviceController::DMXType), Timeout);
        QFile file(saved);
        QVERIFY(editor.project()->saveProject(&file, true));
        savedBlocks = editor.project()->properties;
        savedSlices = editor.project()->slices(true).size();
    }
    resumeEventLoops();
    QVERIFY(savedBlocks.contains(QStringLiteral("SLAVEDST")));
    QVERIFY(savedBlocks.contains(QStringLiteral("PIXMAP_CONF")));

    QByteArray bytes = fileBytes(saved);
    // The table: its count, then its entries by their keys, last first.
    QStringList keys = savedBlocks.keys();
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    const int tableEntries = blockEntryStart(bytes, keys.first());
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + tableEntries - 4), quint32(keys.size()));
    QCOMPARE(blockEntryEnd(bytes, keys.last()), bytes.size());
    QStringList lost;
    switch (damage) {
    case TableDamage::SwitchNameBitFlipped:
        bytes.replace(orbeltest::storedName(QStringLiteral("SLAVEDST")), orbeltest::storedName(QStringLiteral("WLAVEDST")));
        lost << QStringLiteral("SLAVEDST");
        break;
    case TableDamage::SwitchShorterThanItsCount:
        qToBigEndian<qint32>(2, bytes.data() + blockEntryEnd(bytes, QStringLiteral("SLAVEDST")) - 8);
        lost << QStringLiteral("SLAVEDST");
        break;
    case TableDamage::NamelessBlockFirst: {
        // The last entry is left after the table.
        const int lastSize = bytes.size() - blockEntryStart(bytes, keys.last());
        bytes.insert(tableEntries, QByteArray(8, '\0'));
        told.last() = told.last().arg(lastSize);
        lost << keys.last();
        break;
    }
    case TableDamage::PixelMappingBytesRepeated: {
        const int end = blockEntryEnd(bytes, QStringLiteral("PIXMAP_CONF"));
        bytes.insert(end, bytes.mid(end - 32, 32));
        break;
    }
    case TableDamage::BytesAfterTheTable:
        bytes.append(QByteArray(48, '\x5a'));
        break;
    }
    const QString path = folder.file(QStringLiteral("damaged.orb"));
    QVERIFY(writeFileBytes(path, bytes));

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    PromptRecorder prompts;
    QVERIFY(editor.project()->loadProject(path, true));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.titles, QStringList{QStringLiteral("Loading...")}, Timeout);
    QStringList lines = prompts.texts.first().split(QLatin1Char('\n'));
    lines.removeFirst();
    for (QString &line : told)
        line.prepend(QStringLiteral("- "));
    QCOMPARE(lines, told);

    QCOMPARE(editor.context.additionalOutputs.contains(editor.window->pixelOutput()), pixelOn);
    QCOMPARE(editor.project()->slices(true).size(), savedSlices);
    for (const QString &key : keys) {
        if (!lost.contains(key))
            QCOMPARE(editor.project()->properties.value(key).toHex(), savedBlocks.value(key).toHex());
    }
    if (!lost.contains(QStringLiteral("PIXMAP_CONF"))) {
        auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->dmxButton()->isPushed(), Timeout);
    }
}

// The start loads a project that restores the display output while the
// canvas has not painted yet (its window is not shown): the output starts
// for real once the GL set-up has made the output window.
void TestMainWindowOutputs::displayRestoredBeforeGLSetUp()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("display.orb"));
    {
        ProjectFixture fx;
        fx.project->newProject();
        fx.project->properties.insert(QStringLiteral("CURDST"), "3");
        QFile file(path);
        QVERIFY(fx.project->saveProject(&file, false));
    }
    WorkContext context;
    MainWindow window(&context, nullptr, QString(), path, true);
    QSignalSpy started(&window, &MainWindow::started);
    QVERIFY(started.wait(Timeout));
    QVERIFY(!context.glReady);
    QVERIFY(!context.outputWindow);
    QVERIFY(window.displayOutput()->isActive());
    QCOMPARE(context.currentOutput, window.displayOutput());

    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(context.glReady, Timeout);
    ScreenWindow *output = screenWindowOf(&context);
    QVERIFY(output);
    QVERIFY(output->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(output->frameCount() > 0, Timeout);
    window.close();
    resumeEventLoops();
}

// Choosing the second and third screens places the output window frameless
// over both; choosing the first and the third (not adjacent) covers their
// bounding rectangle, the second screen included.
void TestMainWindowOutputs::multiDisplaySpansChosenScreens()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    QVERIFY(panel->isVisible());
    TempFolder folder;
    QVERIFY(showQuadrants(&editor.context, folder.file(QStringLiteral("quadrants.png"))));
    ScreenAvailableArranger *arranger = panel->arranger();
    QCOMPARE(arranger->screenWidgets().size(), 3);
    ScreenWindow *window = screenWindowOf(&editor.context);
    QVERIFY(!window->isVisible());

    ScreenWidget::setQuestionFunction([](QWidget *, const QString &, const QString &) { return true; });
    QTest::mouseClick(arranger->screenWidgets().at(1), Qt::LeftButton);
    QTest::mouseClick(arranger->screenWidgets().at(2), Qt::LeftButton);
    const QRect span = screenAt(1)->geometry() | screenAt(2)->geometry();
    QVERIFY(window->isVisible());
    QVERIFY(window->isPlaced());
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), span, Timeout);
    QVERIFY(panel->infoLabel()->text().startsWith(
        QStringLiteral("Total output screen: %1 x %2\n").arg(span.width()).arg(span.height())));
    QCOMPARE(editor.window->multiDisplayOutput()->outputSize(), span.size());
    QTRY_COMPARE_WITH_TIMEOUT(window->caption(), QStringLiteral("[1024x768] -> [1664x768]"), Timeout);

    const int before = window->frameCount();
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(window->frameCount() > before, Timeout);
    // The rows over both screens: the third is the lower one.
    const int rows = screenAt(2)->geometry().height();
    const auto croppedMasterRender = [&] {
        const QImage whole = masterRenderPicture(&editor.context);
        return whole.copy(0, 0, whole.width(), whole.height() * rows / span.height());
    };
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window, rows), croppedMasterRender(), 16, &why),
                              qPrintable(why), Timeout);

    QTest::mouseClick(arranger->screenWidgets().at(1), Qt::LeftButton);
    QTest::mouseClick(arranger->screenWidgets().at(0), Qt::LeftButton);
    const QRect apart = screenAt(0)->geometry() | screenAt(2)->geometry();
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), apart, Timeout);
    QCOMPARE(arranger->selection.size(), 2);

    // Nothing chosen: the window goes.
    QTest::mouseClick(arranger->screenWidgets().at(0), Qt::LeftButton);
    QTest::mouseClick(arranger->screenWidgets().at(2), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QVERIFY(panel->infoLabel()->text().startsWith(QStringLiteral("Total output screen: 0 x 0\n")));
    ScreenWidget::setQuestionFunction({});
}

// F6 while the display output shows closes it: the panel that opens says
// so, and that no screen is chosen yet, until one is.
void TestMainWindowOutputs::multiDisplayTellsWhatF6Replaced()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F5);
    QVERIFY(editor.window->displayOutput()->isActive());
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    QVERIFY(panel->isVisible());
    QVERIFY(!editor.window->displayOutput()->isActive());
    const QString note = panel->noteLabel()->text();
    QVERIFY2(note.contains(QStringLiteral("The display output (F5) was closed")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("No screen is chosen yet")), qPrintable(note));
    QVERIFY(!panel->noteLabel()->isHidden());

    // The screen the editor is not on: no question whether to cover it.
    QTest::mouseClick(panel->arranger()->screenWidgets().at(2), Qt::LeftButton);
    QVERIFY(panel->arranger()->selectedArea.isValid());
    QVERIFY2(!panel->noteLabel()->text().contains(QStringLiteral("No screen")), qPrintable(panel->noteLabel()->text()));
    // Closed and opened again from no output: nothing was replaced.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    editor.ui()->actionOutputNone->trigger();
    press(editor, Qt::Key_F6);
    QVERIFY(panel->noteLabel()->isHidden());
}

// The panel opens over the editor; a project saved with the multi-display
// output opens with the output on its screens and no panel over the editor.
void TestMainWindowOutputs::multiDisplayReopensWithoutItsPanel()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("multi.orb"));
    const QRect third = screenAt(2)->geometry();
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
        press(editor, Qt::Key_F6);
        MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
        QVERIFY(panel->isVisible());
        const QPoint offset = panel->frameGeometry().center() - editor.window->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QTest::mouseClick(panel->arranger()->screenWidgets().at(2), Qt::LeftButton);
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        DialogAnswers answers(path);
        editor.window->on_actionSave_triggered();
        QVERIFY(QFile::exists(path));
    }
    resumeEventLoops();

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    QVERIFY(editor.project()->loadProject(path, true));
    MultiDisplayDestination *multi = editor.window->multiDisplayOutput();
    QCOMPARE(editor.context.currentOutput, multi);
    QVERIFY(multi->isActive());
    QVERIFY(!multi->settings()->isVisible());
    ScreenWindow *window = screenWindowOf(&editor.context);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), third, Timeout);
    QVERIFY(window->isVisible());
}

// Close stores the choice and hides the panel while the window stays; a
// refresh returns to the stored choice; the choice travels in "MDISP".
void TestMainWindowOutputs::multiDisplayPanel()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    ScreenAvailableArranger *arranger = panel->arranger();
    ScreenWindow *window = screenWindowOf(&editor.context);
    QTest::mouseClick(arranger->screenWidgets().at(2), Qt::LeftButton);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(window->isVisible());
    QCOMPARE(projectBlock(editor, "MDISP").toHex(),
             QByteArray("00000001") + QByteArray("00000720000000000000099f000001df"));

    QTest::mouseClick(arranger->screenWidgets().at(1), Qt::LeftButton);
    QCOMPARE(arranger->selection.size(), 2);
    panel->refresh();
    QCOMPARE(arranger->selection, QList<QRect>{screenAt(2)->geometry()});
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), screenAt(2)->geometry(), Timeout);

    // A count beyond the block's bytes is refused and changes nothing.
    editor.project()->properties.insert(QStringLiteral("MDISP"), QByteArray::fromHex("7fffffff00000000"));
    QTest::ignoreMessage(QtWarningMsg, "The multi-display layout in the project is damaged and was not read");
    panel->loadLayout();
    QCOMPARE(arranger->selection, QList<QRect>{screenAt(2)->geometry()});

    // Stopped, the output leaves the window alone when the screens change.
    press(editor, Qt::Key_F5);
    const QRect displayed = window->geometry();
    panel->refresh();
    QCOMPARE(window->geometry(), displayed);
    QVERIFY(window->isVisible());
}

// With the display output current the list of sizes starts with the output
// window's size; Save sets the target size, and the output window's
// framebuffer and caption follow it; Cancel leaves it, but the always-on-top
// box acts at once.
void TestMainWindowOutputs::resolutionDialogSetsTargetSize()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F5);
    ScreenWindow *window = screenWindowOf(&editor.context);
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(640, 480), Timeout);

    QString presets;
    int presetWidth = 0;
    DialogAnswers cancel(QString(), [&](QDialog *dialog) {
        auto *form = qobject_cast<OutputSettingsForm *>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        presets = form->resolutionsLabel()->text();
        form->presetSelect(QStringLiteral("1280x720"));
        presetWidth = form->widthBox()->value();
        form->alwaysOnTopBox()->click();
        QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
        return form->result();
    });
    editor.ui()->actionOutSettings->trigger();
    QCOMPARE(presetWidth, 1280);
    // The screen the output shows on comes first, not the window's own
    // size; every size is offered once.
    const QSize screenSize = window->screen()->size();
    const QString preferred = QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height());
    QVERIFY2(presets.contains(QStringLiteral("<a href='%1' style='color:#B0B0B0'>%1</a>&nbsp;(preferred)").arg(preferred)),
             qPrintable(presets));
    QVERIFY(presets.indexOf(preferred) < presets.indexOf(QStringLiteral("320x240")));
    for (const QString &size : OutputSettingsForm::Presets + QStringList{preferred})
        QCOMPARE(presets.count(QStringLiteral("<a href='%1'").arg(size)), 1);
    QCOMPARE(editor.project()->targetSize, QSize(1024, 768));
    QVERIFY(!editor.project()->alwaysOnTop);
    QVERIFY(!window->flags().testFlag(Qt::WindowStaysOnTopHint));

    DialogAnswers save(QString(), [&](QDialog *dialog) {
        auto *form = qobject_cast<OutputSettingsForm *>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        form->presetSelect(QStringLiteral("1280x720"));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        return form->result();
    });
    editor.ui()->actionOutSettings->trigger();
    QCOMPARE(editor.project()->targetSize, QSize(1280, 720));
    editor.context.updateCanvas();
    QTRY_COMPARE_WITH_TIMEOUT(window->caption(), QStringLiteral("[1280x720] -> [640x480]"), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(window->mainFramebuffer() && window->mainFramebuffer()->size() == QSize(1280, 720),
                             Timeout);
}

void TestMainWindowOutputs::resolutionDialogOfAgentIsReadOnly()
{
    ProjectFixture fx(QStringLiteral("agent_key"));
    OutputSettingsForm form(&fx.context);
    QVERIFY(form.resolutionsLabel()->text().contains(QStringLiteral("<p><a href='320x240'")));
    QVERIFY(!form.saveButton()->isEnabled());
    QVERIFY(!form.alwaysOnTopBox()->isEnabled());
    QVERIFY(form.widthBox()->isReadOnly());
    QVERIFY(form.heightBox()->isReadOnly());
    // Out-of-range and unreadable presets stay within the boxes' range.
    form.presetSelect(QStringLiteral("99999xabc"));
    QCOMPARE(form.widthBox()->value(), 16384);
    QCOMPARE(form.heightBox()->value(), 1);
}

QString TestMainWindowOutputs::screenshotFolder()
{
    return qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
}

// A 2 x 2 grid on test pattern 2, full screen on the second screen, with
// the caption strip and the output overlay of a new project.
void TestMainWindowOutputs::cameraSensorControlsReadWholeBesideTheDevices_data()
{
    QTest::addColumn<int>("family");
    QTest::newRow("DMX") << int(PixelDeviceController::DMXType);
    QTest::newRow("Pixel Pusher") << int(PixelDeviceController::PixelPusherType);
}

// An auto-mapped sensor's screen in the pixel mapping window of its first
// size, a device family switched on with a click: the devices column takes
// its room, and every scan control still shows its name and its value
// whole, the camera box its text, none over another, inside the part of the
// window's list that shows, with the font the editor gives its windows.
void TestMainWindowOutputs::cameraSensorControlsReadWholeBesideTheDevices()
{
    QFETCH(int, family);
    const QFont testFont = QApplication::font();
    QApplication::setFont(themeFont);
    const auto restoreFont = qScopeGuard([testFont] { QApplication::setFont(testFont); });
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    auto *sensor = new AutoMapSensor(&editor.context);
    editor.project()->addPrimitive(sensor);
    press(editor, Qt::Key_F7);
    auto *form = dynamic_cast<PixelMappingForm *>(editor.window->pixelOutput()->consumer());
    QVERIFY(form);
    QVERIFY(QTest::qWaitFor([&] { return form->record(sensor->id()); }, Timeout));
    QVERIFY(QTest::qWaitForWindowExposed(form));
    AutomapScreen *screen = form->record(sensor->id())->automapScreen;
    QVERIFY(screen);
    // With the window to itself, the controls share the camera box's row.
    const auto oneRow = [screen] {
        for (Slider *slider : screen->controlSliders()) {
            if (slider->y() != screen->cameraBox()->y())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(oneRow(), Timeout);
    ButtonWidget *switchButton =
        family == PixelDeviceController::DMXType ? form->dmxButton() : form->pixelPusherButton();
    QVERIFY(clickAt(switchButton, QPoint(switchButton->width() / 2, switchButton->height() / 2)));
    QTRY_VERIFY_WITH_TIMEOUT(form->devicesView()->controllerOfType(family) && form->devicesView()->isVisible(),
                             Timeout);
    auto *list = form->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(list);

    // What a slider paints: its name in 14 pixels on the left, its value in
    // bold on the right, inside a frame of 2 and a margin of 3.
    const auto shortOf = [&](Slider *slider) {
        QFont nameFont = slider->font();
        nameFont.setPixelSize(14);
        QFont valueFont = slider->font();
        valueFont.setWeight(QFont::Bold);
        const QString value = slider->integerMode() ? QString::number(qRound(slider->value()))
                                                    : QString::number(slider->value(), 'g', 4);
        const int needed = QFontMetrics(nameFont).horizontalAdvance(slider->name()) + 4
                           + QFontMetrics(valueFont).horizontalAdvance(value);
        const int room = slider->width() - 2 * 2 - 2 * 3;
        const QRect inList(slider->mapTo(list->viewport(), QPoint(0, 0)), slider->size());
        QString why;
        if (needed > room)
            why += QStringLiteral("\"%1\" %2 needs %3, has %4; ").arg(slider->name(), value).arg(needed).arg(room);
        if (!list->viewport()->rect().contains(inList))
            why += QStringLiteral("\"%1\" lies outside the list; ").arg(slider->name());
        return why;
    };
    // The box shows its first entry whole: its text beside the arrow, as
    // the style measures a box of that text alone.
    const auto boxShortOf = [&](QComboBox *box) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->itemText(0);
        const QSize text = box->fontMetrics().size(Qt::TextSingleLine, option.currentText);
        const int needed =
            box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, box).width();
        const QRect inList(box->mapTo(list->viewport(), QPoint(0, 0)), box->size());
        QString why;
        if (box->width() < needed)
            why += QStringLiteral("\"%1\" needs %2, has %3; ").arg(option.currentText).arg(needed).arg(box->width());
        if (!list->viewport()->rect().contains(inList))
            why += QStringLiteral("the camera box lies outside the list; ");
        return why;
    };
    const auto overlaps = [&] {
        QList<QWidget *> controls{screen->cameraBox()};
        for (Slider *slider : screen->controlSliders())
            controls << slider;
        QString why;
        for (int i = 0; i < controls.size(); ++i) {
            const QRect a(controls.at(i)->mapTo(screen, QPoint(0, 0)), controls.at(i)->size());
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect b(controls.at(j)->mapTo(screen, QPoint(0, 0)), controls.at(j)->size());
                if (a.intersects(b))
                    why += QStringLiteral("controls %1 and %2 overlap; ").arg(i).arg(j);
            }
        }
        return why;
    };
    QString why;
    const auto allWhole = [&] {
        why.clear();
        for (Slider *slider : screen->controlSliders())
            why += shortOf(slider);
        why += boxShortOf(screen->cameraBox());
        why += overlaps();
        if (list->horizontalScrollBar()->isVisible())
            why += QStringLiteral("the list scrolls sideways; ");
        return why.isEmpty();
    };
    const bool whole = QTest::qWaitFor(allWhole, Timeout);
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        const QString name = family == PixelDeviceController::DMXType ? QStringLiteral("dmx") : QStringLiteral("pusher");
        // The window reaches the X server a little after a new arrangement:
        // the picture is taken once two grabs agree.
        QImage picture;
        QImage last;
        for (int i = 0; i < 100 && (picture.isNull() || picture != last); ++i) {
            QTest::qWait(50);
            last = picture;
            picture = grabWindow(form->windowHandle());
        }
        QVERIFY(picture.save(folder + QStringLiteral("/pixelmapping-automap-%1.png").arg(name)));
    }
    QCOMPARE(screen->controlSliders().size(), 4);
    QVERIFY2(whole, qPrintable(why));
}

void TestMainWindowOutputs::screenshotOutputWindow()
{
    if (screenshotFolder().isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    editor.project()->newGrid(2, 2, 0);
    editor.project()->testPattern = 2;
    press(editor, Qt::Key_F5);
    ScreenWindow *window = screenWindowOf(&editor.context);
    window->setFramePosition(screenAt(1)->geometry().topLeft() + QPoint(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(window->screen(), screenAt(1), Timeout);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), screenAt(1)->geometry(), Timeout);
    const int before = window->frameCount();
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(window->frameCount() > before + 1, Timeout);
    QVERIFY(grabWindow(window).save(screenshotFolder() + QStringLiteral("/output-window.png")));
    // Made again by the paint after the last change of size.
    QTRY_VERIFY_WITH_TIMEOUT(window->mainFramebuffer(), Timeout);
    QVERIFY(framebufferPicture(&editor.context, window->mainFramebuffer())
                .save(screenshotFolder() + QStringLiteral("/output-window-frame.png")));
}

void TestMainWindowOutputs::screenshotResolutionDialog()
{
    if (screenshotFolder().isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F5);
    OutputSettingsForm form(&editor.context, editor.window.get());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.grab().save(screenshotFolder() + QStringLiteral("/output-settings.png")));
}

// The panel with the second and third screens chosen, and the whole desktop
// with the output window spanning them.
void TestMainWindowOutputs::screenshotMultiDisplay()
{
    if (screenshotFolder().isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    editor.project()->newGrid(3, 1, 0);
    editor.project()->testPattern = 1;
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    panel->move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTest::mouseClick(panel->arranger()->screenWidgets().at(1), Qt::LeftButton);
    QTest::mouseClick(panel->arranger()->screenWidgets().at(2), Qt::LeftButton);
    ScreenWindow *window = screenWindowOf(&editor.context);
    QTRY_COMPARE_WITH_TIMEOUT(window->caption(), QStringLiteral("[1024x768] -> [1664x768]"), Timeout);
    const int before = window->frameCount();
    editor.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(window->frameCount() > before + 1, Timeout);
    QVERIFY(panel->grab().save(screenshotFolder() + QStringLiteral("/multi-display-panel.png")));
    const QRect desktop = screenAt(0)->virtualGeometry();
    QVERIFY(screenAt(0)
                ->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height())
                .save(screenshotFolder() + QStringLiteral("/multi-display-desktop.png")));
}

ORBEL_EDITOR_MULTISCREEN_TEST_MAIN(TestMainWindowOutputs)
#include "tst_mainwindowoutputs.moc"
