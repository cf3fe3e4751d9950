#include "glreadback.h"
#include "glrendertarget.h"
#include "projectfixture.h"
#include "recordingcontroller.h"
#include "sensorsampling.h"
#include "sourcesfixture.h"
#include "testsupport.h"
#include "virtualrig.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/toggleswitch.h"
#include "GUI/popupbuttonwidget.h"
#include "masterrender.h"
#include "orbelresources.h"
#include "osc/oscport.h"
#include "osc/primitivesosclistener.h"
#include "pixMapDevices/automapscreen.h"
#include "pixMapDevices/framesource.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "primitives/area.h"
#include "primitives/automapsensor.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "theme.h"
#include "utils/glloader.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QOpenGLFramebufferObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orbeltest;

namespace {

constexpr int DMX = PixelDeviceController::DMXType;
const QSize FrameSize(200, 150);

Parameter *parameterOf(const QList<Parameter *> &list, const QString &name)
{
    for (Parameter *p : list) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

// Normalised frame coordinates of the texel position (x, y) counted from
// the bottom left.
QPointF at(double x, double y)
{
    return QPointF(x / FrameSize.width(), y / FrameSize.height());
}

// A project of one full-frame slice showing a colour gradient, rendered by
// the master render into a framebuffer as the pixel output renders it, and
// a pixel-mapping form whose devices are recording controllers.
struct FormScene
{
    FormScene()
    {
        fx.context.canvasContext = QOpenGLContext::currentContext();
        fx.project.targetSize = FrameSize;
        master = std::make_unique<MasterRender>(&fx.project);
        master->initializeGL(true);
        QOpenGLFramebufferObjectFormat format;
        format.setInternalTextureFormat(GL_RGBA8);
        frame = std::make_unique<QOpenGLFramebufferObject>(FrameSize, format);
        devices.elementsOfType[DMX] = {offeredElement(1, 1, 6), offeredElement(1, 2, 9), offeredElement(2, 1, 4)};
        form = std::make_unique<PixelMappingForm>(&fx.context);
        form->resize(900, 700);
    }

    ~FormScene()
    {
        form.reset();
        if (rigsInstalled)
            FrameSource::setFactory(nullptr);
        fx.project.clear();
        fx.context.canvasContext = nullptr;
    }

    void addGradientSlice()
    {
        slice = fx.project.createArea();
        fx.project.addPrimitive(slice);
        slice->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
        source = new ColorGenSource(&fx.context, QStringLiteral("gradient"));
        const QList<Parameter *> p = source->parameters();
        parameterOf(p, "Hue")->setValue(0.0);
        parameterOf(p, "Saturation")->setValue(1.0);
        parameterOf(p, "Brightness")->setValue(0.5);
        parameterOf(p, "Hue 2")->setValue(0.6);
        parameterOf(p, "Saturation 2")->setValue(0.8);
        parameterOf(p, "Brightness 2")->setValue(0.45);
        parameterOf(p, "Angle/Radius")->setValue(0.3);
        parameterOf(p, "Gradient")->setValue(true);
        slice->setSource(source);
        slice->updateGeometry();
        source->swapFrame();
        slice->invalidate();
        slice->updateGeometry();
    }

    // 6 x 4 cells whose centres lie a quarter texel past texel corners, so
    // that every read of the average box lands inside a texel.
    MatrixSensor *addMatrix(double left = 40.25, double bottom = 40.25)
    {
        auto *sensor = new MatrixSensor(&fx.context);
        parameterOf(*sensor->parameters(), "Number of columns")->setValue(6);
        parameterOf(*sensor->parameters(), "Number of rows")->setValue(4);
        sensor->setOutputCorners(at(left, bottom + 80), at(left + 120, bottom + 80), at(left + 120, bottom),
                                 at(left, bottom));
        sensor->updateGeometry();
        fx.project.addPrimitive(sensor);
        return sensor;
    }

    LineSensor *addLine()
    {
        auto *sensor = new LineSensor(&fx.context);
        QList<QPointF> points;
        for (int i = 0; i < 9; ++i)
            points << at(10.25 + 20 * i, 140.25 - 15 * i);
        sensor->setLinePoints(points);
        fx.project.addPrimitive(sensor);
        return sensor;
    }

    // One frame as a canvas paint leads to it: the source's newest picture,
    // the slice's render state, then the master render.
    void renderFrame()
    {
        source->swapFrame();
        slice->updateGeometry();
        frame->bind();
        master->render(FrameSize, frame->handle(), MasterRender::NoOverlay | MasterRender::TransparentClear);
        frame->release();
        pixels = readTexture(frame->texture(), FrameSize);
    }

    // What the element's LEDs should show: the frame's own pixels around
    // the sensor points that feed them, in LED order.
    QVector<QRgb> expectedLeds(const PixelMappingElement &element, const Sensor *sensor) const
    {
        QVector<QRgb> leds;
        for (qint32 p : element.pixels)
            leds << expectedSensorColour(pixels, sensor->samplePoints().at(p).position, sensor->sensorType(),
                                         sensor->sensorSize());
        return leds;
    }

    RecordingController *dmx() const { return devices.made.value(DMX); }
    PixelMappingView *viewOf(const Sensor *sensor) const { return form->record(sensor->id())->view; }
    PixelMatrix *matrixOf(const Sensor *sensor) const { return viewOf(sensor)->matrix(); }

    void clickButton(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
    }

    // Chooses the element in the DMX panel and drags on the sensor's
    // matrix from one cell to the next in the direction given.
    void bindByDrag(const PixelMappingElement &element, const Sensor *sensor, QPoint from, QPoint to)
    {
        clickButton(dmx()->elementWidget(element));
        PixelMatrix *matrix = matrixOf(sensor);
        press(matrix, matrix->cellCentre(from));
        dragTo(matrix, matrix->cellCentre(to));
        release(matrix, matrix->cellCentre(to));
    }

    QByteArray block() const { return fx.project.properties.value(PixelMappingBlock::Key); }

    // Shows the form with the DMX device on; its camera screens see what
    // the rigs of the factory show. The factory goes with the scene.
    void showWithRigs(FrameSource::Factory rigs)
    {
        FrameSource::setFactory(std::move(rigs));
        rigsInstalled = true;
        clickButton(form->dmxButton());
        form->rebuild();
        form->show();
    }

    RecordingControllerFactory devices;
    SourcesFixture fx;
    std::unique_ptr<MasterRender> master;
    std::unique_ptr<QOpenGLFramebufferObject> frame;
    std::unique_ptr<PixelMappingForm> form;
    Area *slice = nullptr;
    ColorGenSource *source = nullptr;
    QImage pixels;
    bool rigsInstalled = false;
};

bool ledsNear(const QVector<QRgb> &a, const QVector<QRgb> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!coloursNear(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

QString ledsText(const QVector<QRgb> &leds)
{
    QStringList parts;
    for (QRgb c : leds)
        parts << colourText(c);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestPixelMappingForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void framesReachDevicesInElementOrder();
    void blockRoundTripsAndSurvivesDeletedSensor();
    void projectFileRoundTripAndProjectLoad();
    void editingHandlers();
    void sendBlackHoldsUntilPressedAgain();
    void deviceSwitchAsksFirst();
    void deviceSwitchesComeBackWithTheProject_data();
    void deviceSwitchesComeBackWithTheProject();
    void damageOfTheBlockIsToldAfterALoad_data();
    void damageOfTheBlockIsToldAfterALoad();
    void noSensorsAndRebuildTimer();
    void senderStuckInDeviceIsNotDeleted();
    void scanStuckInDeviceIsBounded();
    void sensorAddressStaysWithTheSliceListener();
    void cameraSensorScansAndSavesThroughTheForm();
    void cameraScanAnswersOnlyItsOwnScreen();
    void screenshots();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestPixelMappingForm::initTestCase()
{
    initOrbelResources();
    applyColorScheme(SchemeOriginal);
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestPixelMappingForm::cleanupTestCase()
{
    m_gl.reset();
}

void TestPixelMappingForm::framesReachDevicesInElementOrder()
{
    FormScene s;
    s.addGradientSlice();
    MatrixSensor *matrix = s.addMatrix();
    LineSensor *line = s.addLine();
    s.form->rebuild();
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    QCOMPARE(s.form->records().size(), 2);
    QCOMPARE(s.form->totalPixels(), 24 + 9);

    // DMX on, with real clicks; bind a fixture of 6 LEDs down the matrix
    // (U order: two columns) and one of 9 along the line (its wraps turned
    // so that lines advance downwards and the row can be dragged).
    s.clickButton(s.form->dmxButton());
    QVERIFY(s.dmx());
    const QList<PixelMappingElement> offered = s.dmx()->elements();
    s.bindByDrag(offered.at(0), matrix, QPoint(0, 0), QPoint(0, 1));
    PixelMappingView *lineView = s.viewOf(line);
    s.clickButton(lineView->orderButton());
    s.clickButton(lineView->wrapButtons().at(1));
    lineView->orderButton()->hidePopup();
    s.bindByDrag(offered.at(1), line, QPoint(0, 0), QPoint(1, 0));

    const PixelMappingElement fixture = s.form->record(matrix->id())->binding(qHash(offered.at(0)));
    const PixelMappingElement strip = s.form->record(line->id())->binding(qHash(offered.at(1)));
    QCOMPARE(fixture.pixels, (QVector<qint32>{0, 6, 12, 18, 19, 13}));
    QCOMPARE(strip.pixels, (QVector<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(strip.wrapOrder, 0x21);

    // Every frame's colours reach the fixtures before the next frame.
    const QList<double> hues{0.0, 0.15, 0.3, 0.45, 0.6};
    QImage previous;
    for (int f = 0; f < hues.size(); ++f) {
        parameterOf(s.source->parameters(), "Hue")->setValue(hues.at(f));
        s.renderFrame();
        QVERIFY2(!s.pixels.isNull() && s.pixels != previous, qPrintable(QString::number(f)));
        previous = s.pixels;
        s.form->processFrame(s.frame.get());
        const QVector<QRgb> fixtureLeds = s.expectedLeds(fixture, matrix);
        const QVector<QRgb> stripLeds = s.expectedLeds(strip, line);
        QTRY_VERIFY2(ledsNear(s.dmx()->lastDelivery(qHash(fixture)).leds, fixtureLeds),
                     qPrintable(QStringLiteral("frame %1: %2, expected %3")
                                    .arg(f)
                                    .arg(ledsText(s.dmx()->lastDelivery(qHash(fixture)).leds), ledsText(fixtureLeds))));
        QTRY_VERIFY(ledsNear(s.dmx()->lastDelivery(qHash(strip)).leds, stripLeds));
    }
    QCOMPARE(s.dmx()->beginFrames, hues.size());
    QCOMPARE(s.dmx()->endFrames, hues.size());
    QCOMPARE(s.form->infoLabel()->text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("The total number of pixels: 33"));
    QVERIFY(s.form->infoLabel()->text().contains(QRegularExpression("^FPS output: [ 0-9]{3}\\.[0-9]$",
                                                                    QRegularExpression::MultilineOption)));
}

void TestPixelMappingForm::blockRoundTripsAndSurvivesDeletedSensor()
{
    FormScene s;
    MatrixSensor *first = s.addMatrix();
    LineSensor *line = s.addLine();
    MatrixSensor *last = s.addMatrix(20.25, 20.25);
    s.form->rebuild();
    s.form->show();
    s.clickButton(s.form->dmxButton());
    s.dmx()->setting = 41;
    s.dmx()->moreSettings = {7, 8};
    const QList<PixelMappingElement> offered = s.dmx()->elements();
    s.bindByDrag(offered.at(0), first, QPoint(1, 0), QPoint(1, 1));
    s.bindByDrag(offered.at(2), last, QPoint(2, 3), QPoint(2, 2));
    s.viewOf(line)->matrix()->setDisabled(3, true);
    s.viewOf(last)->matrix()->setDisabled(1, true);
    s.form->save();
    const QByteArray saved = s.block();

    // Rebuilt from the block, the form writes the same bytes.
    s.form->rebuild();
    QVERIFY(s.viewOf(line)->matrix()->isDisabled(3));
    s.form->save();
    QCOMPARE(s.block().toHex(), saved.toHex());

    // Deleting the first sensor. A block written before the deletion (a
    // file, or the table before the undo point stores it anew) still holds
    // the sensor's entry: the rebuild must read past it to every other entry
    // and to the device settings.
    const QHash<uint, PixelMappingElement> lastBindings = s.form->record(last->id())->bindings();
    s.fx.project.removePrimitive(first->id());
    QTRY_COMPARE(s.form->records().size(), 2);
    QCoreApplication::processEvents();
    s.fx.project.properties.insert(PixelMappingBlock::Key, saved);
    s.form->rebuild();
    QCOMPARE(s.form->records().size(), 2);
    QCOMPARE(s.form->record(last->id())->bindings().keys(), lastBindings.keys());
    QCOMPARE(s.form->record(last->id())->binding(qHash(offered.at(2))).pixels,
             lastBindings.value(qHash(offered.at(2))).pixels);
    QVERIFY(s.viewOf(line)->matrix()->isDisabled(3));
    QVERIFY(s.viewOf(last)->matrix()->isDisabled(1));
    QCOMPARE(s.dmx()->setting, 41);
    QCOMPARE(s.dmx()->moreSettings, (QVector<qint32>{7, 8}));
    QVERIFY(s.form->dmxButton()->isPushed());

    // The next save writes the two sensors that are left, and reads back.
    s.form->save();
    PixelMappingBlock reader;
    QVERIFY(reader.read(s.block(), [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; }));
    QCOMPARE(reader.entries.size(), 2);
}

void TestPixelMappingForm::projectFileRoundTripAndProjectLoad()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("mapped.orb"));
    FormScene s;
    MatrixSensor *a = s.addMatrix();
    MatrixSensor *b = s.addMatrix(20.25, 30.25);
    s.form->rebuild();
    s.form->show();
    s.clickButton(s.form->dmxButton());
    const QList<PixelMappingElement> offered = s.dmx()->elements();
    s.bindByDrag(offered.at(0), a, QPoint(0, 0), QPoint(0, 1));
    s.bindByDrag(offered.at(1), b, QPoint(5, 3), QPoint(5, 2));
    // The block is written as the project starts to save.
    QFile file(path);
    QVERIFY(s.fx.project.saveProject(&file, false));
    const QByteArray saved = s.block();
    const int idA = a->id();
    const int idB = b->id();

    // An edit after saving, then the file opened again: the records still
    // describe the project being replaced until the rebuild, so nothing may
    // write them over the block just read.
    s.matrixOf(a)->setFocus();
    doubleClick(s.matrixOf(a), s.matrixOf(a)->cellCentre(QPoint(0, 0)));
    QVERIFY(s.block() != saved);
    QVERIFY(s.fx.project.loadProject(path, false));
    QCOMPARE(s.block(), saved);
    s.form->save();
    QCOMPARE(s.block(), saved);
    QTRY_VERIFY(!s.form->rebuildTimer()->isActive());
    QCOMPARE(s.form->records().size(), 2);
    s.form->save();
    QCOMPARE(s.block().toHex(), saved.toHex());
    // The same sensors by id, with their bindings back.
    QCOMPARE(s.form->record(idA)->binding(qHash(offered.at(0))).pixels, (QVector<qint32>{0, 6, 12, 18, 19, 13}));
    QCOMPARE(s.form->record(idB)->bindingCount(), 1);
}

// "Send black" is a switch: while it is down the sender hands the bound
// LEDs black, whatever the picture, across rebuilds; pressed again, the
// picture comes back.
void TestPixelMappingForm::sendBlackHoldsUntilPressedAgain()
{
    FormScene s;
    s.addGradientSlice();
    MatrixSensor *matrix = s.addMatrix();
    s.form->rebuild();
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.clickButton(s.form->dmxButton());
    const PixelMappingElement element = s.dmx()->elements().at(0);
    s.bindByDrag(element, matrix, QPoint(0, 0), QPoint(0, 1));
    const uint key = qHash(element);
    s.renderFrame();
    s.form->processFrame(s.frame.get());
    const auto lit = [&s, key] {
        const QVector<QRgb> leds = s.dmx()->lastDelivery(key).leds;
        return !leds.isEmpty() && std::any_of(leds.cbegin(), leds.cend(), [](QRgb c) { return (c & 0xFFFFFF) != 0; });
    };
    const auto dark = [&s, key] {
        const QVector<QRgb> leds = s.dmx()->lastDelivery(key).leds;
        return !leds.isEmpty() && std::all_of(leds.cbegin(), leds.cend(), [](QRgb c) { return (c & 0xFFFFFF) == 0; });
    };
    QTRY_VERIFY(lit());

    ButtonWidget *sendBlack = s.viewOf(matrix)->sendBlackButton();
    press(sendBlack, QPoint(5, 5));
    release(sendBlack, QPoint(5, 5));
    QVERIFY(sendBlack->isPushed());
    QTRY_VERIFY(dark());
    // Still black many passes and a new frame later.
    s.form->processFrame(s.frame.get());
    const int passes = s.dmx()->deliveryCount(key);
    QTRY_VERIFY(s.dmx()->deliveryCount(key) > passes + 10);
    QVERIFY(dark());
    // A rebuild keeps it down.
    s.form->rebuild();
    QVERIFY(s.viewOf(matrix)->sendBlackButton()->isPushed());
    s.form->processFrame(s.frame.get());
    const int rebuilt = s.dmx()->deliveryCount(key);
    QTRY_VERIFY(s.dmx()->deliveryCount(key) > rebuilt + 10);
    QVERIFY(dark());

    sendBlack = s.viewOf(matrix)->sendBlackButton();
    press(sendBlack, QPoint(5, 5));
    release(sendBlack, QPoint(5, 5));
    QVERIFY(!sendBlack->isPushed());
    QTRY_VERIFY(lit());
}

void TestPixelMappingForm::editingHandlers()
{
    FormScene s;
    MatrixSensor *matrix = s.addMatrix();
    s.form->rebuild();
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.clickButton(s.form->dmxButton());
    const QList<PixelMappingElement> offered = s.dmx()->elements();
    PixelMatrix *cells = s.matrixOf(matrix);
    PixelMapping *record = s.form->record(matrix->id());

    // A drag binds the chosen fixture; the matrix marks its cells and shows
    // it as the selection.
    s.bindByDrag(offered.at(0), matrix, QPoint(1, 0), QPoint(1, 1));
    s.bindByDrag(offered.at(2), matrix, QPoint(0, 3), QPoint(0, 2));
    const uint first = qHash(offered.at(0));
    const uint second = qHash(offered.at(2));
    QCOMPARE(record->binding(first).pixels, (QVector<qint32>{1, 7, 13, 19, 20, 14}));
    QCOMPARE(record->binding(second).pixels, (QVector<qint32>{18, 12, 6, 0}));
    QCOMPARE(cells->mark(1), int(PixelMatrix::FirstPixel));
    QCOMPARE(cells->mark(7), int(PixelMatrix::LaterPixel));
    QCOMPARE(cells->selectionLength(), 4);
    QCOMPARE(cells->selection().size(), 4);
    const QByteArray afterBinding = s.block();

    // Hovering a pixel ends the highlight of the cell before and lights the
    // LED it feeds, nothing else: the other elements keep the picture. The
    // tooltip counts rows from the bottom of this 6 x 4 matrix.
    s.dmx()->clearCalls();
    dragTo(cells, cells->cellCentre(QPoint(1, 2)), Qt::NoButton);
    QCOMPARE(s.dmx()->calls().filter(QStringLiteral("highlight")),
             (QStringList{QStringLiteral("end highlight"), QStringLiteral("highlight %1 13").arg(first)}));
    QVERIFY(s.dmx()->calls().filter(QStringLiteral("black")).isEmpty());
    QCOMPARE(cells->toolTipText(), QStringLiteral("Pixel [2:2]\nRecorder 2 element 1 (pixel № 3)"));
    // The pointer leaving the matrix ends the highlight at once.
    s.dmx()->clearCalls();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cells, &leave);
    QCOMPARE(s.dmx()->calls().filter(QStringLiteral("highlight")), QStringList{QStringLiteral("end highlight")});
    // Sending black reaches every element whose device is present.
    s.dmx()->clearCalls();
    press(s.viewOf(matrix)->sendBlackButton(), QPoint(5, 5));
    release(s.viewOf(matrix)->sendBlackButton(), QPoint(5, 5));
    QCOMPARE(s.dmx()->calls().filter(QStringLiteral("black")).size(), 2);
    s.dmx()->devicesPresent = false;
    s.dmx()->clearCalls();
    press(s.viewOf(matrix)->sendBlackButton(), QPoint(5, 5));
    QVERIFY(s.dmx()->calls().isEmpty());
    s.dmx()->devicesPresent = true;

    // A click on a bound pixel makes its element the current one.
    press(cells, cells->cellCentre(QPoint(2, 3)));
    release(cells, cells->cellCentre(QPoint(2, 3)));
    QCOMPARE(qHash(s.form->devicesView()->currentElement()), first);

    // Switching a pixel off re-lays the elements laid by a drag past it.
    s.clickButton(s.viewOf(matrix)->onOffButton());
    press(cells, cells->cellCentre(QPoint(1, 1)));
    release(cells, cells->cellCentre(QPoint(1, 1)));
    QCOMPARE(record->binding(first).pixels, (QVector<qint32>{1, 13, 19, 20, 14, 8}));
    QVERIFY(s.block() != afterBinding);
    s.clickButton(s.viewOf(matrix)->onOffButton());

    // A double click removes every element on the pixel.
    doubleClick(cells, cells->cellCentre(QPoint(0, 0)));
    QVERIFY(!record->hasBinding(second));
    QVERIFY(record->hasBinding(first));
    QCOMPARE(cells->mark(0), 0);
}

void TestPixelMappingForm::deviceSwitchAsksFirst()
{
    FormScene s;
    MatrixSensor *matrix = s.addMatrix();
    s.form->rebuild();
    s.form->show();
    // Switches, and drawn as such.
    for (ButtonWidget *button : {s.form->dmxButton(), s.form->pixelPusherButton()}) {
        QVERIFY(qobject_cast<ToggleSwitch *>(button));
        QVERIFY(!button->isPushed());
    }
    s.clickButton(s.form->dmxButton());
    s.bindByDrag(s.dmx()->elements().at(0), matrix, QPoint(0, 0), QPoint(0, 1));
    PixelMapping *record = s.form->record(matrix->id());
    QCOMPARE(record->bindingCount(), 1);

    // While the question waits the devices are on and send: the switch
    // shows ON until the answer.
    QList<bool> onWhileAsked;
    const auto watchSwitch = [&] { onWhileAsked << s.form->dmxButton()->isPushed(); };
    {
        PromptRecorder no(QMessageBox::No);
        no.whileAsked = watchSwitch;
        s.clickButton(s.form->dmxButton());
        QCOMPARE(no.texts, QStringList{"Do you really want to disable the device? All mapping elements will be lost."});
        QCOMPARE(no.titles, QStringList{"Warning"});
    }
    QVERIFY(s.form->dmxButton()->isPushed());
    QVERIFY(s.dmx());
    QCOMPARE(record->bindingCount(), 1);

    QPointer<RecordingController> dmx = s.dmx();
    {
        PromptRecorder yes(QMessageBox::Yes);
        yes.whileAsked = watchSwitch;
        s.clickButton(s.form->dmxButton());
    }
    QCOMPARE(onWhileAsked, QList<bool>({true, true}));
    QVERIFY(!s.form->dmxButton()->isPushed());
    QCOMPARE(record->bindingCount(), 0);
    QVERIFY(s.form->devicesView()->controllers().isEmpty());
    QTRY_VERIFY(dmx.isNull());
    // The block no longer holds the bindings nor the controller.
    PixelMappingBlock reader;
    QVERIFY(reader.read(s.block(), [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; }));
    QVERIFY(reader.entries.value(0).bindings.isEmpty());
    QCOMPARE(s.block().mid(reader.panelOffset).toHex(), QByteArray("00000000"));
}

void TestPixelMappingForm::deviceSwitchesComeBackWithTheProject_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withSensor");
    QTest::newRow("DMX, no sensor") << DMX << false;
    QTest::newRow("Pixel Pusher, no sensor") << int(PixelDeviceController::PixelPusherType) << false;
    QTest::newRow("DMX, a sensor bound to nothing") << DMX << true;
    QTest::newRow("Pixel Pusher, a sensor bound to nothing") << int(PixelDeviceController::PixelPusherType) << true;
}

// A switch a user sets is saved with the project, also when nothing is
// bound to the devices yet: opened again, in an editor that has not seen
// the project and has the other device family switched on for the project
// it had before, the switch is on and the other one off.
void TestPixelMappingForm::deviceSwitchesComeBackWithTheProject()
{
    QFETCH(int, type);
    QFETCH(bool, withSensor);
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("switched.orb"));
    const auto switchOf = [type](PixelMappingForm *form, bool same) {
        const bool dmx = (type == DMX) == same;
        return dmx ? form->dmxButton() : form->pixelPusherButton();
    };
    {
        FormScene s;
        // A project holds a slice at least.
        s.fx.project.addPrimitive(s.fx.project.createArea());
        if (withSensor)
            s.addMatrix();
        s.form->rebuild();
        s.form->show();
        s.clickButton(switchOf(s.form.get(), true));
        QVERIFY(switchOf(s.form.get(), true)->isPushed());
        QFile file(path);
        QVERIFY(s.fx.project.saveProject(&file, false));
    }
    FormScene opened;
    opened.form->rebuild();
    opened.form->show();
    opened.clickButton(switchOf(opened.form.get(), false));
    QVERIFY(switchOf(opened.form.get(), false)->isPushed());
    QVERIFY(opened.fx.project.loadProject(path, false));
    QTRY_VERIFY(!opened.form->rebuildTimer()->isActive());
    QVERIFY(opened.form->devicesView()->controllerOfType(type));
    QVERIFY(switchOf(opened.form.get(), true)->isPushed());
    QVERIFY(!switchOf(opened.form.get(), false)->isPushed());
    QCOMPARE(opened.form->devicesView()->controllers().size(), 1);
}

namespace {

// Where the named block's bytes begin in a project file (after the key and
// the length), and their length; -1 when the key is not there.
struct BlockInFile
{
    int keyAt = -1;
    int lengthAt = -1;
    int bytesAt = -1;
    int length = 0;
};

BlockInFile findBlock(const QByteArray &file, const QString &key)
{
    const QByteArray name = orbeltest::storedName(key);
    BlockInFile found;
    found.keyAt = file.indexOf(name);
    if (found.keyAt < 0)
        return found;
    found.lengthAt = found.keyAt + name.size();
    found.bytesAt = found.lengthAt + 4;
    found.length = int(qFromBigEndian<quint32>(file.constData() + found.lengthAt));
    return found;
}

// The file with the block's bytes replaced (its length field follows).
QByteArray withBlock(QByteArray file, const BlockInFile &at, const QByteArray &bytes)
{
    file.replace(at.bytesAt, at.length, bytes);
    QByteArray length(4, 0);
    qToBigEndian<quint32>(quint32(bytes.size()), length.data());
    file.replace(at.lengthAt, 4, length);
    return file;
}

} // namespace

void TestPixelMappingForm::damageOfTheBlockIsToldAfterALoad_data()
{
    QTest::addColumn<QString>("damage");
    // What the load report says, and what is kept: bindings, the two switches.
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("bindings");
    QTest::addColumn<bool>("dmxOn");
    QTest::addColumn<bool>("pusherOn");
    QTest::newRow("147 bytes inserted in the middle")
        << "insert" << "is damaged (sensor entry 1 of 1 is damaged)" << 0 << false << false;
    QTest::newRow("147 bytes after the devices") << "append" << "holds 147 bytes more" << 1 << true << true;
    QTest::newRow("a bit flipped in a device's type code")
        << "type" << "LED devices of an unknown kind (65)" << 1 << true << false;
    QTest::newRow("a bit flipped in the block's name") << "name" << "has a damaged name" << 0 << false << false;
    QTest::newRow("a sensor entry naming no sensor of the file")
        << "sensor id"
        << "The pixel mapping binds a sensor (id 99) that the file does not hold; its bindings were left out: 6 LEDs "
           "of fixture 1 of DMX device 1 (Recorder 2 element 1)."
        << 0 << true << true;
    QTest::newRow("cut short in the devices") << "cut devices" << "Pixel Pusher devices are damaged" << 1 << true
                                              << true;
    QTest::newRow("cut short in the sensors") << "cut sensors" << "is damaged (sensor entry 1 of 1 is damaged)" << 0
                                              << false << false;
    QTest::newRow("switched-off pixels the sensor does not have")
        << "toggled" << "The pixel mapping switches off 2 pixels that the sensor (id %1) does not have (it has 24); "
                        "they were left out."
        << 1 << true << true;
}

// A damaged copy of a project whose pixel mapping binds a DMX fixture and
// holds Pixel Pusher settings: the load report tells what could not be
// read, and what was read soundly stays.
void TestPixelMappingForm::damageOfTheBlockIsToldAfterALoad()
{
    QFETCH(QString, damage);
    QFETCH(QString, told);
    QFETCH(int, bindings);
    QFETCH(bool, dmxOn);
    QFETCH(bool, pusherOn);
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("damaged.orb"));
    constexpr int Pusher = PixelDeviceController::PixelPusherType;
    QByteArray block;
    int sensorId = 0;
    {
        FormScene s;
        s.fx.project.addPrimitive(s.fx.project.createArea());
        MatrixSensor *matrix = s.addMatrix();
        sensorId = matrix->id();
        s.form->rebuild();
        s.form->show();
        s.clickButton(s.form->dmxButton());
        s.bindByDrag(s.dmx()->elements().at(0), matrix, QPoint(0, 0), QPoint(0, 1));
        s.clickButton(s.form->pixelPusherButton());
        RecordingController *pusher = s.devices.made.value(Pusher);
        QVERIFY(pusher);
        pusher->setting = 41;
        pusher->moreSettings = {170, 170, 120};
        QFile out(path);
        QVERIFY(s.fx.project.saveProject(&out, false));
        block = s.block();
    }
    QByteArray file = fileBytes(path);
    const BlockInFile at = findBlock(file, PixelMappingBlock::Key);
    QVERIFY(at.keyAt > 0);
    QCOMPARE(file.mid(at.bytesAt, at.length), block);
    PixelMappingBlock reader;
    QVERIFY(reader.read(block, [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; }));
    const QByteArray filler(147, char(0x5a));
    if (damage == "insert") {
        file = withBlock(file, at, block.left(block.size() / 2) + filler + block.mid(block.size() / 2));
    } else if (damage == "append") {
        file = withBlock(file, at, block + filler);
    } else if (damage == "type") {
        // The devices: their count, DMX (type, setting, an empty vector),
        // then the Pixel Pusher's type code.
        QByteArray damaged = block;
        const int pusherType = reader.panelOffset + 16;
        QCOMPARE(qFromBigEndian<qint32>(damaged.constData() + pusherType), Pusher);
        damaged[pusherType + 3] = char(damaged.at(pusherType + 3) ^ 0x40);
        file = withBlock(file, at, damaged);
    } else if (damage == "name") {
        file[at.keyAt + 7] = char(file.at(at.keyAt + 7) ^ 0x20);
    } else if (damage == "sensor id") {
        // The first entry's sensor id, after the version and the entry count.
        QByteArray damaged = block;
        QCOMPARE(qFromBigEndian<qint32>(damaged.constData() + 8), sensorId);
        qToBigEndian<qint32>(99, damaged.data() + 8);
        file = withBlock(file, at, damaged);
    } else if (damage == "toggled") {
        // The sensor's switched-off pixels end its entry, before the
        // devices: none, then pixel 3 and two the 6 x 4 matrix does not have.
        QByteArray damaged = block;
        QCOMPARE(qFromBigEndian<qint32>(damaged.constData() + reader.panelOffset - 4), 0);
        damaged.replace(reader.panelOffset - 4, 4, QByteArray::fromHex("00000003" "00000003" "00000018" "00000063"));
        file = withBlock(file, at, damaged);
    } else if (damage == "cut devices") {
        file = withBlock(file, at, block.left(block.size() - 6));
    } else {
        file = withBlock(file, at, block.left(reader.panelOffset - 10));
    }
    QVERIFY(writeFileBytes(path, file));

    FormScene opened;
    opened.form->show();
    PromptRecorder prompts;
    QVERIFY(opened.fx.project.loadProject(path, false));
    // Told once the pixel mapping has read its part, with the rest of the load.
    QTRY_COMPARE(prompts.titles, QStringList{QStringLiteral("Loading...")});
    told.replace(QLatin1String("%1"), QString::number(sensorId));
    QVERIFY2(prompts.texts.first().contains(told), qPrintable(prompts.texts.first()));
    QVERIFY(!opened.form->rebuildTimer()->isActive());
    QCOMPARE(opened.form->record(sensorId)->bindingCount(), bindings);
    QCOMPARE(opened.form->dmxButton()->isPushed(), dmxOn);
    QCOMPARE(opened.form->pixelPusherButton()->isPushed(), pusherOn);
    QCOMPARE(bool(opened.form->devicesView()->controllerOfType(Pusher)), pusherOn);
    if (damage == "append")
        QCOMPARE(opened.devices.made.value(Pusher)->moreSettings, (QVector<qint32>{170, 170, 120}));
    // The pixel the sensor has stays switched off.
    if (damage == "toggled")
        QVERIFY(opened.form->record(sensorId)->view->matrix()->isDisabled(3));
    // The part under a damaged name is kept for the next save as it is.
    if (damage == "name")
        QCOMPARE(opened.fx.project.properties.value(QStringLiteral("PIXmAP_CONF")), block);
}

void TestPixelMappingForm::noSensorsAndRebuildTimer()
{
    FormScene s;
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    QCOMPARE(s.form->infoLabel()->text(), QStringLiteral("Add sensors to start using the pixel mapping."));
    s.clickButton(s.form->dmxButton());
    // The frame driver brackets even an empty frame, and restores the
    // framebuffer it found bound.
    GLRenderTarget other(QSize(4, 4));
    other.bind();
    s.form->processFrame(s.frame.get());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    QCOMPARE(GLuint(bound), other.framebufferId());
    other.release();
    QCOMPARE(s.dmx()->beginFrames, 1);
    QCOMPARE(s.dmx()->endFrames, 1);

    // Adding sensors starts the delayed rebuild; so does a sensor change.
    MatrixSensor *matrix = s.addMatrix();
    QVERIFY(s.form->rebuildTimer()->isActive());
    QCOMPARE(s.form->rebuildTimer()->interval(), 400);
    QTRY_COMPARE(s.form->records().size(), 1);
    QVERIFY(s.form->pixelSender());
    parameterOf(*matrix->parameters(), "Number of rows")->setValue(5);
    QVERIFY(s.form->rebuildTimer()->isActive());
    QTRY_COMPARE(s.matrixOf(matrix)->rows(), 5);
    QCOMPARE(s.form->totalPixels(), 30);

    // Hiding the window hides every controller's own windows too.
    s.form->mhide();
    QVERIFY(s.form->isHidden());
    QVERIFY(s.dmx()->calls().contains(QStringLiteral("hideUI")));
}

// The screens of the form's window that show now.
static int shownScreens(PixelMappingForm *form)
{
    int shown = 0;
    for (AutomapScreen *screen : form->findChildren<AutomapScreen *>())
        shown += screen->isVisibleTo(form) ? 1 : 0;
    return shown;
}

void TestPixelMappingForm::senderStuckInDeviceIsNotDeleted()
{
    FormScene s;
    s.addGradientSlice();
    MatrixSensor *matrix = s.addMatrix();
    auto *camera = new AutoMapSensor(&s.fx.context);
    s.fx.project.addPrimitive(camera);
    s.form->rebuild();
    s.form->show();
    s.clickButton(s.form->dmxButton());
    s.bindByDrag(s.dmx()->elements().at(0), matrix, QPoint(0, 0), QPoint(0, 1));
    s.renderFrame();
    s.form->processFrame(s.frame.get());
    const QPointer<AutomapScreen> oldScreen = s.form->record(camera->id())->automapScreen;
    QVERIFY(oldScreen);

    s.dmx()->blockSends();
    QVERIFY(s.dmx()->blockedSend.tryAcquire(1, 10000));
    QPointer<PixelSenderThread> stuck = s.form->pixelSender();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the pixel sender did not end within 2000 ms"));
    s.form->rebuild();
    // Left running, not deleted; a new sender took over with new records.
    QVERIFY(stuck);
    QVERIFY(stuck->isRunning());
    QVERIFY(s.form->pixelSender() != stuck.data());
    QCOMPARE(s.form->records().size(), 2);
    QCOMPARE(s.form->record(matrix->id())->bindingCount(), 1);
    // The old editors left with their records: one camera screen shows,
    // the new one, however often the window is rebuilt meanwhile.
    QVERIFY(s.form->record(camera->id())->automapScreen != oldScreen.data());
    QTRY_VERIFY(oldScreen.isNull());
    QTRY_COMPARE(shownScreens(s.form.get()), 1);
    s.form->rebuild();
    QTRY_COMPARE(shownScreens(s.form.get()), 1);

    s.dmx()->unblockSends();
    QTRY_VERIFY(stuck.isNull());
}

// A camera scan stuck inside a device call: a rebuild waits a bounded time,
// takes the scan's screen out of the window and keeps it until the scan
// ends; switching the device off is refused while the scan may use it.
void TestPixelMappingForm::scanStuckInDeviceIsBounded()
{
    FormScene s;
    QList<PixelMappingElement> many;
    for (int i = 1; i <= 60; ++i)
        many << offeredElement(5, i, 1);
    s.devices.elementsOfType[DMX] = many;
    auto *sensor = new AutoMapSensor(&s.fx.context);
    s.fx.project.addPrimitive(sensor);
    RecordingController unlit(&s.fx.context, DMX);
    const auto formFirst = qScopeGuard([&] { s.form.reset(); });
    s.showWithRigs([&] { return std::make_unique<VirtualRig>(&unlit); });
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    const QPointer<AutomapScreen> screen = s.form->record(sensor->id())->automapScreen;
    screen->setControls(100, 64, 0.5f, 150);
    screen->cameraBox()->setCurrentIndex(1);
    QImage picture;
    QTRY_VERIFY_WITH_TIMEOUT(screen->grabFrame(&picture) >= 0, 60000);
    QTRY_VERIFY(screen->scanButton()->isEnabled());

    s.dmx()->blockFills();
    s.clickButton(screen->scanButton());
    QVERIFY(s.dmx()->blockedFill.tryAcquire(1, 60000));
    // Should the form wait for the scan without a bound, this lets the
    // scan go after half a minute, and the test fails below.
    std::mutex rescueMutex;
    std::condition_variable rescueDone;
    bool finished = false;
    std::atomic<bool> letGo{false};
    RecordingController *blocked = s.dmx();
    std::thread rescuer([&] {
        std::unique_lock<std::mutex> lock(rescueMutex);
        if (!rescueDone.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
            letGo = true;
            blocked->unblockSends();
        }
    });
    const auto joinRescuer = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> lock(rescueMutex);
            finished = true;
        }
        rescueDone.notify_all();
        rescuer.join();
    });

    {
        PromptRecorder answers(QMessageBox::Yes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the camera scan did not end within 2000 ms"));
        s.clickButton(s.form->dmxButton());
        QVERIFY(!letGo);
        QCOMPARE(answers.texts.value(1),
                 QStringLiteral("The camera scan does not stop; the device stays on. Try again later."));
    }
    QVERIFY(s.form->dmxButton()->isPushed());
    QVERIFY(s.dmx());
    // Out of the window, kept for the scan.
    QVERIFY(screen);
    QVERIFY(!s.form->isAncestorOf(screen));
    QVERIFY(screen->isHidden());

    s.form->rebuild();
    QVERIFY(!letGo);
    QTRY_COMPARE(shownScreens(s.form.get()), 1);
    QVERIFY(s.form->record(sensor->id())->automapScreen != screen.data());

    s.dmx()->unblockSends();
    QTRY_VERIFY(screen.isNull());
}

