// The camera scan end to end on a virtual rig: a recording controller's
// LEDs, a virtual camera that sees them with latency and noise, the
// auto-mapping screen driven with real clicks, and the scan thread.
#include "projectfixture.h"
#include "recordingcontroller.h"
#include "testsupport.h"
#include "virtualrig.h"

#include "GUI/buttonwidget.h"
#include "pixMapDevices/automapscreen.h"
#include "pixMapDevices/autopixelmappingprocess.h"
#include "primitives/automapsensor.h"

#include <QComboBox>
#include <QElapsedTimer>

#include <memory>

using namespace orbeltest;

namespace {

// Every wait in the rig and the tests gives up after two minutes, which leaves room for the
// virtual camera's latency and a slow machine.
constexpr int WaitMs = 120000;
// Used to turn a saved point's UV back into camera pixels. All LED positions placed by the rig lie
// inside this size.
const QSize Picture(320, 240);

// Known truth for one LED: the qHash of its element, its index within that element, and the camera
// pixel where the virtual rig draws it.
struct Led
{
    uint key;
    int index;
    QPoint position;
};

// A screen on the virtual rig with a line of 8 LEDs, a 4 x 3 matrix and
// an element the camera does not see; the scan runs as the pixel-mapping
// form runs it.
struct Rig
{
    // The hidden element is added to the controller, but none of its LEDs are placed on the
    // virtual rig, so the camera never sees them light.
    Rig()
        : controller(&fixture.context, PixelDeviceController::DMXType)
        , sensor(&fixture.context)
    {
        line = controller.addElement(1, 0, 8);
        matrix = controller.addElement(2, 0, 12);
        hidden = controller.addElement(3, 0, 4);
        for (int i = 0; i < 8; ++i)
            leds.append(Led{qHash(line), i, QPoint(30 + 22 * i, 50)});
        for (int i = 0; i < 12; ++i)
            leds.append(Led{qHash(matrix), i, QPoint(190 + 26 * (i % 4), 120 + 26 * (i / 4))});
        // The factory runs when the virtual camera is chosen in the box. It stores the rig it
        // makes in `rig`, so tests can later change the frame size.
        FrameSource::setFactory([this] {
            auto made = std::make_unique<VirtualRig>(&controller);
            rig = made.get();
            rig->setLatencyMs(40);
            rig->setNoise(8);
            for (const Led &led : leds)
                rig->place(led.key, led.index, led.position);
            return made;
        });
        screen = std::make_unique<AutomapScreen>(&sensor);
        screen->setControls(100, 64, 0.5f, 150);
        screen->resize(900, 700);
        screen->show();
        // Each start replaces `scan` with a new process. The queued connection delivers the
        // results to the screen through its event loop, and `ended` marks when that happens.
        QObject::connect(screen.get(), &AutomapScreen::startScanning, [this] {
            scan = std::make_unique<AutoPixelMappingProcess>(screen.get(), QList<PixelDeviceController *>{&controller});
            QObject::connect(scan.get(), &AutoPixelMappingProcess::complete, screen.get(), [this] {
                ended.restart();
                screen->scanningComplete(scan->results());
            }, Qt::QueuedConnection);
            scan->start();
        });
        QObject::connect(screen.get(), &AutomapScreen::stopScanning, [this] {
            // Marks the moment of the stop request; stopDuringThePixelPassKeepsFinishedElements
            // compares it against `ended`.
            stopAsked.start();
            if (scan)
                scan->stop();
        });
    }
    // Clearing the factory stops a later camera from calling a lambda that captures this destroyed
    // Rig.
    ~Rig()
    {
        screen.reset();
        scan.reset();
        FrameSource::setFactory(nullptr);
    }

    bool startCamera()
    {
        // Choosing the entry by its description starts the factory. The wait ends at the first
        // frame the screen can grab, which it signals with a non-negative return.
        screen->cameraBox()->setCurrentIndex(screen->cameraBox()->findText(VirtualRig::Description));
        QImage picture;
        return QTest::qWaitFor([&] { return screen->grabFrame(&picture) >= 0; }, WaitMs);
    }
    void clickScan() { QTest::mouseClick(screen->scanButton(), Qt::LeftButton); }
    bool scanEnded()
    {
        // All three must hold: the thread has finished, the screen has left scanning, and the
        // button reads "Scan" again.
        return QTest::qWaitFor([&] { return scan && scan->isFinished() && !screen->isScanning()
                                            && screen->scanButton()->text() == QStringLiteral("Scan"); },
                               WaitMs);
    }
    bool waitForCall(const QString &start)
    {
        // Polls the controller's recorded calls for a prefix, which shows how far the scan has
        // got.
        return QTest::qWaitFor([&] {
            for (const QString &call : controller.calls()) {
                if (call.startsWith(start))
                    return true;
            }
            return false;
        }, WaitMs);
    }

