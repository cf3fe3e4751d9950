// The depth camera device over the scripted runtime: frames converted into
// the maps, skeletons ordered, users counted, the reader paused, frames never
// torn, and the runtime loaded and unloaded with the main window.
#include "kinectfixture.h"
#include "testsupport.h"

#include "kinect/kinectdriver.h"
#include "kinect/mskinectdevice.h"
#include "utils/workcontext.h"

#include <QSignalSpy>

using namespace orbeltest;
using kinectruntime::ScriptedFrame;

// Each slot builds its own WorkContext and KinectFixture, chooses streams, then balances every
// acquire with a release before the fixture goes away.
class TestMSKinectDevice : public QObject
{
    Q_OBJECT

private slots:
    void withoutRuntimeThereIsNoDevice();
    void depthSamplesBecomeMapValues_data();
    void depthSamplesBecomeMapValues();
    void mirroringAndPlayerMasks();
    void skeletonIndexCountsTrackedSkeletonsOnly();
    void jointsAreMappedToDepthPixels();
    void usersShareOneOpenSensor();
    void pausedReaderReadsNothing();
    void failedOpeningIsTriedAgain();
    void bogusFrameLeavesTheMaps();
    void failedSkeletonReadSaysNotPresent();
    void mapsAreNeverTorn();
    void closingTheMainWindowEndsTheRuntime();

private:
    // Maps are 640 bytes per row, one byte per pixel, row after row; the byte is read unsigned so
    // that 255 is not -1. For (639, 479) the index is 479 * 640 + 639 = 307199, the last of 307200
    // bytes.
    static int valueAt(const QByteArray &map, int x, int y) { return quint8(map.at(y * 640 + x)); }
};

void TestMSKinectDevice::withoutRuntimeThereIsNoDevice()
{
    kinectruntime::install(nullptr);
    QVERIFY(!loadKinectDriver());
    QVERIFY(!isKinectAvailable());
    // The context is given a main window so that only the missing runtime can account for the null
    // device.
    WorkContext context;
    QWidget window;
    context.mainWindow = &window;
    QVERIFY(!kinectDevice(&context));
}

// Raw samples are millimetres times eight (6400 is 800 mm). The band 800 to 4000 mm maps onto 0 to
// 254, and 255 stands for no depth.
void TestMSKinectDevice::depthSamplesBecomeMapValues_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("value");
    QTest::newRow("no depth") << 0 << 255;
    QTest::newRow("800 mm") << 6400 << 0;
    QTest::newRow("4000 mm") << 32000 << 254;
    // Outside the band the value is clamped instead of wrapping around.
    QTest::newRow("nearer than 800 mm") << 400 * 8 << 0;
    QTest::newRow("farther than 4000 mm") << 6000 * 8 << 255;
    // A linear band gives (2400 - 800) / (4000 - 800) * 254 = 127, the middle of 0 to 254.
    QTest::newRow("2400 mm") << 2400 * 8 << 127;
}

// Every pixel holds the same sample, so the first and last pixels cover both corners whether or
// not the map is mirrored.
void TestMSKinectDevice::depthSamplesBecomeMapValues()
{
    QFETCH(int, sample);
    QFETCH(int, value);
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    QVERIFY(device);
    // Streams are chosen before acquire, which opens the sensor.
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    ScriptedFrame frame;
    frame.depth = QVector<quint16>(640 * 480, quint16(sample));
    QVERIFY(kinect.playAndWait(frame));
    QByteArray map;
    QVERIFY(device->copyDepthMap(&map));
    QCOMPARE(valueAt(map, 0, 0), value);
    QCOMPARE(valueAt(map, 639, 479), value);
    device->release();
}

// Mirrored (the default), source column 0 lands in column 639; a pixel of
// player index 3 writes player mask 3 only.
void TestMSKinectDevice::mirroringAndPlayerMasks()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    // A flat frame of 0 leaves every pixel at the no-depth value 255, so only the one filled pixel
    // stands out.
    ScriptedFrame frame = flatFrame(0);
    // One pixel at column 0, row 10, holding 2400 mm and player index 3.
    ScriptedFrame::fillDepth(frame.depth, QRect(0, 10, 1, 1), 2400, 3);
    QVERIFY(kinect.playAndWait(frame));
    QByteArray map;
    QVERIFY(device->copyDepthMap(&map));
    QCOMPARE(valueAt(map, 639, 10), 127);
    QCOMPARE(valueAt(map, 0, 10), 255);
    // Each mask carries the depth value where its player is and 0 elsewhere; masks 1 to 6 are
    // valid.
    for (int player = 1; player <= 6; ++player) {
        QVERIFY(device->copyPlayerMask(player, &map));
        QCOMPARE(valueAt(map, 639, 10), player == 3 ? 127 : 0);
    }
    // Player numbers outside 1 to 6 are refused.
    QVERIFY(!device->copyPlayerMask(0, &map) && !device->copyPlayerMask(7, &map));

    // The same frame is played again so that the map is rebuilt without mirroring and the pixel
    // stays in column 0.
    device->setMirrored(false);
    QVERIFY(kinect.playAndWait(frame));
    QVERIFY(device->copyDepthMap(&map));
    QCOMPARE(valueAt(map, 0, 10), 127);
    device->release();
}

