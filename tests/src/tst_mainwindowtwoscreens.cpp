// The outputs on a desk of two screens, a monitor with the editor and a
// projector beside it (a nested desktop of two screens): F5 opens the output
// window on the projector and F5 again closes it, a double-click turns it
// full screen there, and the multi-display panel (F6) puts the output on
// the screen chosen. Where the output is, is judged by what the X server
// shows there.
#include "GUI/screenwidget.h"
#include "destinations/displaydestination.h"
#include "destinations/multidisplaydestination.h"
#include "editorwindow.h"
#include "multidisplaysettings.h"
#include "nestedxserver.h"
#include "outputcapture.h"
#include "project.h"
#include "screenavailablearranger.h"
#include "screenwindow.h"
#include "testsupport.h"
#include "ui_mainwindow.h"
#include "utils/imageconversion.h"

#include <QDataStream>
#include <QLabel>
#include <QScreen>

using namespace orbeltest;

namespace {

constexpr int Timeout = 30000;

QScreen *screenAt(int index)
{
    return QGuiApplication::screens().value(index);
}

void press(EditorWindow &editor, Qt::Key key)
{
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), key);
}

// What the X server shows in the rectangle of the desktop.
QImage desktopPicture(const QRect &rect)
{
    return ImageConversion::converted(
        screenAt(0)->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage(), QImage::Format_RGB32);
}

// An editor with the quadrants picture on its slice, its window on the
// first screen, the output caption off.
struct Desk : EditorWindow
{
    Desk()
    {
        started = waitStarted() && QTest::qWaitFor([this] { return context.glReady; }, Timeout);
        window->setGeometry(QRect(60, 60, 800, 600));
        started = started && showQuadrants(&context, folder.file(QStringLiteral("quadrants.png")));
    }

    ScreenWindow *output() const { return screenWindowOf(&context); }

    // Whether the screen's rectangle shows the output picture stretched
    // over it; the reason when not.
    bool showsOutputOver(const QRect &area, QString *why)
    {
        const int before = output()->frameCount();
        context.updateCanvas();
        if (!QTest::qWaitFor([&] { return output()->frameCount() > before; }, Timeout)) {
            *why = QStringLiteral("no frame painted");
            return false;
        }
        return showsStretched(desktopPicture(area), masterRenderPicture(&context), 16, why);
    }

    TempFolder folder;
    bool started = false;
};

} // namespace

class TestMainWindowTwoScreens : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void displayOpensOnTheProjectorAndF5ClosesIt();
    void displayGoesToTheScreenTheEditorLeaves();
    void storedPlaceOffTheDesktopFallsBackToTheProjector();
    void multiDisplayPutsTheOutputOnTheChosenScreen();
};

void TestMainWindowTwoScreens::init()
{
    resetEditorState();
    QCOMPARE(QGuiApplication::screens().size(), 2);
}

void TestMainWindowTwoScreens::displayOpensOnTheProjectorAndF5ClosesIt()
{
    Desk desk;
    QVERIFY(desk.started);
    Ui::MainWindow *ui = desk.ui();
    const QRect projector = screenAt(1)->geometry();

    press(desk, Qt::Key_F5);
    ScreenWindow *output = desk.output();
    QVERIFY(output->isVisible());
    QCOMPARE(desk.context.currentOutput, desk.window->displayOutput());
    QTRY_COMPARE_WITH_TIMEOUT(output->screen(), screenAt(1), Timeout);
    // Windowed, in the middle of the projector.
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry().center(), screenAt(1)->availableGeometry().center(), Timeout);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(desk.showsOutputOver(output->geometry(), &why), qPrintable(why), Timeout);

    // A double-click turns it full screen on the projector.
    QTest::mouseDClick(output, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry(), projector, Timeout);
    QVERIFY(output->isFullScreen());
    QTRY_VERIFY2_WITH_TIMEOUT(desk.showsOutputOver(projector, &why), qPrintable(why), Timeout);

    // F5 again closes it; the choice stored is "none".
    press(desk, Qt::Key_F5);
    QVERIFY(!output->isVisible());
    QVERIFY(!desk.context.currentOutput);
    QVERIFY(ui->actionOutputNone->isChecked());
    QVERIFY(!ui->actionOutputDisplay->isChecked());
    QCOMPARE(desk.project()->properties.value(QStringLiteral("CURDST")), QByteArray("0"));

    // And F5 once more brings it back where it was.
    press(desk, Qt::Key_F5);
    QVERIFY(output->isVisible());
    QVERIFY(ui->actionOutputDisplay->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry(), projector, Timeout);
}

