#include "testsupport.h"

#include "canvas.h"
#include "editorwindow.h"
#include "mainwindow.h"
#include "primitives/area.h"
#include "project.h"
#include "senderprocess.h"
#include "sources/qmleditorsource.h"
#include "sources/spoutsource.h"
#include "textureshare/textureshareregistry.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 30000;

const char *const Sketch = R"(
import QtQuick 2.12
import orbel.support 1.0

Rectangle {
    color: "#203040"
    SourceProperty { id: size; name: "Ring Size"; value: 0.6 }
    Rectangle {
        anchors.centerIn: parent
        width: parent.height * size.value; height: width; radius: width / 2
        color: "transparent"; border.color: "#f0c020"; border.width: 24
    }
    Line { x1: 20; y1: 20; x2: 620; y2: 460; penWidth: 10; color: "#40c0ff" }
    Line { x1: 20; y1: 460; x2: 620; y2: 20; penWidth: 10; color: "#40c0ff" }
}
)";

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Shows the menu as a click would, so that it is rebuilt, and lists its
// entries ("-" for a separator); the menu stays open.
QStringList shownEntries(QMenu *menu, QPoint at = QPoint(40, 40))
{
    menu->popup(at);
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The colour the screen shows on the canvas halfway between its middle (the
// slice's label) and its left edge.
QColor canvasPicture(Canvas *canvas)
{
    const QPoint middle = canvas->mapToGlobal(canvas->rect().center() - QPoint(canvas->width() / 4, 0));
    return canvas->screen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The screen once two captures in a row agree: menus reach the X server a
// little after they are shown.
QImage settledScreen()
{
    QImage last;
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (now == last)
            break;
        last = now;
    }
    return last;
}

bool near(const QColor &c, const QColor &expected)
{
    return qAbs(c.red() - expected.red()) <= 8 && qAbs(c.green() - expected.green()) <= 8
        && qAbs(c.blue() - expected.blue()) <= 8;
}

} // namespace

class TestMainWindowInputs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void senderMenuShowsTheSendersOfOtherPrograms();
    void sketchMenuListsTheSketchFolder();
    void openFileBindsTheChosenSketch();
    void agentModeHasNoSuchMenus();
    void screenshot();
};

void TestMainWindowInputs::init()
{
    resetEditorState();
    useOwnSenderList();
    QDir(QMLEditorSource::sketchFolder()).removeRecursively();
}

void TestMainWindowInputs::cleanup()
{
    Prompt::setDialogFunction(nullptr);
    QDir(QMLEditorSource::sketchFolder()).removeRecursively();
    resumeEventLoops();
}

void TestMainWindowInputs::senderMenuShowsTheSendersOfOtherPrograms()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QMenu *menu = editor.ui()->menuSpout;
    QVERIFY(menu->menuAction()->isVisible());
    QCOMPARE(shownEntries(menu), QStringList{QStringLiteral("No senders")});
    QVERIFY(!menu->actions().first()->isEnabled());
    menu->hide();

    SenderProcess sender;
    QVERIFY(sender.start(TextureShareRegistry::namespaceName(), QStringLiteral("Stage & Screen"), QSize(64, 48)));
    QVERIFY(sender.command(QStringLiteral("fill ff0000")));
    QCOMPARE(shownEntries(menu), QStringList{QStringLiteral("Stage && Screen")});
    editor.canvas()->selectAll();
    menu->actions().first()->trigger();
    menu->hide();

    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(slice);
    QVERIFY(slice->source());
    QCOMPARE(slice->source()->type(), int(AreaSource::SPOUT));
    QCOMPARE(slice->source()->key(), QStringLiteral("Stage & Screen"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), QColor(255, 0, 0)),
                              qPrintable(canvasPicture(editor.canvas()).name()), WaitMs);

    // The sender's process ends as in a crash: the slice keeps its last frame.
    sender.kill();
    QCOMPARE(shownEntries(menu), QStringList{QStringLiteral("No senders")});
    menu->hide();
    auto *source = static_cast<SpoutSource *>(slice->source());
    for (int tick = 0; tick < 3; ++tick) {
        source->updateFrame();
        QSignalSpy painted(editor.canvas(), &Canvas::endPaint);
        editor.canvas()->update();
        QVERIFY(painted.wait(WaitMs));
        QVERIFY2(near(canvasPicture(editor.canvas()), QColor(255, 0, 0)),
                 qPrintable(canvasPicture(editor.canvas()).name()));
    }
}