void TestMSKinectDevice::skeletonIndexCountsTrackedSkeletonsOnly()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamSkeleton;
    device->acquire();
    ScriptedFrame frame;
    // The second argument is the skeleton slot: slots 4, 1 and 2 are filled in that order.
    addPerson(frame, 4);
    addPerson(frame, 1);
    addPerson(frame, 2);
    // Slot 2 is only position-tracked.
    frame.skeletons.skeletons[2].trackingState = kinectruntime::PositionOnly;
    QSignalSpy ready(device, &KinectDeviceBase::skeletonReady);
    QVERIFY(kinect.playAndWait(frame));
    // One frame gives one skeletonReady, however many skeletons it holds.
    QCOMPARE(ready.count(), 1);
    // Fully tracked skeletons are indexed by slot in ascending order, 1 before 4, whatever order
    // they were added in; slot 2 is left out, so index 2 is past the end and gives -1.
    QCOMPARE(device->skeletonIndex(0), 1);
    QCOMPARE(device->skeletonIndex(1), 4);
    QCOMPARE(device->skeletonIndex(2), -1);
    // Every skeleton seen, position-only ones too, is kept tracked.
    QCOMPARE(kinect.sensor.trackedIds(), (QVector<quint32>{101, 102, 104, 0, 0, 0}));

    QSignalSpy notPresent(device, &KinectDeviceBase::skeletonNotPresent);
    // An empty frame has no skeletons: one skeletonNotPresent, and index 0 gives -1.
    QVERIFY(kinect.playAndWait(ScriptedFrame()));
    QCOMPARE(notPresent.count(), 1);
    QCOMPARE(device->skeletonIndex(0), -1);
    device->release();
}

void TestMSKinectDevice::jointsAreMappedToDepthPixels()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamSkeleton;
    device->acquire();
    ScriptedFrame frame;
    // The person is shifted by (15, -7) depth pixels, which the expected joints below add back.
    addPerson(frame, 0, 15, -7);
    QVERIFY(kinect.playAndWait(frame));
    // Element 9 of player 0 is the trunk.
    KinectElement trunk = device->playerElements(0).at(9);
    QCOMPARE(trunk.name, QStringLiteral("Trunk"));
    QVERIFY(device->isElementTracked(trunk));
    // The trunk runs from shoulder centre to hip centre, mirrored.
    device->setMirrored(false);
    // skeletonGeometry fills the element's outputQuad, read below.
    device->skeletonGeometry(trunk);
    const QPointF top = personJoint(2) + QPointF(15, -7);
    const QPointF bottom = personJoint(0) + QPointF(15, -7);
    // Pixels are normalised to 0..1 with y turned upward; a midpoint at pixel (320, 120) gives
    // (0.5, 0.75). The quad's centre is taken as the midpoint of corners 0 and 2.
    const QPointF centre((top.x() + bottom.x()) / 2 / 640, 1 - (top.y() + bottom.y()) / 2 / 480);
    const QPointF quadCentre = (trunk.outputQuad[0] + trunk.outputQuad[2]) / 2;
    QVERIFY2(qAbs(quadCentre.x() - centre.x()) < 1e-6 && qAbs(quadCentre.y() - centre.y()) < 1e-6,
             qPrintable(QStringLiteral("%1 %2").arg(quadCentre.x()).arg(quadCentre.y())));
    device->release();
}

// Two users and one leaves: reading goes on. The second leaves: reading
// pauses with the sensor open, and the next user resumes without opening it
// again.
void TestMSKinectDevice::usersShareOneOpenSensor()
{
    WorkContext context;
    KinectFixture kinect(&context);
    auto *device = static_cast<MSKinectDevice *>(kinect.device());
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    device->acquire();
    // Two users, one initialisation of the sensor.
    QCOMPARE(kinect.sensor.initializeCount(), 1);
    device->release();
    QVERIFY(!device->isSuspended());
    QVERIFY(kinect.playAndWait(flatFrame(1000)));
    // The last user is gone: the reader thread stays running and the sensor is not shut down.
    device->release();
    QVERIFY(device->isSuspended());
    QVERIFY(device->isRunning());
    QCOMPARE(kinect.sensor.shutdownCount(), 0);
    device->acquire();
    QVERIFY(!device->isSuspended());
    QVERIFY(kinect.playAndWait(flatFrame(1000)));
    // Resuming reuses the open sensor, so the count is still 1.
    QCOMPARE(kinect.sensor.initializeCount(), 1);
    device->release();
}

