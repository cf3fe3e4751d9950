// The output window under a real window manager (openbox, on this test's own
// X server, one screen), driven with real keys and clicks: a project saved
// with its output full screen opens with it full screen and shown, and the
// editor's dialogs and questions stand above the output: the full-screen
// one, which the manager does not manage, and the window that stays on top;
// once they are gone the output stands on top again, the multi-display one
// too. What is shown is judged by the X server.
#include "editorwindow.h"
#include "windowmanager.h"
#include "GUI/screenwidget.h"
#include "destinations/multidisplaydestination.h"
#include "multidisplaysettings.h"
#include "primitives/area.h"
#include "screenavailablearranger.h"
#include "filedialoganswer.h"
#include "project.h"
#include "projectfixture.h"
#include "screenwindow.h"
#include "testsupport.h"
#include "xinput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

// Last: Xlib's macros (None, Bool, Status...) would clash with Qt's headers.
#include <X11/Xlib.h>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 30000;

// A connection of the test's own, which asks the server as any client does.
Display *xDisplay()
{
    static Display *display = [] {
        // A window that went meanwhile is no error of the test.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return display;
}

struct XState
{
    bool viewable = false;
    bool overrideRedirect = false;
    QRect rect;
};

// The window as the X server has it.
XState xState(WId id)
{
    Display *display = xDisplay();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(id), &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(id), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {attributes.map_state == IsViewable, attributes.override_redirect != 0,
            QRect(x, y, attributes.width, attributes.height)};
}

QString describe(WId id)
{
    const XState state = xState(id);
    return QStringLiteral("0x%1 %2%3 %4,%5 %6x%7")
        .arg(id, 0, 16)
        .arg(state.viewable ? "viewable" : "not viewable")
        .arg(state.overrideRedirect ? ", unmanaged" : "")
        .arg(state.rect.x())
        .arg(state.rect.y())
        .arg(state.rect.width())
        .arg(state.rect.height());
}

Window parentOf(Window window)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xDisplay(), window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

// The child of the root that holds the window: the manager's frame of a
// window it manages, the window itself otherwise.
Window topLevelOf(WId id)
{
    const Window root = DefaultRootWindow(xDisplay());
    Window window = Window(id);
    for (Window parent = parentOf(window); parent && parent != root; parent = parentOf(window))
        window = parent;
    return window;
}

// Whether the upper window's top level stands above the lower one's.
bool standsAbove(WId upper, WId lower)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xDisplay(), DefaultRootWindow(xDisplay()), &root, &parent, &children, &count))
        return false;
    // Bottom to top.
    const Window upperTop = topLevelOf(upper);
    const Window lowerTop = topLevelOf(lower);
    int upperAt = -1;
    int lowerAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == upperTop)
            upperAt = int(i);
        if (children[i] == lowerTop)
            lowerAt = int(i);
    }
    if (children)
        XFree(children);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// Waits until the manager has handled every event that came before: a
// window shown now is framed by it only after those. (Openbox lets go of a
// window some time after the window was unmapped, and what it does then is
// what this test looks for.) The probe is no Qt window: the output takes
// each window of the editor that opens over it for one to stand under.
bool managerCaughtUp()
{
    Display *display = xDisplay();
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 10, 10, 60, 40, 0, 0, 0);
    XStoreName(display, probe, "probe");
    XMapWindow(display, probe);
    XFlush(display);
    const bool framed = QTest::qWaitFor([&] { return parentOf(probe) != root; }, WaitMs);
    XDestroyWindow(display, probe);
    XFlush(display);
    return framed;
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

ScreenWindow *outputOf(EditorWindow &editor)
{
    return screenWindowOf(&editor.context);
}

// Whether the output covers the screen, shown, as X has it; the state when
// not.
bool showsFullScreen(ScreenWindow *output, QString *why)
{
    const XState state = xState(output->winId());
    *why = describe(output->winId());
    return output->isVisible() && output->isFullScreen() && state.viewable && state.rect == screenRect();
}

