// The depth camera on Linux through libfreenect, run against fakenect, the
// library's stand-in that plays a recorded session: the test records its own
// session (a wall at 2 m, a box at 1 m before it), and the editor's start-up
// finds the sensor, a depth mask on a slice lets the box through and nothing
// else (read back from GL), the device stops and starts again, and the end of
// the session is a lost sensor: the stream ends, logged, and nothing hangs.
//
// CTest puts fakenect's folder first on LD_LIBRARY_PATH. fakenect keeps its
// place in the session for the whole process, so the functions run in order
// on one session.
#include "glrendertarget.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "GUI/selectorwidget.h"
#include "kinect/kinectdevicebase.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectmask.h"
#include "kinectruntime/freenectkinect.h"
#include "kinectruntime/kinectruntime.h"
#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "sources/colorgensource.h"
#include "utils/glloader.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace orbeltest;

namespace {

// Raw 11-bit disparities of the sensor for about 2 m and 1 m.
constexpr quint16 WallRaw = 922;
constexpr quint16 BoxRaw = 759;
// The box in the sensor's view, in depth-image pixels.
const QRect BoxInView(100, 60, 200, 180);
constexpr int SessionFrames = 100;
constexpr double FrameSeconds = 0.03;

// A recorded session as fakenect reads it: INDEX.txt names one file per
// line, "d-<record time>-<timestamp>-..." for a depth frame; a depth file is
// a one-line PGM header and the 640 x 480 raw samples as the sensor gave
// them (little-endian here). Every frame shows the same scene: the frames
// are links to one file.
bool writeSession(const QString &folder)
{
    QByteArray frame("P5 640 480 65535\n");
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const quint16 raw = BoxInView.contains(x, y) ? BoxRaw : WallRaw;
            frame.append(char(raw & 0xFF));
            frame.append(char(raw >> 8));
        }
    }
    QFile scene(folder + QStringLiteral("/scene.pgm"));
    if (!scene.open(QIODevice::WriteOnly) || scene.write(frame) != frame.size())
        return false;
    scene.close();
    QByteArray index;
    for (int i = 0; i < SessionFrames; ++i) {
        const QString name = QStringLiteral("d-%1-%2-depth.pgm").arg(1.0 + i * FrameSeconds, 0, 'f', 6).arg(1000 + i);
        if (!QFile::link(QStringLiteral("scene.pgm"), folder + QLatin1Char('/') + name))
            return false;
        index += name.toLatin1() + '\n';
    }
    QFile indexFile(folder + QStringLiteral("/INDEX.txt"));
    return indexFile.open(QIODevice::WriteOnly) && indexFile.write(index) == index.size();
}

bool near(const QColor &c, int grey, int tolerance = 4)
{
    return std::abs(c.red() - grey) <= tolerance && std::abs(c.green() - grey) <= tolerance
        && std::abs(c.blue() - grey) <= tolerance;
}

} // namespace

class TestFreenectKinect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startUpFindsTheRecordedSensor();
    void depthMaskLetsThroughTheBox();
    void playerModesUnavailable();
    void stopAndStartAgain();
    void endOfSessionIsALostSensor();

private:
    bool waitForFrame();
    void render();

    QTemporaryDir m_session;
    std::unique_ptr<GLTestContext> m_gl;
    std::unique_ptr<SourcesFixture> m_fx;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<GLRenderTarget> m_target;
    std::unique_ptr<MasterRender> m_master;
    Area *m_slice = nullptr;
    KinectMask *m_mask = nullptr;
    KinectDeviceBase *m_device = nullptr;
};

