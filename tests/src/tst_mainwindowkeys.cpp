#include "testsupport.h"

#include "GUI/aboutwindow.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "editorwindow.h"
#include "history.h"
#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "osc/osclistener.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "screenwindow.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"
#include "xinput.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>

#include <functional>

using namespace orbeltest;

namespace {

// Stands for one of the editor's other windows (the output window, the
// media manager) that hand their keys to the main window's keyboard map.
// It is the active window, so the main window's window-wide shortcuts do
// not take the keys.
class OtherWindow : public QWidget
{
public:
    explicit OtherWindow(MainWindow *mainWindow)
        : m_filter(mainWindow)
    {
        installEventFilter(&m_filter);
        show();
        QApplication::setActiveWindow(this);
    }

    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys.append(event->key());
        event->accept();
    }

private:
    MainFormEventFilter m_filter;
};

// Cancels every modal dialog and counts them.
class DialogCounter
{
public:
    DialogCounter()
    {
        Prompt::setDialogFunction([this](QDialog *) {
            ++count;
            return int(QDialog::Rejected);
        });
    }
    ~DialogCounter() { Prompt::setDialogFunction(nullptr); }

    int count = 0;
};

QDialog *helpWindow(const EditorWindow &editor)
{
    return editor.window->findChild<QDialog *>(QStringLiteral("ShortKeysDialog"));
}

// What the keys act on, by name; with the number of dialogs counted so far.
QVariantMap observe(const EditorWindow &editor, int dialogs)
{
    const Project *project = editor.project();
    const auto *slice = qobject_cast<const Area *>(project->currentPrimitive);
    const QDialog *help = helpWindow(editor);
    return {
        {QStringLiteral("mouse"), project->showMouse},
        {QStringLiteral("edge"), project->edgeRefine},
        {QStringLiteral("content"), project->showContent},
        {QStringLiteral("grid"), project->showGrid},
        {QStringLiteral("info"), project->showInfo},
        {QStringLiteral("vertices"), project->showVertices},
        {QStringLiteral("labels"), project->showLabels},
        {QStringLiteral("live"), project->liveShow},
        {QStringLiteral("locked"), project->currentPrimitive->locked},
        {QStringLiteral("zoom"), editor.canvas()->scaleX},
        {QStringLiteral("source"), qulonglong(quintptr(slice ? slice->source() : nullptr))},
        {QStringLiteral("dialogs"), dialogs},
        {QStringLiteral("help"), help && help->isVisible()},
    };
}

} // namespace

class TestMainWindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void forwardedKeys_data();
    void forwardedKeys();
    void digitsPickInDrawOrder_data();
    void digitsPickInDrawOrder();
    void tabStepsThroughPrimitives();
    void undoRedoNeedExactModifiers();
    void keysOfThePageAndStatusTips_data();
    void keysOfThePageAndStatusTips();
    void pageKeysScaleTheNewSlice_data();
    void pageKeysScaleTheNewSlice();
    void keysOverTheOutputWindowActAsInTheMainWindow_data();
    void keysOverTheOutputWindowActAsInTheMainWindow();
    void keysBeforeTheWindowIsActive_data();
    void keysBeforeTheWindowIsActive();
    void buttonKeyActsOnce_data();
    void buttonKeyActsOnce();
    void helpKeysActBeforeAnyClickWhereverThePointerIs_data();
    void helpKeysActBeforeAnyClickWhereverThePointerIs();
};

void TestMainWindowKeys::init()
{
    resetEditorState();
}

void TestMainWindowKeys::cleanup()
{
    Prompt::setDialogFunction(nullptr);
    resumeEventLoops();
}

