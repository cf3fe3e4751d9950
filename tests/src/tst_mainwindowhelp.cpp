#include "testsupport.h"

#include "GUI/aboutwindow.h"
#include "GUI/buttonwidget.h"
#include "canvas.h"
#include "editorwindow.h"
#include "history.h"
#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "osc/osclistener.h"
#include "osc/oscport.h"
#include "primitives/area.h"
#include "project.h"
#include "projectfixture.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QAbstractTextDocumentLayout>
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

// The help window with its page of keys, OSC addresses and command-line
// parameters, and the about box.
class TestMainWindowHelp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void helpPageFilledOnce();
    void helpPageKeysAllWork();
    void helpWindowClosesAndAlignsCommandLine();
    void helpPageFitsItsWindow();
    void aboutBoxMadeOnce();
    void toolCaptionsStayInsideTheirButtons();
    void screenshots();
};

void TestMainWindowHelp::init()
{
    resetEditorState();
}

void TestMainWindowHelp::cleanup()
{
    Prompt::setDialogFunction(nullptr);
    resumeEventLoops();
}

void TestMainWindowHelp::helpPageFilledOnce()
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
    for (const char *expected : {"Common hotkeys", "Tab, Shift+Tab - Select next/previous slice.", "UDP port 7555",
                                 "--agent <agentKeyString>", "--disablerestore", "/orbel/system/restartserver"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // What a sender needs to know beyond the addresses: which selectors name
    // the current primitive, and how long a datagram may be.
    for (const QString &expected :
         {QStringLiteral("0, a negative number, none (/orbel/slice/hide), one that is no whole number (slice1.5, "
                         "sliceabc) and one too large for a number of a primitive (beyond 2147483647, with a line "
                         "in the log)"),
          QStringLiteral("of more than %1 bytes is dropped whole").arg(OSCPort::MaxDatagramSize)})
        QVERIFY2(text.contains(expected), qPrintable(expected));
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
void TestMainWindowHelp::helpPageKeysAllWork()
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

// The help window closes from its own button, and the command-line
// parameters' descriptions start in one column.
void TestMainWindowHelp::helpWindowClosesAndAlignsCommandLine()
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

// The page's text wraps inside the window: no paragraph runs on beyond its
// right edge, where only the scroll bar would show the rest.
void TestMainWindowHelp::helpPageFitsItsWindow()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.ui()->actionHelp->trigger();
    QDialog *help = helpWindow(editor);
    QVERIFY(help && QTest::qWaitForWindowExposed(help));
    auto *label = help->findChild<QLabel *>(QStringLiteral("label"));
    const QWidget *viewport = help->findChild<QScrollArea *>()->viewport();
    QVERIFY2(label->geometry().right() < viewport->width(),
             qPrintable(QStringLiteral("the text reaches %1, the window shows up to %2")
                            .arg(label->geometry().right()).arg(viewport->width() - 1)));
}

void TestMainWindowHelp::aboutBoxMadeOnce()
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
    // Over the editor, also where no window manager places it.
    const QPoint offset = box->frameGeometry().center() - editor.window->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));

    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    about->trigger();
    QCOMPARE(editor.window->findChildren<AboutWindow *>(), made);
    QVERIFY(box->isVisible());
}

namespace {

bool sameColumns(const QImage &a, const QImage &b, const QList<int> &columns)
{
    for (int x : columns) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

// Every caption of the tools panel is drawn inside its button, none cut
// off at the edges: the outer columns look the same with and without it.
void TestMainWindowHelp::toolCaptionsStayInsideTheirButtons()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QVERIFY(QTest::qWaitForWindowExposed(editor.window.get()));
    QVERIFY(editor.ui()->frameControls->isVisible());
    QStringList checked;
    for (ButtonWidget *button : editor.ui()->frameControls->findChildren<ButtonWidget *>()) {
        const QString caption = button->text();
        if (caption.isEmpty() || !button->isVisible())
            continue;
        const QImage with = button->grab().toImage();
        button->setText(QString());
        const QImage without = button->grab().toImage();
        button->setText(caption);
        const int w = with.width();
        QVERIFY2(sameColumns(with, without, {0, 1, w - 2, w - 1}),
                 qPrintable(QStringLiteral("\"%1\" reaches the edge of its %2-pixel button").arg(caption).arg(w)));
        checked << caption;
    }
    QVERIFY2(checked.contains(QStringLiteral("Transform")), qPrintable(checked.join(QLatin1Char(','))));
}

// Not a check: run by scripts/screenshot-windows.sh, which names the folder
// in ORBEL_SCREENSHOT_DIR. The control panel in each colour scheme, the help
// window and the about box.
void TestMainWindowHelp::screenshots()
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
    // The OSC part at the top of the view, where its heading is laid out.
    auto *label = help->findChild<QLabel *>(QStringLiteral("label"));
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    document.setTextWidth(label->contentsRect().width());
    const QTextBlock osc = document.find(QStringLiteral("OSC input")).block();
    QVERIFY(osc.isValid());
    QScrollBar *scroll = help->findChild<QScrollArea *>()->verticalScrollBar();
    scroll->setValue(label->y() + int(document.documentLayout()->blockBoundingRect(osc).top()));
    const QString helpOsc = QDir(folder).filePath(QStringLiteral("help-osc.png"));
    QVERIFY(help->grab().save(helpOsc));
    scroll->setValue(100000);
    const QString helpEnd = QDir(folder).filePath(QStringLiteral("help-end.png"));
    QVERIFY(help->grab().save(helpEnd));
    help->close();
    editor.ui()->actionAbout->trigger();
    auto *about = editor.window->findChild<AboutWindow *>();
    QVERIFY(about && QTest::qWaitForWindowExposed(about));
    const QString aboutFile = QDir(folder).filePath(QStringLiteral("about.png"));
    QVERIFY(about->grab().save(aboutFile));
    qInfo() << "wrote" << helpFile << helpOsc << helpEnd << aboutFile;
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowHelp)

#include "tst_mainwindowhelp.moc"