// F5 over the editor (its main window, or the window given), then a
// double-click in the middle of the output window, as a user turns the
// output full screen.
bool turnOutputFullScreen(EditorWindow &editor, QString *why, QWidget *keyWindow = nullptr)
{
    if (!pressKeys(keyWindow ? keyWindow : editor.window.get(), {QStringLiteral("F5")})) {
        *why = QStringLiteral("F5 not pressed");
        return false;
    }
    ScreenWindow *output = outputOf(editor);
    if (!QTest::qWaitFor([&] { return output->isVisible() && xState(output->winId()).viewable; }, WaitMs)) {
        *why = QStringLiteral("the output did not show: ") + describe(output->winId());
        return false;
    }
    const QRect place = xState(output->winId()).rect;
    const QPoint middle = place.center();
    if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                  QString::number(middle.y())})
        || !xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                     QStringLiteral("80"), QStringLiteral("1")})) {
        *why = QStringLiteral("no double-click");
        return false;
    }
    return QTest::qWaitFor([&] { return showsFullScreen(output, why); }, WaitMs) && managerCaughtUp()
           && showsFullScreen(output, why);
}

} // namespace

class TestMainWindowOpenbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fullScreenOutputShowsAgainWithItsProject_data();
    void fullScreenOutputShowsAgainWithItsProject();
    void dialogsStandAboveTheOutput_data();
    void dialogsStandAboveTheOutput();
    void multiDisplayOutputCoversTheEditorsWindows();
    void windowsOpenedOverTheOutputStandAboveIt_data();
    void windowsOpenedOverTheOutputStandAboveIt();
    void multiDisplayPanelComesUpOverTheOutput();
    void screenshots();

private:
    QProcess m_manager;
};

void TestMainWindowOpenbox::initTestCase()
{
    m_manager.start(QStringLiteral("openbox"), QStringList());
    QVERIFY2(m_manager.waitForStarted(WaitMs), "openbox is missing (scripts/install-deps.sh)");
    QTRY_VERIFY_WITH_TIMEOUT(orbeltest::windowManagerRuns(), WaitMs);
    QVERIFY(xDisplay());
    QCOMPARE(QGuiApplication::screens().size(), 1);
}

void TestMainWindowOpenbox::cleanupTestCase()
{
    m_manager.terminate();
    m_manager.waitForFinished(WaitMs);
}

void TestMainWindowOpenbox::init()
{
    resetEditorState();
}

void TestMainWindowOpenbox::fullScreenOutputShowsAgainWithItsProject_data()
{
    QTest::addColumn<int>("backupAnswer");
    QTest::newRow("opened") << int(QMessageBox::NoButton);
    QTest::newRow("unsaved work loaded") << int(QMessageBox::Yes);
    QTest::newRow("unsaved work declined") << int(QMessageBox::No);
}

// Saved with Ctrl+S while the output covers the screen, the project opens
// with the output over the screen, shown, every time (the window manager's
// handling of the window's first, windowed showing used to unmap it).
void TestMainWindowOpenbox::fullScreenOutputShowsAgainWithItsProject()
{
    QFETCH(int, backupAnswer);
    const bool withBackup = backupAnswer != QMessageBox::NoButton;
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("show.orb"));
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
        QString why;
        QVERIFY2(turnOutputFullScreen(editor, &why), qPrintable(why));
        FileDialogAnswer answer(path);
        QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("ctrl+s")}));
        QTRY_VERIFY_WITH_TIMEOUT(editor.project()->saved && QFileInfo::exists(path), WaitMs);
        QCOMPARE(answer.captions, QStringList({QStringLiteral("Save ORBEL 2 project...")}));
        if (withBackup) {
            // Work left by an editor that did not end: an edit in the
            // autosave file only.
            Project *project = editor.project();
            project->addPrimitive(project->createArea());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(project->autosaveFile), WaitMs);
            project->autosaveFile.clear();
        }
    }
    // Opened again and again: the manager's timing differs from one opening
    // to the next.
    for (int opening = 1; opening <= 3; ++opening) {
        PromptRecorder prompt{QMessageBox::StandardButton(backupAnswer)};
        EditorWindow editor(path, !withBackup);
        QVERIFY(editor.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
        QCOMPARE(prompt.titles.size(), withBackup && opening == 1 ? 1 : 0);
        QVERIFY(editor.ui());
        ScreenWindow *output = outputOf(editor);
        QVERIFY(output);
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(showsFullScreen(output, &why), qPrintable(QStringLiteral("opening %1: %2").arg(opening).arg(why)),
                                  WaitMs);
        QVERIFY(managerCaughtUp());
        QVERIFY2(showsFullScreen(output, &why), qPrintable(QStringLiteral("opening %1: %2").arg(opening).arg(why)));
        // The unsaved work is kept for the next opening only once: after
        // Yes it is in this editor's autosave, which a clean end removes.
        if (withBackup && opening == 1 && backupAnswer == QMessageBox::Yes)
            QCOMPARE(editor.project()->primitives.size(), 2);
    }
}

