/*
 * Stress-tests the pixel-mapping form with both the DMX (Art-Net) and the PixelPusher device
 * families on, while the pixel sender thread runs. Over 120 rounds it adds and deletes fixtures,
 * binds elements by drags and unbinds them by double clicks. It also clicks fixtures and strips,
 * hovers cells and samples two alternating frames. A HangWatch thread ends the process if the
 * rounds do not finish within 120 s. Afterwards at least two bindings must have existed at once,
 * the sender must still run and one DMX fixture must remain.
 */
#include "pusherfixture.h"
#include "sensorsampling.h"
#include "testsupport.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "artnet/artnetnode.h"
#include "orbelresources.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pixelsenderthread.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "primitives/matrixsensor.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "utils/glloader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orbeltest;

namespace {

// Frame size in pixels; the sensor's corners are given in these pixels and normalised by it.
const QSize FrameSize(200, 150);

// Each channel is a linear function of x and y plus shift, wrapped mod 256; e.g. pixel (10, 0)
// with shift 0 is red 50, green 0, blue 10. Shifts 0 and 90 give the two frames alternated each
// round.
QImage stripes(int shift)
{
    QImage picture(FrameSize, QImage::Format_ARGB32);
    for (int y = 0; y < FrameSize.height(); ++y) {
        for (int x = 0; x < FrameSize.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 5 + shift) % 256, (y * 3 + shift) % 256, (x + y + shift) % 256));
    }
    return picture;
}

// Ends the process with a message when the work it watches does not end in
// time: a deadlock shows as a failure, not as a test that never returns.
class HangWatch
{
public:
    // The watcher thread waits up to `seconds` for m_finished; the predicate covers a flag set
    // before the wait began, and a timeout calls qFatal.
    HangWatch(const char *what, int seconds)
        : m_thread([this, what, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; }))
                qFatal("%s did not end within %d s: the GUI thread and the pixel sender wait on each other", what,
                       seconds);
        })
    {
    }
    // The flag is set under the lock before notifying, so the watcher cannot miss it; join ensures
    // the thread is gone before the members it uses are destroyed.
    ~HangWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so the mutex, condition and flag the thread touches are constructed before it
    // starts.
    std::thread m_thread;
};

// First visible ButtonWidget child with that text, skipping hidden ones; nullptr when none
// matches.
ButtonWidget *buttonWithText(QWidget *parent, const QString &text)
{
    const QList<ButtonWidget *> buttons = parent->findChildren<ButtonWidget *>();
    for (ButtonWidget *button : buttons) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

// The pixel-mapping window edited as a user edits it, with both device
// families on, while the pixel sender runs at full rate on its own thread.
class TestPixelOutputEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_gl.reset(); }
    void editsWhileTheSenderRuns();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestPixelOutputEdits::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    loadGLFunctions(false);
    Computer::registerProcessor(new PerspectiveCorrector);
    MapPrimitive::initMeshIndices(true);
    // The Art-Net node sees a single adapter, the loopback at LocalHost.
    ArtNetNode::setAdapterSource([] {
        ArtNetAdapter lo;
        lo.name = QStringLiteral("lo");
        lo.address = QHostAddress(QHostAddress::LocalHost);
        lo.loopback = true;
        return QList<ArtNetAdapter>{lo};
    });
}