void TestMainWindowKeys::forwardedKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The one observed value the key changes; empty for none.
    QTest::addColumn<QString>("changes");
    // False where an application-wide shortcut of the main window takes the
    // key before any window sees it.
    QTest::addColumn<bool>("delivered");

    const int none = Qt::NoModifier;
    QTest::newRow("C") << int(Qt::Key_C) << none << "mouse" << true;
    QTest::newRow("Shift+C") << int(Qt::Key_C) << int(Qt::ShiftModifier) << "mouse" << true;
    QTest::newRow("E (shortcut)") << int(Qt::Key_E) << none << "edge" << false;
    QTest::newRow("F") << int(Qt::Key_F) << none << "content" << true;
    QTest::newRow("G") << int(Qt::Key_G) << none << "grid" << true;
    QTest::newRow("H") << int(Qt::Key_H) << none << "info" << true;
    QTest::newRow("L") << int(Qt::Key_L) << none << "locked" << true;
    QTest::newRow("N") << int(Qt::Key_N) << none << "zoom" << true;
    QTest::newRow("V") << int(Qt::Key_V) << none << "vertices" << true;
    QTest::newRow("W") << int(Qt::Key_W) << none << "labels" << true;
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << int(Qt::ControlModifier) << "live" << true;
    QTest::newRow("B") << int(Qt::Key_B) << none << "" << true;
    QTest::newRow("Ctrl+Alt+B") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::AltModifier) << "" << true;
    QTest::newRow("F1 (shortcut)") << int(Qt::Key_F1) << none << "help" << false;
    QTest::newRow("F2") << int(Qt::Key_F2) << none << "dialogs" << true;
    QTest::newRow("F3") << int(Qt::Key_F3) << none << "dialogs" << true;
    QTest::newRow("F4") << int(Qt::Key_F4) << none << "source" << true;
    // Display outputs, pixel mapping and the media manager are not in this
    // build: their keys change nothing.
    for (int key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8})
        QTest::newRow(qPrintable(QKeySequence(key).toString())) << key << none << "" << true;
    QTest::newRow("K (no entry)") << int(Qt::Key_K) << none << "" << true;
}

void TestMainWindowKeys::forwardedKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, changes);
    QFETCH(bool, delivered);

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    editor.canvas()->selectAreas({project->currentPrimitive});
    editor.window->zoomIn();

    OtherWindow other(editor.window.get());

    DialogCounter dialogs;
    const QVariantMap before = observe(editor, dialogs.count);
    QTest::keyClick(&other, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QVariantMap after = observe(editor, dialogs.count);

    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == changes)
            QVERIFY2(after.value(it.key()) != it.value(), qPrintable(it.key()));
        else
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    QCOMPARE(other.keys.contains(key), delivered);
}

void TestMainWindowKeys::digitsPickInDrawOrder_data()
{
    QTest::addColumn<int>("slices");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("current");

    QTest::newRow("1: first") << 3 << int(Qt::Key_1) << int(Qt::NoModifier) << 0;
    QTest::newRow("2 on the keypad") << 3 << int(Qt::Key_2) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("9: ninth") << 12 << int(Qt::Key_9) << int(Qt::NoModifier) << 8;
    QTest::newRow("0: tenth") << 12 << int(Qt::Key_0) << int(Qt::NoModifier) << 9;
    QTest::newRow("0 with three slices") << 3 << int(Qt::Key_0) << int(Qt::NoModifier) << 2;
    QTest::newRow("4 with three slices") << 3 << int(Qt::Key_4) << int(Qt::NoModifier) << 2;
    QTest::newRow("3: already current") << 3 << int(Qt::Key_3) << int(Qt::NoModifier) << 2;
}

void TestMainWindowKeys::digitsPickInDrawOrder()
{
    QFETCH(int, slices);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, current);

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    project->newGrid(slices, 1, 0);
    const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
    project->currentPrimitive = ordered.last();
    QApplication::setActiveWindow(editor.window.get());

    QSignalSpy changed(project, &Project::currentPrimitiveChanged);
    QTest::keyClick(editor.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(ordered.indexOf(project->currentPrimitive), current);
    QCOMPARE(changed.count(), current == slices - 1 ? 0 : 1);
}