void TestPixelMappingForm::sensorAddressStaysWithTheSliceListener()
{
    const QString address = QStringLiteral("/orbel/sensor");
    WorkContext context;
    Project project(&context, QString());
    context.project = &project;
    OSCPort port(QHostAddress::LocalHost, QHostAddress::LocalHost, freeUdpPort());
    context.oscPort = &port;

    // Made first, as the editor makes it, the form holds the place until the
    // slice listener takes the address over.
    auto form = std::make_unique<PixelMappingForm>(&context);
    QCOMPARE(port.listeners().value(address), static_cast<OSCListener *>(form.get()));
    auto slices = std::make_unique<PrimitivesOSCListener>(&context);
    context.primitivesOSCListener = slices.get();
    QCOMPARE(port.listeners().value(address), static_cast<OSCListener *>(slices.get()));
    form.reset();
    // Made after it, the form leaves the address alone.
    PixelMappingForm later(&context);
    QCOMPARE(port.listeners().value(address), static_cast<OSCListener *>(slices.get()));
    context.primitivesOSCListener = nullptr;
}

// A camera-mapped sensor gets its auto-mapping screen; the form runs the
// scan the screen asks for on the virtual rig, takes the bindings on Save
// and keeps them in the block; a rebuild during a scan ends the scan first.
void TestPixelMappingForm::cameraSensorScansAndSavesThroughTheForm()
{
    FormScene s;
    s.devices.elementsOfType[DMX] = {offeredElement(4, 1, 3)};
    auto *sensor = new AutoMapSensor(&s.fx.context);
    s.fx.project.addPrimitive(sensor);
    s.showWithRigs([&] {
        auto rig = std::make_unique<VirtualRig>(s.dmx());
        const uint key = qHash(s.dmx()->elements().first());
        for (int i = 0; i < 3; ++i)
            rig->place(key, i, QPoint(60 + 80 * i, 120));
        return rig;
    });
    QVERIFY(s.dmx());
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    AutomapScreen *screen = s.form->record(sensor->id())->automapScreen;
    QVERIFY(screen);
    screen->setControls(100, 64, 0.5f, 150);
    screen->cameraBox()->setCurrentIndex(1);
    QImage picture;
    QTRY_VERIFY_WITH_TIMEOUT(screen->grabFrame(&picture) >= 0, 60000);

    s.clickButton(screen->scanButton());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isScanning() && screen->scanButton()->text() == QStringLiteral("Scan"), 60000);
    QCOMPARE(screen->results().size(), 1);
    QTRY_VERIFY(screen->saveButton()->isEnabled());
    s.clickButton(screen->saveButton());
    const PixelMappingElement bound = s.form->record(sensor->id())->binding(qHash(s.dmx()->elements().first()));
    QCOMPARE(bound.pixels, (QVector<qint32>{0, 1, 2}));
    QCOMPARE(int(sensor->points().size()), 3);
    QVERIFY(!s.block().isEmpty());

    // A rebuild while a scan runs: the scan ends before the screen goes.
    s.clickButton(screen->scanButton());
    QTRY_VERIFY_WITH_TIMEOUT(s.dmx()->calls().join('\n').contains(QStringLiteral("fillElement")), 60000);
    s.form->rebuild();
    QCOMPARE(s.dmx()->calls().last(), QStringLiteral("release"));
    AutomapScreen *rebuilt = s.form->record(sensor->id())->automapScreen;
    QVERIFY(rebuilt && rebuilt != screen);
    QCOMPARE(rebuilt->bindings().size(), 1);
    // The dropped screen, camera and all, goes before the form deletes the
    // controller its rig looks at.
    const QPointer<AutomapScreen> dropped(screen);
    QTRY_VERIFY(dropped.isNull());
}