void TestMainWindowInputs::sketchMenuListsTheSketchFolder()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QMenu *menu = editor.ui()->menuQMLsketchMenu;
    QVERIFY(menu->menuAction()->isVisible());
    // No sketch folder: the open entry alone.
    QCOMPARE(shownEntries(menu), QStringList({QStringLiteral("Open file..."), QStringLiteral("-")}));
    menu->hide();

    const QString folder = QMLEditorSource::sketchFolder();
    for (const char *name : {"Intro.Scene.qml", "b.qml", "A.qml", "notes.txt"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), Sketch);
    QDir().mkpath(folder + QStringLiteral("/folder.qml"));
    QCOMPARE(shownEntries(menu), QStringList({"Open file...", "-", "A", "b", "Intro"}));
    editor.canvas()->selectAll();
    entry(menu, QStringLiteral("Intro"))->trigger();
    menu->hide();

    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(slice && slice->source());
    auto *source = qobject_cast<QMLEditorSource *>(slice->source());
    QVERIFY(source);
    QCOMPARE(source->path(), QStringLiteral("QML-sketches/Intro.Scene.qml"));
    QCOMPARE(source->sketchFile(), folder + QStringLiteral("/Intro.Scene.qml"));
    QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), QColor(0x20, 0x30, 0x40)), WaitMs);
}

void TestMainWindowInputs::openFileBindsTheChosenSketch()
{
    TempFolder temp;
    const QString file = temp.file(QStringLiteral("Chosen.qml"));
    writeFile(file, Sketch);
    QStringList captions;
    Prompt::setDialogFunction([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        captions << dialog->windowTitle();
        files->selectFile(file);
        return int(QDialog::Accepted);
    });
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    shownEntries(editor.ui()->menuQMLsketchMenu);
    editor.ui()->menuQMLsketchMenu->hide();
    editor.canvas()->selectAll();
    editor.ui()->actionOpenQMLsketch->trigger();
    QCOMPARE(captions, QStringList{QStringLiteral("Open QML sketch file")});
    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(slice && slice->source());
    QCOMPARE(slice->source()->path(), file);
    // Shown again, the menu connects the entry once: one more source, not two.
    shownEntries(editor.ui()->menuQMLsketchMenu);
    editor.ui()->menuQMLsketchMenu->hide();
    editor.ui()->actionOpenQMLsketch->trigger();
    QCOMPARE(captions.size(), 2);
}

void TestMainWindowInputs::agentModeHasNoSuchMenus()
{
    EditorWindow editor(QString(), true, QStringLiteral("inputsagent"));
    QVERIFY(editor.waitStarted());
    QVERIFY(!editor.ui()->menuSpout->menuAction()->isVisible());
    QVERIFY(!editor.ui()->menuQMLsketchMenu->menuAction()->isVisible());
}

// The main window with a sketch on the slice and the Source menu open at
// the sketch and at the sender entries; ORBEL_SCREENSHOT_DIR names the
// folder (scripts/screenshot-inputs.sh).
void TestMainWindowInputs::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    const QString sketches = QMLEditorSource::sketchFolder();
    writeFile(sketches + QStringLiteral("/Ring.qml"), Sketch);
    writeFile(sketches + QStringLiteral("/Countdown.qml"), Sketch);
    SenderProcess sender;
    QVERIFY(sender.start(TextureShareRegistry::namespaceName(), QStringLiteral("Camera mixer"), QSize(64, 48)));

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(0, 0, -660, -120));
    editor.canvas()->selectAll();
    QMenu *sketchMenu = editor.ui()->menuQMLsketchMenu;
    editor.window->fillQmlSketchesMenu(sketchMenu, true);
    entry(sketchMenu, QStringLiteral("Ring"))->trigger();
    auto *source = qobject_cast<QMLEditorSource *>(
        qobject_cast<Area *>(editor.project()->currentPrimitive)->source());
    QVERIFY(source);
    QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying(), WaitMs);
    source->view()->setPosition(QGuiApplication::primaryScreen()->availableGeometry().width() - 650, 40);
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), QColor(0x20, 0x30, 0x40)), WaitMs);

    QMenu *sources = editor.ui()->menuSources;
    // Menus appear at once, not rolled out: the capture shows them whole.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    const auto shoot = [&](QMenu *submenu, const QString &name) {
        // Opened from the menu bar and entered with the arrow key, as a user does.
        editor.window->menuBar()->setActiveAction(sources->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(sources, WaitMs));
        sources->setActiveAction(submenu->menuAction());
        QTest::keyClick(sources, Qt::Key_Right);
        QVERIFY(QTest::qWaitForWindowExposed(submenu, WaitMs));
        QVERIFY(settledScreen().save(folder + QLatin1Char('/') + name));
        submenu->hide();
        sources->hide();
    };
    shoot(sketchMenu, QStringLiteral("inputs-sketches.png"));
    shoot(editor.ui()->menuSpout, QStringLiteral("inputs-senders.png"));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowInputs)
#include "tst_mainwindowinputs.moc"
