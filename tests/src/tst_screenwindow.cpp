// The output window on a desktop of three screens (a nested X server): what
// it shows against the master render, its caption strip, its stretch and
// its windowed, full-screen and placed states.
#include "canvas.h"
#include "destinations/displaydestination.h"
#include "editorwindow.h"
#include "masterrender.h"
#include "nestedxserver.h"
#include "outputcapture.h"
#include "primitives/area.h"
#include "project.h"
#include "screenwindow.h"
#include "testsupport.h"
#include "ui_mainwindow.h"

#include <QScreen>

#include <functional>

using namespace orbeltest;

namespace {

constexpr int Timeout = 30000;

// The editor with its first slice over the whole frame showing four flat
// quadrants, the output caption off.
struct OutputEditor
{
    bool start()
    {
        return editor.waitStarted()
               && showQuadrants(&editor.context, folder.file(QStringLiteral("quadrants.png")))
               && QTest::qWaitFor([this] { return editor.context.glReady; }, Timeout);
    }

    ScreenWindow *window() const { return screenWindowOf(&editor.context); }

    void startDisplay() { editor.window->setCurrentDestination(editor.window->displayOutput()); }

    // Full screen on the second screen, whose size is the target size: the
    // window shows the master render's pixels unscaled.
    bool fullScreenOnSecond()
    {
        ScreenWindow *shown = window();
        shown->setFramePosition(QPoint(1000, 100));
        if (!QTest::qWaitFor([&] { return shown->screen() == QGuiApplication::screens().value(1); }, Timeout))
            return false;
        QTest::mouseDClick(shown, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        return QTest::qWaitFor([&] { return shown->geometry() == QGuiApplication::screens().value(1)->geometry(); },
                               Timeout);
    }

    // Waits for a paint of the window after this call.
    bool painted()
    {
        const int before = window()->frameCount();
        editor.context.updateCanvas();
        return QTest::qWaitFor([&] { return window()->frameCount() > before; }, Timeout);
    }

    TempFolder folder;
    EditorWindow editor;
};

QScreen *screenAt(int index)
{
    return QGuiApplication::screens().value(index);
}

} // namespace

class TestScreenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fullScreenOnChosenScreenShowsMasterRender();
    void windowedStretchAndCaption();
    void placedWindowHidesOnDoubleClick();
    void everyUpdatePaints();
    void exposeRepaints();
    void closingStopsDisplayOutput();
    void testPatternsAndOverlayShowOnOutput();
    void borrowedFrameHoldsThePictureAlone();
};

void TestScreenWindow::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 3);
    QCOMPARE(screenAt(1)->geometry(), threeScreens().at(1));
}

void TestScreenWindow::init()
{
    resetEditorState();
}

// Double-clicking the windowed output window whose centre lies on the
// second screen makes it cover that screen, where it shows the master
// render's picture pixel for pixel; a second double-click returns it to the
// frame position and size it had.
void TestScreenWindow::fullScreenOnChosenScreenShowsMasterRender()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isFullScreen());
    window->setFramePosition(QPoint(1000, 100));
    QTRY_COMPARE_WITH_TIMEOUT(window->screen(), screenAt(1), Timeout);
    const QRect windowed(window->framePosition(), window->size());

    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(window->isFullScreen());
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), screenAt(1)->geometry(), Timeout);
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(fx.painted());
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window), masterRenderPicture(&fx.editor.context), 3, &why),
                              qPrintable(why), Timeout);

    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(!window->isFullScreen());
    QTRY_COMPARE_WITH_TIMEOUT(QRect(window->framePosition(), window->size()), windowed, Timeout);
}

