// The camera source with cameras that present test patterns: frames of any
// stride and format reach the texture upright and in their own colours.
#include "fakecamera.h"
#include "glreadback.h"
#include "orbelresources.h"
#include "processors/parameter.h"
#include "sources/cameracapture2source.h"
#include "sources/readframethread2.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QOpenGLFunctions>

using namespace orbeltest;

namespace {

// Timeout for every QTRY wait below. Frames and reader starts arrive asynchronously, so each check
// polls until the state appears rather than expecting it at once.
constexpr int TimeoutMs = 60000;
const QByteArray CameraId("/dev/video0");

// The factory key for a camera is the device id in Base64, read as Latin-1. recordAndNames builds
// keys for "other" and "gone" the same way, so the default only serves the desk camera.
QString cameraKey(const QByteArray &id = CameraId)
{
    return QString::fromLatin1(id.toBase64());
}

// Cameras of the test's own for the time of one test.
struct CameraScene
{
    // The fake backend is installed before any source is created, so sources made through the
    // factory see the fake devices. The GL test context is also handed to the fixture as the
    // canvas context.
    CameraScene()
    {
        CameraBackend::install(backend);
        fx.context.canvasContext = gl.context();
    }
    // The context is made current before the factory is reset, so sources can release GL objects
    // while it is current. The backend is uninstalled last, after the sources that used it are
    // gone.
    ~CameraScene()
    {
        gl.makeCurrent();
        fx.factory.reset();
        CameraBackend::install(nullptr);
    }

    // Each call acquires the source once. sharedSourceOneReaderAndRebinding makes two calls, gets
    // the same object back and then needs two releases before the source unloads.
    CameraCapture2Source *camera()
    {
        auto *source = qobject_cast<CameraCapture2Source *>(
            fx.factory->createAndLoad(AreaSource::CAMERA_CAPTURE, cameraKey(), QVariant()));
        source->acquire();
        return source;
    }

    // The texture the canvas would draw now; null before a frame came.
    QImage shown(CameraCapture2Source *source, QSize size)
    {
        // The swap makes the latest uploaded frame current, so the read-back shows what a paint
        // would show at this moment.
        gl.makeCurrent();
        source->swapFrame();
        return orbeltest::readTexture(source->currentTexture(), size);
    }

    // Two listed devices: the desk camera with a name, and "other" with an empty name.
    // recordAndNames uses "other" to show the bare "Camera:" display name.
    std::shared_ptr<FakeCameraBackend> backend = std::make_shared<FakeCameraBackend>(
        QList<CameraBackend::Device>{{CameraId, QStringLiteral("Desk camera")}, {"other", QString()}});
    GLTestContext gl;
    SourcesFixture fx;
};

// Every pixel of the pattern, row 0 first (the texture's row 0).
bool showsPattern(const QImage &image, QSize size, QString *mismatch)
{
    // A wrong size fails without a message. This also catches the null image returned before any
    // frame has come, so the QTRY loop simply keeps polling.
    if (image.size() != size)
        return false;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QColor want = patternColour(x, y);
            const QColor got = image.pixelColor(x, y);
            // Only red, green and blue are compared, so formats with and without alpha can share
            // one check.
            if (got.red() != want.red() || got.green() != want.green() || got.blue() != want.blue()) {
                *mismatch = QStringLiteral("(%1, %2): %3 instead of %4").arg(x).arg(y).arg(got.name(), want.name());
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestCameraCapture2Source : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initOrbelResources(); }
    void oddWidthFramesShowWithoutSkew_data();
    void oddWidthFramesShowWithoutSkew();
    void framesThatCannotBeReadWhole_data();
    void framesThatCannotBeReadWhole();
    void sharedSourceOneReaderAndRebinding();
    void recordAndNames();
};

void TestCameraCapture2Source::oddWidthFramesShowWithoutSkew_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("stride");
    // Strides are bytes per row of a 63-pixel frame. RGB24 needs 189, so 192 pads by 3 and 194
    // pads by 5. The 32-bit rows need 252, so 252 is packed, 320 leaves 68 spare bytes and 254
    // leaves 2.
    QTest::newRow("RGB24 rows padded to 4") << int(QVideoFrame::Format_RGB24) << 192;
    QTest::newRow("BGR24 rows padded to 8") << int(QVideoFrame::Format_BGR24) << 192;
    QTest::newRow("RGB24 odd padding") << int(QVideoFrame::Format_RGB24) << 63 * 3 + 5;
    QTest::newRow("RGB32 packed") << int(QVideoFrame::Format_RGB32) << 63 * 4;
    QTest::newRow("ARGB32 wide rows") << int(QVideoFrame::Format_ARGB32) << 80 * 4;
    QTest::newRow("BGR32") << int(QVideoFrame::Format_BGR32) << 64 * 4;
    QTest::newRow("BGRA32") << int(QVideoFrame::Format_BGRA32) << 63 * 4 + 2;
}

void TestCameraCapture2Source::oddWidthFramesShowWithoutSkew()
{
    QFETCH(int, format);
    QFETCH(int, stride);
    // The odd width makes a 24-bit row 189 bytes, which is not a multiple of 4. Rows can then only
    // be found through the stride, not through the width.
    const QSize size(63, 21);
    CameraScene scene;
    scene.backend->setFrame(patternFrame(QVideoFrame::PixelFormat(format), size, stride));
    CameraCapture2Source *camera = scene.camera();
    camera->initGL(scene.gl.context());
    QVERIFY(camera->isReady());
    QVERIFY(camera->isPlaying());
    QString mismatch;
    // Polls until the whole pattern matches or the timeout passes. The last mismatch text becomes
    // the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(showsPattern(scene.shown(camera, size), size, &mismatch), qPrintable(mismatch),
                              TimeoutMs);
}