// Waits, step by step, for the modal windows the editor opens: each must
// show above the output (where that shows), then the step acts on it. Its
// ticks never wait themselves: a dialog runs an event loop of its own,
// inside which the next steps are checked.
class ModalSteps
{
public:
    explicit ModalSteps(ScreenWindow *output)
        : m_output(output)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(100);
        m_since.start();
    }

    // Ready, when given, says when the window is as a user meets it.
    void expect(const char *className, std::function<void(QWidget *)> act,
                std::function<bool(QWidget *)> ready = nullptr)
    {
        m_steps.append({className, std::move(act), std::move(ready)});
        m_since.restart();
    }
    bool done() const { return m_steps.isEmpty(); }

    QStringList seen;
    QStringList failures;

private:
    struct Step
    {
        const char *className;
        std::function<void(QWidget *)> act;
        std::function<bool(QWidget *)> ready;
    };

    void tick()
    {
        if (m_steps.isEmpty())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        const Step step = m_steps.first();
        if (modal && modal != m_last && modal->inherits(step.className) && xState(modal->winId()).viewable
            && (standsAbove(modal->winId(), m_output->winId()) || !xState(m_output->winId()).viewable)
            && (!step.ready || step.ready(modal))) {
            m_last = modal;
            seen << modal->windowTitle();
            m_steps.removeFirst();
            m_since.restart();
            step.act(modal);
            return;
        }
        if (m_since.elapsed() < WaitMs)
            return;
        failures << QStringLiteral("no %1 above the output (the modal window: %2; the output: %3)")
                        .arg(QLatin1String(step.className), modal ? describe(modal->winId()) : QStringLiteral("none"),
                             describe(m_output->winId()));
        m_steps.removeFirst();
        m_since.restart();
        // The test goes on.
        if (modal)
            modal->close();
    }

    ScreenWindow *m_output;
    QTimer m_timer;
    QElapsedTimer m_since;
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
};

void TestMainWindowOpenbox::dialogsStandAboveTheOutput_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("output over the screen") << true;
    QTest::newRow("output window, on top, over the editor") << false;
}