// A 4:3 target on a 16:9 window fills the window (no bars); the caption
// strip across the top reads target -> window size until 'The Show' mode
// or "Show info" off removes it.
void TestScreenWindow::windowedStretchAndCaption()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    window->resize(640, 360);
    QTRY_COMPARE_WITH_TIMEOUT(window->caption(), QStringLiteral("[1024x768] -> [640x360]"), Timeout);
    QVERIFY(fx.painted());
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window), masterRenderPicture(&fx.editor.context), 12, &why),
                              qPrintable(why), Timeout);

    // The strip's white text shows in the top 60 rows only.
    const auto whiteRows = [&] {
        const QImage shown = grabWindow(window);
        int lowest = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) > 235)
                    lowest = y;
        return lowest;
    };
    Project *project = fx.editor.project();
    project->showInfo = true;
    QVERIFY(fx.painted());
    QTRY_VERIFY_WITH_TIMEOUT(whiteRows() >= 0, Timeout);
    QVERIFY(whiteRows() < ScreenWindow::CaptionHeight);
    QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window), masterRenderPicture(&fx.editor.context), 12, &why,
                                             ScreenWindow::CaptionHeight),
                              qPrintable(why), Timeout);

    project->liveShow = true;
    QVERIFY(fx.painted());
    QTRY_COMPARE_WITH_TIMEOUT(whiteRows(), -1, Timeout);
}

void TestScreenWindow::placedWindowHidesOnDoubleClick()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    ScreenWindow *window = fx.window();
    window->place(screenAt(2)->geometry());
    QVERIFY(window->isPlaced());
    QVERIFY(window->isFullScreen());
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), screenAt(2)->geometry(), Timeout);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!window->isVisible());

    // The display output takes the window back as its own.
    fx.startDisplay();
    QVERIFY(!window->isPlaced());
    QVERIFY(window->isVisible());
}

// Requests are not merged: three before the event loop runs paint three times.
void TestScreenWindow::everyUpdatePaints()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    QVERIFY(fx.painted());
    QTest::qWait(0);
    const int before = window->frameCount();
    window->update();
    window->update();
    window->update();
    QTRY_VERIFY_WITH_TIMEOUT(window->frameCount() >= before + 3, Timeout);
}

// The server tells the window to show itself again (mapped anew for full
// screen, uncovered): it is painted, though the picture did not change.
void TestScreenWindow::exposeRepaints()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    QVERIFY(fx.painted());
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), Timeout);
    QTest::qWait(0);
    const int before = window->frameCount();
    QExposeEvent expose(QRegion(QRect(QPoint(), window->size())));
    QCoreApplication::sendEvent(window, &expose);
    QTRY_VERIFY_WITH_TIMEOUT(window->frameCount() > before, Timeout);
}

// Closing the window marks the display output stopped while it stays the
// current output; choosing it again brings the window back.
void TestScreenWindow::closingStopsDisplayOutput()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    fx.startDisplay();
    DisplayDestination *display = fx.editor.window->displayOutput();
    QVERIFY(display->isActive());
    fx.window()->close();
    QVERIFY(!display->isActive());
    QCOMPARE(fx.editor.context.currentOutput, display);
    fx.editor.window->updateActionStates();
    QVERIFY(!fx.editor.ui()->actionOutputDisplay->isChecked());

    QApplication::setActiveWindow(fx.editor.window.get());
    QTest::keyClick(fx.editor.window.get(), Qt::Key_F5);
    QVERIFY(display->isActive());
    QVERIFY(fx.window()->isVisible());
    QVERIFY(fx.editor.ui()->actionOutputDisplay->isChecked());
}