// The output screen is the one the editor is not on: with the editor moved
// to the projector, the output window opens on the monitor.
void TestMainWindowTwoScreens::displayGoesToTheScreenTheEditorLeaves()
{
    Desk desk;
    QVERIFY(desk.started);
    desk.window->setGeometry(screenAt(1)->geometry().adjusted(80, 80, -200, -100));
    QTRY_VERIFY_WITH_TIMEOUT(screenAt(1)->geometry().contains(desk.window->frameGeometry().center()), Timeout);
    press(desk, Qt::Key_F5);
    ScreenWindow *output = desk.output();
    QTRY_COMPARE_WITH_TIMEOUT(output->screen(), screenAt(0), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry().center(), screenAt(0)->availableGeometry().center(), Timeout);
}

// A project saved on a desk with a third screen, the output full screen
// there: here the output opens full screen on the projector instead.
void TestMainWindowTwoScreens::storedPlaceOffTheDesktopFallsBackToTheProjector()
{
    Desk desk;
    QVERIFY(desk.started);
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    stream << QRect(2304, 0, 640, 480) << true;
    desk.project()->properties.insert(QStringLiteral("DISP"), block);
    desk.window->displayOutput()->loadSettings();

    press(desk, Qt::Key_F5);
    ScreenWindow *output = desk.output();
    QVERIFY(output->isVisible());
    QVERIFY(output->isFullScreen());
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry(), screenAt(1)->geometry(), Timeout);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(desk.showsOutputOver(screenAt(1)->geometry(), &why), qPrintable(why), Timeout);
}

// The user first looks at the output windowed (F5), then chooses the
// projector in the multi-display panel (F6): the output covers the
// projector, and the monitor keeps the editor.
void TestMainWindowTwoScreens::multiDisplayPutsTheOutputOnTheChosenScreen()
{
    Desk desk;
    QVERIFY(desk.started);
    press(desk, Qt::Key_F5);
    ScreenWindow *output = desk.output();
    QTRY_VERIFY_WITH_TIMEOUT(output->isExposed(), Timeout);
    press(desk, Qt::Key_F6);
    MultiDisplaySettings *panel = desk.window->multiDisplayOutput()->settings();
    QVERIFY(panel->isVisible());
    ScreenAvailableArranger *arranger = panel->arranger();
    QCOMPARE(arranger->screenWidgets().size(), 2);

    ScreenWidget::setQuestionFunction([](QWidget *, const QString &, const QString &) { return true; });
    QTest::mouseClick(arranger->screenWidgets().at(1), Qt::LeftButton);
    ScreenWidget::setQuestionFunction({});
    const QRect projector = screenAt(1)->geometry();
    QVERIFY(output->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry(), projector, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(output->screen(), screenAt(1), Timeout);
    QVERIFY(panel->infoLabel()->text().startsWith(QStringLiteral("Total output screen: 1280 x 720\n")));
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(desk.showsOutputOver(projector, &why), qPrintable(why), Timeout);
    // The editor's screen does not show the output where the editor is.
    const QRect editor = desk.window->frameGeometry();
    QVERIFY(!showsStretched(desktopPicture(editor), masterRenderPicture(&desk.context), 16, &why));
}

ORBEL_EDITOR_SCREENS_TEST_MAIN(TestMainWindowTwoScreens, orbeltest::twoScreens())
#include "tst_mainwindowtwoscreens.moc"
