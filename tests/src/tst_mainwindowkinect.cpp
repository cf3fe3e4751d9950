// The Kinect entries of the custom slices menu in the editor window: without
// a depth camera runtime, or with one of depth alone, they are listed and
// disabled, their tooltip saying why; with the scripted one
// "Kinect P1" adds a player group of twelve slices as one undo point, and
// the group follows the person the camera plays.
#include "editorsession.h"
#include "editorwindow.h"
#include "kinectfixture.h"
#include "testsupport.h"

#include "GUI/selectorwidget.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "history.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "tools/imagemasktool.h"
#include "tools/toolscontroller.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QScreen>
#include <QToolTip>

using namespace orbeltest;
using kinectruntime::ScriptedFrame;

namespace {

constexpr int WaitMs = 20000;

QMenu *customSlicesMenu(EditorWindow &editor)
{
    return editor.window->findChild<QMenu *>(QStringLiteral("AddCustomSlice"));
}

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The scripted camera installed and loaded before the window starts, as the
// start-up loads the runtime before any window exists.
struct ScriptedRuntime
{
    ScriptedRuntime()
    {
        kinectruntime::install(sensor.driver());
        loadKinectDriver();
    }
    ~ScriptedRuntime() { kinectruntime::install(nullptr); }

    kinectruntime::ScriptedKinect sensor;
};

} // namespace

class TestMainWindowKinect : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetEditorState(); }
    void cleanup() { resumeEventLoops(); }
    void withoutPlayerTrackingEntriesAreDisabled_data();
    void withoutPlayerTrackingEntriesAreDisabled();
    void kinectEntryAddsAFollowingGroup();
    void screenshot();
    void screenshotDepthOnly();
};

void TestMainWindowKinect::withoutPlayerTrackingEntriesAreDisabled_data()
{
    QTest::addColumn<bool>("runtime");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no runtime") << false << QStringLiteral("No depth camera was found when the editor started.");
    // libfreenect's sensor: depth masks work, players are not tracked.
    QTest::newRow("depth alone") << true << QStringLiteral("no player index and no skeleton tracking");
}

// Player groups need tracked players: without them the entries are listed,
// disabled, and their tooltip (shown by the menu) says why.
void TestMainWindowKinect::withoutPlayerTrackingEntriesAreDisabled()
{
    QFETCH(bool, runtime);
    QFETCH(QString, reason);
    kinectruntime::ScriptedKinect sensor;
    sensor.tracksPlayers = false;
    kinectruntime::install(runtime ? sensor.driver() : nullptr);
    loadKinectDriver();
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QCOMPARE(isKinectAvailable(), runtime);
        QMenu *menu = customSlicesMenu(editor);
        QVERIFY(menu);
        QVERIFY(menu->toolTipsVisible());
        for (const QString &text : {QStringLiteral("Kinect P1"), QStringLiteral("Kinect P2")}) {
            QAction *action = entry(menu, text);
            QVERIFY2(action, qPrintable(text));
            QVERIFY(!action->isEnabled());
            QVERIFY2(action->toolTip().contains(reason), qPrintable(action->toolTip()));
        }
    }
    kinectruntime::install(nullptr);
}

void TestMainWindowKinect::kinectEntryAddsAFollowingGroup()
{
    ScriptedRuntime runtime;
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!editor.project()->history->hasPending(), WaitMs);
        QMenu *menu = customSlicesMenu(editor);
        QAction *second = entry(menu, QStringLiteral("Kinect P2"));
        QVERIFY(second && second->isEnabled());
        QAction *first = entry(menu, QStringLiteral("Kinect P1"));
        QVERIFY(first && first->isEnabled());

        const int points = editor.project()->history->count();
        first->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!editor.project()->history->hasPending(), WaitMs);
        QCOMPARE(editor.project()->history->count(), points + 1);
        const QList<MapPrimitive *> groups = editor.project()->primitivesByType(MapPrimitive::ObjectKinectGroup);
        QCOMPARE(groups.size(), 1);
        auto *group = qobject_cast<KinectGroupPrimitives *>(groups.first());
        QCOMPARE(group->name, QStringLiteral("Kinect P1"));
        QCOMPARE(group->childIds().size(), 12);

        auto *head = qobject_cast<KinectSlice *>(editor.project()->primitives.value(group->childIds().first()));
        QVERIFY(head);
        const QPolygonF before = head->storedOutputPolygon();
        ScriptedFrame frame = flatFrame(0);
        addPerson(frame, 0);
        runtime.sensor.play(frame);
        QTRY_VERIFY_WITH_TIMEOUT(head->storedOutputPolygon() != before, WaitMs);
        QVERIFY(!head->hideSlice->toBool());
    }
    // The window took the device and the runtime with it.
    QVERIFY(!isKinectAvailable());
}