// Each option changes what the output window shows, and the window shows
// what the master render draws with it. One editor for all of them: each
// option is switched on, checked and switched off again.
void TestScreenWindow::testPatternsAndOverlayShowOnOutput()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    Project *project = fx.editor.project();
    project->showMouse = false;
    project->showVertices = false;
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    QVERIFY(fx.fullScreenOnSecond());
    auto *slice = qobject_cast<Area *>(project->slices(true).value(0));
    Canvas *canvas = canvasOf(&fx.editor.context);

    const auto patternKey = [&](int pattern) {
        QApplication::setActiveWindow(fx.editor.window.get());
        QTest::keyClick(fx.editor.window.get(), Qt::Key(Qt::Key_0 + pattern), Qt::ControlModifier);
    };
    const struct {
        const char *name;
        std::function<void()> on;
        std::function<void()> off;
    } options[] = {
        {"Ctrl+1", [&] { patternKey(1); }, [&] { patternKey(0); }},
        {"Ctrl+2", [&] { patternKey(2); }, [&] { patternKey(0); }},
        {"Ctrl+3", [&] { patternKey(3); }, [&] { patternKey(0); }},
        {"Ctrl+4", [&] { patternKey(4); }, [&] { patternKey(0); }},
        {"adjusting pattern",
         [&] {
             slice->blendZones[AreaBlendRecord::Left] =
                 QPolygonF({QPointF(0, 1), QPointF(0, 0), QPointF(0.4, 0), QPointF(0.4, 1)});
             slice->blendRecord.adjustingPattern = 1;
         },
         [&] { slice->blendRecord.adjustingPattern = 0; }},
        {"grid", [&] { project->showGrid = true; }, [&] { project->showGrid = false; }},
        {"mouse cross",
         [&] {
             project->showMouse = true;
             canvas->mousePos = QPointF(0.37, 0.61);
         },
         [&] { project->showMouse = false; }},
    };
    for (const auto &option : options) {
        QVERIFY(fx.painted());
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window), masterRenderPicture(&fx.editor.context), 3, &why),
                                  qPrintable(QLatin1String(option.name) + QStringLiteral(" off: ") + why), Timeout);
        const QImage before = grabWindow(window);
        option.on();
        QVERIFY(fx.painted());
        QTRY_VERIFY2_WITH_TIMEOUT(grabWindow(window) != before, option.name, Timeout);
        QTRY_VERIFY2_WITH_TIMEOUT(showsStretched(grabWindow(window), masterRenderPicture(&fx.editor.context), 3, &why),
                                  qPrintable(QLatin1String(option.name) + QStringLiteral(": ") + why), Timeout);
        option.off();
    }
    QCOMPARE(project->testPattern, 0);
}

// The frame that other outputs take from the window (the pixel output
// borrows it) holds the project's picture alone, pixel for pixel: the
// caption strip and the output overlay (mouse cross, grid, vertices) are
// aids for the person at the window, which shows them over that picture.
void TestScreenWindow::borrowedFrameHoldsThePictureAlone()
{
    OutputEditor fx;
    QVERIFY(fx.start());
    Project *project = fx.editor.project();
    project->showInfo = true;
    project->showMouse = true;
    project->showGrid = true;
    project->showVertices = true;
    canvasOf(&fx.editor.context)->mousePos = QPointF(0.37, 0.61);
    fx.startDisplay();
    ScreenWindow *window = fx.window();
    QVERIFY(fx.painted());
    const QImage borrowed = framebufferPicture(&fx.editor.context, window->mainFramebuffer());
    const QImage picture = masterRenderPicture(&fx.editor.context, MasterRender::NoOverlay);
    QCOMPARE(borrowed.size(), picture.size());
    int differing = 0;
    QString first;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = borrowed.pixel(x, y);
            const QRgb b = picture.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) <= 3)
                continue;
            if (differing++ == 0)
                first = QStringLiteral("(%1, %2): %3, the picture %4")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(a).name(), QColor(b).name());
        }
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels of the borrowed frame are not the picture's, the "
                                                       "first at %2")
                                            .arg(differing)
                                            .arg(first)));

    // The window shows the caption's white text in its top rows (the
    // quadrants are darker); the overlay it shows is judged pixel for pixel
    // by testPatternsAndOverlayShowOnOutput.
    const auto captionShown = [&] {
        const QImage top = grabWindow(window, ScreenWindow::CaptionHeight);
        for (int y = 0; y < top.height(); ++y)
            for (int x = 0; x < top.width(); ++x)
                if (qGray(top.pixel(x, y)) > 235)
                    return true;
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(captionShown(), "no caption on the window", Timeout);
}

ORBEL_EDITOR_MULTISCREEN_TEST_MAIN(TestScreenWindow)
#include "tst_screenwindow.moc"
