/*
 * Tests PixelSenderThread, which takes a table from sensor id to PixelMapping record and sends
 * each record's stored bindings to a RecordingController. The sender can run on its own thread or
 * once through sendOnce, and the controller counts and keeps deliveries per binding hash.
 * SampledRecord builds a project with an eight-point sensor and samples a known frame once, so the
 * record holds predictable colours. Each test then stores bindings made by controller.addElement,
 * runs the sender and checks what arrived. Every test that starts the thread calls requestStop and
 * waits before the record it points at goes out of scope.
 */
#include "recordingcontroller.h"
#include "sensorsampling.h"
#include "testsupport.h"

#include "orbelresources.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "utils/glloader.h"

using namespace orbeltest;

namespace {

// Only row 0 gets colours; the other three rows stay black from the fill.
const QSize FrameSize(16, 4);

// Pixel (x, 0) of the frame is (10 x, 20, 30, 255).
QImage indexPicture()
{
    QImage image(FrameSize, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    for (int x = 0; x < FrameSize.width(); ++x)
        image.setPixelColor(x, 0, QColor(10 * x, 20, 30));
    return image;
}

// The colour indexPicture paints at column x, as the packed value a sampled colour is compared
// with; qRgb sets alpha to 255, matching the opaque QColor.
QRgb indexColour(int x)
{
    return qRgb(10 * x, 20, 30);
}

// A record of an 8-point sensor along the frame's bottom row, sampled once.
struct SampledRecord
{
    // Eight points give the record eight colours, indices 0 to 7; the tests lean on this, and
    // pixel index 9 falls outside.
    SampledRecord()
        : frame(indexPicture())
        , record(p.sensor->id(), false)
    {
        QVector<QPointF> points;
        for (int i = 0; i < 8; ++i)
            points << quarterPast(i, 0, FrameSize);
        p.sensor->setPoints(points);
        record.sampleLocked(&p.context, frame.framebuffer.get());
    }

    // Declared before record because members are built in declaration order and record's
    // initializer reads p.sensor; frame must likewise exist before the constructor body samples
    // it.
    ProbeProject p;
    PictureFrame frame;
    PixelMapping record;
};

} // namespace

class TestPixelSenderThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deliversInTheElementsOrder();
    void skipsWhatCannotBeSent();
    void emptyTableOnlyWaits();
    void bindingsChangeWhileSending();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestPixelSenderThread::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    loadGLFunctions(false);
}

void TestPixelSenderThread::cleanupTestCase()
{
    m_gl.reset();
}

void TestPixelSenderThread::deliversInTheElementsOrder()
{
    SampledRecord s;
    // Pixel 5 of the sample must read as column 5 of the frame: (50, 20, 30) at full alpha.
    QCOMPARE(s.record.colours().value(5), indexColour(5) | 0xFF000000);
    RecordingController controller(&s.p.context, PixelDeviceController::DMXType);
    // addElement returns a copy, so pixels are set on that copy before storeBinding stores it;
    // deliveries are looked up later by qHash of the same element.
    PixelMappingElement element = controller.addElement(1, 1, 3);
    element.pixels = {5, 3, 9};
    PixelMappingElement second = controller.addElement(1, 2, 2);
    second.pixels = {7, 0};
    s.record.storeBinding(element);
    s.record.storeBinding(second);

    PixelSenderThread sender({{s.p.sensor->id(), &s.record}});
    sender.start();
    // More than three deliveries of each binding show that the thread sends repeatedly, not just
    // once.
    QTRY_VERIFY(controller.deliveryCount(qHash(element)) > 3 && controller.deliveryCount(qHash(second)) > 3);
    sender.requestStop();
    // Fails if the thread has not finished within two seconds of the stop request.
    QVERIFY(sender.wait(2000));

    // LED i takes sensor pixel pixels[i]; pixel 9 is past the 8 colours.
    QCOMPARE(controller.lastDelivery(qHash(element)).leds,
             (QVector<QRgb>{indexColour(5), indexColour(3), qRgb(0, 0, 0)}));
    QCOMPARE(controller.lastDelivery(qHash(second)).leds, (QVector<QRgb>{indexColour(7), indexColour(0)}));
}

void TestPixelSenderThread::skipsWhatCannotBeSent()
{
    SampledRecord s;
    RecordingController controller(&s.p.context, PixelDeviceController::PixelPusherType);
    PixelMappingElement element = controller.addElement(4, 0, 2);
    element.pixels = {0, 1};
    s.record.storeBinding(element);
    // Built by hand rather than through addElement, so the controller has nothing for it; the
    // single delivery counted below comes from element alone.
    PixelMappingElement orphan;
    orphan.index = 9;
    orphan.pixels = {2};
    s.record.storeBinding(orphan);

    PixelSenderThread sender({{s.p.sensor->id(), &s.record}});
    // While the controller is not ready, sendOnce delivers nothing; once ready, one call gives
    // exactly one delivery.
    controller.ready = false;
    sender.sendOnce();
    QCOMPARE(controller.totalDeliveries(), 0);
    controller.ready = true;
    sender.sendOnce();
    QCOMPARE(controller.totalDeliveries(), 1);

    // A record whose pass did not run has no colours: nothing goes out.
    s.record.sampleLocked(&s.p.context, nullptr);
    sender.sendOnce();
    QCOMPARE(controller.totalDeliveries(), 1);
    // Held output takes nothing.
    s.record.sampleLocked(&s.p.context, s.frame.framebuffer.get());
    controller.holdOutput();
    sender.sendOnce();
    QCOMPARE(controller.totalDeliveries(), 1);
}

void TestPixelSenderThread::emptyTableOnlyWaits()
{
    PixelSenderThread sender({});
    sender.start();
    // Either state passes, so the check does not depend on whether the idle thread was scheduled
    // yet.
    QVERIFY(sender.isRunning() || sender.isFinished());
    sender.requestStop();
    QVERIFY(sender.wait(2000));
}

void TestPixelSenderThread::bindingsChangeWhileSending()
{
    // The GUI thread rewrites the binding table while the sender copies it;
    // under the sanitizers a copy of a table being written would show.
    SampledRecord s;
    RecordingController controller(&s.p.context, PixelDeviceController::DMXType);
    PixelSenderThread sender({{s.p.sensor->id(), &s.record}});
    sender.start();
    // Pixel indices stay within the eight sampled colours, and every third binding is removed
    // right after it is stored, so the table grows and shrinks while the sender reads it.
    for (int i = 0; i < 2000; ++i) {
        PixelMappingElement element = controller.addElement(i % 7, i % 5, 4);
        element.pixels = {i % 8, (i + 1) % 8};
        s.record.storeBinding(element);
        if (i % 3 == 0)
            s.record.removeBinding(qHash(element));
    }
    // QTRY_VERIFY polls until at least one binding has been delivered despite the churn.
    QTRY_VERIFY(controller.totalDeliveries() > 0);
    sender.requestStop();
    QVERIFY(sender.wait(2000));
}

ORBEL_TEST_MAIN(TestPixelSenderThread)
#include "tst_pixelsenderthread.moc"
