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

#include <QElapsedTimer>
#include <QFileDialog>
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
// what this test looks for.)
bool managerCaughtUp()
{
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("probe"));
    probe.setGeometry(10, 10, 60, 40);
    probe.show();
    const WId id = probe.winId();
    const Window root = DefaultRootWindow(xDisplay());
    return QTest::qWaitFor([&] { return parentOf(Window(id)) != root; }, WaitMs);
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

// F5 over the editor, then a double-click in the middle of the output
// window, as a user turns the output full screen.
bool turnOutputFullScreen(EditorWindow &editor, QString *why)
{
    if (!pressKeys(editor.window.get(), {QStringLiteral("F5")})) {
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

    void expect(const char *className, std::function<void(QWidget *)> act)
    {
        m_steps.append({className, std::move(act)});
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
    };

    void tick()
    {
        if (m_steps.isEmpty())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        const Step step = m_steps.first();
        if (modal && modal != m_last && modal->inherits(step.className) && xState(modal->winId()).viewable
            && (standsAbove(modal->winId(), m_output->winId()) || !xState(m_output->winId()).viewable)) {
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
    steps.expect("QFileDialog", [&](QWidget *dialog) {
        // A name that is taken: the dialog asks before it replaces the file.
        // The name is put in and the dialog accepted as Return accepts it:
        // what is judged here is where the windows stand, and keys given
        // to the dialog on a busy machine may meet the window manager still
        // moving the keyboard between the editor's windows (a Return lost
        // so left the save dialog open).
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            files->selectFile(taken);
            // Its question runs an event loop of its own inside accept.
            QTimer::singleShot(0, static_cast<QDialog *>(files), &QDialog::accept);
        }
    });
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

ORBEL_EDITOR_TEST_MAIN(TestMainWindowOpenbox)
#include "tst_mainwindowopenbox.moc"