// Fixtures added and deleted, elements bound by drags and unbound by double
// clicks, pixels hovered (which lights fixtures from the GUI thread) and
// frames sampled, many times over: every round must come back.
void TestPixelOutputEdits::editsWhileTheSenderRuns()
{
    PusherFixture f;
    f.fx.project->targetSize = FrameSize;
    auto *matrix = new MatrixSensor(&f.fx.context);
    // Six by four: the drags use columns 0 to 5 and rows 0 to 2.
    matrix->parameters()->at(0)->setValue(6);
    matrix->parameters()->at(1)->setValue(4);
    const auto at = [](double x, double y) { return QPointF(x / FrameSize.width(), y / FrameSize.height()); };
    // Corners span x 40.25 to 160.25 and y 40.25 to 120.25, normalised by at().
    matrix->setOutputCorners(at(40.25, 120.25), at(160.25, 120.25), at(160.25, 40.25), at(40.25, 40.25));
    matrix->updateGeometry();
    f.fx.project->addPrimitive(matrix);
    PictureFrame first(stripes(0));
    PictureFrame second(stripes(90));

    PixelMappingForm form(&f.fx.context);
    form.resize(1200, 800);
    form.rebuild();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.pixelSender());
    form.processFrame(first.framebuffer.get());

    QTest::mouseClick(form.dmxButton(), Qt::LeftButton);
    auto *dmx = static_cast<DMXDeviceController *>(form.devicesView()->controllerOfType(PixelDeviceController::DMXType));
    QVERIFY(dmx);
    QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
    // One Art-Net click creates exactly one holder, whose fixtures the loop adds and deletes.
    QCOMPARE(dmx->holderIds().size(), 1);
    DMXDeviceHolder *holder = dmx->holder(dmx->holderIds().first());

    QTest::mouseClick(form.pixelPusherButton(), Qt::LeftButton);
    auto *pusher = static_cast<PixelPusherDevicesController *>(
        form.devicesView()->controllerOfType(PixelDeviceController::PixelPusherType));
    QVERIFY(pusher);
    f.useController(pusher);
    QVERIFY(f.addPusher({"--strips", "2", "--pixels", "8"}));
    PusherDeviceEntry *entry = f.entryOf(QStringLiteral("00-04-a3-1b-2c-ff"));
    // Waits for strip 2's button, since the loop clicks strips[round % 2].
    QTRY_VERIFY(entry->strips[1].button);

    PixelMapping *record = form.record(matrix->id());
    PixelMatrix *cells = record->view->matrix();
    // Binds the currently chosen element by dragging one cell down a column, from row 0 to row 1.
    const auto drag = [&](int column) {
        press(cells, cells->cellCentre(QPoint(column, 0)));
        dragTo(cells, cells->cellCentre(QPoint(column, 1)));
        release(cells, cells->cellCentre(QPoint(column, 1)));
    };
    PromptRecorder answers(QMessageBox::No);
    int bound = 0;
    {
        HangWatch watch("Editing the pixel mapping", 120);
        // Columns cycle as round % 6 for the fixture and (round + 3) % 6 for the strip; the frame
        // alternates with round parity; every fifth round (4, 9, ...) a double click unbinds at
        // row 0.
        for (int round = 0; round < 120; ++round) {
            ButtonWidget *add = buttonWithText(form.devicesView(), QStringLiteral("Add fixture"));
            QVERIFY(add);
            QTest::mouseClick(add, Qt::LeftButton);
            drag(round % 6);
            // Choosing a fixture again and again: each choice reaches the
            // matrix, which reads the bindings.
            for (DMXFixture *fixture : holder->fixtures.values())
                for (int again = 0; again < 10; ++again)
                    QTest::mouseClick(fixture->button, Qt::LeftButton);
            // Keeps the peak, because deletions and double clicks lower the count again within the
            // same round.
            bound = qMax(bound, record->bindingCount());
            QTest::mouseClick(entry->strips[round % 2].button, Qt::LeftButton);
            drag((round + 3) % 6);
            form.processFrame((round % 2 ? second : first).framebuffer.get());
            // A move with no button held hovers row 2.
            dragTo(cells, cells->cellCentre(QPoint(round % 6, 2)), Qt::NoButton);
            // Deleting while more than one fixture exists brings the holder back to one each
            // round, which the final check expects.
            if (holder->fixtures.size() > 1)
                QTest::mouseClick(buttonWithText(form.devicesView(), QStringLiteral("Delete")), Qt::LeftButton);
            if (round % 5 == 4)
                doubleClick(cells, cells->cellCentre(QPoint(round % 6, 0)));
            // Lets queued work, including anything the sender thread posted, run before the next
            // round.
            QCoreApplication::processEvents();
        }
    }
    // The watch's scope has ended, so its thread has been joined before these checks.
    QVERIFY(bound >= 2);
    QVERIFY(form.pixelSender()->isRunning());
    QCOMPARE(holder->fixtures.size(), 1);
}

ORBEL_TEST_MAIN(TestPixelOutputEdits)
#include "tst_pixeloutputedits.moc"