// With the output over the only screen, or its window (which stays on top
// of other windows) over the middle of the editor, the save dialog, the
// question it asks before it replaces a file and the editor's own
// questions open above the output, where the user sees them; once they are
// answered the output stands on top again.
void TestMainWindowOpenbox::dialogsStandAboveTheOutput()
{
    QFETCH(bool, fullScreen);
    TempFolder folder;
    const QString taken = folder.file(QStringLiteral("taken.orb"));
    QVERIFY(writeFileBytes(taken, "an older file"));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
    QString why;
    ScreenWindow *output = outputOf(editor);
    if (fullScreen) {
        QVERIFY2(turnOutputFullScreen(editor, &why), qPrintable(why));
    } else {
        QVERIFY(editor.project()->alwaysOnTop);
        QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F5")}));
        QTRY_VERIFY_WITH_TIMEOUT(output->isVisible() && xState(output->winId()).viewable, WaitMs);
        // Where the dialogs open: over the middle of the editor.
        const QPoint middle = xState(editor.window->winId()).rect.center();
        output->setFramePosition(middle - QPoint(output->width() / 2, output->height() / 2));
        QTRY_VERIFY2_WITH_TIMEOUT(xState(output->winId()).rect.contains(middle), qPrintable(describe(output->winId())),
                                  WaitMs);
        QVERIFY(managerCaughtUp());
        QTRY_VERIFY2_WITH_TIMEOUT(standsAbove(output->winId(), editor.window->winId()),
                                  qPrintable(describe(output->winId())), WaitMs);
    }

    ModalSteps steps(output);
    steps.expect(
        "QFileDialog",
        [&](QWidget *dialog) {
            // A name that is taken: the dialog asks before it replaces the
            // file. The name is put in and the dialog accepted as Return
            // accepts it: what is judged here is where the windows stand,
            // and keys given to the dialog on a busy machine may meet the
            // window manager still moving the keyboard between the editor's
            // windows (a Return lost so left the save dialog open). The name
            // goes into the name field as typed there: selectFile leaves a
            // field that has the keyboard as it is, and accepting the empty
            // field opens the folder instead of asking.
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->setDirectory(QFileInfo(taken).absolutePath());
                if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(taken).fileName());
                // Its question runs an event loop of its own inside accept.
                QTimer::singleShot(0, static_cast<QDialog *>(files), &QDialog::accept);
            }
        },
        // With the keyboard in its name field, as the user meets it.
        [](QWidget *dialog) { return dialog->isActiveWindow(); });
    steps.expect("QMessageBox", [](QWidget *question) {
        if (auto *box = qobject_cast<QMessageBox *>(question))
            box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("ctrl+s")}));
    QTRY_VERIFY_WITH_TIMEOUT(steps.done(), 3 * WaitMs);
    QVERIFY2(steps.failures.isEmpty(), qPrintable(steps.failures.join(QStringLiteral("; "))));
    QCOMPARE(steps.seen.first(), QStringLiteral("Save ORBEL 2 project..."));
    QTRY_COMPARE_WITH_TIMEOUT(editor.project()->loadedFileName, taken, WaitMs);
    QVERIFY(editor.project()->saved);

    // The editor's own question: Ctrl+L over an edited project asks to save.
    Project *project = editor.project();
    project->addPrimitive(project->createArea());
    QTRY_VERIFY_WITH_TIMEOUT(!project->saved, WaitMs);
    steps.expect("QMessageBox", [](QWidget *question) {
        if (auto *box = qobject_cast<QMessageBox *>(question))
            box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("ctrl+l")}));
    QTRY_VERIFY_WITH_TIMEOUT(steps.done(), 3 * WaitMs);
    QVERIFY2(steps.failures.isEmpty(), qPrintable(steps.failures.join(QStringLiteral("; "))));
    QCOMPARE(steps.seen.size(), 3);

    // Answered, the output stands above the editor again (the window once
    // more as one that stays on top).
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(standsAbove(output->winId(), editor.window->winId()), qPrintable(describe(output->winId())),
                              WaitMs);
    if (fullScreen) {
        QVERIFY2(showsFullScreen(output, &why), qPrintable(why));
    } else {
        QVERIFY(output->flags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_VERIFY_WITH_TIMEOUT(xprop({QStringLiteral("-id"), QString::number(output->winId()),
                                        QStringLiteral("_NET_WM_STATE")})
                                     .contains(QLatin1String("_NET_WM_STATE_ABOVE")),
                                 WaitMs);
    }
}

namespace {

// The editor's windows that show, but for the output.
QList<QWidget *> shownEditorWindows()
{
    QList<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() != Qt::ToolTip && widget->windowType() != Qt::Popup
            && xState(widget->winId()).viewable)
            shown << widget;
    }
    return shown;
}

QPoint middleOf(const QWidget *widget)
{
    return widget->rect().center();
}

} // namespace