void TestMainWindowKeys::tabStepsThroughPrimitives()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    project->newGrid(3, 1, 0);
    const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
    QCOMPARE(project->currentPrimitive, ordered.first());
    QApplication::setActiveWindow(editor.window.get());

    const struct {
        int key;
        int current;
    } steps[] = {{Qt::Key_Tab, 1}, {Qt::Key_Tab, 2}, {Qt::Key_Tab, 0}, {Qt::Key_Backtab, 2}, {Qt::Key_Backtab, 1}};
    for (const auto &step : steps) {
        editor.canvas()->selectAll();
        QVERIFY(!editor.canvas()->editSelection.selected.isEmpty());
        const Qt::KeyboardModifiers modifiers = step.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::keyClick(editor.window.get(), Qt::Key(step.key), modifiers);
        QCOMPARE(ordered.indexOf(project->currentPrimitive), step.current);
        QVERIFY(editor.canvas()->editSelection.selected.isEmpty());
    }
}

void TestMainWindowKeys::undoRedoNeedExactModifiers()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    stepHistoryClock(project);
    project->addPrimitive(project->createArea());
    QCOMPARE(project->primitives.size(), 2);

    OtherWindow other(editor.window.get());

    const struct {
        Qt::KeyboardModifiers modifiers;
        int primitives;
    } presses[] = {
        {Qt::ShiftModifier, 2},
        {Qt::ControlModifier | Qt::AltModifier, 2},
        {Qt::ControlModifier, 1},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, 1},
        {Qt::ControlModifier | Qt::ShiftModifier, 2},
    };
    for (const auto &press : presses) {
        QTest::keyClick(&other, Qt::Key_Z, press.modifiers);
        QCOMPARE(project->primitives.size(), press.primitives);
    }
    // The window that forwarded the keys received every one of them too.
    QCOMPARE(other.keys.count(Qt::Key_Z), int(std::size(presses)));
}

void TestMainWindowKeys::keysOfThePageAndStatusTips_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("action");
    // Whether the key works in the other windows as well: the key map's keys
    // and application-wide shortcuts do, the main window's own shortcuts not.
    QTest::addColumn<bool>("everywhere");
    const int none = Qt::NoModifier;
    QTest::newRow("U") << int(Qt::Key_U) << none << "actionMove_up" << true;
    QTest::newRow("J") << int(Qt::Key_J) << none << "actionMove_down" << true;
    QTest::newRow("[") << int(Qt::Key_BracketLeft) << none << "actionRotate_CC" << true;
    QTest::newRow("]") << int(Qt::Key_BracketRight) << none << "actionRotate_CCW" << true;
    QTest::newRow("?") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << "actionMake_equal_IO" << true;
    QTest::newRow("Ctrl+/") << int(Qt::Key_Slash) << int(Qt::ControlModifier) << "actionMake_equal_IO" << false;
    QTest::newRow("F1") << int(Qt::Key_F1) << none << "actionHelp" << true;
}

// The keys the page and the commands' status tips name run those commands,
// in the main window and from the windows that forward their keys.
void TestMainWindowKeys::keysOfThePageAndStatusTips()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, action);
    QFETCH(bool, everywhere);

    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    auto *command = editor.window->findChild<QAction *>(action);
    QVERIFY(command && command->isEnabled());
    QSignalSpy triggered(command, &QAction::triggered);
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(triggered.count(), 1);

    OtherWindow other(editor.window.get());
    QTest::keyClick(&other, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(triggered.count(), everywhere ? 2 : 1);
    if (QDialog *help = helpWindow(editor))
        help->close();
}

void TestMainWindowKeys::pageKeysScaleTheNewSlice_data()
{
    QTest::addColumn<bool>("overCanvas");
    QTest::newRow("pointer over the canvas") << true;
    QTest::newRow("window has the keyboard") << false;
}

