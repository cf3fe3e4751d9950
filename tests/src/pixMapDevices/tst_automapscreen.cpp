// The camera auto-mapping screen: its frame surface, the frame mapping,
// Save and Finish, and the picture view driven with real mouse events.
#include "projectfixture.h"
#include "recordingcontroller.h"
#include "testsupport.h"
#include "virtualrig.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "pixMapDevices/automapscreen.h"
#include "pixMapDevices/framebuffer.h"
#include "primitives/automapsensor.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QVideoFrame>

#include <memory>

using namespace orbeltest;

namespace {

// Bound on every polling wait below; each wait returns as soon as its condition holds.
constexpr int WaitMs = 60000;

// A uniform grey frame with the same value in red, green and blue, so a test can read back any one
// channel.
QVideoFrame frameOf(QSize size, uchar value)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(value, value, value));
    return QVideoFrame(image);
}

// A screen over a sensor; with a camera, on the virtual rig.
struct Screen
{
    // The element is added before the factory is set and the screen is built, so each VirtualRig
    // the factory makes can place it at (100, 100) under the key qHash(element).
    explicit Screen(bool camera)
        : controller(&fixture.context, PixelDeviceController::DMXType)
        , sensor(&fixture.context)
    {
        element = controller.addElement(7, 0, 3);
        // The factory runs later, when a camera is chosen, and captures this, so it has to be
        // cleared before the Screen goes away.
        FrameSource::setFactory([this] {
            auto made = std::make_unique<VirtualRig>(&controller);
            made->place(qHash(element), 0, QPoint(100, 100));
            return made;
        });
        screen = std::make_unique<AutomapScreen>(&sensor);
        screen->resize(900, 700);
        screen->show();
        // The exposure result is kept rather than checked here, so each test decides whether it
        // needs it.
        exposed = QTest::qWaitForWindowExposed(screen.get());
        // Choosing the VirtualRig entry in the camera box starts the frames.
        if (camera)
            screen->cameraBox()->setCurrentIndex(screen->cameraBox()->findText(VirtualRig::Description));
    }
    ~Screen()
    {
        // The screen is destroyed while the factory is still set, and only then is the factory
        // cleared, so no later screen reaches this object.
        screen.reset();
        FrameSource::setFactory(nullptr);
    }
    bool pictureShown()
    {
        // Waits until the surface exists and has counted more than 12 frames, then forces a paint.
        return QTest::qWaitFor([&] { return screen->surface() && screen->surface()->frameNumber() > 12; }, WaitMs)
               && painted();
    }
    bool painted()
    {
        // repaint() paints at once instead of queuing, and returning true lets it chain after the
        // wait.
        screen->repaint();
        return true;
    }
    void move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // Buttons held during the move turn it into a drag.
        sendMouse(screen.get(), QEvent::MouseMove, p, Qt::NoButton, buttons);
    }

    // Members are built in declaration order, so the fixture must come before controller and
    // sensor, which take its context.
    ProjectFixture fixture;
    RecordingController controller;
    AutoMapSensor sensor;
    PixelMappingElement element;
    std::unique_ptr<AutomapScreen> screen;
    bool exposed = false;
};

} // namespace

class TestAutomapScreen : public QObject
{
    Q_OBJECT

private slots:
    void surfaceDropsEveryOtherFrameAtHalfRate();
    void surfaceFollowsAChangedFrameSize();
    void frameMapping_data();
    void frameMapping();
    void saveTurnsResultsIntoPointsAndBindings();
    void saveWithoutResultsRemapsThePoints();
    void pictureFirstPaintedLateStillFits();
    void buttonsFollowCameraScanAndBindings();
    void dragCornersAndPointsWithTheMouse();
    void wheelKeepsThePictureUnderTheCursor();
    void screenshot();
};