// What a user does with the media manager (F8) and the pixel mapping (F7)
// open: F6, a click on the screen in the multi-display panel, Yes to the
// question whether the output is to hide the editor, Close. Once the
// question is gone the output covers the screen above every window of the
// editor, the panel too, and after Close still (it stayed under them: put
// under the question, which had gone by the time it showed).
void TestMainWindowOpenbox::multiDisplayOutputCoversTheEditorsWindows()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
    for (const QString &key : {QStringLiteral("F8"), QStringLiteral("F7")}) {
        const int before = shownEditorWindows().size();
        QVERIFY(pressKeys(editor.window.get(), {key}));
        QTRY_VERIFY2_WITH_TIMEOUT(shownEditorWindows().size() > before, qPrintable(key), WaitMs);
    }

    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F6")}));
    MultiDisplayDestination *multiDisplay = editor.window->multiDisplayOutput();
    QVERIFY(multiDisplay);
    QTRY_VERIFY_WITH_TIMEOUT(multiDisplay->settings() && multiDisplay->settings()->isVisible()
                                 && xState(multiDisplay->settings()->winId()).viewable,
                             WaitMs);
    MultiDisplaySettings *panel = multiDisplay->settings();
    QVERIFY(managerCaughtUp());
    const QList<QWidget *> editorWindows = shownEditorWindows();
    const QList<ScreenWidget *> screens = panel->arranger()->screenWidgets();
    QCOMPARE(screens.size(), 1);

    ScreenWindow *output = outputOf(editor);
    ModalSteps steps(output);
    // Yes is given from the question's own event loop, so the output shows
    // in the turn in which the question went (a real click gives either
    // order, as the machine's load has it).
    steps.expect("QMessageBox", [](QWidget *question) {
        if (auto *box = qobject_cast<QMessageBox *>(question))
            box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(clickAt(screens.first(), middleOf(screens.first())));
    QTRY_VERIFY_WITH_TIMEOUT(steps.done(), 3 * WaitMs);
    QVERIFY2(steps.failures.isEmpty(), qPrintable(steps.failures.join(QStringLiteral("; "))));
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(showsFullScreen(output, &why), qPrintable(why), WaitMs);

    const auto outputOnTop = [&](const char *when) {
        QVERIFY(managerCaughtUp());
        QVERIFY2(showsFullScreen(output, &why), qPrintable(why));
        for (QWidget *window : editorWindows) {
            if (window->isVisible())
                QVERIFY2(standsAbove(output->winId(), window->winId()),
                         qPrintable(QStringLiteral("%1: the output under \"%2\"").arg(when, window->windowTitle())));
        }
    };
    outputOnTop("the question answered");
    if (QTest::currentTestFailed())
        return;
    // Under the output, the panel's button is out of the pointer's reach.
    panel->closeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!xState(panel->winId()).viewable, WaitMs);
    outputOnTop("the panel closed");
}