// What a new user does: Q adds a slice (the whole frame), then Page Down
// makes it smaller and Page Up larger again, with no point picked first,
// whether or not the pointer went over the canvas.
void TestMainWindowKeys::pageKeysScaleTheNewSlice()
{
    QFETCH(bool, overCanvas);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    QApplication::setActiveWindow(editor.window.get());
    const int before = project->primitives.size();
    QTest::keyClick(editor.window.get(), Qt::Key_Q);
    QCOMPARE(project->primitives.size(), before + 1);
    MapPrimitive *slice = project->currentPrimitive;
    QVERIFY(slice);
    const auto width = [slice] { return slice->outputPolygon().boundingRect().width(); };
    const double original = width();

    Canvas *canvas = editor.canvas();
    if (overCanvas) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), canvas->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(canvas, &enter);
        QCOMPARE(QApplication::focusWidget(), canvas);
    } else {
        // The window may have come up under the pointer, which gives the
        // canvas the keyboard: the window takes it back.
        editor.window->setFocus(Qt::OtherFocusReason);
        QVERIFY(!canvas->hasFocus());
    }
    QWidget *receiver = overCanvas ? static_cast<QWidget *>(canvas) : editor.window.get();
    QTest::keyClick(receiver, Qt::Key_PageDown);
    QVERIFY2(width() < original * 0.95, qPrintable(QStringLiteral("%1 -> %2").arg(original).arg(width())));
    QTest::keyClick(receiver, Qt::Key_PageUp);
    QVERIFY2(qAbs(width() - original) < original * 1e-3,
             qPrintable(QStringLiteral("%1 -> %2").arg(original).arg(width())));
}

namespace {

// The project has taken its snapshot of the last change, and the history
// has entered it.
bool settled(const EditorWindow &editor)
{
    return !editor.project()->hasUnsettledChange() && !editor.project()->history->hasPending();
}

// What a key changed, by name; with the number of undo points.
QStringList changedBy(const std::function<bool()> &press, const EditorWindow &editor, const DialogCounter &dialogs)
{
    const auto state = [&] {
        QVariantMap now = observe(editor, dialogs.count);
        now.insert(QStringLiteral("undo points"), editor.project()->history->count());
        return now;
    };
    const QVariantMap before = state();
    const auto changes = [&] {
        QStringList names;
        const QVariantMap now = state();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (now.value(it.key()) != it.value())
                names << it.key();
        }
        return names;
    };
    if (!press())
        return {QStringLiteral("not pressed")};
    // Every row's key changes something; what one key changes, it changes
    // in one turn, but for its undo point, which the history enters once
    // the change has settled.
    if (QTest::qWaitFor([&] { return !changes().isEmpty(); }, 20000)) {
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor([&] { return settled(editor); }, 20000))
            return {QStringLiteral("never settled")};
    }
    return changes();
}

} // namespace

void TestMainWindowKeys::keysOverTheOutputWindowActAsInTheMainWindow_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("Ctrl+L, load") << "ctrl+l";
    QTest::newRow("Ctrl+S, save") << "ctrl+s";
    QTest::newRow("Ctrl+W") << "ctrl+w";
    QTest::newRow("L, lock") << "l";
}

// Real keys, with no window manager: the output window, opened with F5,
// has the keyboard, and a key there does what it does in the main window
// (Ctrl+L used to lock the current slice, one undo step, instead of
// opening a project, and Ctrl+S did nothing).
void TestMainWindowKeys::keysOverTheOutputWindowActAsInTheMainWindow()
{
    QFETCH(QString, keys);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, 30000);
    Project *project = editor.project();
    editor.canvas()->selectAreas({project->currentPrimitive});
    DialogCounter dialogs;
    // No question waits for a person: the save question before a load
    // (F5 changed the project) lets the load go on.
    PromptRecorder questions(QMessageBox::Discard);

    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F5")}));
    ScreenWindow *output = screenWindowOf(&editor.context);
    QVERIFY(output);
    QTRY_VERIFY_WITH_TIMEOUT(output->isExposed(), 30000);

    const QVariantMap start = observe(editor, dialogs.count);
    const QStringList inMainWindow = changedBy([&] { return pressKeys(editor.window.get(), {keys}); }, editor, dialogs);
    QVERIFY(!inMainWindow.isEmpty());
    // Back as it was for the same key over the output: what it toggled is
    // toggled back, and that change has its undo point before the next key
    // (changes close together are one undo point, and one that undoes the
    // one before is none).
    if (keys != QLatin1String("ctrl+l") && keys != QLatin1String("ctrl+s")) {
        QVERIFY(pressKeys(editor.window.get(), {keys}));
        QTRY_VERIFY_WITH_TIMEOUT(observe(editor, dialogs.count) == start, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(editor), 20000);
    }

    const QStringList overOutput = changedBy(
        [&] {
            return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(output->winId())})
                   && QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == output; }, 20000)
                   && pressKey(keys);
        },
        editor, dialogs);
    QVERIFY2(overOutput == inMainWindow,
             qPrintable(QStringLiteral("over the output: %1; in the main window: %2")
                            .arg(overOutput.join(QStringLiteral(", ")), inMainWindow.join(QStringLiteral(", ")))));
}