void TestAutomapScreen::surfaceDropsEveryOtherFrameAtHalfRate()
{
    // Half rate is on by default, so only even-numbered frames are taken.
    FrameBuffer surface(100);
    QSignalSpy shown(&surface, &FrameBuffer::haveNewFrame);
    // Frames of 90, 110, 130 and 150, and present() accepts all four.
    for (int i = 0; i < 4; ++i)
        QVERIFY(surface.present(frameOf(QSize(16, 8), uchar(90 + 20 * i))));
    // Frames 0 and 2 are taken, giving two signals, while frameNumber counts all four.
    QCOMPARE(shown.count(), 2);
    QCOMPARE(surface.frameNumber(), 4);
    QImage picture;
    QCOMPARE(surface.copyPicture(&picture), 4);
    // The third frame (130) is the newest taken; bytes below 100 went to 0.
    QCOMPARE(qRed(picture.pixel(0, 0)), 130);
    surface.present(frameOf(QSize(16, 8), 90));
    surface.setHalfRate(false);
    surface.present(frameOf(QSize(16, 8), 90));
    surface.copyPicture(&picture);
    // The last frame is 90, under the cut-off of 100, so it reads back as 0.
    QCOMPARE(qRed(picture.pixel(0, 0)), 0);
    // Frame 4 was even, frame 5 came with half rate off: both taken.
    QCOMPARE(shown.count(), 4);
}

void TestAutomapScreen::surfaceFollowsAChangedFrameSize()
{
    // With a cut-off of 0 and half rate off, every frame is taken and 200 passes unchanged.
    FrameBuffer surface(0);
    surface.setHalfRate(false);
    QImage picture;
    // Sizes go up and back down, so the copy must follow both a larger and a smaller frame.
    for (QSize size : {QSize(8, 8), QSize(64, 48), QSize(8, 8), QSize(64, 48), QSize(640, 480)}) {
        surface.present(frameOf(size, 200));
        QVERIFY(surface.copyPicture(&picture) > 0);
        QCOMPARE(picture.size(), size);
        // The far corner shows that the whole frame was copied, not only the part that fits the
        // old size.
        QCOMPARE(qRed(picture.pixel(size.width() - 1, size.height() - 1)), 200);
    }
}

void TestAutomapScreen::frameMapping_data()
{
    QTest::addColumn<QList<QPointF>>("corners");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");
    // Corners run top left, top right, bottom right, bottom left, and the result's y is flipped:
    // the top left corner maps to (0, 1), and (0.25, 0.75) in the unit square maps to (0.25,
    // 0.25).
    const QList<QPointF> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const QList<QPointF> trapezoid = {{0.2, 0.1}, {0.8, 0.2}, {0.9, 0.9}, {0.1, 0.8}};
    // The mirrored frame swaps left and right, yet its first corner, now on the right, still maps
    // to (0, 1).
    const QList<QPointF> mirrored = {{0.8, 0.2}, {0.2, 0.1}, {0.1, 0.8}, {0.9, 0.9}};
    QTest::newRow("unit: top left") << unit << QPointF(0, 0) << QPointF(0, 1);
    QTest::newRow("unit: inside") << unit << QPointF(0.25, 0.75) << QPointF(0.25, 0.25);
    QTest::newRow("trapezoid: top left") << trapezoid << QPointF(0.2, 0.1) << QPointF(0, 1);
    QTest::newRow("trapezoid: top right") << trapezoid << QPointF(0.8, 0.2) << QPointF(1, 1);
    QTest::newRow("trapezoid: bottom right") << trapezoid << QPointF(0.9, 0.9) << QPointF(1, 0);
    QTest::newRow("trapezoid: bottom left") << trapezoid << QPointF(0.1, 0.8) << QPointF(0, 0);
    QTest::newRow("mirrored: top left corner") << mirrored << QPointF(0.8, 0.2) << QPointF(0, 1);
    QTest::newRow("mirrored: bottom right corner") << mirrored << QPointF(0.1, 0.8) << QPointF(1, 0);
}

void TestAutomapScreen::frameMapping()
{
    QFETCH(QList<QPointF>, corners);
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);
    // The mapping alone needs no sensor.
    AutomapScreen screen(nullptr);
    for (int k = 0; k < 4; ++k)
        screen.setFrameCorner(k, corners[k]);
    const QPointF found = screen.intoAreaCoords(point);
    QVERIFY2(std::abs(found.x() - expected.x()) < 1e-9 && std::abs(found.y() - expected.y()) < 1e-9,
             qPrintable(QStringLiteral("%1, %2").arg(found.x()).arg(found.y())));
}