void TestCameraCapture2Source::framesThatCannotBeReadWhole_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("mapped");
    QTest::addColumn<bool>("valid");
    // RGB24 at width 5 needs 15 bytes a row. Two full strides plus the last row's 15 bytes is 16 *
    // 2 + 15 = 47, so the padding of the final row need not be mapped.
    QTest::newRow("whole") << int(QVideoFrame::Format_RGB24) << QSize(5, 3) << 16 << 16 * 2 + 15 << true;
    // A stride of 14 is one byte short of the 15 bytes a row holds.
    QTest::newRow("stride below a row") << int(QVideoFrame::Format_RGB24) << QSize(5, 3) << 14 << 100 << false;
    // Three RGB32 rows of 20 bytes need 60 bytes, but only 59 are mapped.
    QTest::newRow("mapped short") << int(QVideoFrame::Format_RGB32) << QSize(5, 3) << 20 << 59 << false;
    // YUV420P is refused even though its stride and mapped sizes would cover the frame.
    QTest::newRow("not taken") << int(QVideoFrame::Format_YUV420P) << QSize(4, 4) << 4 << 24 << false;
    QTest::newRow("empty") << int(QVideoFrame::Format_RGB32) << QSize(0, 3) << 0 << 0 << false;
    // The stride and mapped size exactly fit one 20000-pixel RGB32 row, yet the layout is still
    // invalid because of the width alone.
    QTest::newRow("huge") << int(QVideoFrame::Format_RGB32) << QSize(20000, 1) << 80000 << 80000 << false;
}

void TestCameraCapture2Source::framesThatCannotBeReadWhole()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(int, stride);
    QFETCH(int, mapped);
    // frameLayout is static and is checked here without a camera or a GL context.
    QTEST(CameraCapture2Source::frameLayout(QVideoFrame::PixelFormat(format), size, stride, mapped).valid, "valid");
}

// Two slices share one source and one reader; the last one to let go ends
// the reader, and binding again starts a new one with new textures.
void TestCameraCapture2Source::sharedSourceOneReaderAndRebinding()
{
    CameraScene scene;
    scene.backend->setFrame(patternFrame(QVideoFrame::Format_RGB32, QSize(8, 8), 32));
    CameraCapture2Source *first = scene.camera();
    CameraCapture2Source *second = scene.camera();
    QCOMPARE(first, second);
    first->initGL(scene.gl.context());
    second->initGL(scene.gl.context());
    // The reader starts asynchronously, so its count is polled. opened stays at 1 because the
    // second initGL on the shared source does not open the device again.
    QTRY_COMPARE_WITH_TIMEOUT(scene.backend->running(), 1, TimeoutMs);
    QCOMPARE(scene.backend->opened(), 1);

    first->release();
    QVERIFY(first->isLoaded());
    second->release(); // the last user: stopped, unloaded, kept as a ghost
    QVERIFY(!first->isLoaded());
    QVERIFY(!first->isReady());
    QVERIFY(first->isGhost());
    // Stopping is expected to be finished when release returns, so this is checked without
    // polling.
    QCOMPARE(scene.backend->running(), 0);

    // Binding again takes acquire, load and initGL in this order. It opens the device a second
    // time, starts a running reader and creates a nonzero texture.
    first->acquire();
    first->load();
    first->initGL(scene.gl.context());
    QTRY_COMPARE_WITH_TIMEOUT(scene.backend->running(), 1, TimeoutMs);
    QCOMPARE(scene.backend->opened(), 2);
    QVERIFY(first->readerThread()->isRunning());
    QVERIFY(first->frameTexture(0) != 0);
}

void TestCameraCapture2Source::recordAndNames()
{
    CameraScene scene;
    CameraCapture2Source *camera = scene.camera();
    // The display name is "Camera:" followed by the backend's device name.
    QCOMPARE(camera->displayName(), QStringLiteral("Camera:Desk camera"));
    QCOMPARE(camera->deviceId(), CameraId);
    auto *unnamed = qobject_cast<CameraCapture2Source *>(
        scene.fx.factory->create(AreaSource::CAMERA_CAPTURE, cameraKey("other"), QVariant()));
    QCOMPARE(unnamed->displayName(), QStringLiteral("Camera:"));
    auto *absent = qobject_cast<CameraCapture2Source *>(
        scene.fx.factory->create(AreaSource::CAMERA_CAPTURE, cameraKey("gone"), QVariant()));
    // A device the backend does not list gets the same empty-named "Camera:".
    QCOMPARE(absent->displayName(), QStringLiteral("Camera:"));
    QCOMPARE(camera->parameters().first()->toDouble(), 0.0); // runs without end

    // The second parameter is set to 2.5 so that restoring shows whether stored values were read
    // back.
    camera->parameters().at(1)->setValue(2.5);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        camera->save(out);
    }
    // The same bytes are read under two versions. The target is reset to 0.0 each time, so a value
    // from the first pass cannot pass the second.
    for (const quint32 version : {0x20004u, 0x20003u}) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        unnamed->parameters().at(1)->setValue(0.0);
        unnamed->restore(in, version);
        // Older projects stored no values for a camera.
        QCOMPARE(unnamed->parameters().at(1)->toDouble(), version >= 0x20004u ? 2.5 : 0.0);
        // At 0x20004 restore reads the whole record. At 0x20003 it leaves the stored values
        // unread, so the stream is not at its end.
        QCOMPARE(in.atEnd(), version >= 0x20004u);
    }
}

ORBEL_TEST_MAIN(TestCameraCapture2Source)
#include "tst_cameracapture2source.moc"