namespace {

constexpr int DialogWaitMs = 30000;

// No window of the editor is active: Qt matches keys with no window's
// shortcuts, while the X server sends them to the window under the pointer.
bool noWindowActive()
{
    return !QApplication::activeWindow() && !QGuiApplication::focusWindow();
}

// Answers the next modal file dialog of the caption (empty: any) with real
// keys once it has the keyboard: a file name typed over the one given, then
// Return; Escape for none. It looks on a timer, since the dialog runs an
// event loop of its own inside whatever opened it.
class FileDialogKeys
{
public:
    FileDialogKeys(const QString &caption, const QString &typed)
        : m_caption(caption)
        , m_typed(typed)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(50);
    }

    // Answered, the dialog gone and no window active, as a closed dialog
    // leaves it with no window manager.
    bool waitAnswered() const
    {
        return QTest::qWaitFor([this] { return answered && !QApplication::activeModalWidget() && noWindowActive(); },
                               DialogWaitMs);
    }

    bool answered = false;

private:
    void look()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow() || (!m_caption.isEmpty() && dialog->windowTitle() != m_caption))
            return;
        m_timer.stop();
        answered = m_typed.isEmpty() ? pressKey(QStringLiteral("Escape"))
                                     : pressKey(QStringLiteral("ctrl+a")) && typeText(m_typed)
                                           && pressKey(QStringLiteral("Return"));
        answered = answered && QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, DialogWaitMs);
        // A failed answer holds nothing up.
        if (!answered)
            dialog->reject();
    }

    QString m_caption;
    QString m_typed;
    QTimer m_timer;
};

} // namespace

void TestMainWindowKeys::keysBeforeTheWindowIsActive_data()
{
    // What happened before the keys: a dialog, answered with real keys.
    QTest::addColumn<QString>("before");
    QTest::newRow("before any click") << "";
    QTest::newRow("after the save dialog saved") << "save";
    QTest::newRow("after Escape from the save dialog") << "escape";
    QTest::newRow("after the picture dialog (F2)") << "picture";
}