void TestAutomapScreen::saveTurnsResultsIntoPointsAndBindings()
{
    // With the camera on, VirtualRig frames must arrive before the results can be placed.
    Screen s(true);
    QVERIFY(s.pictureShown());
    PixelMappingElement unseen = s.controller.addElement(8, 0, 2);
    // The screen takes the size from the picture it paints.
    QTRY_COMPARE(s.screen->frameSize(), QSize(320, 240));
    // On the edges, inside, unseen, just outside; an element with nothing inside.
    s.screen->scanningComplete({{s.element, {QPoint(0, 0), QPoint(-1, -1), QPoint(320, 240), QPoint(80, 60)}},
                                {unseen, {QPoint(-1, -1), QPoint(321, 10)}}});
    // Results are in 320 x 240 frame pixels. (0, 0) lands at (0, 1), the far edge (320, 240) at
    // (1, 0) and (80, 60) at (0.25, 0.75), while (-1, -1) makes no point. The unseen element gets
    // neither a point nor a binding.
    QSignalSpy saved(s.screen.get(), &AutomapScreen::saveMapping);
    QTRY_VERIFY(s.screen->saveButton()->isEnabled());
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QCOMPARE(saved.count(), 1);
    const std::vector<SensorPoint> &points = s.sensor.points();
    // Three points come from four results. The skipped result does not shift the indexes, so (80,
    // 60), the fourth result, keeps pixelIndex 3.
    QCOMPARE(int(points.size()), 3);
    QCOMPARE(points[0].position, QPointF(0, 1));
    QCOMPARE(points[1].position, QPointF(1, 0));
    QCOMPARE(points[2].position, QPointF(0.25, 0.75));
    QCOMPARE(points[2].pixelIndex, 3);
    QCOMPARE(uint(points[2].elementKey), qHash(s.element));
    // Bindings are keyed by qHash of the element.
    const QHash<uint, PixelMappingElement> bindings = s.screen->bindings();
    QCOMPARE(bindings.keys(), QList<uint>{qHash(s.element)});
    QCOMPARE(bindings.value(qHash(s.element)).pixels, (QVector<qint32>{0, 1, 2}));
}

// The camera runs while the screen is hidden, as on a machine too busy to
// paint its first pictures: the first picture it paints still sets the
// frame's size and fits the screen.
void TestAutomapScreen::pictureFirstPaintedLateStillFits()
{
    // Started without a camera, so the window is exposed before it is hidden.
    Screen s(false);
    QVERIFY(s.exposed);
    s.screen->hide();
    s.screen->cameraBox()->setCurrentIndex(s.screen->cameraBox()->findText(VirtualRig::Description));
    // Frames arrive while the screen is hidden, and the surface counts them although nothing is
    // painted.
    QVERIFY(QTest::qWaitFor([&] { return s.screen->surface() && s.screen->surface()->frameNumber() > 12; }, WaitMs));
    s.screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.screen.get()));
    QTRY_COMPARE(s.screen->frameSize(), QSize(320, 240));
    // The picture's 240 rows fit the height less 160 pixels; at the 700 pixels Screen asks for,
    // that is 540 / 240 = 2.25.
    QCOMPARE(s.screen->zoom(), float(s.screen->height() - 160) / 240);
}

void TestAutomapScreen::saveWithoutResultsRemapsThePoints()
{
    Screen s(false);
    // The SensorPoint fields are position, flag, element key and pixel index, and key 5 is bound
    // to the element below.
    s.sensor.addPoint(SensorPoint{QPointF(0.25, 0.75), false, 5, 0});
    s.sensor.addPoint(SensorPoint{QPointF(0.5, 0.5), true, 5, 1});
    s.screen->setBindings({{5, s.element}});
    // The unit frame leaves every point where it was.
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QCOMPARE(s.sensor.points()[0].position, QPointF(0.25, 0.75));
    // A frame over the left half stretches the points and is reset after.
    s.screen->setFrameCorner(1, QPointF(0.5, 0));
    s.screen->setFrameCorner(2, QPointF(0.5, 1));
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QCOMPARE(s.sensor.points()[0].position, QPointF(0.5, 0.75));
    QCOMPARE(s.sensor.points()[1].position, QPointF(1, 0.5));
    // The flag survives the remap.
    QVERIFY(s.sensor.points()[1].flag);
    QCOMPARE(s.screen->frameCorner(2), QPointF(1, 1));
}

