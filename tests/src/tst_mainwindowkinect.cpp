// The Kinect entries of the custom slices menu in the editor window: without
// a depth camera runtime they are listed and disabled; with the scripted one
// "Kinect P1" adds a player group of twelve slices as one undo point, and
// the group follows the person the camera plays.
#include "editorsession.h"
#include "editorwindow.h"
#include "kinectfixture.h"
#include "testsupport.h"

#include "canvas.h"
#include "history.h"
#include "kinect/kinectdriver.h"
#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "processors/selectorparameter.h"
#include "project.h"

#include <QMenu>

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
    void withoutRuntimeEntriesAreDisabled();
    void kinectEntryAddsAFollowingGroup();
    void screenshot();
};

void TestMainWindowKinect::withoutRuntimeEntriesAreDisabled()
{
    kinectruntime::install(nullptr);
    loadKinectDriver();
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QVERIFY(!isKinectAvailable());
    QMenu *menu = customSlicesMenu(editor);
    QVERIFY(menu);
    for (const QString &text : {QStringLiteral("Kinect P1"), QStringLiteral("Kinect P2")}) {
        QAction *action = entry(menu, text);
        QVERIFY2(action, qPrintable(text));
        QVERIFY(!action->isEnabled());
    }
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

ORBEL_EDITOR_TEST_MAIN(TestMainWindowKinect)
#include "tst_mainwindowkinect.moc"