// Without a window manager the editor, started with a project, has the
// pointer over its canvas and is never clicked; no window of it is active.
// Real keys act as they do in the active window: Ctrl+Shift+N starts a new
// project, Ctrl+W as the key map has it, Q adds a slice, Ctrl+L opens the
// load dialog and Ctrl+S the save dialog, which takes the letters of a typed
// name (G, W, V toggled view options when they reached the canvas). Ctrl+L
// used to lock the current slice, and Ctrl+Shift+N, Q and Ctrl+S to do
// nothing.
void TestMainWindowKeys::keysBeforeTheWindowIsActive()
{
    QFETCH(QString, before);
    TempFolder folder;
    const QString path = saveProjectFile(folder.file(QStringLiteral("start.orb")), 2, 1);
    QVERIFY(!path.isEmpty());
    // The question before a project is replaced (a toggled option is an
    // edit) is answered; the file dialogs are real.
    PromptRecorder questions(QMessageBox::Discard);
    EditorWindow editor(path);
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, DialogWaitMs);
    Project *project = editor.project();
    QCOMPARE(project->primitives.size(), 2);
    // Where a new project is saved: this row's own folder.
    project->projectFolder = folder.path();
    Canvas *canvas = editor.canvas();
    QVERIFY(pointerTo(canvas, canvas->rect().center()));
    QVERIFY(noWindowActive());

    const QString saveCaption = QStringLiteral("Save ORBEL 2 project...");
    if (!before.isEmpty()) {
        const bool picture = before == QLatin1String("picture");
        FileDialogKeys answer(picture ? QString() : saveCaption,
                              before == QLatin1String("save") ? QStringLiteral("saved") : QString());
        QTimer::singleShot(0, picture ? editor.ui()->actionInputImage : editor.ui()->actionSave, &QAction::trigger);
        QVERIFY(answer.waitAnswered());
        if (before == QLatin1String("save"))
            QCOMPARE(project->loadedFileName, folder.file(QStringLiteral("saved.orb")));
    }

    // Each key with no window active. Ctrl+Shift+N first, while the project
    // is saved: its question before an unsaved project is replaced makes
    // the window active for Qt.
    QVERIFY(noWindowActive());
    QVERIFY(pressKey(QStringLiteral("ctrl+shift+n")));
    QTRY_VERIFY_WITH_TIMEOUT(project->untitled && project->primitives.size() == 1, DialogWaitMs);

    QVERIFY(noWindowActive());
    const QVariantMap start = observe(editor, 0);
    QVERIFY(pressKey(QStringLiteral("ctrl+w")));
    QTRY_VERIFY_WITH_TIMEOUT(observe(editor, 0) != start, DialogWaitMs);
    QVariantMap labelsToggled = start;
    labelsToggled[QStringLiteral("labels")] = !start.value(QStringLiteral("labels")).toBool();
    QCOMPARE(observe(editor, 0), labelsToggled);

    QVERIFY(noWindowActive());
    QVERIFY(pressKey(QStringLiteral("q")));
    QTRY_COMPARE_WITH_TIMEOUT(project->primitives.size(), 2, DialogWaitMs);

    QVERIFY(noWindowActive());
    const QVariantMap loadStart = observe(editor, 0);
    {
        FileDialogKeys answer(QStringLiteral("Open ORBEL 2 project..."), QString());
        QVERIFY(pressKey(QStringLiteral("ctrl+l")));
        QVERIFY2(answer.waitAnswered(), "no load dialog had the keys");
    }
    QCOMPARE(observe(editor, 0), loadStart);

    const QVariantMap saveStart = observe(editor, 0);
    FileDialogKeys answer(saveCaption, QStringLiteral("gwv"));
    QVERIFY(pressKey(QStringLiteral("ctrl+s")));
    QVERIFY2(answer.waitAnswered(), "no save dialog had the keys");
    const QString named = folder.file(QStringLiteral("gwv.orb"));
    QTRY_COMPARE_WITH_TIMEOUT(project->loadedFileName, named, DialogWaitMs);
    QVERIFY(QFileInfo::exists(named));
    QCOMPARE(observe(editor, 0), saveStart);
}

namespace {

// Counts the releases of a key that reach the editor's windows: once one
// came, the press before it has been dealt with.
class KeyReleases : public QObject
{
public:
    explicit KeyReleases(int key)
        : m_key(key)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && watched->isWindowType()
            && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++count;
        return false;
    }

    int count = 0;

private:
    int m_key;
};

} // namespace

void TestMainWindowKeys::buttonKeyActsOnce_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("inField");
    QTest::newRow("active window") << true << false;
    QTest::newRow("active window, a text field has the keyboard") << true << true;
    QTest::newRow("inactive window, a text field has the keyboard") << false << true;
}

