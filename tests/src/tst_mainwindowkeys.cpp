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
#include "projectfixture.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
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

// One key combination the help page names, with the page's text for it.
struct PageKey
{
    QString text;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The page's words for keys, in the names key sequences use.
QString keyName(const QString &word)
{
    static const QMap<QString, QString> names = {
        {"Plus", "+"}, {"Minus", "-"}, {"ESC", "Esc"}, {"PageDown", "PgDown"}, {"PageUp", "PgUp"}};
    return names.value(word, word);
}

// The key combinations one bold key text of the page stands for; mouse
// gestures stand for none. Unreadable names come back as Key_unknown, so
// that a page naming a key the test cannot read fails the test.
QList<PageKey> keysOfText(const QString &boldText)
{
    QString text = boldText.simplified();
    text.replace(QStringLiteral("CTRL/Command"), QStringLiteral("Ctrl"));
    text.replace(QStringLiteral(" + "), QStringLiteral("+"));
    QStringList names;
    for (const QString &alternative : text.split(QStringLiteral(" or "))) {
        if (alternative.contains(QRegularExpression(QStringLiteral("click|mouse|Move with"),
                                                    QRegularExpression::CaseInsensitiveOption)))
            continue;
        names += alternative.split(QRegularExpression(QStringLiteral(",\\s*|(?<=\\w)/(?=\\w)")),
                                   Qt::SkipEmptyParts);
    }
    QList<PageKey> keys;
    for (const QString &name : qAsConst(names)) {
        if (name == QLatin1String("Arrow keys")) {
            for (Qt::Key arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
                keys.append({boldText, arrow, Qt::NoModifier});
        } else if (name == QLatin1String("1-9")) {
            for (int key = Qt::Key_1; key <= Qt::Key_9; ++key)
                keys.append({boldText, Qt::Key(key), Qt::NoModifier});
        } else if (name == QLatin1String("Shift+Tab")) {
            keys.append({boldText, Qt::Key_Backtab, Qt::ShiftModifier});
        } else {
            const QKeySequence sequence = QKeySequence::fromString(keyName(name), QKeySequence::PortableText);
            const int combination = sequence.count() == 1 ? sequence[0] : Qt::Key_unknown;
            keys.append({boldText, Qt::Key(combination & ~Qt::KeyboardModifierMask),
                         Qt::KeyboardModifiers(combination & Qt::KeyboardModifierMask)});
        }
    }
    return keys;
}

// The keys of the page's keyboard sections, in page order.
QList<PageKey> pageKeys(const QString &page)
{
    QList<PageKey> keys;
    const QRegularExpression section(QStringLiteral("<h2>(.*?)</h2>(.*?)(?=<h2>|$)"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression entry(QStringLiteral("<p><b>(.*?)</b>"));
    for (auto it = section.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString heading = match.captured(1);
        if (heading != QLatin1String("Common hotkeys") && heading != QLatin1String("Workspace zone"))
            continue;
        for (auto e = entry.globalMatch(match.captured(2)); e.hasNext();)
            keys += keysOfText(QTextDocumentFragment::fromHtml(e.next().captured(1)).toPlainText());
    }
    return keys;
}

// Keys of the canvas's own key table: they must reach the canvas untaken
// by any shortcut, the canvas's input handling acts on them.
bool isCanvasKey(Qt::Key key)
{
    static const QSet<int> canvasKeys = {Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Up,    Qt::Key_Down,
                                         Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Less, Qt::Key_Greater,
                                         Qt::Key_Space, Qt::Key_Escape, Qt::Key_X,     Qt::Key_Y};
    return canvasKeys.contains(key);
}

// Watches where one key press goes: the shortcuts it triggers (and whether
// they were ambiguous), whether the main window's key map accepted it, and
// whether the canvas received it.
class KeyProbe : public QObject
{
public:
    KeyProbe(QWidget *mainWindow, QWidget *canvas)
        : m_mainWindow(mainWindow), m_canvas(canvas)
    {
        qApp->installEventFilter(this);
    }
    ~KeyProbe() override { qApp->removeEventFilter(this); }

    void reset()
    {
        shortcuts = ambiguous = 0;
        keyMapAccepted = canvasReceived = false;
    }

    int shortcuts = 0;
    int ambiguous = 0;
    bool keyMapAccepted = false;
    bool canvasReceived = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Shortcut) {
            ++(static_cast<QShortcutEvent *>(event)->isAmbiguous() ? ambiguous : shortcuts);
        } else if (event->type() == QEvent::KeyPress && watched == m_canvas) {
            canvasReceived = true;
        } else if (event->type() == QEvent::KeyPress && watched == m_mainWindow) {
            // The window's own handler runs here, so that what it made of
            // the key can be read afterwards.
            static_cast<QObject *>(m_mainWindow)->event(event);
            keyMapAccepted = event->isAccepted();
            return true;
        }
        return false;
    }

private:
    QWidget *m_mainWindow;
    QWidget *m_canvas;
};

// Closes the pop-up menus a key opens (they run their own event loops).
class PopupCloser
{
public:
    PopupCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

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
    void helpPageKeysAllWork();
    void keysOfThePageAndStatusTips_data();
    void keysOfThePageAndStatusTips();
    void pageKeysScaleTheNewSlice_data();
    void pageKeysScaleTheNewSlice();
    void helpWindowClosesAndAlignsCommandLine();
    void aboutBoxMadeOnce();
    void screenshots();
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
    QTest::newRow("F4") << int(Qt::Key_F4) << none << "source" << true;
    // Movie input, display outputs, pixel mapping and the media manager are
    // not in this build: their keys change nothing.
    for (int key : {Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8})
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

// Every key the help page names reaches something that acts on it, and no
// key is bound twice.
void TestMainWindowKeys::helpPageKeysAllWork()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key_F1);
    QDialog *help = helpWindow(editor);
    QVERIFY(help && help->isVisible());
    const QList<PageKey> keys = pageKeys(help->findChild<QLabel *>(QStringLiteral("label"))->text());
    QVERIFY(keys.size() > 30);
    help->close();

    // No two commands of the window share a shortcut (disabled ones
    // included: they are enabled as their features arrive).
    QMap<QKeySequence, QString> bound;
    for (QAction *action : editor.window->findChildren<QAction *>()) {
        for (const QKeySequence &shortcut : action->shortcuts()) {
            QVERIFY2(!bound.contains(shortcut), qPrintable(shortcut.toString() + QStringLiteral(": ")
                                                           + bound.value(shortcut) + QStringLiteral(" and ")
                                                           + action->objectName()));
            bound.insert(shortcut, action->objectName());
        }
    }
    QCOMPARE(editor.ui()->actionHelp->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(editor.ui()->actionMake_equal_IO->shortcut(), QKeySequence(QStringLiteral("Ctrl+/")));

    DialogCounter dialogs;
    PromptRecorder prompts(QMessageBox::Discard);
    PopupCloser popups;
    QWidget *canvas = editor.canvas();
    KeyProbe probe(editor.window.get(), canvas);
    for (const PageKey &pageKey : keys) {
        const QString what = pageKey.text + QStringLiteral(" -> ") + QKeySequence(pageKey.key | pageKey.modifiers).toString();
        QVERIFY2(pageKey.key != Qt::Key_unknown, qPrintable(what));
        QApplication::setActiveWindow(editor.window.get());
        probe.reset();
        const bool toCanvas = isCanvasKey(pageKey.key);
        QTest::keyClick(toCanvas ? canvas : editor.window.get(), pageKey.key, pageKey.modifiers);
        QVERIFY2(probe.ambiguous == 0, qPrintable(what + QStringLiteral(": bound twice")));
        if (toCanvas) {
            QVERIFY2(probe.shortcuts == 0 && probe.canvasReceived, qPrintable(what + QStringLiteral(": not the canvas's")));
        } else {
            QVERIFY2(probe.shortcuts == 1 || probe.keyMapAccepted, qPrintable(what + QStringLiteral(": does nothing")));
        }
    }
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
        QVERIFY(!canvas->hasFocus());
    }
    QWidget *receiver = overCanvas ? static_cast<QWidget *>(canvas) : editor.window.get();
    QTest::keyClick(receiver, Qt::Key_PageDown);
    QVERIFY2(width() < original * 0.95, qPrintable(QStringLiteral("%1 -> %2").arg(original).arg(width())));
    QTest::keyClick(receiver, Qt::Key_PageUp);
    QVERIFY2(qAbs(width() - original) < original * 1e-3,
             qPrintable(QStringLiteral("%1 -> %2").arg(original).arg(width())));
}

// The help window closes from its own button, and the command-line
// parameters' descriptions start in one column.
void TestMainWindowKeys::helpWindowClosesAndAlignsCommandLine()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.ui()->actionHelp->trigger();
    QDialog *help = helpWindow(editor);
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));

    auto *label = help->findChild<QLabel *>(QStringLiteral("label"));
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    document.setTextWidth(10000);
    document.size(); // lays the document out
    // Option lines of the command line's help: "  -x, --name <value>   text".
    const QRegularExpression option(QStringLiteral("^\\s+-.*?\\S(\\s{2,})\\S"));
    QSet<int> columns;
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        int start = 0;
        for (const QString &line : text.split(QChar::LineSeparator)) {
            const QRegularExpressionMatch match = option.match(line);
            if (match.hasMatch()) {
                const int position = start + match.capturedEnd(1);
                const QTextLine layoutLine = block.layout()->lineForTextPosition(position);
                QVERIFY(layoutLine.isValid());
                columns.insert(qRound(layoutLine.cursorToX(position)));
                ++lines;
            }
            start += line.size() + 1;
        }
    }
    QVERIFY2(lines >= 4, qPrintable(QString::number(lines)));
    QCOMPARE(columns.size(), 1);

    auto *buttons = help->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    QVERIFY(close && close->isVisible());
    QVERIFY(close->text().contains(QStringLiteral("Close")));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!help->isVisible());
    // Shown again, it is the same window.
    QApplication::setActiveWindow(editor.window.get());
    QTest::keyClick(editor.window.get(), Qt::Key_F1);
    QCOMPARE(helpWindow(editor), help);
    QVERIFY(help->isVisible());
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