void TestMSKinectDevice::pausedReaderReadsNothing()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    QVERIFY(kinect.playAndWait(flatFrame(1000)));
    // The number of depth frames the reader has taken so far, to show that none is taken while
    // paused.
    const int taken = kinect.sensor.depthFramesTaken();
    device->paused = true;
    QSignalSpy updated(device, &KinectDeviceBase::updatedData);
    // Played without waiting, because a paused reader never picks the frame up.
    kinect.sensor.play(flatFrame(2400));
    QCOMPARE(kinect.sensor.depthFramesTaken(), taken);
    // Cleared, the frame played meanwhile arrives.
    device->paused = false;
    QTRY_VERIFY_WITH_TIMEOUT(updated.count() > 0, 10000);
    QByteArray map;
    QVERIFY(device->copyDepthMap(&map));
    // 127 is 2400 mm, not the 1000 mm of the frame before the pause, so the map comes from the
    // frame played while paused.
    QCOMPARE(valueAt(map, 5, 5), 127);
    device->release();
}

// A sensor that fails to open leaves no maps and no thread; the next user
// tries again.
void TestMSKinectDevice::failedOpeningIsTriedAgain()
{
    WorkContext context;
    KinectFixture kinect(&context);
    kinect.sensor.initializeFails = true;
    KinectDeviceBase *device = kinect.device();
    // With initialisation failing, acquire leaves no thread and no depth map.
    device->acquire();
    QVERIFY(!device->isRunning());
    QVERIFY(!device->depthMap);
    QByteArray map;
    QVERIFY(!device->copyDepthMap(&map));
    kinect.sensor.initializeFails = false;
    device->acquire();
    // The second acquire initialises again, so the count is 2.
    QCOMPARE(kinect.sensor.initializeCount(), 2);
    QVERIFY(device->isRunning());
    QVERIFY(device->depthMap);
    // Two releases: the failed acquire is balanced too.
    device->release();
    device->release();
}

void TestMSKinectDevice::bogusFrameLeavesTheMaps()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    QVERIFY(kinect.playAndWait(flatFrame(2400)));
    // The runtime now reports a buffer length that does not fit the frame, and the reader drops
    // the frame with this debug message.
    kinect.sensor.bogusPitch = true;
    QTest::ignoreMessage(QtDebugMsg, "Buffer length of received texture is bogus");
    QVERIFY(kinect.playAndWait(flatFrame(1000)));
    QByteArray map;
    QVERIFY(device->copyDepthMap(&map));
    // Still 2400 mm from the good frame; the 1000 mm frame did not reach the map.
    QCOMPARE(valueAt(map, 5, 5), 127);
    device->release();
}

void TestMSKinectDevice::failedSkeletonReadSaysNotPresent()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamSkeleton;
    device->acquire();
    ScriptedFrame frame;
    addPerson(frame, 0);
    // The frame holds a person, but reading the skeleton fails, so the device reports no skeleton.
    kinect.sensor.skeletonReadFails = true;
    QSignalSpy notPresent(device, &KinectDeviceBase::skeletonNotPresent);
    QVERIFY(kinect.playAndWait(frame));
    QCOMPARE(notPresent.count(), 1);
    QCOMPARE(device->skeletonIndex(0), -1);
    device->release();
}

// Frames of all 1000 mm and all 3000 mm alternate as fast as the reader
// takes them; every copy the GUI thread makes is one frame whole.
void TestMSKinectDevice::mapsAreNeverTorn()
{
    WorkContext context;
    KinectFixture kinect(&context);
    KinectDeviceBase *device = kinect.device();
    device->streams |= KinectDeviceBase::StreamDepth;
    device->acquire();
    const ScriptedFrame frames[2] = {flatFrame(1000), flatFrame(3000)};
    QVERIFY(kinect.playAndWait(frames[0]));
    int copies = 0;
    QByteArray map;
    // Frames are played without waiting while the GUI thread copies, so each copy races the
    // reader.
    for (int i = 0; i < 400; ++i) {
        kinect.sensor.play(frames[i % 2]);
        if (!device->copyDepthMap(&map))
            continue;
        ++copies;
        const char first = map.at(0);
        // A whole frame has every byte equal to the first one; a torn copy would mix the two
        // values.
        QVERIFY2(map.count(first) == map.size(), qPrintable(QStringLiteral("copy %1 is torn").arg(i)));
    }
    // A frame has already been read, so every copy succeeds.
    QCOMPARE(copies, 400);
    device->release();
}

void TestMSKinectDevice::closingTheMainWindowEndsTheRuntime()
{
    WorkContext context;
    // The fixture lives on the heap so that its main window can be destroyed while the fixture and
    // the context remain.
    auto kinect = std::make_unique<KinectFixture>(&context);
    QVERIFY(isKinectAvailable());
    QPointer<KinectDeviceBase> device = kinect->device();
    // The same context gets the same device again.
    QCOMPARE(kinect->device(), device.data());
    device->acquire();
    QVERIFY(device->isRunning());
    kinect->window.reset();
    // The QPointer turns null because destroying the window deleted the device, and the runtime
    // was shut down once with it.
    QVERIFY(!device);
    QVERIFY(!isKinectAvailable());
    QCOMPARE(kinect->sensor.shutdownCount(), 1);
    context.mainWindow = nullptr;
    // Without a main window, no device is handed out.
    QVERIFY(!kinectDevice(&context));
}

ORBEL_TEST_MAIN(TestMSKinectDevice)
#include "tst_mskinectdevice.moc"