// Q, the add-slice button's own key, pressed for real: one slice, not two,
// in the active window, whose shortcuts Qt matches itself; none while a
// text field has the keyboard and takes the letter, active window or not.
void TestMainWindowKeys::buttonKeyActsOnce()
{
    QFETCH(bool, active);
    QFETCH(bool, inField);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    Project *project = editor.project();
    QWidget *target = editor.canvas();
    if (inField) {
        // A text field of the window's settings, as the editors of a
        // slice's settings are.
        auto *field = new QLineEdit(editor.window->settingsTabs()->currentWidget());
        field->show();
        target = field;
    }
    QVERIFY(pointerTo(target, target->rect().center()));
    if (active)
        QVERIFY(focusWindow(editor.window.get()));
    target->setFocus(Qt::OtherFocusReason);
    QWidget *focus = editor.window->focusWidget();
    QVERIFY(focus == target || target->isAncestorOf(focus));
    QCOMPARE(editor.window->isActiveWindow(), active);

    const int before = project->primitives.size();
    KeyReleases released(Qt::Key_Q);
    QVERIFY(pressKey(QStringLiteral("q")));
    QTRY_VERIFY_WITH_TIMEOUT(released.count > 0, DialogWaitMs);
    QCOMPARE(project->primitives.size(), before + (inField ? 0 : 1));
    if (inField)
        QCOMPARE(static_cast<QLineEdit *>(target)->text(), QStringLiteral("q"));
}

void TestMainWindowKeys::helpKeysActBeforeAnyClickWhereverThePointerIs_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("keys");
    // Each way a key takes: a switch's own key (I), the canvas's keys
    // (Shift+Right, Plus), the window's key map (3, W) and a button's key
    // (Q); the first two everywhere, the others where they failed or might.
    const struct {
        const char *place;
        QStringList keys;
    } rows[] = {{"canvas", {"i", "shift+Right"}},
                {"status bar", {"i", "shift+Right", "plus", "3"}},
                {"tools panel", {"i", "shift+Right", "w", "q"}}};
    for (const auto &row : rows) {
        for (const QString &key : row.keys)
            QTest::addRow("%s over the %s", qPrintable(key), row.place) << QString::fromLatin1(row.place) << key;
    }
}

// With no window manager the editor is never clicked: no window of it is
// active, and the X server sends the keys to the window under the pointer.
// Every key of the help acts wherever the pointer is on the window, as it
// does after a click. I used to do nothing anywhere, and the canvas's keys
// (Shift+arrows, Plus) nothing unless the pointer had been over the canvas.
void TestMainWindowKeys::helpKeysActBeforeAnyClickWhereverThePointerIs()
{
    QFETCH(QString, place);
    QFETCH(QString, keys);
    // The pointer is away from where the window comes up, as when the
    // editor is started from a terminal.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, DialogWaitMs);
    Project *project = editor.project();
    project->newGrid(3, 1, 0);
    const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
    project->currentPrimitive = ordered.first();
    emit project->currentPrimitiveChanged();

    QWidget *target = editor.canvas();
    if (place == QLatin1String("status bar"))
        target = editor.window->statusBar();
    else if (place == QLatin1String("tools panel"))
        target = editor.window->findChild<ToolsPanelWidget *>();
    QVERIFY(target && target->isVisible());
    QVERIFY(pointerTo(target, QPoint(target->width() / 2, target->height() - 4)));
    QVERIFY(noWindowActive());

    const auto state = [&] {
        const MapPrimitive *current = project->currentPrimitive;
        return QVariantMap{
            {QStringLiteral("input"), project->inputMode},
            {QStringLiteral("corner"), current ? current->outputPolygon().value(0) : QPointF()},
            {QStringLiteral("zoom"), editor.canvas()->scaleX},
            {QStringLiteral("current"), ordered.indexOf(project->currentPrimitive)},
            {QStringLiteral("labels"), project->showLabels},
            {QStringLiteral("slices"), project->primitives.size()},
        };
    };
    const QMap<QString, QString> changes = {{"i", "input"}, {"shift+Right", "corner"}, {"plus", "zoom"},
                                            {"3", "current"},  {"w", "labels"},       {"q", "slices"}};
    const QVariantMap before = state();
    QVERIFY(pressKey(keys));
    const QString changed = changes.value(keys);
    QTRY_VERIFY2_WITH_TIMEOUT(state().value(changed) != before.value(changed), qPrintable(changed), DialogWaitMs);
    if (keys == QLatin1String("shift+Right"))
        QVERIFY(state().value(changed).toPointF().x() > before.value(changed).toPointF().x());
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowKeys)

#include "tst_mainwindowkeys.moc"