// Not a check: run by scripts/screenshot-windows.sh, which names the folder
// in ORBEL_SCREENSHOT_DIR. The control panel in each colour scheme, the help
// window and the about box.
void TestMainWindowKeys::screenshots()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(folder));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.window->resize(1280, 800);
    const char *names[] = {"original", "low-saturated", "dark", "bw"};
    for (int scheme = 0; scheme < 4; ++scheme) {
        editor.window->setStyle(scheme);
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(QStringLiteral("controlpanel-%1.png").arg(names[scheme]));
        QVERIFY(editor.ui()->frameControls->grab().save(file));
        qInfo() << "wrote" << file;
    }
    editor.window->setStyle(0);
    editor.ui()->actionHelp->trigger();
    QDialog *help = helpWindow(editor);
    QVERIFY(help && QTest::qWaitForWindowExposed(help));
    const QString helpFile = QDir(folder).filePath(QStringLiteral("help.png"));
    QVERIFY(help->grab().save(helpFile));
    help->findChild<QScrollArea *>()->verticalScrollBar()->setValue(100000);
    const QString helpEnd = QDir(folder).filePath(QStringLiteral("help-end.png"));
    QVERIFY(help->grab().save(helpEnd));
    help->close();
    editor.ui()->actionAbout->trigger();
    auto *about = editor.window->findChild<AboutWindow *>();
    QVERIFY(about && QTest::qWaitForWindowExposed(about));
    const QString aboutFile = QDir(folder).filePath(QStringLiteral("about.png"));
    QVERIFY(about->grab().save(aboutFile));
    qInfo() << "wrote" << helpFile << helpEnd << aboutFile;
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowKeys)

#include "tst_mainwindowkeys.moc"