namespace {

// The window of the editor's that showed since the list was taken.
QWidget *newlyShown(const QList<QWidget *> &before)
{
    for (QWidget *window : shownEditorWindows()) {
        if (!before.contains(window))
            return window;
    }
    return nullptr;
}

// Whether the window shows above the output (where that shows).
bool showsAbove(QWidget *window, ScreenWindow *output, QString *why)
{
    *why = QStringLiteral("\"%1\" %2; the output %3")
               .arg(window->windowTitle(), describe(window->winId()), describe(output->winId()));
    return window->isVisible() && xState(window->winId()).viewable
           && (standsAbove(window->winId(), output->winId()) || !xState(output->winId()).viewable);
}

// Whether the output covers the screen above the editor's main window, and
// the keys pressed over it go to the main window, as after F5 and a
// double-click.
bool coversTheEditor(EditorWindow &editor, QString *why)
{
    ScreenWindow *output = outputOf(editor);
    if (!showsFullScreen(output, why))
        return false;
    *why = QStringLiteral("the output %1 %2 the main window; the keyboard in %3")
               .arg(describe(output->winId()),
                    standsAbove(output->winId(), editor.window->winId()) ? QStringLiteral("above")
                                                                          : QStringLiteral("under"),
                    QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle()
                                                 : QStringLiteral("no window of the editor"));
    return standsAbove(output->winId(), editor.window->winId()) && QApplication::activeWindow() == editor.window.get();
}

// A click on the only screen in the multi-display panel and Yes to the
// question whether the output is to hide the editor: the output placed over
// the screen.
bool chooseTheScreen(MultiDisplaySettings *panel, ScreenWindow *output, QString *why)
{
    const QList<ScreenWidget *> screens = panel->arranger()->screenWidgets();
    if (screens.size() != 1) {
        *why = QStringLiteral("%1 screens in the panel").arg(screens.size());
        return false;
    }
    ModalSteps steps(output);
    steps.expect("QMessageBox", [](QWidget *question) {
        if (auto *box = qobject_cast<QMessageBox *>(question))
            box->button(QMessageBox::Yes)->click();
    });
    if (!clickAt(screens.first(), middleOf(screens.first()))) {
        *why = QStringLiteral("no click");
        return false;
    }
    if (!QTest::qWaitFor([&] { return steps.done(); }, 3 * WaitMs) || !steps.failures.isEmpty()) {
        *why = steps.failures.join(QStringLiteral("; "));
        return false;
    }
    return QTest::qWaitFor([&] { return showsFullScreen(output, why); }, WaitMs) && managerCaughtUp()
           && showsFullScreen(output, why);
}

} // namespace

void TestMainWindowOpenbox::windowsOpenedOverTheOutputStandAboveIt_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("media manager") << QStringLiteral("F8");
    QTest::newRow("pixel mapping") << QStringLiteral("F7");
    QTest::newRow("multi-display panel") << QStringLiteral("F6");
}

// With the output over the screen, the window a key opens stands above the
// output, the multi-display panel also once the output it drives covers the
// screen; the window closed, the output covers the editor again and the
// keys go to the main window.
void TestMainWindowOpenbox::windowsOpenedOverTheOutputStandAboveIt()
{
    QFETCH(QString, key);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
    QString why;
    QVERIFY2(turnOutputFullScreen(editor, &why), qPrintable(why));
    ScreenWindow *output = outputOf(editor);

    const QList<QWidget *> before = shownEditorWindows();
    QVERIFY(pressKeys(editor.window.get(), {key}));
    QTRY_VERIFY_WITH_TIMEOUT(newlyShown(before), WaitMs);
    QWidget *window = newlyShown(before);
    QVERIFY(managerCaughtUp());
    QTRY_VERIFY2_WITH_TIMEOUT(showsAbove(window, output, &why), qPrintable(why), WaitMs);

    if (key == QLatin1String("F6")) {
        auto *panel = qobject_cast<MultiDisplaySettings *>(window);
        QVERIFY(panel);
        QVERIFY2(chooseTheScreen(panel, output, &why), qPrintable(why));
        QTRY_VERIFY2_WITH_TIMEOUT(showsAbove(panel, output, &why), qPrintable(QStringLiteral("the screen chosen: ") + why),
                                  WaitMs);
    }

    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!xState(window->winId()).viewable, WaitMs);
    QVERIFY(managerCaughtUp());
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheEditor(editor, &why), qPrintable(why), WaitMs);
}