// Two camera-mapped sensors: while one scans, the other's Scan is refused
// and its screen goes back to "Scan" at once, and its camera change leaves
// the running scan alone; switching the device off ends the scan, and the
// scanning screen goes back to "Scan" too. The rigs look at LEDs the form
// never lights, so the scan finds nothing and runs until it is ended.
void TestPixelMappingForm::cameraScanAnswersOnlyItsOwnScreen()
{
    FormScene s;
    QList<PixelMappingElement> many;
    for (int i = 1; i <= 60; ++i)
        many << offeredElement(5, i, 1);
    s.devices.elementsOfType[DMX] = many;
    auto *first = new AutoMapSensor(&s.fx.context);
    auto *second = new AutoMapSensor(&s.fx.context);
    s.fx.project.addPrimitive(first);
    s.fx.project.addPrimitive(second);
    RecordingController unlit(&s.fx.context, DMX);
    // The rigs, with the form, go before the controller they look at.
    const auto formFirst = qScopeGuard([&] { s.form.reset(); });
    s.showWithRigs([&] { return std::make_unique<VirtualRig>(&unlit); });
    QVERIFY(s.dmx());
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    AutomapScreen *scanning = s.form->record(first->id())->automapScreen;
    AutomapScreen *other = s.form->record(second->id())->automapScreen;
    QImage picture;
    for (AutomapScreen *screen : {scanning, other}) {
        screen->setControls(100, 64, 0.5f, 500);
        screen->cameraBox()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(screen->grabFrame(&picture) >= 0, 60000);
        QTRY_VERIFY(screen->scanButton()->isEnabled());
    }

    s.clickButton(scanning->scanButton());
    QTRY_VERIFY_WITH_TIMEOUT(s.dmx()->calls().join('\n').contains(QStringLiteral("fillElement")), 60000);
    s.clickButton(other->scanButton());
    QVERIFY(!other->isScanning());
    QCOMPARE(other->scanButton()->text(), QStringLiteral("Scan"));
    QTRY_VERIFY(other->scanButton()->isEnabled());
    const auto fills = [&] { return s.dmx()->calls().filter(QStringLiteral("fillElement")).size(); };
    other->cameraBox()->setCurrentIndex(0);
    QVERIFY(!other->cameraRunning());
    // A stopped scan would light no further element.
    const int before = fills();
    QTRY_VERIFY_WITH_TIMEOUT(fills() >= before + 4, 15000);
    QVERIFY(scanning->isScanning());
    QCOMPARE(s.dmx()->calls().filter(QStringLiteral("release")).size(), 0);

    {
        PromptRecorder yes(QMessageBox::Yes);
        s.clickButton(s.form->dmxButton());
    }
    QVERIFY(!scanning->isScanning());
    QCOMPARE(scanning->scanButton()->text(), QStringLiteral("Scan"));
    QTRY_VERIFY(scanning->scanButton()->isEnabled());
}

