// The display output against the output window: a start before the window
// exists, the window's state kept across stop and start, and the "DISP"
// block written and read.
#include "destinations/displaydestination.h"
#include "glwindowcontext.h"
#include "project.h"
#include "projectfixture.h"
#include "screenwindow.h"
#include "testsupport.h"
#include "utils/loadreport.h"

#include <QDataStream>

using namespace orbeltest;

namespace {

// The display output of a project, and the output window that the main
// window makes at the canvas's GL set-up.
struct DisplayFixture
{
    DisplayFixture()
        : display(&fx.context)
    {
        fx.context.canvasContext = &gl.context;
        fx.context.canvasWindow = &gl.window;
    }

    ~DisplayFixture()
    {
        display.stop();
        delete fx.context.outputWindow;
        fx.context.outputWindow = nullptr;
    }

    ScreenWindow *makeWindow()
    {
        auto *window = new ScreenWindow(&fx.context, nullptr, &gl.context);
        fx.context.outputWindow = window;
        display.initializeGL(&gl.context);
        return window;
    }

    ProjectFixture fx;
    GLWindowContext gl;
    DisplayDestination display;
};

QByteArray displayBlock(const QRect &geometry, bool fullScreen)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << geometry << fullScreen;
    return bytes;
}

} // namespace

class TestDisplayDestination : public QObject
{
    Q_OBJECT

private slots:
    void startWaitsForTheWindow();
    void stopKeepsWindowState();
    void settingsBlock();
    void damagedBlocks_data();
    void damagedBlocks();
};

// Started (a project restored it) before the GL set-up: running, and the
// window shows as soon as it exists; nothing is drawn meanwhile.
void TestDisplayDestination::startWaitsForTheWindow()
{
    DisplayFixture f;
    f.display.start();
    QVERIFY(f.display.isActive());
    f.display.sendToDestination(nullptr);
    QCOMPARE(f.display.outputSize(), QSize(-1, -1));
    QVERIFY(!f.display.outputFramebuffer());

    ScreenWindow *window = f.makeWindow();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isPlaced());
    QCOMPARE(f.display.outputSize(), QSize(640, 480));
}

void TestDisplayDestination::stopKeepsWindowState()
{
    DisplayFixture f;
    ScreenWindow *window = f.makeWindow();
    QVERIFY(!window->isVisible());
    f.display.start();
    QVERIFY(window->isVisible());
    window->setGeometry(QRect(40, 30, 320, 200));
    QTRY_COMPARE(window->geometry(), QRect(40, 30, 320, 200));
    f.display.stop();
    QVERIFY(!window->isVisible());
    QCOMPARE(f.display.savedGeometry(), QRect(40, 30, 320, 200));

    window->setGeometry(QRect(0, 0, 100, 100));
    f.display.start();
    QTRY_COMPARE(window->geometry(), QRect(40, 30, 320, 200));
    QVERIFY(!window->isFullScreen());
}

// "DISP": the window's geometry and full-screen state, whether or not the
// output runs; read back into the window.
void TestDisplayDestination::settingsBlock()
{
    DisplayFixture f;
    ScreenWindow *window = f.makeWindow();
    window->setGeometry(QRect(10, 20, 300, 200));
    window->setFullScreen(true);
    f.display.saveSettings();
    const QByteArray saved = f.fx.project->properties.value(QStringLiteral("DISP"));
    QCOMPARE(saved.toHex(), QByteArray("0000000a0000001400000135000000db01"));

    window->setFullScreen(false);
    window->setGeometry(QRect(0, 0, 64, 64));
    f.display.loadSettings();
    QVERIFY(window->isFullScreen());
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->geometry(), QRect(10, 20, 300, 200));
}

void TestDisplayDestination::damagedBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("told");
    // A rectangle that is not valid still restores the full-screen state;
    // the place it does not give is told.
    QTest::newRow("inverted rectangle")
        << displayBlock(QRect(QPoint(50, 50), QPoint(10, 10)), true) << true << false
        << "The display output's window place in the file, -39 x -39 at 50, 50, is no place; the window keeps its own.";
    QTest::newRow("short") << QByteArray::fromHex("0000000a000000") << false << true
                           << "The display output's settings are damaged and were not read.";
    QTest::newRow("empty") << QByteArray() << false << true
                           << "The display output's settings are damaged and were not read.";
}

void TestDisplayDestination::damagedBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, fullScreen);
    QFETCH(bool, warned);
    QFETCH(QString, told);
    DisplayFixture f;
    ScreenWindow *window = f.makeWindow();
    window->setGeometry(QRect(5, 6, 70, 80));
    f.fx.project->properties.insert(QStringLiteral("DISP"), block);
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, "The display output's settings in the project are damaged and were not read");
    else
        QTest::ignoreMessage(QtWarningMsg, qPrintable(told));
    QStringList notes;
    {
        LoadReport::Gathering gathering;
        f.display.loadSettings();
        notes = gathering.notes();
    }
    QCOMPARE(notes, QStringList{told});
    QCOMPARE(window->isFullScreen(), fullScreen);
    QCOMPARE(window->geometry(), QRect(5, 6, 70, 80));
}

ORBEL_TEST_MAIN(TestDisplayDestination)
#include "tst_displaydestination.moc"