// The pixel mapping open and with the keyboard, F5 and a double-click turn
// the output full screen: the keys over it go to the main window. F6 there
// brings the multi-display panel up above the output, also after it was
// closed with Alt+F4 while its output covers the screen.
void TestMainWindowOpenbox::multiDisplayPanelComesUpOverTheOutput()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
    const QList<QWidget *> before = shownEditorWindows();
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F7")}));
    QTRY_VERIFY_WITH_TIMEOUT(newlyShown(before), WaitMs);
    QWidget *pixelMapping = newlyShown(before);
    QString why;
    QVERIFY2(turnOutputFullScreen(editor, &why, pixelMapping), qPrintable(why));
    ScreenWindow *output = outputOf(editor);
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheEditor(editor, &why), qPrintable(why), WaitMs);

    MultiDisplayDestination *multiDisplay = editor.window->multiDisplayOutput();
    QVERIFY(multiDisplay);
    const auto panelAbove = [&](const char *when) {
        MultiDisplaySettings *panel = multiDisplay->settings();
        QTRY_VERIFY2_WITH_TIMEOUT(panel && panel->isVisible() && xState(panel->winId()).viewable,
                                  qPrintable(QStringLiteral("%1: no panel").arg(when)), WaitMs);
        QVERIFY(managerCaughtUp());
        QTRY_VERIFY2_WITH_TIMEOUT(showsAbove(panel, output, &why), qPrintable(QStringLiteral("%1: %2").arg(when, why)),
                                  WaitMs);
    };
    // Over the output, where the keys go to the window that has them.
    QVERIFY(pointerTo(editor.window.get(), middleOf(editor.window.get())));
    QVERIFY(pressKey(QStringLiteral("F6")));
    panelAbove("F6");
    if (QTest::currentTestFailed())
        return;
    MultiDisplaySettings *panel = multiDisplay->settings();
    QVERIFY2(chooseTheScreen(panel, output, &why), qPrintable(why));
    panelAbove("the screen chosen");
    if (QTest::currentTestFailed())
        return;

    QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(panel->winId()),
                     QStringLiteral("key"), QStringLiteral("alt+F4")}));
    QTRY_VERIFY_WITH_TIMEOUT(!xState(panel->winId()).viewable, WaitMs);
    QVERIFY(managerCaughtUp());
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheEditor(editor, &why), qPrintable(why), WaitMs);
    QVERIFY(multiDisplay->isActive());

    QVERIFY(pointerTo(editor.window.get(), middleOf(editor.window.get())));
    QVERIFY(pressKey(QStringLiteral("F6")));
    panelAbove("F6 after Alt+F4");
}

// Not a check: run by scripts/screenshot-windows.sh, which names the folder
// in ORBEL_SCREENSHOT_DIR. The whole screen under openbox with the output
// full screen: the media manager opened over it (openbox-mediamanager.png),
// then the multi-display panel, its output placed over the screen
// (openbox-multidisplay.png).
void TestMainWindowOpenbox::screenshots()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(folder));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(editor.context.glReady, WaitMs);
    QString why;
    QVERIFY2(turnOutputFullScreen(editor, &why), qPrintable(why));
    ScreenWindow *output = outputOf(editor);
    const auto shoot = [&](const QString &name) {
        QVERIFY(managerCaughtUp());
        // Painted once more, after the last restacking.
        const int painted = output->frameCount();
        output->update();
        QTRY_VERIFY_WITH_TIMEOUT(output->frameCount() > painted, WaitMs);
        const QString file = QDir(folder).filePath(name);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(file));
        qInfo() << "wrote" << file;
    };
    QList<QWidget *> before = shownEditorWindows();
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F8")}));
    QTRY_VERIFY_WITH_TIMEOUT(newlyShown(before), WaitMs);
    QWidget *manager = newlyShown(before);
    QTRY_VERIFY2_WITH_TIMEOUT(showsAbove(manager, output, &why), qPrintable(why), WaitMs);
    shoot(QStringLiteral("openbox-mediamanager.png"));
    manager->close();
    QTRY_VERIFY2_WITH_TIMEOUT(coversTheEditor(editor, &why), qPrintable(why), WaitMs);

    before = shownEditorWindows();
    QVERIFY(pressKeys(editor.window.get(), {QStringLiteral("F6")}));
    QTRY_VERIFY_WITH_TIMEOUT(newlyShown(before), WaitMs);
    auto *panel = qobject_cast<MultiDisplaySettings *>(newlyShown(before));
    QVERIFY(panel);
    QVERIFY2(chooseTheScreen(panel, output, &why), qPrintable(why));
    QTRY_VERIFY2_WITH_TIMEOUT(showsAbove(panel, output, &why), qPrintable(why), WaitMs);
    shoot(QStringLiteral("openbox-multidisplay.png"));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowOpenbox)
#include "tst_mainwindowopenbox.moc"