    // Declared first so it is built before, and destroyed after, the controller and sensor that
    // take its context.
    ProjectFixture fixture;
    RecordingController controller;
    AutoMapSensor sensor;
    PixelMappingElement line;
    PixelMappingElement matrix;
    PixelMappingElement hidden;
    QList<Led> leds;
    // Stays null until startCamera makes the factory run.
    VirtualRig *rig = nullptr;
    std::unique_ptr<AutomapScreen> screen;
    std::unique_ptr<AutoPixelMappingProcess> scan;
    QElapsedTimer stopAsked;
    QElapsedTimer ended;
};

bool near(const QPointF &found, const QPoint &truth)
{
    // A found position counts as correct within 2 px on each axis.
    return std::abs(found.x() - truth.x()) <= 2 && std::abs(found.y() - truth.y()) <= 2;
}

} // namespace

class TestAutoPixelMappingProcess : public QObject
{
    Q_OBJECT

private slots:
    void settingsFromSensibility_data();
    void settingsFromSensibility();
    void gridLeavesTheRemainder();
    void findsEveryLedAndBindsItInOrder();
    void changedPictureSizeEndsTheScan();
    void stopDuringThePixelPassKeepsFinishedElements();
    void cameraStoppedDuringTheElementPass();
};

void TestAutoPixelMappingProcess::settingsFromSensibility_data()
{
    QTest::addColumn<float>("sensibility");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<float>("seed");
    QTest::newRow("0") << 0.0f << 5 << 0.35f;
    QTest::newRow("0.5") << 0.5f << 25 << 0.2f;
    QTest::newRow("1") << 1.0f << 45 << 0.05f;
}

void TestAutoPixelMappingProcess::settingsFromSensibility()
{
    QFETCH(float, sensibility);
    QFETCH(int, tolerance);
    QFETCH(float, seed);
    // The three rows lie on straight lines: tolerance = 5 + 40 * sensibility and seed = 0.35 - 0.3
    // * sensibility.
    QCOMPARE(AutoPixelMappingProcess::tolerance(sensibility), tolerance);
    QVERIFY(qFuzzyCompare(AutoPixelMappingProcess::seedLevel(sensibility), seed));
}

void TestAutoPixelMappingProcess::gridLeavesTheRemainder()
{
    // Cells are 8 px squares. 644 / 8 gives 80 columns with 4 px left over, and 482 / 8 gives 60
    // rows with 2 px left over; the leftover edge gets no cells.
    const auto cells = AutoPixelMappingProcess::buildGrid(644, 482, 644 * 4, 4);
    QCOMPARE(cells.size(), 80 * 60);
    QCOMPARE(cells.last().x, 79 * 8);
    QCOMPARE(cells.last().y, 59 * 8);
    // Cells are stored row by row. Cell 80 starts row 1, so the cell above it is 0 and cell 79's
    // next is 80.
    QCOMPARE(cells[80].up, 0);
    QCOMPARE(cells[79].next, 80);
    QCOMPARE(cells.last().down, -1);
    QCOMPARE(cells.first().offset, 0);
    // Cell 81 is at row 1, column 1: 8 pixels of 4 bytes across plus 8 rows of the 2576-byte
    // stride down.
    QCOMPARE(cells[81].offset, 8 * 4 + 8 * 644 * 4);
}

