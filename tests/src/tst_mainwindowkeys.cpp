#include "testsupport.h"

#include "GUI/aboutwindow.h"
#include "canvas.h"
#include "editorwindow.h"
#include "history.h"
#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "osc/osclistener.h"
#include "primitives/area.h"
#include "project.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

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

// An OSC receiver that arrives after the help page was first shown.
class LateListener : public OSCListener
{
public:
    explicit LateListener(WorkContext *context)
        : OSCListener(context)
    {
        appendHelpLine(QStringLiteral("/late/address f"));
        registerAddress(QStringLiteral("/aaa/late"));
    }
    ~LateListener() override { detachFromPort(); }
};

// Every undo snapshot is an undo point of its own.
void stepHistoryClock(Project *project)
{
    auto clock = std::make_shared<qint64>(0);
    project->history->setClock([clock] { return *clock += 1000; });
}

QDialog *helpWindow(const EditorWindow &editor)
{
    return editor.window->findChild<QDialog *>(QStringLiteral("ShortKeysDialog"));
}

// What the keys act on, by name.
QVariantMap observe(const EditorWindow &editor, const DialogCounter &dialogs)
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
        {QStringLiteral("dialogs"), dialogs.count},
        {QStringLiteral("help"), help && help->isVisible()},
    };
}

QString plainText(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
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
    void helpPageFilledOnce();
    void aboutBoxMadeOnce();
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
    QTest::newRow("F1") << int(Qt::Key_F1) << none << "help" << true;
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
    const QVariantMap before = observe(editor, dialogs);
    QTest::keyClick(&other, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QVariantMap after = observe(editor, dialogs);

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

void TestMainWindowKeys::helpPageFilledOnce()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QVERIFY(editor.ui()->actionHelp->isEnabled());
    editor.ui()->actionHelp->trigger();

    QDialog *help = helpWindow(editor);
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isModal());
    QCOMPARE(help->windowTitle(), QStringLiteral("ORBEL 2 shortkeys"));
    auto *label = help->findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    const QString page = label->text();
    QVERIFY(!page.contains(QStringLiteral("OSCLISTENERS")));
    QVERIFY(!page.contains(QStringLiteral("ORBELCLPARAMS")));

    const QString text = plainText(page);
    for (const char *expected : {"Common hotkeys", "Tab, Shift+Tab - Select next/previous slice.", "Input port 7555.",
                                 "--agent <agentKeyString>", "--disablerestore", "/orbel/system/restartserver"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // Listeners in the order of their smallest prefix ("/orbel/element" of
    // the primitives' listener before the main window's), each once.
    const QString primitivesLine = QStringLiteral("/orbel/sliceN/... , where N");
    QCOMPARE(text.count(primitivesLine), 1);
    QCOMPARE(text.count(QStringLiteral("Color source: /orbel/playlistN/itemM/...")), 1);
    QVERIFY(text.indexOf(primitivesLine) < text.indexOf(QStringLiteral("Color source:")));
    QVERIFY(text.indexOf(QStringLiteral("Color source:")) < text.indexOf(QStringLiteral("/orbel/system/restartserver")));

    // Later requests show the same window with the page of the first one.
    help->close();
    LateListener late(&editor.context);
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key_F1);
    QCOMPARE(helpWindow(editor), help);
    QCOMPARE(editor.window->findChildren<QDialog *>(QStringLiteral("ShortKeysDialog")).size(), 1);
    QVERIFY(help->isVisible());
    QCOMPARE(label->text(), page);
}

void TestMainWindowKeys::aboutBoxMadeOnce()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QAction *about = editor.ui()->actionAbout;
    QVERIFY(about->isEnabled());
    about->trigger();
    const QList<AboutWindow *> made = editor.window->findChildren<AboutWindow *>();
    QCOMPARE(made.size(), 1);
    AboutWindow *box = made.first();
    QVERIFY(box->isVisible());

    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    about->trigger();
    QCOMPARE(editor.window->findChildren<AboutWindow *>(), made);
    QVERIFY(box->isVisible());
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowKeys)

#include "tst_mainwindowkeys.moc"