// Not a check: with ORBEL_SCREENSHOT_DIR set (scripts/screenshot-kinect.sh),
// writes the editor with a player group following a played person, its
// depth mask cutting the silhouette and its settings in the panel
// (kinect-group.png).
void TestMainWindowKinect::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    ScriptedRuntime runtime;
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.window->resize(1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(editor.canvas()->width() > 700, WaitMs);
    editor.canvas()->fitToView();
    entry(customSlicesMenu(editor), QStringLiteral("Kinect P1"))->trigger();
    auto *group = qobject_cast<KinectGroupPrimitives *>(
        editor.project()->primitivesByType(MapPrimitive::ObjectKinectGroup).value(0));
    QVERIFY(group);
    group->mask()->maskMode->setValue(int(KinectMask::Player1Mask));
    ScriptedFrame frame = flatFrame(3000);
    ScriptedFrame::fillDepth(frame.depth, QRect(230, 110, 180, 360), 2000, 1);
    addPerson(frame, 0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            runtime.sensor.play(frame);
            QCoreApplication::processEvents();
            return group->mask()->isGLReady() && !group->mask()->maskData().isEmpty()
                && group->mask()->maskData().count('\0') < group->mask()->maskData().size();
        },
        WaitMs));
    editor.project()->currentPrimitive = group;
    emit editor.project()->currentPrimitiveChanged();
    QVERIFY(shootWindow(editor, folder + QStringLiteral("/kinect-group.png")));
}

// Not a check: with ORBEL_SCREENSHOT_DIR set, a sensor of depth alone (as
// libfreenect's): a Kinect depth mask added by the Bitmap mask tool's Kinect
// button lets a box at 1 m through a wall at 2 m, its "Mask mode" list open
// with the player entries disabled (kinect-depth-only.png); and the custom
// slices menu open with "Kinect P1" and "Kinect P2" disabled and the tooltip
// of one (kinect-depth-only-menu.png). Both are the whole screen, popups
// included.
void TestMainWindowKinect::screenshotDepthOnly()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    kinectruntime::ScriptedKinect sensor;
    sensor.tracksPlayers = false;
    kinectruntime::install(sensor.driver());
    loadKinectDriver();
    {
        EditorSession editor;
        QVERIFY(editor.started);
        editor.window->resize(1280, 800);
        editor.window->move(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(editor.canvas()->width() > 700, WaitMs);
        editor.canvas()->fitToView();
        editor.tools()->panel()->modeToggle(false);
        QVERIFY(QTest::qWaitFor([&] { return editor.project()->editMode == 1; }, WaitMs));
        QVERIFY(editor.clickTool(QStringLiteral("IMAGEMASK")));
        auto *tool = qobject_cast<ImageMaskTool *>(editor.tools()->activeTool());
        QVERIFY(tool && tool->kinectButton()->isEnabled());
        QTest::mouseClick(tool->kinectButton(), Qt::LeftButton);
        auto *slice = editor.project()->slices(true).value(0);
        QVERIFY(slice && slice->masks.size() == 1);
        auto *mask = qobject_cast<KinectMask *>(slice->masks.first());
        QVERIFY(mask);
        mask->farLevel->setValue(0.25);
        ScriptedFrame frame = flatFrame(2000);
        ScriptedFrame::fillDepth(frame.depth, QRect(100, 60, 200, 180), 1000, 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                sensor.play(frame);
                QCoreApplication::processEvents();
                return mask->isGLReady() && !mask->maskData().isEmpty()
                    && mask->maskData().count('\0') < mask->maskData().size();
            },
            WaitMs));
        QVERIFY(shootWindow(editor, folder + QStringLiteral("/kinect-depth-only-window.png")));
        auto *selector = editor.window->findChild<SelectorWidget *>();
        QVERIFY(selector);
        selector->showPopup();
        QVERIFY(QTest::qWaitForWindowExposed(selector->view()->window()));
        QCoreApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/kinect-depth-only.png")));
        selector->hidePopup();

        QMenu *menu = customSlicesMenu(editor);
        menu->popup(editor.window->mapToGlobal(QPoint(300, 120)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction *first = entry(menu, QStringLiteral("Kinect P1"));
        const QRect place = menu->actionGeometry(first);
        QToolTip::showText(menu->mapToGlobal(place.center()), first->toolTip(), menu);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), WaitMs);
        QCoreApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/kinect-depth-only-menu.png")));
        menu->hide();
    }
    kinectruntime::install(nullptr);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowKinect)
#include "tst_mainwindowkinect.moc"