void TestFreenectKinect::initTestCase()
{
    QVERIFY(m_session.isValid());
    QVERIFY(writeSession(m_session.path()));
    qputenv("FAKENECT_PATH", QFile::encodeName(m_session.path()));
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestFreenectKinect::cleanupTestCase()
{
    if (m_fx)
        m_fx->project.clear();
    m_master.reset();
    m_target.reset();
    // The shared device goes with the main window, and the runtime with it.
    if (m_fx)
        m_fx->context.mainWindow = nullptr;
    m_window.reset();
    m_fx.reset();
    m_gl.reset();
}

// The device tells from its reading thread, frame after frame: a signal spy
// (a direct connection) would be written there while read here. Counted on
// this thread instead, through a queued connection, which also lets the
// mask's queued slot take the frame first.
bool TestFreenectKinect::waitForFrame()
{
    QObject receiver;
    int frames = 0;
    connect(m_device, &KinectDeviceBase::updatedData, &receiver, [&frames] { ++frames; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&frames] { return frames > 0; }, 60000);
}

void TestFreenectKinect::render()
{
    for (MapPrimitive *primitive : m_fx->project.primitives) {
        primitive->invalidate();
        primitive->updateGeometry();
    }
    m_target->bind();
    m_master->render(m_target->size(), m_target->framebufferId(), MasterRender::NoOverlay);
}

// Start-up takes libfreenect (here fakenect) since it finds a sensor; the
// runtime says it tracks no players.
void TestFreenectKinect::startUpFindsTheRecordedSensor()
{
    kinectruntime::install(nullptr);
    QVERIFY(loadKinectDriver());
    QVERIFY(isKinectAvailable());
    QCOMPARE(kinectruntime::loaded()->name(), QStringLiteral("libfreenect"));
    QVERIFY(!isKinectPlayerTrackingAvailable());
    QVERIFY(kinectPlayerTrackingUnavailableReason().contains(QStringLiteral("no player index")));
}

// A slice showing grey, with a depth mask whose band ends at a quarter of
// the range (about 1.6 m): the box at 1 m shows, the wall at 2 m is cut, and
// so every pixel of the read-back is grey inside the box's place and black
// outside it (the maps are mirrored: the box, left in the sensor's view,
// shows on the right).
void TestFreenectKinect::depthMaskLetsThroughTheBox()
{
    m_fx = std::make_unique<SourcesFixture>();
    m_window = std::make_unique<QWidget>();
    m_fx->context.mainWindow = m_window.get();
    m_target = std::make_unique<GLRenderTarget>(QSize(64, 48));
    m_fx->context.canvasContext = QOpenGLContext::currentContext();
    m_fx->project.targetSize = m_target->size();
    m_master = std::make_unique<MasterRender>(&m_fx->project);
    m_master->initializeGL(true);

    m_slice = new Area(&m_fx->context, 4);
    m_fx->project.addPrimitive(m_slice);
    m_slice->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
    auto *source = new ColorGenSource(&m_fx->context, QStringLiteral("grey"));
    parameterNamed(source, QStringLiteral("Brightness"))->setValue(0.5);
    m_slice->setSource(source);
    m_slice->updateGeometry();
    source->swapFrame();

    m_mask = new KinectMask(&m_fx->context);
    m_device = m_mask->device();
    QVERIFY(m_device);
    m_slice->masks.append(m_mask);
    m_mask->swapFrame();
    m_mask->maskMode->setValue(int(KinectMask::DepthMask));
    m_mask->farLevel->setValue(0.25);
    QVERIFY(waitForFrame());
    QVERIFY(m_device->isRunning());
    // Stopped before the picture is checked: the session plays on only
    // while the device reads, and the later steps need some of it.
    m_device->stop();
    QVERIFY(!m_device->isRunning());

    render();
    int boxPixels = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The target pixel's centre in the maps (row 0 at the top), and
            // the sensor's column behind that mirrored map column.
            const double mapX = (x + 0.5) * 10.0;
            const double mapY = 480.0 - (y + 0.5) * 10.0;
            const double viewX = 640.0 - mapX;
            const QRectF box(BoxInView);
            // Pixels on the box's edge may blend.
            if (std::abs(viewX - box.left()) < 10 || std::abs(viewX - box.right()) < 10
                || std::abs(mapY - box.top()) < 10 || std::abs(mapY - box.bottom()) < 10)
                continue;
            const bool inBox = box.contains(viewX, mapY);
            boxPixels += inBox;
            const QColor c = m_target->pixel(x, y);
            QVERIFY2(near(c, inBox ? 128 : 0),
                     qPrintable(QStringLiteral("pixel %1, %2 (%3): %4 %5 %6")
                                    .arg(x)
                                    .arg(y)
                                    .arg(inBox ? "box" : "wall")
                                    .arg(c.red())
                                    .arg(c.green())
                                    .arg(c.blue())));
        }
    }
    QVERIFY(boxPixels > 100);
}

// The mask offers depth; the player silhouettes stay in its list, disabled,
// their tooltip saying why.
void TestFreenectKinect::playerModesUnavailable()
{
    QVERIFY(m_mask);
    SelectorWidget selector(nullptr, m_mask->maskMode);
    auto *items = qobject_cast<QStandardItemModel *>(selector.model());
    QVERIFY(items);
    QCOMPARE(items->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const bool player = row == KinectMask::Player1Mask || row == KinectMask::Player2Mask;
        QCOMPARE(items->item(row)->isEnabled(), !player);
        QCOMPARE(items->item(row)->toolTip().isEmpty(), !player);
    }
    QCOMPARE(items->item(KinectMask::Player1Mask)->toolTip(), kinectPlayerTrackingUnavailableReason());
}

// Stopped, the device starts again on the same sensor and reads on.
void TestFreenectKinect::stopAndStartAgain()
{
    QVERIFY(m_device && !m_device->isRunning());
    m_device->start();
    QVERIFY(m_device->isRunning());
    QVERIFY(waitForFrame());
    QByteArray map;
    QVERIFY(m_device->copyDepthMap(&map));
    QCOMPARE(map.size(), 640 * 480);
    // The box: 1000 mm is 15 on the map's scale, the wall (about 2002 mm) 95.
    QCOMPARE(int(quint8(map.at(150 * 640 + 640 - 1 - 200))), 15);
    QCOMPARE(int(quint8(map.at(400 * 640 + 320))), 95);
}

// The session ends while the device reads: libfreenect's event handling
// fails as it does for an unplugged sensor. The reading thread ends with a
// log line, stop returns, and a new start finds the sensor gone again at
// once instead of hanging.
void TestFreenectKinect::endOfSessionIsALostSensor()
{
    QVERIFY(m_device && m_device->isRunning());
    QTest::ignoreMessage(QtWarningMsg, "Kinect sensor lost: the depth stream ends");
    QVERIFY(QTest::qWaitFor([this] { return m_device->isFinished(); }, 60000));
    m_device->stop();
    QVERIFY(!m_device->isRunning());

    QTest::ignoreMessage(QtWarningMsg, "Kinect sensor lost: the depth stream ends");
    m_device->start();
    QVERIFY(QTest::qWaitFor([this] { return m_device->isFinished(); }, 60000));
    m_device->stop();
    QVERIFY(!m_device->isRunning());
}

ORBEL_TEST_MAIN(TestFreenectKinect)
#include "tst_freenectkinect.moc"