void TestAutomapScreen::buttonsFollowCameraScanAndBindings()
{
    Screen s(false);
    // With no camera yet there is nothing to scan or save.
    QVERIFY(!s.screen->scanButton()->isEnabled());
    QVERIFY(!s.screen->saveButton()->isEnabled());
    QSignalSpy stops(s.screen.get(), &AutomapScreen::stopScanning);
    // Entry 1 is the camera; Finish later returns the box to entry 0.
    s.screen->cameraBox()->setCurrentIndex(1);
    QVERIFY(s.pictureShown());
    QVERIFY(s.screen->scanButton()->isEnabled());
    QVERIFY(!s.screen->finishButton()->isEnabled());
    QSignalSpy starts(s.screen.get(), &AutomapScreen::startScanning);
    QTest::mouseClick(s.screen->scanButton(), Qt::LeftButton);
    QCOMPARE(starts.count(), 1);
    // The camera cannot be changed during a scan.
    QVERIFY(!s.screen->cameraBox()->isEnabled());
    s.screen->scanningComplete({{s.element, {QPoint(10, 10)}}});
    // Results re-enable the camera box and enable Save.
    QTRY_VERIFY(s.screen->saveButton()->isEnabled());
    QVERIFY(s.screen->cameraBox()->isEnabled());
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    // Finish is offered only after a Save.
    QVERIFY(s.screen->finishButton()->isEnabled());
    QTest::mouseClick(s.screen->finishButton(), Qt::LeftButton);
    QVERIFY(!s.screen->cameraRunning());
    QCOMPARE(s.screen->cameraBox()->currentIndex(), 0);
    QVERIFY(!s.screen->scanButton()->isEnabled());
    QVERIFY(stops.count() >= 1);
    // After Finish a Save re-maps the points instead of taking the results.
    const SensorPoint before = s.sensor.points()[0];
    QTest::mouseClick(s.screen->saveButton(), Qt::LeftButton);
    QCOMPARE(s.sensor.points()[0], before);
}

void TestAutomapScreen::dragCornersAndPointsWithTheMouse()
{
    Screen s(false);
    // One point in the centre, tied by the element's key to pixel 0.
    s.sensor.addPoint(SensorPoint{QPointF(0.5, 0.5), false, int(qHash(s.element)), 0});
    PixelMappingElement bound = s.element;
    bound.pixels = {0};
    s.screen->setBindings({{qHash(bound), bound}});
    s.screen->repaint();
    // Without a camera, the painted placeholder also gives a 320 x 240 frame.
    QCOMPARE(s.screen->frameSize(), QSize(320, 240));

    // A corner dragged by 32 pixels moves by 32 / (zoom x width) of the frame,
    // also once the mouse has left the corner's zone.
    const QPoint corner = s.screen->cornerPosition(2).toPoint();
    // The mouse moves onto the corner before the press, as a user's would.
    s.move(corner);
    press(s.screen.get(), corner);
    s.move(corner + QPoint(-32, -24), Qt::LeftButton);
    release(s.screen.get(), corner + QPoint(-32, -24));
    const float z = s.screen->zoom();
    // Widget pixels become picture pixels by dividing by the zoom and rounding: at zoom 2.25, 32
    // becomes 14, so x moves to 1 - 14 / 320 = 0.95625.
    QVERIFY(std::abs(s.screen->frameCorner(2).x() - (1 - std::lround(32 / z) / 320.0)) < 1e-9);
    QVERIFY(std::abs(s.screen->frameCorner(2).y() - (1 - std::lround(24 / z) / 240.0)) < 1e-9);

    // A point dragged up by 10 pixels rises by 10 / (zoom x 240); a click on it is announced.
    s.screen->resetFrame();
    s.screen->repaint();
    const QPoint point = s.screen->pointPosition(0);
    QSignalSpy hovered(s.screen.get(), &AutomapScreen::hoverOnSensor);
    QSignalSpy clicked(s.screen.get(), &AutomapScreen::clickOnSensor);
    s.move(point);
    QCOMPARE(hovered.count(), 1);
    press(s.screen.get(), point);
    // A release one pixel away still counts as a click on point 0.
    release(s.screen.get(), point + QPoint(1, 1));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toInt(), 0);
    press(s.screen.get(), point);
    s.move(point + QPoint(0, -10), Qt::LeftButton);
    release(s.screen.get(), point + QPoint(0, -10));
    // The drag is not a click, so the count stays at one.
    QCOMPARE(clicked.count(), 1);
    // Up on the screen is a larger y, matching the flipped y of the frame mapping.
    QVERIFY(std::abs(s.sensor.points()[0].position.y() - (0.5 + std::lround(10 / z) / 240.0)) < 1e-9);
}

