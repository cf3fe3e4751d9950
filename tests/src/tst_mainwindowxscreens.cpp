// The outputs on an X server whose two screens are X screens of their own
// (no Xinerama), each with its coordinates from 0, 0. The output window
// shares the editor's GL objects, so it stays on the editor's X screen: the
// multi-display panel (F6) shows the other X screen out of reach, so that
// choosing it can no longer put the output over the editor, and F5 opens
// the output on the editor's screen.
#include "GUI/screenwidget.h"
#include "destinations/multidisplaydestination.h"
#include "editorwindow.h"
#include "multidisplaysettings.h"
#include "nestedxserver.h"
#include "screenavailablearranger.h"
#include "screenwindow.h"
#include "testsupport.h"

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

} // namespace

class TestMainWindowXScreens : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void otherXScreenIsOutOfReach();
    void displayOpensOnTheEditorsXScreen();
    // Not a check: the panel for scripts/screenshot-outputs.sh.
    void screenshotPanel();
};

void TestMainWindowXScreens::init()
{
    resetEditorState();
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QVERIFY(!screenAt(0)->virtualSiblings().contains(screenAt(1)));
    QCOMPARE(screenAt(1)->geometry().topLeft(), QPoint(0, 0));
}

void TestMainWindowXScreens::otherXScreenIsOutOfReach()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    QVERIFY(panel->isVisible());
    ScreenAvailableArranger *arranger = panel->arranger();
    QCOMPARE(arranger->screenWidgets().size(), 2);
    ScreenWidget *own = arranger->screenWidgets().at(0);
    ScreenWidget *other = arranger->screenWidgets().at(1);
    QVERIFY(own->isEnabled());
    QVERIFY(!other->isEnabled());
    QVERIFY(other->label().contains(QStringLiteral("another X screen")));
    // Shown beside the editor's screen, not over it.
    QVERIFY(!own->geometry().intersects(other->geometry()));

    ScreenWindow *output = screenWindowOf(&editor.context);
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(arranger->selection.isEmpty());
    QVERIFY(!output->isVisible());
    QVERIFY(panel->infoLabel()->text().startsWith(QStringLiteral("Total output screen: 0 x 0\n")));

    // The editor's own screen can still be chosen, after the warning.
    ScreenWidget::setQuestionFunction([](QWidget *, const QString &, const QString &) { return true; });
    QTest::mouseClick(own, Qt::LeftButton);
    ScreenWidget::setQuestionFunction({});
    QVERIFY(output->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry(), screenAt(0)->geometry(), Timeout);
}

void TestMainWindowXScreens::displayOpensOnTheEditorsXScreen()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F5);
    ScreenWindow *output = screenWindowOf(&editor.context);
    QVERIFY(output->isVisible());
    QCOMPARE(output->screen(), screenAt(0));
    QTRY_COMPARE_WITH_TIMEOUT(output->geometry().center(), screenAt(0)->availableGeometry().center(), Timeout);
}

void TestMainWindowXScreens::screenshotPanel()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, Timeout);
    press(editor, Qt::Key_F6);
    MultiDisplaySettings *panel = editor.window->multiDisplayOutput()->settings();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(panel->grab().save(folder + QStringLiteral("/multi-display-xscreens.png")));
}

ORBEL_EDITOR_XSCREENS_TEST_MAIN(TestMainWindowXScreens, orbeltest::twoScreens())
#include "tst_mainwindowxscreens.moc"