void TestPixelMappingForm::screenshots()
{
    // Run by scripts/screenshot-pixelmapping.sh, which names the folder.
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    FormScene s;
    s.addGradientSlice();
    MatrixSensor *matrix = s.addMatrix();
    matrix->name = QStringLiteral("Stage front");
    LineSensor *line = s.addLine();
    line->name = QStringLiteral("Rail");
    s.form->rebuild();
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    QVERIFY(s.form->grab().save(folder + QStringLiteral("/pixelmapping-empty-devices.png")));

    s.clickButton(s.form->dmxButton());
    const QList<PixelMappingElement> offered = s.dmx()->elements();
    s.bindByDrag(offered.at(0), matrix, QPoint(0, 0), QPoint(0, 1));
    s.bindByDrag(offered.at(2), matrix, QPoint(3, 0), QPoint(3, 1));
    s.clickButton(s.viewOf(line)->orderButton());
    s.clickButton(s.viewOf(line)->wrapButtons().at(1));
    s.viewOf(line)->orderButton()->hidePopup();
    s.bindByDrag(offered.at(1), line, QPoint(0, 0), QPoint(1, 0));
    s.matrixOf(matrix)->setDisabled(23, true);
    s.clickButton(s.viewOf(line)->helpButton());
    s.renderFrame();
    s.form->processFrame(s.frame.get());
    QVERIFY(s.form->grab().save(folder + QStringLiteral("/pixelmapping-form.png")));

    s.clickButton(s.viewOf(matrix)->liveViewButton());
    s.clickButton(s.viewOf(line)->helpButton());
    s.form->processFrame(s.frame.get());
    // The layouts settle on their posted requests.
    QTRY_COMPARE(s.viewOf(line)->height(), s.viewOf(line)->sizeHint().height());
    QVERIFY(s.form->grab().save(folder + QStringLiteral("/pixelmapping-liveview.png")));
    QImage frame = s.pixels.mirrored();
    QVERIFY(frame.save(folder + QStringLiteral("/pixelmapping-frame.png")));

    // Dragging across the wrap order (binds nothing) and along it.
    s.clickButton(s.viewOf(matrix)->liveViewButton());
    s.clickButton(s.dmx()->elementWidget(offered.at(1)));
    PixelMatrix *cells = s.matrixOf(matrix);
    press(cells, cells->cellCentre(QPoint(1, 0)));
    dragTo(cells, cells->cellCentre(QPoint(2, 0)));
    QVERIFY(s.form->grab().save(folder + QStringLiteral("/pixelmapping-drag-across.png")));
    dragTo(cells, cells->cellCentre(QPoint(1, 1)));
    QVERIFY(s.form->grab().save(folder + QStringLiteral("/pixelmapping-drag-along.png")));
    release(cells, cells->cellCentre(QPoint(1, 1)));

    s.clickButton(s.viewOf(matrix)->orderButton());
    QWidget *popup = s.viewOf(matrix)->orderButton()->popupWidget();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(popup->grab().save(folder + QStringLiteral("/pixelmapping-wraporders.png")));
}

ORBEL_TEST_MAIN(TestPixelMappingForm)
#include "tst_pixelmappingform.moc"