void TestAutoPixelMappingProcess::findsEveryLedAndBindsItInOrder()
{
    Rig rig;
    QVERIFY(rig.startCamera());
    QVERIFY(rig.screen->scanButton()->isEnabled());
    rig.clickScan();
    QVERIFY(rig.screen->isScanning());
    QCOMPARE(rig.screen->scanButton()->text(), QStringLiteral("Stop"));
    QVERIFY(rig.scanEnded());
    QVERIFY2(rig.scan->failure().isEmpty(), qPrintable(rig.scan->failure()));

    // The hidden element gets no result, and its LEDs are never lit one by one.
    const QList<PixelScanResult> results = rig.screen->results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(qHash(results[0].element), qHash(rig.line));
    QCOMPARE(qHash(results[1].element), qHash(rig.matrix));
    QVERIFY(!rig.controller.calls().join('\n').contains(QStringLiteral("fillPixel %1").arg(qHash(rig.hidden))));
    // Results and their positions come in the same order as `leds` (line first, then matrix), so k
    // pairs each found point with its true LED.
    int k = 0;
    for (const PixelScanResult &result : results) {
        for (const QPoint &found : result.positions) {
            const Led &led = rig.leds.at(k++);
            QVERIFY2(near(found, led.position), qPrintable(QStringLiteral("LED %1 of %2 found at %3,%4, lies at %5,%6")
                                                               .arg(led.index).arg(led.key).arg(found.x()).arg(found.y())
                                                               .arg(led.position.x()).arg(led.position.y())));
        }
    }
    QCOMPARE(k, rig.leds.size());
    const QStringList calls = rig.controller.calls();
    // The controller is held for the whole scan and released at its end.
    QCOMPARE(calls.first(), QStringLiteral("hold"));
    QCOMPARE(calls.last(), QStringLiteral("release"));

    // Save binds the points to the elements, in LED order.
    QTRY_VERIFY(rig.screen->saveButton()->isEnabled());
    QTest::mouseClick(rig.screen->saveButton(), Qt::LeftButton);
    const std::vector<SensorPoint> &points = rig.sensor.points();
    QCOMPARE(int(points.size()), rig.leds.size());
    const QHash<uint, PixelMappingElement> bindings = rig.screen->bindings();
    QCOMPARE(bindings.size(), 2);
    // Sensor point indices run on across elements, so the matrix's first LED is point 8.
    QCOMPARE(bindings.value(qHash(rig.line)).pixels, (QVector<qint32>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(bindings.value(qHash(rig.matrix)).pixels.size(), 12);
    QCOMPARE(bindings.value(qHash(rig.matrix)).pixels.first(), 8);
    for (int i = 0; i < rig.leds.size(); ++i) {
        const Led &led = rig.leds.at(i);
        QCOMPARE(uint(points[size_t(i)].elementKey), led.key);
        QCOMPARE(points[size_t(i)].pixelIndex, led.index);
        const QPointF uv = points[size_t(i)].position;
        // The v coordinate counts up from the bottom. The LED at (30, 50) is stored near (0.094,
        // 0.79).
        QVERIFY(near(QPointF(uv.x() * Picture.width(), (1 - uv.y()) * Picture.height()), led.position));
    }
    QVERIFY(rig.screen->finishButton()->isEnabled());
}

void TestAutoPixelMappingProcess::changedPictureSizeEndsTheScan()
{
    Rig rig;
    QVERIFY(rig.startCamera());
    rig.clickScan();
    QVERIFY(rig.waitForCall(QStringLiteral("fillElement")));
    // Changed while the element pass is running, after the first fillElement call has been seen.
    rig.rig->setFrameSize(QSize(328, 248));
    QVERIFY(rig.scanEnded());
    QVERIFY(rig.scan->failure().contains(QStringLiteral("changed")));
    QVERIFY(rig.screen->results().isEmpty());
    QCOMPARE(rig.controller.calls().last(), QStringLiteral("release"));
    // The camera goes on with the new size.
    QImage picture;
    // The comma expression grabs a frame first and then compares that picture's size.
    QTRY_COMPARE_WITH_TIMEOUT((rig.screen->grabFrame(&picture), picture.size()), QSize(328, 248), WaitMs);
}

void TestAutoPixelMappingProcess::stopDuringThePixelPassKeepsFinishedElements()
{
    Rig rig;
    QVERIFY(rig.startCamera());
    rig.clickScan();
    // A per-pixel fill on the matrix means the line element has already been fully scanned.
    QVERIFY(rig.waitForCall(QStringLiteral("fillPixel %1").arg(qHash(rig.matrix))));
    rig.clickScan(); // now "Stop"
    // The screen leaves scanning mode at once, but the button stays "Stop" and disabled until the
    // thread ends.
    QVERIFY(!rig.screen->isScanning());
    QCOMPARE(rig.screen->scanButton()->text(), QStringLiteral("Stop"));
    // A press before the scan has ended starts nothing.
    QVERIFY(!rig.screen->scanButton()->isEnabled());
    QVERIFY(rig.scanEnded());
    // One lit step at most: the latency and a picture.
    QVERIFY2(rig.stopAsked.elapsed() - rig.ended.elapsed() < 150 + 2000,
             qPrintable(QString::number(rig.stopAsked.elapsed() - rig.ended.elapsed())));
    // Only the line, finished before the stop, keeps its result.
    QCOMPARE(rig.screen->results().size(), 1);
    QCOMPARE(qHash(rig.screen->results().first().element), qHash(rig.line));
    QCOMPARE(rig.controller.calls().last(), QStringLiteral("release"));
    QTRY_VERIFY(rig.screen->scanButton()->isEnabled());
}

void TestAutoPixelMappingProcess::cameraStoppedDuringTheElementPass()
{
    Rig rig;
    QVERIFY(rig.startCamera());
    rig.clickScan();
    QVERIFY(rig.waitForCall(QStringLiteral("fillElement")));
    // The camera goes away: the box back on "Capture source...".
    rig.screen->cameraBox()->setCurrentIndex(0);
    QVERIFY(!rig.screen->cameraRunning());
    QTRY_VERIFY_WITH_TIMEOUT(rig.scan->isFinished(), WaitMs);
    QVERIFY(rig.screen->results().isEmpty());
    QCOMPARE(rig.controller.calls().last(), QStringLiteral("release"));
    QTRY_COMPARE(rig.screen->scanButton()->text(), QStringLiteral("Scan"));
    // With no camera running, the finished scan leaves the button disabled.
    QVERIFY(!rig.screen->scanButton()->isEnabled());
}

ORBEL_TEST_MAIN(TestAutoPixelMappingProcess)
#include "tst_autopixelmappingprocess.moc"