void TestAutomapScreen::wheelKeepsThePictureUnderTheCursor()
{
    Screen s(false);
    s.screen->setBindings({{qHash(s.element), s.element}});
    s.screen->repaint();
    const QPoint cursor(200, 260);
    const auto pictureAt = [&](QPoint widget) {
        // Widget to picture coordinates: subtract the pan, then divide by the zoom.
        return QPointF(widget - s.screen->pan()) / double(s.screen->zoom());
    };
    const QPointF before = pictureAt(cursor);
    const float zoom = s.screen->zoom();
    // One notch (angle delta 120) scales the zoom by 1.3, and the pan must change so that the
    // picture point under the cursor moves by at most one picture pixel.
    QWheelEvent wheel(cursor, s.screen->mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.screen.get(), &wheel);
    QVERIFY(std::abs(s.screen->zoom() - zoom * 1.3f) < 1e-5);
    const QPointF after = pictureAt(cursor);
    QVERIFY2(std::abs(after.x() - before.x()) <= 1 && std::abs(after.y() - before.y()) <= 1,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
}

void TestAutomapScreen::screenshot()
{
    const QString out = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    // Runs only when a directory for the pictures is given.
    if (out.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    {
        // The camera picture of a lit element, with scan results and the frame.
        Screen s(true);
        // Lit white so that the rig's camera shows the element.
        s.controller.fillElement(s.element, qRgb(255, 255, 255));
        QVERIFY(s.pictureShown());
        s.screen->scanningComplete({{s.element, {QPoint(100, 100), QPoint(-1, -1), QPoint(150, 120)}}});
        // Corners 0 and 2 are moved inward so the frame stands out over the picture.
        s.screen->setFrameCorner(0, QPointF(0.1, 0.1));
        s.screen->setFrameCorner(2, QPointF(0.9, 0.85));
        s.screen->repaint();
        QVERIFY(s.screen->grab().save(QDir(out).filePath(QStringLiteral("automap-camera.png"))));
    }
    {
        // Without camera: the bound points over the placeholder.
        Screen s(false);
        // Each Screen lives in its own block, so the first is gone and its factory cleared before
        // this one is built.
        PixelMappingElement bound = s.element;
        // Six points on a diagonal, x from 0.15 to 0.85 and y from 0.3 to 0.7, each bound to the
        // matching pixel.
        for (int i = 0; i < 6; ++i) {
            s.sensor.addPoint(SensorPoint{QPointF(0.15 + 0.14 * i, 0.3 + 0.08 * i), false, int(qHash(bound)), i});
            bound.pixels.append(i);
        }
        s.screen->setBindings({{qHash(bound), bound}});
        s.screen->highlightElement(bound);
        s.screen->repaint();
        QVERIFY(s.screen->grab().save(QDir(out).filePath(QStringLiteral("automap-points.png"))));
    }
}

ORBEL_TEST_MAIN(TestAutomapScreen)
#include "tst_automapscreen.moc"
