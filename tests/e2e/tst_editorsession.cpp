// Sessions of the real editor program: started as a user starts it, driven
// through its keyboard, its file dialogs, its window-close button and OSC,
// under the suite's X server. The program runs with its own home, settings,
// data and runtime folders, so nothing of the user's is read or written.
#include "artdmxcapture.h"
#include "editorenvironment.h"
#include "movieclips.h"
#include "nestedxserver.h"
#include "outputcapture.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "processors/editorprocessors.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "projectfixture.h"
#include "sources/areasource.h"
#include "shownmedium.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

// Last: Xlib's macros (None, Bool, Status...) would clash with Qt's headers.
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

// An ASan build of the editor takes tens of seconds to show its window.
constexpr int StartTimeoutMs = 90000;
constexpr int StepTimeoutMs = 60000;
constexpr quint16 OscPort = 7555;

const QString StartComplete = QStringLiteral("Start complete");
// The OSC port listens from its own thread, a moment after the start.
const QString OscListening = QStringLiteral("OSC listening is started on");
const QString RaisedLine = QStringLiteral("Raised by another editor started for the same agent");
const QString MainWindowTitle = QStringLiteral("^ORBEL 2");
const QString ImageDialogTitle = QStringLiteral("^Open image file");
const QString MovieDialogTitle = QStringLiteral("^Open video file");
const QString SaveDialogTitle = QStringLiteral("^Save ORBEL 2 project");
// The message after a load that left parts out, and the one of a load that failed.
const QString LoadNoticeTitle = QStringLiteral("^Loading\\.\\.\\.$");
const QString LoadFailedTitle = QStringLiteral("^Project not opened$");

// One run of the editor program; it is killed when the test leaves early.
class EditorRun
{
public:
    EditorRun(const QString &root, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(orbeltest::editorEnvironment(root));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(ORBEL_EDITOR_PROGRAM), arguments);
    }

    // Whether the editor has written text so far; reads what it wrote meanwhile.
    bool logged(const QString &text)
    {
        m_output += m_process.readAll();
        return m_output.contains(text.toUtf8());
    }

    bool finished(int timeoutMs)
    {
        const bool done = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        m_output += m_process.readAll();
        return done;
    }
    bool exitedCleanly() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    qint64 pid() const { return m_process.processId(); }
    // The lines the editor wrote so far that contain the text.
    QList<QByteArray> linesWith(const QByteArray &text)
    {
        m_output += m_process.readAll();
        QList<QByteArray> found;
        for (const QByteArray &line : m_output.split('\n')) {
            if (line.contains(text))
                found << line;
        }
        return found;
    }
    // The end of what the editor wrote, for failure messages.
    QByteArray tail()
    {
        m_output += m_process.readAll();
        return "\n--- editor output (end) ---\n" + m_output.right(4000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Runs xdotool to its end; false when it fails or outlasts the limit.
bool xdotool(const QStringList &arguments, QString *output = nullptr, int timeoutMs = StepTimeoutMs)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return true;
}

// A shown window of the process whose title matches the pattern, without
// waiting for one; 0 when there is none.
ulong shownWindow(qint64 pid, const QString &titlePattern)
{
    QString found;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), titlePattern},
                 &found))
        return 0;
    return found.section(QLatin1Char('\n'), 0, 0).toULong();
}

// The first shown window of the process whose title matches the pattern,
// waited for; 0 when none appears in time.
ulong waitForWindow(qint64 pid, const QString &titlePattern)
{
    // xdotool's own waiting search gives up with an X error when some other
    // client's window goes away in the middle of it (the whole suite shares
    // one X server), so the search is repeated until the window shows.
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (const ulong window = shownWindow(pid, titlePattern))
            return window;
        QTest::qWait(100);
    }
    return 0;
}

// Gives the window the keyboard (no window manager runs to do it), then
// presses each key combination in turn.
bool pressKeys(ulong window, const QStringList &keys)
{
    return xdotool(QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window),
                               QStringLiteral("key")}
                   + keys);
}

// Replaces the text of a file dialog's focused name field and accepts.
bool enterFileName(ulong dialog, const QString &path)
{
    return pressKeys(dialog, {QStringLiteral("ctrl+a")})
           && xdotool({QStringLiteral("type"), path})
           && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

// Keys sent before the program has made its window active are lost (no
// window manager hands the focus over), so each step that waits for an
// effect of keys sends them again until the effect shows or time is up.
constexpr int RetryMs = 5000;

// Presses the keys in the window until a window of the process with the
// title shows; its id, or 0.
ulong openWindowWithKeys(qint64 pid, ulong window, const QStringList &keys, const QString &titlePattern)
{
    QDeadlineTimer deadline(StepTimeoutMs);
    while (!deadline.hasExpired()) {
        if (pressKeys(window, keys)) {
            QDeadlineTimer attempt(RetryMs);
            while (!attempt.hasExpired()) {
                if (const ulong shown = shownWindow(pid, titlePattern))
                    return shown;
                QTest::qWait(100);
            }
        }
    }
    return 0;
}

// Enters the path in the file dialog until done() says it was taken.
bool submitFileName(ulong dialog, const QString &path, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(StepTimeoutMs);
    while (!deadline.hasExpired()) {
        if (enterFileName(dialog, path) && QTest::qWaitFor(done, RetryMs))
            return true;
        if (done())
            return true;
    }
    return false;
}

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// The test's own connection to the X server, for what xdotool cannot do:
// the close button's message and whether a window still shows.
class XConnection
{
public:
    XConnection()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    // What a window manager sends when the user clicks the close button.
    void requestClose(ulong window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // The largest shown window inside window, at any depth, that holds no
    // window of its own: the editor's canvas, whose GL window is the
    // innermost of the native windows it lives in (its container and their
    // ancestors are native too, and larger). Its position is on the
    // screen; 0 when there is none.
    struct ChildWindow
    {
        ulong id = 0;
        QRect rect;
    };
    ChildWindow largestChild(ulong window)
    {
        ChildWindow best;
        XErrorHandler previous = XSetErrorHandler(ignoreXError);
        collectLargest(window, &best);
        XSetErrorHandler(previous);
        return best;
    }

    // False as well for a window that is gone.
    bool isShown(ulong window)
    {
        XErrorHandler previous = XSetErrorHandler(ignoreXError);
        XWindowAttributes attributes;
        const bool known = XGetWindowAttributes(m_display, window, &attributes) != 0;
        XSetErrorHandler(previous);
        return known && attributes.map_state == IsViewable;
    }

private:
    void collectLargest(ulong window, ChildWindow *best)
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!hasChildren(children[i]) && XGetWindowAttributes(m_display, children[i], &attributes)
                && attributes.map_state == IsViewable) {
                int x = 0;
                int y = 0;
                ::Window child = 0;
                XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
                const QRect rect(x, y, attributes.width, attributes.height);
                if (qint64(rect.width()) * rect.height() > qint64(best->rect.width()) * best->rect.height())
                    *best = ChildWindow{children[i], rect};
            }
            collectLargest(children[i], best);
        }
        if (children)
            XFree(children);
    }

    bool hasChildren(ulong window)
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return count > 0;
    }

    Display *m_display;
};

bool sendOsc(const QString &address, const QVariant &value)
{
    QUdpSocket socket;
    const QByteArray datagram = OSCMessage(address, {value}).encoded();
    return socket.writeDatagram(datagram, QHostAddress::LocalHost, OscPort) == datagram.size();
}

// The editor handles OSC messages in the order they came (a later message
// of one address stands for an earlier one that has not run yet): once it
// has logged its refusal of a marker sent last, to an address of its own,
// every message before it has had its effect.
void waitForOscHandled(EditorRun &run, const QString &marker)
{
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/quality"), marker));
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(marker), run.tail().constData(), StepTimeoutMs);
}

QImage smallPicture()
{
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(30 * x, 40 * y, 200));
    return image;
}

QImage screenshotPicture()
{
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient gradient(QPointF(240, 180), 300);
    gradient.setColorAt(0, QColor(250, 200, 60));
    gradient.setColorAt(0.5, QColor(220, 60, 90));
    gradient.setColorAt(1, QColor(40, 30, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    for (int r = 40; r < 300; r += 50)
        painter.drawEllipse(QPointF(240, 180), r, r * 0.75);
    return image;
}

// The file header's next-object-id counter: the record's second field; the
// record starts at byte 22, after the magic (4 + 10 bytes), the version (4)
// and the header's length (4).
constexpr int IdCounterOffset = 26;

// The file without its id counter: the one field a load moves on, since the
// sources it re-creates take ids of their own.
QByteArray withoutIdCounter(QByteArray bytes)
{
    if (bytes.size() >= IdCounterOffset + 4)
        bytes.replace(IdCounterOffset, 4, QByteArray(4, '\0'));
    return bytes;
}

// The output frame size in a project file's header, after the length and the
// id counter, primitive count, reserved word and flags of the record.
constexpr int OutputWidthOffset = 22 + 20;

// The number of records the header of a project file counts: the slices of
// a project of slices.
constexpr int RecordCountOffset = 22 + 8;

int recordCountIn(const QString &path)
{
    const QByteArray bytes = orbeltest::fileBytes(path);
    if (bytes.size() < RecordCountOffset + 4)
        return -1;
    return qFromLittleEndian<qint32>(bytes.constData() + RecordCountOffset);
}

QSize outputSizeIn(const QString &path)
{
    const QByteArray bytes = orbeltest::fileBytes(path);
    if (bytes.size() < OutputWidthOffset + 8)
        return QSize();
    return QSize(qFromLittleEndian<qint32>(bytes.constData() + OutputWidthOffset),
                 qFromLittleEndian<qint32>(bytes.constData() + OutputWidthOffset + 4));
}

Area *firstSlice(const Project &project)
{
    return qobject_cast<Area *>(project.slices(true).value(0));
}



// The share of the canvas's pixels, as the X server shows them, that are of
// a colour (r, g, b each decide whether the pixel is of it).
double colourShare(XConnection &x, ulong window, const std::function<bool(int r, int g, int b)> &ofColour)
{
    const XConnection::ChildWindow canvas = x.largestChild(window);
    if (!canvas.id || canvas.rect.isEmpty())
        return 0.0;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0.0;
    const QRect r = canvas.rect;
    XImage *image = XGetImage(display, DefaultRootWindow(display), r.x(), r.y(), uint(r.width()), uint(r.height()),
                              AllPlanes, ZPixmap);
    qint64 matching = 0;
    if (image) {
        for (int y = 0; y < r.height(); y += 4) {
            for (int x = 0; x < r.width(); x += 4) {
                const unsigned long pixel = image->f.get_pixel(image, x, y);
                if (ofColour(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)))
                    ++matching;
            }
        }
        image->f.destroy_image(image);
    }
    XCloseDisplay(display);
    return double(matching) / ((r.width() / 4 + 1) * (r.height() / 4 + 1));
}

double redShare(XConnection &x, ulong window)
{
    return colourShare(x, window, [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
}

double yellowShare(XConnection &x, ulong window)
{
    return colourShare(x, window, [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; });
}

// The share of a window's pixels that are bright (text, an icon): none
// while nothing has drawn it.
double brightShare(ulong window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0.0;
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XWindowAttributes attributes;
    qint64 bright = 0;
    qint64 all = 0;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        if (XImage *image = XGetImage(display, window, 0, 0, uint(attributes.width), uint(attributes.height), AllPlanes,
                                      ZPixmap)) {
            for (int y = 0; y < attributes.height; y += 2) {
                for (int x = 0; x < attributes.width; x += 2) {
                    const unsigned long pixel = image->f.get_pixel(image, x, y);
                    bright += ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) > 384 ? 1 : 0;
                    ++all;
                }
            }
            image->f.destroy_image(image);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return all ? double(bright) / double(all) : 0.0;
}

QString windowName(ulong window)
{
    QString name;
    xdotool({QStringLiteral("getwindowname"), QString::number(window)}, &name);
    return name;
}

// A text as a project file holds it: its length, then its UTF-16 code units.
QByteArray streamedText(const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << text;
    return bytes;
}

QImage solidPicture(const QColor &colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

Parameter *brightnessOf(AreaSource *source)
{
    for (Parameter *p : source ? source->parameters() : QList<Parameter *>()) {
        if (p->name() == QLatin1String("Brightness"))
            return p;
    }
    return nullptr;
}

// The pixel-mapping block of a project file, with its sensor entries read.
PixelMappingBlock pixelBlockOf(const Project &project)
{
    PixelMappingBlock block;
    block.read(project.properties.value(PixelMappingBlock::Key),
               [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; });
    return block;
}

// The DMX devices the block's device panel lists (its first controller).
int dmxDevicesIn(const Project &project)
{
    const QByteArray bytes = project.properties.value(PixelMappingBlock::Key);
    const PixelMappingBlock block = pixelBlockOf(project);
    if (block.panelOffset < 0)
        return -1;
    QDataStream in(bytes.mid(block.panelOffset));
    in.setVersion(QDataStream::Qt_5_3);
    qint32 controllers = 0;
    qint32 type = 0;
    qint32 devices = 0;
    in >> controllers;
    if (controllers < 1)
        return 0;
    in >> type >> devices;
    return type == PixelDeviceController::DMXType && in.status() == QDataStream::Ok ? devices : -1;
}

} // namespace

class TestEditorSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editSaveReloadAndClose();
    void lockedSliceRefusesOscAfterReopen();
    void dragCornerWithTheMouse();
    void secondEditorForAgentRaisesFirst();
    void agentStartWithoutHostLogsNoFault();
    void hugeOutputSizeOpensHeld_data();
    void hugeOutputSizeOpensHeld();
    void unreadableProjectAtStartGivesANewOne_data();
    void unreadableProjectAtStartGivesANewOne();
    void signalsEndLikeAWindowClose_data();
    void signalsEndLikeAWindowClose();
    void signalAtTheRestoreQuestionKeepsTheBackup_data();
    void signalAtTheRestoreQuestionKeepsTheBackup();
    void floodOfValidOscLeavesTheEditorListening();
    void heldOscPortIsToldThenInputStartsWhenFree();
    void movieBoundWithF3PlaysAgainAfterReload();
    void redImageStaysThroughUndoOfAnAddedSlice();
    void projectOpenedAfterAnotherTakesNothingOfIt_data();
    void projectOpenedAfterAnotherTakesNothingOfIt();
    void unshownMediaOfAFileStayWithIt_data();
    void unshownMediaOfAFileStayWithIt();
    void killedAfterAChangeOffersItBack_data();
    void killedAfterAChangeOffersItBack();
    void editsAfterAPasteAreOfferedBackAfterAKill();
    void acceptedBackupLeavesTheSavedFile();
    void untouchedProjectKilledLeavesNoWork_data();
    void untouchedProjectKilledLeavesNoWork();
    void screenshotProject();
    void displayOutputOnSecondScreen();
    void showStartsWithItsMovieOnTheLeds_data();
    void showStartsWithItsMovieOnTheLeds();
    void autostartedShowSendsNoFrameBeforeItsTime();
    void reloadKeepsTwoMoviesOnTheLeds();
    void ledsGoDarkWithTheSliceUnderTheOutputWindow_data();
    void ledsGoDarkWithTheSliceUnderTheOutputWindow();

private:
    // Starts the editor and waits for its window, the end of its start (the
    // project is loaded) and its OSC port.
    void startEditor(EditorRun &run, ulong *window, const QString &titlePattern);
    // Ctrl+S, the file name, Return; waits for the file.
    void saveAs(EditorRun &run, ulong window, const QString &path);
    // Ctrl+A, the key of a file dialog (F2 an image, F3 a movie), the file
    // chosen in it: every slice takes the file. Whether the dialog came and
    // went.
    bool bindToAllSlices(EditorRun &run, ulong window, const QString &key, const QString &dialogTitle,
                         const QString &file);
    // Waits for a message box of the editor and answers it with Return.
    void answerMessage(EditorRun &run, const QString &titlePattern);
    void closeAndExpectExit(EditorRun &run, ulong window);

    XConnection x;
};

void TestEditorSession::initTestCase()
{
    QVERIFY2(x.isOpen(), "no X server (run it through scripts/with-xserver.sh)");
    QVERIFY2(QFile::exists(QStringLiteral(ORBEL_EDITOR_PROGRAM)), ORBEL_EDITOR_PROGRAM);
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is missing (scripts/install-deps.sh)");
    // Reading project files here needs what the program registers at start.
    registerEditorProcessors();
    SplineEdgeFx::initBernsteinTable();
}

void TestEditorSession::startEditor(EditorRun &run, ulong *window, const QString &titlePattern)
{
    *window = waitForWindow(run.pid(), titlePattern);
    QVERIFY2(*window, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(StartComplete), run.tail().constData(), StartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(OscListening), run.tail().constData(), StartTimeoutMs);
}

void TestEditorSession::saveAs(EditorRun &run, ulong window, const QString &path)
{
    const ulong dialog = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+s")}, SaveDialogTitle);
    QVERIFY2(dialog, run.tail().constData());
    QVERIFY2(submitFileName(dialog, path, [&] { return QFile::exists(path) && !x.isShown(dialog); }),
             run.tail().constData());
}

bool TestEditorSession::bindToAllSlices(EditorRun &run, ulong window, const QString &key, const QString &dialogTitle,
                                        const QString &file)
{
    const ulong dialog = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+a"), key}, dialogTitle);
    return dialog && submitFileName(dialog, file, [&] { return !x.isShown(dialog); });
}

void TestEditorSession::answerMessage(EditorRun &run, const QString &titlePattern)
{
    const ulong box = waitForWindow(run.pid(), titlePattern);
    QVERIFY2(box, run.tail().constData());
    // Return is pressed again should the box not have had the keyboard yet.
    QDeadlineTimer deadline(StepTimeoutMs);
    while (x.isShown(box) && !deadline.hasExpired()) {
        if (pressKeys(box, {QStringLiteral("Return")}) && QTest::qWaitFor([&] { return !x.isShown(box); }, RetryMs))
            break;
    }
    QVERIFY2(!x.isShown(box), run.tail().constData());
}

void TestEditorSession::closeAndExpectExit(EditorRun &run, ulong window)
{
    x.requestClose(window);
    // A save question would keep the process running.
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
}

// A new project gets a picture and a moved corner, is saved and closed
// without a question; the file holds both, and the next start shows it and
// saves it unchanged.
void TestEditorSession::editSaveReloadAndClose()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    const QString again = folder.file(QStringLiteral("again.orb"));
    const QString picture = folder.file(QStringLiteral("picture.png"));
    QVERIFY(smallPicture().save(picture, "PNG"));
    const QStringList arguments{show, QStringLiteral("--disablerestore")};

    {
        // The file does not exist yet: the first start is one without it.
        EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
        ulong window = 0;
        startEditor(run, &window, MainWindowTitle);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/output/topleft/x"), 0.2f));
        QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/output/topleft/y"), 0.8f));
        waitForOscHandled(run, QStringLiteral("marker-corner"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F2"), ImageDialogTitle, picture),
                 run.tail().constData());

        saveAs(run, window, show);
        if (QTest::currentTestFailed())
            return;
        closeAndExpectExit(run, window);
        if (QTest::currentTestFailed())
            return;
    }

    {
        orbeltest::ProjectFixture fx;
        QVERIFY(fx.project->loadProject(show, false));
        Area *slice = firstSlice(*fx.project);
        QVERIFY(slice);
        QCOMPARE(fx.project->slices(true).size(), 1);
        QCOMPARE(slice->storedOutputPolygon().value(0), QPointF(double(0.2f), double(0.8f)));
        QVERIFY(orbeltest::shownMedium(slice));
        QCOMPARE(orbeltest::shownMedium(slice)->type(), int(AreaSource::IMAGE));
        QCOMPARE(orbeltest::shownMedium(slice)->path(), picture);
    }

    EditorRun run(folder.path(), arguments);
    ulong window = 0;
    // The title names the loaded file.
    startEditor(run, &window, QStringLiteral("show\\.orb"));
    if (QTest::currentTestFailed())
        return;
    saveAs(run, window, again);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(withoutIdCounter(orbeltest::fileBytes(again)), withoutIdCounter(orbeltest::fileBytes(show)));
    closeAndExpectExit(run, window);
}

// The current slice is locked with its key and the project saved; opened
// again, the slice is still locked and OSC cannot move, dim or hide it.
void TestEditorSession::lockedSliceRefusesOscAfterReopen()
{
    orbeltest::TempFolder folder;
    const QString locked = folder.file(QStringLiteral("locked.orb"));
    const QString again = folder.file(QStringLiteral("again.orb"));
    const auto firstSliceLocked = [](const QString &path) {
        orbeltest::ProjectFixture fx;
        const Area *slice = fx.project->loadProject(path, false) ? firstSlice(*fx.project) : nullptr;
        return slice && slice->locked;
    };

    QPolygonF corners;
    double opacity = 0;
    bool bypass = false;
    int quality = 0;
    {
        EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
        ulong window = 0;
        startEditor(run, &window, MainWindowTitle);
        if (QTest::currentTestFailed())
            return;
        // A key pressed before the window has the keyboard is lost: the file
        // tells whether the lock took, and L is pressed again only if not.
        QDeadlineTimer deadline(StepTimeoutMs * 2);
        do {
            QVERIFY2(pressKeys(window, {QStringLiteral("l")}), run.tail().constData());
            QFile::remove(locked);
            saveAs(run, window, locked);
            if (QTest::currentTestFailed())
                return;
        } while (!firstSliceLocked(locked) && !deadline.hasExpired());
        QVERIFY2(firstSliceLocked(locked), run.tail().constData());
        closeAndExpectExit(run, window);
        if (QTest::currentTestFailed())
            return;
        orbeltest::ProjectFixture fx;
        QVERIFY(fx.project->loadProject(locked, false));
        corners = firstSlice(*fx.project)->storedOutputPolygon();
        opacity = firstSlice(*fx.project)->opacity->normalizedValue();
        QVERIFY(!firstSlice(*fx.project)->hideSlice->toBool());
        QVERIFY(firstSlice(*fx.project)->perspectiveCorrector);
        bypass = firstSlice(*fx.project)->perspectiveCorrector->bypass->toBool();
        quality = firstSlice(*fx.project)->meshQuality();
    }

    EditorRun run(folder.path(), {locked, QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("locked\\.orb"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/output/topleft/x"), 0.3f));
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/opacity"), 0.25f));
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/hide"), 1));
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/perspective"), bypass ? 1 : 0));
    QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/quality"), quality == 2 ? 0 : 2));
    // Each is refused with a line of its own; a marker sent after them would
    // be one refusal too many for the log's burst and only counted.
    for (const char *address : {"output/topleft/x", "opacity", "hide", "perspective", "quality"}) {
        const QString line = QStringLiteral("OSC /orbel/slice1/%1: it is locked").arg(QLatin1String(address));
        QTRY_VERIFY2_WITH_TIMEOUT(run.logged(line), qPrintable(line + QLatin1Char('\n') + QString::fromUtf8(run.tail())),
                                  StepTimeoutMs);
    }
    saveAs(run, window, again);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);

    orbeltest::ProjectFixture fx;
    QVERIFY(fx.project->loadProject(again, false));
    Area *slice = firstSlice(*fx.project);
    QVERIFY(slice);
    QVERIFY(slice->locked);
    QCOMPARE(slice->storedOutputPolygon(), corners);
    QCOMPARE(slice->opacity->normalizedValue(), opacity);
    QVERIFY(opacity != 0.25);
    QVERIFY(!slice->hideSlice->toBool());
    QCOMPARE(slice->perspectiveCorrector->bypass->toBool(), bypass);
    QCOMPARE(slice->meshQuality(), quality);
}

namespace {

// The canvas view of a new project (a 1024 x 768 frame) in a canvas of that
// size: pixels per unit and the pixel of the frame's (0, 0).
struct CanvasView
{
    double scaleX, scaleY, offsetX, offsetY;
};

CanvasView fittedView(const QSize &canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double aw = w - 44;
    const double ah = h - 44;
    const double aspect = 1024.0 / 768.0;
    if (aspect > aw / ah)
        return {aw, -aw / aspect, 22, (h - 22) + (aw / aspect - ah) / 2};
    return {aspect * ah, -ah, 22 + (aw - aspect * ah) / 2, h - 22};
}

} // namespace

// The new project's slice covers the frame: its left top corner is dragged
// with the mouse (Alt held, so that it follows the mouse without snapping
// to the frame corner it starts on), saved, and found where it was dropped.
void TestEditorSession::dragCornerWithTheMouse()
{
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("dragged.orb"));
    EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    const XConnection::ChildWindow canvas = x.largestChild(window);
    QVERIFY2(canvas.id && canvas.rect.width() > 100, run.tail().constData());
    const CanvasView view = fittedView(canvas.rect.size());
    const QPoint corner = canvas.rect.topLeft()
                          + QPointF(view.offsetX, view.offsetY + view.scaleY).toPoint();
    const QPoint move(90, 70);
    const QString at = QStringLiteral("%1 %2");
    const auto position = [&](const QPoint &p) { return at.arg(p.x()).arg(p.y()).split(QLatin1Char(' ')); };
    QVERIFY2(xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + position(corner)),
             run.tail().constData());
    QVERIFY(xdotool(QStringList{QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"),
                                QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("--sync")}
                    + position(corner + QPoint(30, 20))
                    + QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + position(corner + move)
                    + QStringList{QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("keyup"),
                                  QStringLiteral("alt")}));
    saveAs(run, window, path);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);
    if (QTest::currentTestFailed())
        return;

    orbeltest::ProjectFixture fx;
    QVERIFY(fx.project->loadProject(path, false));
    Area *slice = firstSlice(*fx.project);
    QVERIFY(slice);
    const QPointF expected(move.x() / view.scaleX, 1 + move.y() / view.scaleY);
    const QPointF dropped = slice->storedOutputPolygon().value(0);
    // Within a pixel: the canvas may settle its fit by a rounding step after
    // its size was read on a busy machine; a lost mouse step is many pixels.
    const double pixelX = 1.0 / view.scaleX, pixelY = 1.0 / std::abs(view.scaleY);
    QVERIFY2(std::abs(dropped.x() - expected.x()) < pixelX && std::abs(dropped.y() - expected.y()) < pixelY,
             qPrintable(QStringLiteral("corner at (%1, %2), dropped at (%3, %4)")
                            .arg(dropped.x()).arg(dropped.y()).arg(expected.x()).arg(expected.y())));
    // The other corners stayed.
    QCOMPARE(slice->storedOutputPolygon().value(2), QPointF(1, 0));
}

void TestEditorSession::secondEditorForAgentRaisesFirst()
{
    orbeltest::TempFolder folder;
    const QStringList arguments{QStringLiteral("--agent"), QStringLiteral("e2e_key")};
    EditorRun first(folder.path(), arguments);
    ulong window = 0;
    startEditor(first, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;

    EditorRun second(folder.path(), arguments);
    QVERIFY2(second.finished(StartTimeoutMs), second.tail().constData());
    QVERIFY2(second.exitedCleanly(), second.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(first.logged(RaisedLine), first.tail().constData(), StepTimeoutMs);

    closeAndExpectExit(first, window);
}

// An editor started for an agent before any host runs is the normal case:
// it makes the shared blocks the host will find, and says nothing of faults.
void TestEditorSession::agentStartWithoutHostLogsNoFault()
{
    orbeltest::TempFolder folder;
    EditorRun run(folder.path(), {QStringLiteral("--agent"), QStringLiteral("e2e_quiet")});
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);
    QList<QByteArray> faults;
    for (const char *mark : {"WRN:", "CRITICAL:", "FATAL:", "failed", "succsess"})
        faults += run.linesWith(mark);
    QVERIFY2(faults.isEmpty(), faults.join('\n').constData());
    QVERIFY(!run.linesWith("Sync support create for:[ \"e2e_quiet_SYNC\" ]").isEmpty());
}

void TestEditorSession::hugeOutputSizeOpensHeld_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("held");
    // Scaled down keeping its shape: 768 pixels of 2^31-1 come to less than one.
    QTest::newRow("wide") << QSize(2147483647, 768) << QSize(16384, 1);
    QTest::newRow("square") << QSize(2147483647, 2147483647) << QSize(8192, 8192);
}

// A file whose header asks for an output frame of 2^31-1 pixels a side (the
// GL driver aborted on it) opens held to what the renders hold. The message
// that says so is drawn as it shows, over the canvas's frame, before anything
// is made at the held size (a software GL takes seconds to clear 8192 x 8192
// pixels); it answers Return; the editor renders and ends normally.
void TestEditorSession::hugeOutputSizeOpensHeld()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, held);
    orbeltest::TempFolder folder;
    const QString crash = folder.file(QStringLiteral("crash.orb"));
    {
        orbeltest::ProjectFixture fx;
        fx.project->newProject();
        QByteArray bytes = fx.project->fileBytes();
        char size[8];
        qToLittleEndian<qint32>(asked.width(), size);
        qToLittleEndian<qint32>(asked.height(), size + 4);
        QVERIFY(bytes.size() >= OutputWidthOffset + 8);
        bytes.replace(OutputWidthOffset, 8, size, 8);
        QVERIFY(orbeltest::writeFileBytes(crash, bytes));
    }
    EditorRun run(folder.path(), {crash, QStringLiteral("--disablerestore")});
    const ulong box = waitForWindow(run.pid(), LoadNoticeTitle);
    QVERIFY2(box, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(brightShare(box) > 0.01, run.tail().constData(), StepTimeoutMs);
    const QString madeAtHeld = QStringLiteral("Master render: framebuffers made for %1 x %2")
                                   .arg(held.width())
                                   .arg(held.height());
    QVERIFY2(run.linesWith(madeAtHeld.toUtf8()).isEmpty(), run.tail().constData());
    ulong window = waitForWindow(run.pid(), QStringLiteral("crash\\.orb"));
    QVERIFY2(window, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(colourShare(x, window, [](int r, int g, int b) { return r + g + b > 60; }) > 0.1,
                              run.tail().constData(), StepTimeoutMs);
    QVERIFY2(x.isShown(box), run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(box, {QStringLiteral("Return")}), !x.isShown(box)), run.tail().constData(),
                              StepTimeoutMs);

    startEditor(run, &window, QStringLiteral("crash\\.orb"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run.logged(QStringLiteral("the output frame size %1 x %2 from the project file is larger than the renders "
                                       "can hold (16384 pixels a side, 64 megapixels in all); it is scaled down to "
                                       "%3 x %4, keeping its shape.")
                            .arg(asked.width())
                            .arg(asked.height())
                            .arg(held.width())
                            .arg(held.height())),
             run.tail().constData());
    // What the open project holds now, as its autosave shows it.
    const QString autosave = folder.file(QStringLiteral(".crash.orb.autosave"));
    QTRY_VERIFY2_WITH_TIMEOUT(outputSizeIn(autosave) == held, run.tail().constData(), StepTimeoutMs);
    // The held frame is a change the file does not hold: closing asks first,
    // and the default answer lets it go.
    x.requestClose(window);
    const ulong question = waitForWindow(run.pid(), QStringLiteral("^Warning$"));
    QVERIFY2(question, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(question, {QStringLiteral("Return")}), !x.isShown(question)),
                              run.tail().constData(), StepTimeoutMs);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
}

void TestEditorSession::unreadableProjectAtStartGivesANewOne_data()
{
    QTest::addColumn<QString>("given");
    QTest::newRow("cut short") << QString();
    // Resolved against the folder the program starts in (an absolute path
    // takes the same way: tst_mainwindow's missingStartFileIsTold).
    QTest::newRow("missing, relative path") << QStringLiteral("no-such-show-7c2e.orb");
}

// A project file that cannot be read at start, or is not there, is told to
// the user, and the editor goes on with a new project of one slice, as a
// start without a file.
void TestEditorSession::unreadableProjectAtStartGivesANewOne()
{
    QFETCH(QString, given);
    orbeltest::TempFolder folder;
    const QString damaged = folder.file(QStringLiteral("damaged.orb"));
    const QString saved = folder.file(QStringLiteral("saved.orb"));
    if (given.isEmpty()) {
        orbeltest::ProjectFixture fx;
        fx.project->newGrid(2, 2, 0);
        const QByteArray bytes = fx.project->fileBytes();
        // Cut inside the slices' records: the file reads as cut short.
        QVERIFY(orbeltest::writeFileBytes(damaged, bytes.left(bytes.size() / 2)));
    } else {
        QVERIFY(!QFile::exists(given));
    }
    EditorRun run(folder.path(), {given.isEmpty() ? damaged : given, QStringLiteral("--disablerestore")});
    answerMessage(run, LoadFailedTitle);
    if (QTest::currentTestFailed())
        return;
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    saveAs(run, window, saved);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(recordCountIn(saved), 1);
    closeAndExpectExit(run, window);
    if (given.isEmpty()) {
        // The damaged file is left as it was.
        QVERIFY(orbeltest::fileBytes(damaged).size() > 0);
    } else {
        QVERIFY2(run.logged(QStringLiteral("does not exist")), run.tail().constData());
        QVERIFY(!QFile::exists(given));
    }
}

void TestEditorSession::signalsEndLikeAWindowClose_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("SIGTERM after an edit over OSC") << int(SIGTERM) << true;
    QTest::newRow("SIGINT with nothing changed") << int(SIGINT) << false;
}

// Without a question: unsaved work stays in the autosave file for the next
// start, the lock goes, and the shut-down runs to its end.
void TestEditorSession::signalsEndLikeAWindowClose()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, unsaved);
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    const QString autosave = folder.file(QStringLiteral(".show.orb.autosave"));
    {
        orbeltest::ProjectFixture fx;
        fx.project->newProject();
        QFile out(show);
        QVERIFY(fx.project->saveProject(&out, false));
    }
    EditorRun run(folder.path(), {show, QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("show\\.orb"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(Project::lockFileName(autosave)), run.tail().constData(), StepTimeoutMs);
    if (unsaved) {
        // Sent again until it shows: the editor may still be loading.
        QTRY_VERIFY2_WITH_TIMEOUT((sendOsc(QStringLiteral("/orbel/slice1/output/topleft/x"), 0.25f),
                                   orbeltest::firstSliceTopLeftX(autosave) == 0.25),
                                  run.tail().constData(), StepTimeoutMs);
    }

    QCOMPARE(::kill(pid_t(run.pid()), signalNumber), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
    QVERIFY2(run.logged(QStringLiteral("Orbel2 finished.")), run.tail().constData());
    QVERIFY(!QFileInfo::exists(Project::lockFileName(autosave)));
    QCOMPARE(QFileInfo::exists(autosave), unsaved);
    if (unsaved)
        QCOMPARE(orbeltest::firstSliceTopLeftX(autosave), 0.25);
}

void TestEditorSession::signalAtTheRestoreQuestionKeepsTheBackup_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("untitled");
    QTest::newRow("SIGTERM at \"Load the backup?\"") << int(SIGTERM) << false;
    QTest::newRow("SIGINT at \"Load the backup?\"") << int(SIGINT) << false;
    QTest::newRow("SIGTERM at the list of backups") << int(SIGTERM) << true;
    QTest::newRow("SIGINT at the list of backups") << int(SIGINT) << true;
}

// Nobody answered the question: the backup it asks about holds work that is
// in no file, and stays as it was for the next start; the project file too,
// and no lock or new autosave file is left behind.
void TestEditorSession::signalAtTheRestoreQuestionKeepsTheBackup()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, untitled);
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    const QString autosaveFolder = folder.file(QStringLiteral("data/KORDALIN/Orbel2Pro/autosave"));
    const QString backup = untitled ? autosaveFolder + QStringLiteral("/2026-01-01-00-00-00.orb.autosave")
                                    : folder.file(QStringLiteral(".show.orb.autosave"));
    QByteArray showBytes;
    QByteArray backupBytes;
    {
        orbeltest::ProjectFixture fx;
        fx.project->newProject();
        showBytes = fx.project->fileBytes();
        fx.project->newGrid(2, 2, 0);
        backupBytes = fx.project->fileBytes();
    }
    QVERIFY(QDir().mkpath(autosaveFolder));
    QVERIFY(orbeltest::writeFileBytes(backup, backupBytes));
    if (!untitled)
        QVERIFY(orbeltest::writeFileBytes(show, showBytes));

    EditorRun run(folder.path(), untitled ? QStringList() : QStringList{show});
    const QString question = untitled ? QStringLiteral("^Autosave backup restoring") : QStringLiteral("^Orbel restore system");
    QVERIFY2(waitForWindow(run.pid(), question), run.tail().constData());

    QCOMPARE(::kill(pid_t(run.pid()), signalNumber), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
    QVERIFY2(run.logged(QStringLiteral("Orbel2 finished.")), run.tail().constData());

    QVERIFY2(orbeltest::fileBytes(backup) == backupBytes, run.tail().constData());
    if (!untitled)
        QVERIFY(orbeltest::fileBytes(show) == showBytes);
    const QStringList left = QDir(QFileInfo(backup).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    const QStringList expected = untitled ? QStringList{QFileInfo(backup).fileName()}
                                          : QStringList{QStringLiteral(".show.orb.autosave"), QStringLiteral("show.orb")};
    QCOMPARE(left, expected);
}

// A controller that streams valid messages faster than the editor can take
// them one by one: the editor still hears a message sent in the middle of
// the stream, and SIGTERM still ends it through its shut-down.
namespace {

// liblo's sender, as a desk's own software sends; no types, no values.
bool oscsend(const QString &address, const QString &types = QString(), const QStringList &values = {})
{
    QProcess process;
    QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(OscPort), address};
    if (!types.isEmpty())
        arguments << types << values;
    process.start(QStringLiteral("oscsend"), arguments);
    return process.waitForFinished(StepTimeoutMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

// Another program holds UDP 7555 when the editor starts: the log says that
// OSC input is off and why, a desk's command goes to the holder, not the
// editor; once the port is free the editor's next try binds and says so.
// Then messages a desk sends wrongly are each refused with a line, a flood
// of them is counted by address, a value beyond its range is told once,
// and the project saved after them is the one saved before.
void TestEditorSession::heldOscPortIsToldThenInputStartsWhenFree()
{
    orbeltest::TempFolder folder;
    const QString show = orbeltest::saveProjectFile(folder.file(QStringLiteral("show.orb")), 2, 2);
    const QString before = folder.file(QStringLiteral("before.orb"));
    const QString after = folder.file(QStringLiteral("after.orb"));
    QVERIFY(!show.isEmpty());
    // The port may still be held by a test of another suite that is ending:
    // a fresh socket tries again.
    std::unique_ptr<QUdpSocket> holder;
    const auto holdPort = [&holder] {
        holder = std::make_unique<QUdpSocket>();
        return holder->bind(QHostAddress::Any, OscPort, QUdpSocket::DontShareAddress);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(holdPort(), qPrintable(holder->errorString()), StepTimeoutMs);

    EditorRun run(folder.path(), {show, QStringLiteral("--disablerestore")});
    const ulong window = waitForWindow(run.pid(), QStringLiteral("show\\.orb"));
    QVERIFY2(window, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(StartComplete), run.tail().constData(), StartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(QStringLiteral("UDP port 7555 is in use by another program")),
                              run.tail().constData(), StartTimeoutMs);
    QCOMPARE(run.linesWith("OSC input is off").size(), 1);
    QVERIFY(oscsend(QStringLiteral("/orbel/slice1/quality"), QStringLiteral("s"), {QStringLiteral("while-off")}));
    QTRY_VERIFY_WITH_TIMEOUT(holder->hasPendingDatagrams(), StepTimeoutMs);
    saveAs(run, window, before);
    if (QTest::currentTestFailed())
        return;

    holder.reset();
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(QStringLiteral("OSC input is on again: UDP port 7555 came free")),
                              run.tail().constData(), StepTimeoutMs);
    QVERIFY(run.logged(OscListening));
    QCOMPARE(run.linesWith("OSC input is off").size(), 1);
    QVERIFY(!run.logged(QStringLiteral("while-off")));

    struct Refused
    {
        const char *address;
        const char *types;
        QStringList values;
        const char *logged;
    };
    const QList<Refused> refused{
        {"/orbel/playlist1/volume", "", {}, "OSC /orbel/playlist1/volume: there is no playlist 1"},
        {"/orbel/pixelpusher/autothrottle", "N", {}, "OSC /orbel/pixelpusher/autothrottle: no command has this address"},
        {"/orbel/slice9/opacity", "f", {"0.5"}, "OSC /orbel/slice9/opacity: there is no slice 9 (the project has 4)"},
        {"/orbel/slice1/opacity", "N", {}, "OSC /orbel/slice1/opacity: the command carries no value"},
        {"/orbel/slice1/fadeIn", "f", {"2"}, "OSC /orbel/slice1/fadeIn: no command has this address"},
        {"/orbel/qml/Ring/RingSize", "f", {"0.5"}, "OSC /orbel/qml/Ring/RingSize: no command has this address"},
    };
    for (const Refused &r : refused) {
        QVERIFY(oscsend(QLatin1String(r.address), QLatin1String(r.types), r.values));
        QTRY_VERIFY2_WITH_TIMEOUT(run.linesWith(r.logged).size() == 1, qPrintable(r.address + run.tail()),
                                  StepTimeoutMs);
    }

    QVERIFY(oscsend(QStringLiteral("/orbel/slice2/opacity"), QStringLiteral("f"), {QStringLiteral("1e30")}));
    QTRY_VERIFY2_WITH_TIMEOUT(run.linesWith("OSC /orbel/slice2/opacity: the value 1e+30 is out of range").size() == 1,
                              run.tail().constData(), StepTimeoutMs);

    // A desk floods two addresses the editor does not have: what the log
    // leaves out is counted address by address.
    QUdpSocket desk;
    for (int i = 0; i < 60; ++i) {
        const QByteArray datagram = OSCMessage(i % 3 ? QStringLiteral("/orbel/desk/fader1")
                                                     : QStringLiteral("/orbel/desk/fader2"),
                                               {0.5}).encoded();
        QVERIFY(desk.writeDatagram(datagram, QHostAddress::LocalHost, OscPort) == datagram.size());
    }
    // The count is written with the next line from that place after the
    // second in which the flood came.
    QTRY_VERIFY2_WITH_TIMEOUT((oscsend(QStringLiteral("/orbel/slice4/marker"), QStringLiteral("f"), {QStringLiteral("1")}),
                               !run.linesWith("more messages like this were not written: OSC /orbel/desk/fader1 (").isEmpty()),
                              run.tail().constData(), StepTimeoutMs);
    const QByteArray summary = run.linesWith("more messages like this were not written").last();
    QVERIFY2(summary.contains("OSC /orbel/desk/fader2 ("), summary.constData());

    QVERIFY(oscsend(QStringLiteral("/orbel/slice2/opacity"), QStringLiteral("f"), {QStringLiteral("1e30")}));
    waitForOscHandled(run, QStringLiteral("marker-clamped"));
    QCOMPARE(run.linesWith("OSC /orbel/slice2/opacity: the value 1e+30 is out of range").size(), 1);

    saveAs(run, window, after);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(withoutIdCounter(orbeltest::fileBytes(after)), withoutIdCounter(orbeltest::fileBytes(before)));
    closeAndExpectExit(run, window);
}

void TestEditorSession::floodOfValidOscLeavesTheEditorListening()
{
    orbeltest::TempFolder folder;
    EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;

    std::atomic<bool> flooding{true};
    std::atomic<qint64> sent{0};
    std::vector<std::unique_ptr<QThread>> flooders;
    const auto stopFlood = qScopeGuard([&] {
        flooding = false;
        for (const auto &flooder : flooders)
            flooder->wait();
    });
    // The mesh quality rebuilds the slice's mesh at every change: the
    // editor's work for one message outweighs the reading of it.
    for (const char *address : {"/orbel/slice1/quality", "/orbel/slice1/output/topleft/x"}) {
        flooders.emplace_back(QThread::create([&flooding, &sent, address] {
            QUdpSocket socket;
            QVector<QByteArray> messages;
            for (int i = 0; i < 99; ++i) {
                const QVariant value = QByteArray(address).endsWith("quality") ? QVariant(i % 3) : QVariant(i / 99.0f);
                messages << OSCMessage(QLatin1String(address), {value}).encoded();
            }
            for (int i = 0; flooding; ++i) {
                socket.writeDatagram(messages.at(i % messages.size()), QHostAddress::LocalHost, OscPort);
                ++sent;
            }
        }));
        flooders.back()->start();
    }
    // Well past what the editor takes one at a time.
    QTRY_VERIFY_WITH_TIMEOUT(sent > 500000, StepTimeoutMs);
    // Sent again until it shows: the socket may drop one of the flood's.
    const QString marker = QStringLiteral("marker-flood");
    const QByteArray probe = OSCMessage(QStringLiteral("/orbel/slice1/lock"), {marker}).encoded();
    QUdpSocket socket;
    QTRY_VERIFY2_WITH_TIMEOUT((socket.writeDatagram(probe, QHostAddress::LocalHost, OscPort), run.logged(marker)),
                              run.tail().constData(), StepTimeoutMs);

    QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
    QVERIFY2(run.logged(QStringLiteral("Orbel2 finished.")), run.tail().constData());
}

// F3 and the file dialog bind a movie to the selected slice; the saved
// project, opened again, reads the same file and shows its pictures.
void TestEditorSession::movieBoundWithF3PlaysAgainAfterReload()
{
    const QString movie = orbeltest::MovieClips::shared().colour(QStringLiteral("red"));
    QVERIFY2(!movie.isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("movie.orb"));
    const QStringList arguments{show, QStringLiteral("--disablerestore")};
    const QString loaded = QStringLiteral("Movie is loaded");
    const QString shown = QStringLiteral("Preview frame ready.");
    {
        // The file does not exist yet: the first start is one without it.
        EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
        ulong window = 0;
        startEditor(run, &window, MainWindowTitle);
        if (QTest::currentTestFailed())
            return;
        // The file is examined before the dialog goes: the slice holds the
        // movie once the dialog is gone.
        QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F3"), MovieDialogTitle, movie),
                 run.tail().constData());
        saveAs(run, window, show);
        if (QTest::currentTestFailed())
            return;
        closeAndExpectExit(run, window);
        if (QTest::currentTestFailed())
            return;
    }

    {
        orbeltest::ProjectFixture fx;
        QVERIFY(fx.project->loadProject(show, false));
        Area *slice = firstSlice(*fx.project);
        QVERIFY(orbeltest::shownMedium(slice));
        QCOMPARE(orbeltest::shownMedium(slice)->type(), int(AreaSource::MOVIE));
        QCOMPARE(orbeltest::shownMedium(slice)->path(), movie);
    }

    EditorRun run(folder.path(), arguments);
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("movie\\.orb"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(loaded) && run.logged(shown), run.tail().constData(), StepTimeoutMs);
    closeAndExpectExit(run, window);
    // The movie that played was the file bound before.
    QVERIFY2(run.logged(QStringLiteral("Video unloaded: \"%1\"").arg(movie)), run.tail().constData());
}

// A red picture bound with F2, a slice added with Q, Ctrl+Z: the canvas is
// red again (the added slice covered it with the default picture), the
// title marks the unsaved work, and the project saved under a name typed
// without extension is "<name>.orb" and holds the red picture.
void TestEditorSession::redImageStaysThroughUndoOfAnAddedSlice()
{
    orbeltest::TempFolder folder;
    const QString picture = folder.file(QStringLiteral("red.png"));
    QVERIFY(solidPicture(Qt::red).save(picture, "PNG"));
    EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));

    QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F2"), ImageDialogTitle, picture),
             run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(redShare(x, window) > 0.3, run.tail().constData(), StepTimeoutMs);

    QVERIFY(pressKeys(window, {QStringLiteral("q")}));
    QTRY_VERIFY2_WITH_TIMEOUT(redShare(x, window) < 0.05, run.tail().constData(), StepTimeoutMs);
    QVERIFY(pressKeys(window, {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY2_WITH_TIMEOUT(redShare(x, window) > 0.3, run.tail().constData(), StepTimeoutMs);
    QVERIFY2(windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));

    const QString typed = folder.file(QStringLiteral("undone"));
    const QString saved = typed + QStringLiteral(".orb");
    const ulong save = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+s")}, SaveDialogTitle);
    QVERIFY2(save, run.tail().constData());
    QVERIFY2(submitFileName(save, typed, [&] { return QFile::exists(saved) && !x.isShown(save); }),
             run.tail().constData());
    QVERIFY(!QFile::exists(typed));
    QTRY_VERIFY_WITH_TIMEOUT(!windowName(window).contains(QLatin1Char('*')), StepTimeoutMs);
    closeAndExpectExit(run, window);

    orbeltest::ProjectFixture fx;
    QVERIFY(fx.project->loadProject(saved, false));
    QCOMPARE(fx.project->slices(true).size(), 1);
    AreaSource *medium = orbeltest::shownMedium(firstSlice(*fx.project));
    QVERIFY(medium);
    QCOMPARE(medium->type(), int(AreaSource::IMAGE));
    QCOMPARE(medium->path(), picture);
}

void TestEditorSession::projectOpenedAfterAnotherTakesNothingOfIt_data()
{
    QTest::addColumn<bool>("inPlaylist");
    QTest::newRow("bound to the slice") << false;
    // As F2 binds a picture to all slices.
    QTest::newRow("in the slice's playlist") << true;
}

// A project shows a red picture; Ctrl+L opens a second one whose slice names
// that picture's source, which the second file does not hold (its key
// damaged). The second project finds only its own media, as when it is
// opened first: the load is told, the canvas is not red, and its save
// holds nothing of the first project.
void TestEditorSession::projectOpenedAfterAnotherTakesNothingOfIt()
{
    QFETCH(bool, inPlaylist);
    orbeltest::TempFolder folder;
    const QString picture = folder.file(QStringLiteral("red.png"));
    const QString former = folder.file(QStringLiteral("former.orb"));
    const QString damaged = folder.file(QStringLiteral("damaged.orb"));
    const QString saved = folder.file(QStringLiteral("saved.orb"));
    QVERIFY(solidPicture(Qt::red).save(picture, "PNG"));
    const QByteArray key = streamedText(picture);
    {
        orbeltest::ProjectFixture fx;
        fx.project->newProject();
        AreaSource *red = fx.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant());
        AreaSource *list = inPlaylist ? fx.factory->create(AreaSource::PLAYLIST, QStringLiteral("list"), QVariant())
                                      : nullptr;
        if (list)
            list->addSource(red);
        firstSlice(*fx.project)->setSource(list ? list : red);
        QFile file(former);
        QVERIFY(fx.project->saveProject(&file, false));
    }
    QByteArray bytes = orbeltest::fileBytes(former);
    QCOMPARE(bytes.count(key), 1);
    QString changed = picture;
    changed.replace(QStringLiteral("red.png"), QStringLiteral("rad.png"));
    bytes.replace(key, streamedText(changed));
    QVERIFY(orbeltest::writeFileBytes(damaged, bytes));

    EditorRun run(folder.path(), {former, QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("former\\.orb"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(redShare(x, window) > 0.3, run.tail().constData(), StepTimeoutMs);

    const ulong dialog = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+l")},
                                            QStringLiteral("^Open ORBEL 2 project"));
    QVERIFY2(dialog, run.tail().constData());
    QVERIFY2(submitFileName(dialog, damaged, [&] { return !x.isShown(dialog); }), run.tail().constData());
    answerMessage(run, LoadNoticeTitle);
    if (QTest::currentTestFailed())
        return;
    // The editor's output reaches the test as its events are processed.
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(QStringLiteral("which is not among the sources")), run.tail().constData(),
                              StepTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(windowName(window).contains(QStringLiteral("damaged.orb")), run.tail().constData(),
                              StepTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(redShare(x, window) < 0.05, run.tail().constData(), StepTimeoutMs);

    saveAs(run, window, saved);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(orbeltest::fileBytes(saved).count(key), 0);
    closeAndExpectExit(run, window);
}

void TestEditorSession::unshownMediaOfAFileStayWithIt_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("Ctrl+L a project without media") << true;
    QTest::newRow("Project > New") << false;
}

// A file whose slices name lists it does not hold (a digit of each list's
// key damaged): its own lists, a picture and a colour, are shown by
// nothing. After it, a project without media opened with Ctrl+L, or a new
// one (Ctrl+Shift+N), is saved as it is when it comes first: nothing of
// that file goes into it.
void TestEditorSession::unshownMediaOfAFileStayWithIt()
{
    QFETCH(bool, reopen);
    orbeltest::TempFolder folder;
    const QString picture = folder.file(QStringLiteral("red.png"));
    const QString unshown = folder.file(QStringLiteral("unshown.orb"));
    const QString plain = folder.file(QStringLiteral("plain.orb"));
    const QString first = folder.file(QStringLiteral("first.orb"));
    const QString after = folder.file(QStringLiteral("after.orb"));
    QVERIFY(solidPicture(Qt::red).save(picture, "PNG"));
    QStringList keys;
    QVERIFY(orbeltest::saveProjectWithUnshownMedia(unshown, picture, &keys));
    QVERIFY(!orbeltest::saveProjectFile(plain, 1, 1).isEmpty());

    QStringList arguments{QStringLiteral("--disablerestore")};
    if (reopen)
        arguments.prepend(plain);
    EditorRun run(folder.path(), arguments);
    ulong window = 0;
    startEditor(run, &window, reopen ? QStringLiteral("plain\\.orb") : MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    // The project as it saves when nothing came before it.
    saveAs(run, window, first);
    if (QTest::currentTestFailed())
        return;

    const auto open = [&](const QString &path) {
        const ulong dialog = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+l")},
                                                QStringLiteral("^Open ORBEL 2 project"));
        QVERIFY2(dialog, run.tail().constData());
        QVERIFY2(submitFileName(dialog, path, [&] { return !x.isShown(dialog); }), run.tail().constData());
    };
    open(unshown);
    if (QTest::currentTestFailed())
        return;
    // The links it does not hold are told.
    answerMessage(run, LoadNoticeTitle);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(windowName(window).contains(QStringLiteral("unshown.orb")), run.tail().constData(),
                              StepTimeoutMs);
    if (reopen) {
        open(plain);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(windowName(window).contains(QStringLiteral("plain.orb")), run.tail().constData(),
                                  StepTimeoutMs);
    } else {
        QVERIFY(pressKeys(window, {QStringLiteral("ctrl+shift+n")}));
        QTRY_VERIFY2_WITH_TIMEOUT(!windowName(window).contains(QStringLiteral("unshown.orb")),
                                  run.tail().constData(), StepTimeoutMs);
    }
    saveAs(run, window, after);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);

    const QByteArray saved = orbeltest::fileBytes(after);
    const QByteArray alone = orbeltest::fileBytes(first);
    QCOMPARE(saved.size(), alone.size());
    for (const QString &key : qAsConst(keys))
        QVERIFY2(!saved.contains(orbeltest::storedName(key)), qPrintable(key));
    // A new project takes its ids on from the counter of the one before.
    if (reopen)
        QCOMPARE(saved, alone);
}

void TestEditorSession::killedAfterAChangeOffersItBack_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("source parameter") << "parameter";
    QTest::newRow("pixel binding") << "binding";
    QTest::newRow("DMX device") << "device";
}

// An editor given one change (a colour's Brightness typed in the media
// manager, pixels bound in the pixel-mapping window, an Art-Net device
// added) is killed with SIGKILL once its autosave file holds the change.
// The next start offers the work back; restored and saved, it holds the
// change.
void TestEditorSession::killedAfterAChangeOffersItBack()
{
    QFETCH(QString, change);
    orbeltest::TempFolder folder;
    QString autosave;
    {
        QProcess driver;
        driver.setProcessEnvironment(orbeltest::editorEnvironment(folder.path()));
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(ORBEL_EDITOR_DRIVER), {change});
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += driver.readAllStandardOutput()).contains('\n'), said.constData(),
                                  StartTimeoutMs);
        QVERIFY2(said.startsWith("CHANGED "), said.constData());
        autosave = QString::fromLocal8Bit(said.mid(8).trimmed());
        QCOMPARE(::kill(pid_t(driver.processId()), SIGKILL), 0);
        QVERIFY(driver.waitForFinished(StepTimeoutMs));
    }
    QVERIFY2(QFileInfo::exists(autosave), qPrintable(autosave));

    const auto holdsTheChange = [&change](const Project &project) {
        if (change == QLatin1String("parameter")) {
            const Parameter *brightness = brightnessOf(orbeltest::shownMedium(firstSlice(project)));
            return brightness && brightness->toDouble() == 1.0;
        }
        if (change == QLatin1String("binding")) {
            const PixelMappingBlock block = pixelBlockOf(project);
            return block.entries.size() == 1 && !block.entries.first().bindings.isEmpty();
        }
        return dmxDevicesIn(project) == 1;
    };
    {
        orbeltest::ProjectFixture fx;
        QVERIFY(fx.project->loadProject(autosave, false));
        QVERIFY(holdsTheChange(*fx.project));
    }

    EditorRun run(folder.path(), {});
    const ulong offer = waitForWindow(run.pid(), QStringLiteral("^Autosave backup restoring"));
    QVERIFY2(offer, run.tail().constData());
    // Restore is the dialog's default button; Return is pressed again until
    // the dialog has the keyboard and goes.
    QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(offer, {QStringLiteral("Return")}), !x.isShown(offer)),
                              run.tail().constData(), StepTimeoutMs);
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    const QString saved = folder.file(QStringLiteral("recovered.orb"));
    saveAs(run, window, saved);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);

    orbeltest::ProjectFixture fx;
    QVERIFY(fx.project->loadProject(saved, false));
    QVERIFY(holdsTheChange(*fx.project));
}

// The autosave file of an untitled project: the one file of that kind in
// the run's folders; empty while there is none.
QString untitledAutosave(const QString &root)
{
    QDirIterator files(root, {QStringLiteral("*.orb.autosave")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// What a project file says of its slices: how many, the picture each shows,
// and the output corners of each.
struct SlicesIn
{
    QStringList pictures;
    QList<QPolygonF> corners;

    static SlicesIn of(const QString &path)
    {
        SlicesIn read;
        orbeltest::ProjectFixture fx;
        orbeltest::PromptRecorder prompts;
        if (path.isEmpty() || !fx.project->loadProject(path, false))
            return read;
        for (MapPrimitive *primitive : fx.project->slices(true)) {
            auto *slice = qobject_cast<Area *>(primitive);
            AreaSource *medium = orbeltest::shownMedium(slice);
            read.pictures << (medium ? medium->path() : QString());
            read.corners << (slice ? slice->storedOutputPolygon() : QPolygonF());
        }
        return read;
    }
};

// New project, a red picture bound with F2, Ctrl+A, Ctrl+C, Ctrl+V, as a
// user does it in the program: the paste used to leave the program without
// an undo history for its edits, so that bindings, drags and nudges after it
// never reached the autosave file. Here, after the paste, a yellow picture
// bound with F2, a drag of the top slice by its label and Shift+Left each
// mark the title and reach the autosave; the editor is then killed with
// SIGKILL, the next start offers the work back, and restored and saved it
// holds all three edits.
void TestEditorSession::editsAfterAPasteAreOfferedBackAfterAKill()
{
    orbeltest::TempFolder folder;
    const QString red = folder.file(QStringLiteral("red.png"));
    const QString yellow = folder.file(QStringLiteral("yellow.png"));
    QVERIFY(solidPicture(Qt::red).save(red, "PNG"));
    QVERIFY(solidPicture(Qt::yellow).save(yellow, "PNG"));
    SlicesIn last;
    {
        EditorRun run(folder.path(), {QStringLiteral("--disablerestore")});
        ulong window = 0;
        startEditor(run, &window, MainWindowTitle);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F2"), ImageDialogTitle, red),
                 run.tail().constData());
        // The autosave file tells when the keys took.
        const auto autosaved = [&](const std::function<bool(const SlicesIn &)> &holds) {
            QDeadlineTimer deadline(StepTimeoutMs);
            while (!deadline.hasExpired()) {
                last = SlicesIn::of(untitledAutosave(folder.path()));
                if (holds(last))
                    return true;
                QTest::qWait(200);
            }
            return false;
        };
        QVERIFY2(autosaved([&](const SlicesIn &in) { return in.pictures == QStringList{red}; }),
                 run.tail().constData());
        // Made smaller (Page Down twice), so that the moves below stay
        // inside the frame, which would hold the slice back.
        const QPolygonF frame = last.corners.value(0);
        QVERIFY(pressKeys(window, {QStringLiteral("Next"), QStringLiteral("Next")}));
        QVERIFY2(autosaved([&](const SlicesIn &in) {
                     return in.corners.size() == 1 && in.corners.value(0).boundingRect().width() < frame.boundingRect().width() * 0.9;
                 }),
                 run.tail().constData());

        QVERIFY(pressKeys(window, {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c"), QStringLiteral("ctrl+v")}));
        QVERIFY2(autosaved([&](const SlicesIn &in) { return in.pictures == QStringList({red, red}); }),
                 run.tail().constData());

        // The edits after the paste. A picture for both slices:
        QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F2"), ImageDialogTitle, yellow),
                 run.tail().constData());
        QVERIFY2(autosaved([&](const SlicesIn &in) { return in.pictures == QStringList({yellow, yellow}); }),
                 run.tail().constData());
        QVERIFY2(windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));
        const QPolygonF whole = last.corners.value(0);

        // The top slice (the pasted one) dragged by its label, in the frame's middle.
        const XConnection::ChildWindow canvas = x.largestChild(window);
        QVERIFY2(canvas.id && canvas.rect.width() > 100, run.tail().constData());
        const CanvasView view = fittedView(canvas.rect.size());
        const QPoint label = canvas.rect.topLeft()
                             + QPointF(view.offsetX + view.scaleX / 2, view.offsetY + view.scaleY / 2).toPoint();
        const QString at = QStringLiteral("%1 %2");
        const auto position = [&](const QPoint &p) { return at.arg(p.x()).arg(p.y()).split(QLatin1Char(' ')); };
        // A click on the empty canvas beside the frame clears the selection
        // of Ctrl+A; the press on the label then takes the top slice alone.
        QVERIFY(xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")}
                        + position(canvas.rect.topLeft() + QPoint(6, 6)) + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + position(label)));
        QVERIFY(xdotool(QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                                    QStringLiteral("--sync")}
                        + position(label + QPoint(-10, -8)) + QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")}
                        + position(label + QPoint(-30, -24)) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}));
        QVERIFY2(autosaved([&](const SlicesIn &in) {
                     return in.corners.size() == 2 && in.corners.contains(whole)
                            && in.corners.value(0) != in.corners.value(1);
                 }),
                 run.tail().constData());
        const int moved = last.corners.value(0) == whole ? 1 : 0;
        const QPolygonF dropped = last.corners.value(moved);
        QVERIFY(dropped.value(0).x() < whole.value(0).x());

        // Clicked where it was dropped, and nudged with Shift+Left. (The
        // click: after a drag the canvas gets no keys until the next click.)
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("shift+Left")}));
        QVERIFY2(autosaved([&](const SlicesIn &in) {
                     return in.corners.value(1 - moved) == whole
                            && in.corners.value(moved).value(0).x() < dropped.value(0).x();
                 }),
                 run.tail().constData());
        QVERIFY2(windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));

        QCOMPARE(::kill(pid_t(run.pid()), SIGKILL), 0);
        QVERIFY(run.finished(StepTimeoutMs));
    }

    EditorRun run(folder.path(), {});
    const ulong offer = waitForWindow(run.pid(), QStringLiteral("^Autosave backup restoring"));
    QVERIFY2(offer, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(offer, {QStringLiteral("Return")}), !x.isShown(offer)),
                              run.tail().constData(), StepTimeoutMs);
    ulong window = 0;
    startEditor(run, &window, MainWindowTitle);
    if (QTest::currentTestFailed())
        return;
    const QString saved = folder.file(QStringLiteral("recovered.orb"));
    saveAs(run, window, saved);
    if (QTest::currentTestFailed())
        return;
    closeAndExpectExit(run, window);

    const SlicesIn recovered = SlicesIn::of(saved);
    QCOMPARE(recovered.pictures, QStringList({yellow, yellow}));
    QCOMPARE(recovered.corners, last.corners);
}

// A project saved with a yellow slice, the slice deleted (a plain one takes
// its place) and the editor killed with SIGKILL. Opened again, "Load the
// backup?" answered with Return (Yes) opens the work as unsaved work under
// the project's name, while the project file keeps what was saved; killed
// again, the next opening offers the work again; closed with Discard at the
// save question, the saved file is as it was and the backup is gone.
void TestEditorSession::acceptedBackupLeavesTheSavedFile()
{
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    const QString backup = folder.file(QStringLiteral(".show.orb.autosave"));
    const QString yellow = folder.file(QStringLiteral("yellow.png"));
    QVERIFY(solidPicture(Qt::yellow).save(yellow, "PNG"));
    {
        EditorRun run(folder.path(), {});
        ulong window = 0;
        startEditor(run, &window, MainWindowTitle);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(bindToAllSlices(run, window, QStringLiteral("F2"), ImageDialogTitle, yellow),
                 run.tail().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(yellowShare(x, window) > 0.3, run.tail().constData(), StepTimeoutMs);
        saveAs(run, window, show);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(!windowName(window).contains(QLatin1Char('*')), run.tail().constData(),
                                  StepTimeoutMs);
        QVERIFY(pressKeys(window, {QStringLiteral("Delete")}));
        QTRY_VERIFY2_WITH_TIMEOUT(yellowShare(x, window) < 0.05, run.tail().constData(), StepTimeoutMs);
        // The deletion's undo point writes the autosave file before the
        // title shows it.
        QTRY_VERIFY2_WITH_TIMEOUT(windowName(window).contains(QLatin1Char('*')), run.tail().constData(),
                                  StepTimeoutMs);
        QVERIFY(QFileInfo::exists(backup));
        QCOMPARE(::kill(pid_t(run.pid()), SIGKILL), 0);
        QVERIFY(run.finished(StepTimeoutMs));
    }
    const QByteArray saved = orbeltest::fileBytes(show);
    QVERIFY(!saved.isEmpty());

    for (const bool killedAgain : {true, false}) {
        EditorRun run(folder.path(), {show});
        const ulong question = waitForWindow(run.pid(), QStringLiteral("^Orbel restore system$"));
        QVERIFY2(question, run.tail().constData());
        // Yes is the default answer.
        QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(question, {QStringLiteral("Return")}), !x.isShown(question)),
                                  run.tail().constData(), StepTimeoutMs);
        ulong window = 0;
        startEditor(run, &window, QStringLiteral("show\\.orb"));
        if (QTest::currentTestFailed())
            return;
        // The file holds what was saved; the work is open as unsaved work,
        // and stays in the autosave file.
        QVERIFY2(orbeltest::fileBytes(show) == saved, run.tail().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(windowName(window).contains(QStringLiteral("show.orb*")),
                                  qPrintable(windowName(window) + run.tail()), StepTimeoutMs);
        QVERIFY2(!SlicesIn::of(backup).pictures.contains(yellow), run.tail().constData());
        if (killedAgain) {
            QCOMPARE(::kill(pid_t(run.pid()), SIGKILL), 0);
            QVERIFY(run.finished(StepTimeoutMs));
            continue;
        }
        x.requestClose(window);
        const ulong ask = waitForWindow(run.pid(), QStringLiteral("^Warning$"));
        QVERIFY2(ask, run.tail().constData());
        // Discard is the save question's default answer.
        QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(ask, {QStringLiteral("Return")}), !x.isShown(ask)),
                                  run.tail().constData(), StepTimeoutMs);
        QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
        QVERIFY2(run.exitedCleanly(), run.tail().constData());
    }
    QVERIFY(orbeltest::fileBytes(show) == saved);
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(SlicesIn::of(show).pictures, QStringList{yellow});
}

// A project opened and killed without a change: its autosave file holds what
// the load made of the project file, the windows' named blocks included, and
// the next opening asks nothing. The file is one this editor did not write
// itself: its named blocks are not the windows' own.
void TestEditorSession::untouchedProjectKilledLeavesNoWork_data()
{
    QTest::addColumn<QString>("project");
    QTest::newRow("saved by the editor") << "own";
    QTest::newRow("written by another program") << "elsewhere";
    QTest::newRow("new project") << "new";
}

// Opened or made, never edited, and killed: nothing was unsaved, so no
// autosave file is left, and the next start (with the file or without one)
// asks nothing and shows the project as it was.
void TestEditorSession::untouchedProjectKilledLeavesNoWork()
{
    QFETCH(QString, project);
    orbeltest::TempFolder folder;
    const QString show = folder.file(QStringLiteral("show.orb"));
    const QString backup = folder.file(QStringLiteral(".show.orb.autosave"));
    const QString autosaveFolder = folder.file(QStringLiteral("data/KORDALIN/Orbel2Pro/autosave"));
    if (project == QLatin1String("own")) {
        QVERIFY(!orbeltest::saveProjectFile(show, 2, 2).isEmpty());
    } else if (project == QLatin1String("elsewhere")) {
        QVERIFY(QFile::copy(qEnvironmentVariable("ORBEL_TEST_DATA")
                                + QStringLiteral("/projectfile/grid-written-elsewhere.orb"),
                            show));
        QVERIFY(QFile::setPermissions(show, QFile::ReadOwner | QFile::WriteOwner));
    }
    const bool untitled = project == QLatin1String("new");
    const QStringList arguments = untitled ? QStringList() : QStringList{show};
    const QString title = untitled ? QStringLiteral("^ORBEL 2.* - new$") : QStringLiteral("show\\.orb");
    const QByteArray saved = orbeltest::fileBytes(show);
    {
        EditorRun run(folder.path(), arguments);
        ulong window = 0;
        startEditor(run, &window, title);
        if (QTest::currentTestFailed())
            return;
        // Every message before the marker has had its effect.
        waitForOscHandled(run, QStringLiteral("untouched"));
        QVERIFY2(!windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));
        QCOMPARE(::kill(pid_t(run.pid()), SIGKILL), 0);
        QVERIFY(run.finished(StepTimeoutMs));
    }
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(QDir(autosaveFolder).entryList({QStringLiteral("*.autosave")}, QDir::Files | QDir::Hidden),
             QStringList());

    EditorRun run(folder.path(), arguments);
    // A question would hold the start up: it is either done or asking.
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(StartComplete) || shownWindow(run.pid(), QStringLiteral("^Orbel restore system"))
                                  || shownWindow(run.pid(), QStringLiteral("^Autosave backup restoring")),
                              run.tail().constData(), StartTimeoutMs);
    QVERIFY2(run.logged(StartComplete), run.tail().constData());
    const ulong window = waitForWindow(run.pid(), title);
    QVERIFY2(window, run.tail().constData());
    QVERIFY2(!windowName(window).contains(QLatin1Char('*')), qPrintable(windowName(window)));
    closeAndExpectExit(run, window);
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(orbeltest::fileBytes(show), saved);
}

// Not a check: writes the project that scripts/screenshot-mainwindow.sh
// opens, a 3 x 3 grid showing one picture, into ORBEL_SCREENSHOT_DIR.
void TestEditorSession::screenshotProject()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    const QString picture = folder + QStringLiteral("/grid-picture.png");
    QVERIFY(screenshotPicture().save(picture, "PNG"));

    orbeltest::ProjectFixture fx;
    fx.project->newGrid(3, 3, 0);
    AreaSource *source = fx.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant());
    QVERIFY(source);
    for (MapPrimitive *primitive : fx.project->slices(true))
        qobject_cast<Area *>(primitive)->setSource(source);
    QFile file(folder + QStringLiteral("/grid.orb"));
    QVERIFY(fx.project->saveProject(&file, false));
}

// The colour the X server shows at a point of its root window.
QColor rootPixel(const QString &displayName, QPoint at)
{
    Display *display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!display)
        return QColor();
    XImage *image = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    QColor colour;
    if (image) {
        const unsigned long pixel = image->f.get_pixel(image, 0, 0);
        colour = QColor(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
        image->f.destroy_image(image);
    }
    XCloseDisplay(display);
    return colour;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30
           && std::abs(a.blue() - b.blue()) < 30;
}

// On a desktop of two screens the user switches the display output on
// (F5), moves the output window onto the second screen and double-clicks it:
// the second screen shows the mapped picture, a slice over the whole frame
// showing four coloured quadrants.
void TestEditorSession::displayOutputOnSecondScreen()
{
    const QRect second(1280, 0, 1280, 720);
    orbeltest::NestedXServer desktop({QRect(0, 0, 1280, 720), second});
    QVERIFY2(desktop.isRunning(), qPrintable(desktop.error()));

    orbeltest::TempFolder folder;
    const QString picture = folder.file(QStringLiteral("quadrants.png"));
    const QImage quadrants = orbeltest::quadrantsPicture(QSize(64, 48));
    QVERIFY(quadrants.save(picture, "PNG"));
    const QString show = folder.file(QStringLiteral("mapped.orb"));
    {
        orbeltest::ProjectFixture fx;
        fx.project->newProject();
        Area *slice = firstSlice(*fx.project);
        QVERIFY(slice);
        slice->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
        AreaSource *source = fx.factory->createAndLoad(AreaSource::IMAGE, picture, QVariant());
        QVERIFY(source);
        slice->setSource(source);
        QFile file(show);
        QVERIFY(fx.project->saveProject(&file, false));
    }

    // The editor and xdotool talk to the desktop of two screens.
    const QByteArray suiteDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", desktop.display().toLocal8Bit());
    const auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", suiteDisplay); });
    EditorRun run(folder.path(), {show, QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("mapped\\.orb"));
    if (QTest::currentTestFailed())
        return;

    const ulong output = openWindowWithKeys(run.pid(), window, {QStringLiteral("F5")},
                                            QStringLiteral("^Double-click to turn a full screen mode"));
    QVERIFY2(output, run.tail().constData());
    const QString id = QString::number(output);
    QVERIFY(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QString::number(second.x() + 100),
                     QStringLiteral("100")}));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("50"),
                     QStringLiteral("50"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                     QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));

    // Quadrant centres of the second screen; the caption strip covers only
    // the top 60 rows.
    const struct {
        QPoint at;
        QColor colour;
    } expected[] = {
        {second.topLeft() + QPoint(320, 240), quadrants.pixelColor(16, 12)},
        {second.topLeft() + QPoint(960, 240), quadrants.pixelColor(48, 12)},
        {second.topLeft() + QPoint(320, 540), quadrants.pixelColor(16, 36)},
        {second.topLeft() + QPoint(960, 540), quadrants.pixelColor(48, 36)},
    };
    const auto allShown = [&] {
        return std::all_of(std::begin(expected), std::end(expected),
                           [&](const auto &point) { return near(rootPixel(desktop.display(), point.at), point.colour); });
    };
    if (!QTest::qWaitFor(allShown, StepTimeoutMs)) {
        // What each point shows and where the output window stands tell a
        // window that did not go full screen from one that showed nothing.
        QString seen;
        for (const auto &point : expected) {
            seen += QStringLiteral("(%1, %2) shows %3 for %4; ")
                        .arg(point.at.x())
                        .arg(point.at.y())
                        .arg(rootPixel(desktop.display(), point.at).name(), point.colour.name());
        }
        QString geometry;
        xdotool({QStringLiteral("getwindowgeometry"), id}, &geometry);
        QFAIL(qPrintable(seen + QStringLiteral("the output window: ") + geometry + run.tail()));
    }

    // The chosen output is saved with the project: closing asks first, and
    // the default answer (Return) lets the change go.
    XConnection nested;
    nested.requestClose(window);
    const ulong question = waitForWindow(run.pid(), QStringLiteral("^Warning$"));
    QVERIFY2(question, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(question, {QStringLiteral("Return")}), !nested.isShown(question)),
                              run.tail().constData(), StepTimeoutMs);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
    QVERIFY2(run.exitedCleanly(), run.tail().constData());
}

namespace {

using orbeltest::ArtDmxPacket;

// The two greys of the picture the show lays over the movie's top left
// quarter, in blocks of 16 x 12 pixels.
const QColor CheckerDark(64, 64, 64);
const QColor CheckerLight(176, 176, 176);

QImage checkerPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, (x / 16 + y / 12) % 2 ? CheckerDark : CheckerLight);
    return image;
}

// The show the driver lays out: a 32 x 16 matrix sensor over the whole
// frame, its sample k at column k % 32 and row k / 32 from the top; the
// movie's quarters are red, green, blue and white, and the picture covers
// the top left quarter.
struct ShowLayout
{
    bool picture = false;

    static constexpr int Columns = 32;
    static constexpr int Rows = 16;

    bool underPicture(int cell) const
    {
        return picture && cell % Columns < Columns / 2 && cell / Columns < Rows / 2;
    }
    QColor movieColour(int cell) const
    {
        const bool left = cell % Columns < Columns / 2;
        if (cell / Columns < Rows / 2)
            return left ? QColor(255, 0, 0) : QColor(0, 128, 0);
        return left ? QColor(0, 0, 255) : QColor(255, 255, 255);
    }
};

QColor ledColour(const QByteArray &data, int led)
{
    if (3 * led + 2 >= data.size())
        return QColor();
    return QColor(quint8(data.at(3 * led)), quint8(data.at(3 * led + 1)), quint8(data.at(3 * led + 2)));
}

bool within(const QColor &a, const QColor &b, int tolerance)
{
    return a.isValid() && std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any LED that the movie feeds is lit in the packet.
bool carriesMovie(const ArtDmxPacket &packet, const QVector<qint32> &cells, const ShowLayout &show)
{
    for (int led = 0; led < cells.size(); ++led) {
        const int cell = cells.at(led);
        if (!show.underPicture(cell) && ledColour(packet.data, led) != QColor(Qt::black))
            return true;
    }
    return false;
}

// The LEDs of the packet that do not carry their part of the picture; empty
// when all do.
QStringList wrongLeds(const ArtDmxPacket &packet, const QVector<qint32> &cells, const ShowLayout &show)
{
    QStringList wrong;
    for (int led = 0; led < cells.size(); ++led) {
        const int cell = cells.at(led);
        const QColor got = ledColour(packet.data, led);
        const bool right = show.underPicture(cell)
                               ? within(got, CheckerDark, 24) || within(got, CheckerLight, 24)
                               : within(got, show.movieColour(cell), 40);
        if (!right)
            wrong << QStringLiteral("LED %1 (cell %2, %3) %4")
                         .arg(led)
                         .arg(cell % ShowLayout::Columns)
                         .arg(cell / ShowLayout::Columns)
                         .arg(got.name());
    }
    return wrong;
}

// A show of two movies that the driver lays out and saves: the first on
// the whole frame, the second on a slice over the right half, so that
// universe 0 (the left columns) carries the first movie and universe 1
// (from the middle column on) the second. Each movie shows one colour for
// its first seconds and another after them.
struct TwoMovieShow
{
    // The devices send there alone: the capture sees no other test's Art-Net.
    static constexpr const char *Destination = "127.0.44.1";
    static constexpr int FirstSeconds = 4;
    static constexpr int Seconds = 12;
    // The colours of each universe's movie: before, and from FirstSeconds on.
    QColor first[2] = {QColor(255, 0, 0), QColor(0, 0, 255)};
    QColor later[2] = {QColor(0, 255, 0), QColor(255, 255, 0)};
    // Which sensor cell feeds each LED of the two universes, as stored.
    QVector<qint32> cells[2];

    static QString movie(int universe)
    {
        return universe == 0 ? orbeltest::MovieClips::shared().colourThenColour(
                                   QStringLiteral("red"), QStringLiteral("lime"), FirstSeconds, Seconds)
                             : orbeltest::MovieClips::shared().colourThenColour(
                                   QStringLiteral("blue"), QStringLiteral("yellow"), FirstSeconds, Seconds);
    }

    // How many LEDs of the packet show the colour.
    int showing(const ArtDmxPacket &packet, int universe, const QColor &colour) const
    {
        int count = 0;
        for (int led = 0; led < cells[universe].size(); ++led) {
            if (within(ledColour(packet.data, led), colour, 60))
                ++count;
        }
        return count;
    }
    int leds(int universe) const { return cells[universe].size(); }
    // LEDs that are dark, where every cell shows a movie.
    int dark(const ArtDmxPacket &packet, int universe) const
    {
        int count = 0;
        for (int led = 0; led < cells[universe].size(); ++led) {
            const QColor got = ledColour(packet.data, led);
            if (!got.isValid() || qMax(got.red(), qMax(got.green(), got.blue())) < 64)
                ++count;
        }
        return count;
    }
};

// Runs the driver that lays out a show (its arguments after "show") with the
// editor's folders in root, until it says it saved.
QByteArray layOutShow(const QString &root, const QStringList &arguments)
{
    QProcess driver;
    driver.setProcessEnvironment(orbeltest::editorEnvironment(root));
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(ORBEL_EDITOR_DRIVER), QStringList{QStringLiteral("show")} + arguments);
    QByteArray said;
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!said.contains("SAVED\n") && !said.contains("FAILED") && !deadline.hasExpired()) {
        driver.waitForReadyRead(1000);
        said += driver.readAllStandardOutput();
    }
    if (!driver.waitForFinished(StepTimeoutMs))
        said += "\n(the driver did not end)";
    return said;
}

// Reads which cell feeds each LED of the two universes of a driver's show.
bool readLedCells(const QString &path, QVector<qint32> cells[2])
{
    orbeltest::ProjectFixture fx;
    if (!fx.project->loadProject(path, false))
        return false;
    const PixelMappingBlock block = pixelBlockOf(*fx.project);
    if (block.entries.size() != 1)
        return false;
    for (const PixelMappingBinding &binding : block.entries.first().bindings)
        cells[binding.pixels.value(0) == 0 ? 0 : 1] = binding.pixels;
    return cells[0].size() == 170 && cells[1].size() == 170;
}

// The first packet of the universe from the time on that satisfies test.
ArtDmxPacket firstPacket(orbeltest::ArtDmxCapture &capture, int universe, double from,
                         const std::function<bool(const ArtDmxPacket &)> &test)
{
    for (const ArtDmxPacket &packet : capture.packetsOf(universe)) {
        if (packet.time >= from && test(packet))
            return packet;
    }
    return ArtDmxPacket();
}

// Whether the capture holds packets of both universes from the time on.
bool bothUniversesReached(orbeltest::ArtDmxCapture &capture, double time)
{
    for (int universe : {0, 1}) {
        const QVector<ArtDmxPacket> packets = capture.packetsOf(universe);
        if (packets.isEmpty() || packets.last().time < time)
            return false;
    }
    return true;
}

} // namespace

void TestEditorSession::showStartsWithItsMovieOnTheLeds_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("restored");
    QTest::newRow("movie, output window") << false << true << false;
    QTest::newRow("movie under a picture, output window") << true << true << false;
    QTest::newRow("movie, no output window") << false << false << false;
    QTest::newRow("restored after a kill") << true << true << true;
}

// A show saved with a movie on its slice, a 32 x 16 matrix sensor feeding
// two Art-Net universes, the output window and the pixel output on, started
// as a technician starts it (the project file on the command line, or the
// work offered back after the editor was killed): on the wire (tshark), the
// first packet of each universe in which an LED is lit carries the movie's
// picture in every LED, under the picture laid over it too, and under the
// output window's information strip, which is the window's alone. The
// movie's first frame comes long after the start's other paints, and no
// paint follows it: the LEDs then kept the frame before it. The strip is
// drawn for the person at the window: it reaches the LEDs neither before
// the movie's first frame nor over it.
void TestEditorSession::showStartsWithItsMovieOnTheLeds()
{
    QFETCH(bool, picture);
    QFETCH(bool, window);
    QFETCH(bool, restored);
    const ShowLayout show{picture};
    const QString movie = orbeltest::MovieClips::shared().quarters();
    QVERIFY2(!movie.isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("show.orb"));
    const QString checker = folder.file(QStringLiteral("checker.png"));
    QVERIFY(checkerPicture().save(checker, "PNG"));

    // The driver lays the show out, and saves it or is killed with it unsaved.
    QString project = path;
    {
        QStringList arguments{QStringLiteral("show"), movie, restored ? QStringLiteral("--unsaved") : path};
        if (picture)
            arguments << QStringLiteral("--picture") << checker;
        if (!window)
            arguments << QStringLiteral("--no-window");
        QProcess driver;
        driver.setProcessEnvironment(orbeltest::editorEnvironment(folder.path()));
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(ORBEL_EDITOR_DRIVER), arguments);
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += driver.readAllStandardOutput()).contains("SAVED\n")
                                      || (said.contains("CHANGED ") && said.endsWith('\n'))
                                      || said.contains("FAILED"),
                                  said.constData(), StartTimeoutMs);
        QVERIFY2(!said.contains("FAILED"), said.constData());
        if (restored) {
            project = QString::fromLocal8Bit(said.mid(said.indexOf("CHANGED ") + 8).trimmed());
            QCOMPARE(::kill(pid_t(driver.processId()), SIGKILL), 0);
        }
        // A driver that saved may have ended while the test read its words,
        // and Qt's wait answers false for a process that no longer runs.
        QVERIFY(driver.state() == QProcess::NotRunning || driver.waitForFinished(StepTimeoutMs));
    }

    // Which sensor cell feeds each LED of the two universes, as stored.
    QVector<qint32> cells[2];
    {
        orbeltest::ProjectFixture fx;
        QVERIFY(fx.project->loadProject(project, false));
        const PixelMappingBlock block = pixelBlockOf(*fx.project);
        QCOMPARE(block.entries.size(), 1);
        for (const PixelMappingBinding &binding : block.entries.first().bindings) {
            // Universe 0 runs from the top left cell on, universe 1 from the
            // top of the middle column.
            const int universe = binding.pixels.value(0) == 0 ? 0 : 1;
            cells[universe] = binding.pixels;
        }
        QCOMPARE(cells[0].size(), 170);
        QCOMPARE(cells[1].size(), 170);
    }

    // The driver's devices send from the loopback adapter, and the editor
    // keeps the adapter saved with the show: its Art-Net stays on this
    // machine, and only this test sends Art-Net now.
    orbeltest::ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.0.0/8")), qPrintable(capture.error()));
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EditorRun run(folder.path(), restored ? QStringList() : QStringList{path, QStringLiteral("--disablerestore")});
    if (restored) {
        const ulong offer = waitForWindow(run.pid(), QStringLiteral("^Autosave backup restoring"));
        QVERIFY2(offer, run.tail().constData());
        QTRY_VERIFY2_WITH_TIMEOUT((pressKeys(offer, {QStringLiteral("Return")}), !x.isShown(offer)),
                                  run.tail().constData(), StepTimeoutMs);
    }

    const auto firstWithMovie = [&](int universe) {
        for (const ArtDmxPacket &packet : capture.packetsOf(universe)) {
            if (packet.time >= started && carriesMovie(packet, cells[universe], show))
                return packet;
        }
        return ArtDmxPacket();
    };
    const bool came = QTest::qWaitFor(
        [&] { return firstWithMovie(0).universe == 0 && firstWithMovie(1).universe == 1; }, StepTimeoutMs);
    QVERIFY2(came, qPrintable(QStringLiteral("%1 packets, none with the movie").arg(capture.packets().size())
                              + run.tail()));
    for (int universe : {0, 1}) {
        const ArtDmxPacket first = firstWithMovie(universe);
        qInfo().noquote() << QStringLiteral("universe %1: the movie on the wire %2 s after the start")
                                 .arg(universe)
                                 .arg(first.time - started, 0, 'f', 2);
        const QStringList wrong = wrongLeds(first, cells[universe], show);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("universe %1: ").arg(universe)
                                             + wrong.mid(0, 12).join(QStringLiteral("; "))));
    }
    QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
}

// Two movies, each one colour for its first four seconds and another after
// them, and the setting that starts all media after loading on: from the
// start on, no packet carries the later colour before the movie has played
// its first seconds. The preview of a movie is taken from its middle; the
// picture of the middle reached the LEDs once, before the movie played from
// its beginning.
void TestEditorSession::autostartedShowSendsNoFrameBeforeItsTime()
{
    TwoMovieShow show;
    QVERIFY2(!TwoMovieShow::movie(0).isEmpty() && !TwoMovieShow::movie(1).isEmpty(),
             "ffmpeg is missing (scripts/install-deps.sh)");
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("show.orb"));
    const QByteArray said = layOutShow(folder.path(), {TwoMovieShow::movie(0), path, QStringLiteral("--second-movie"),
                                                       TwoMovieShow::movie(1), QStringLiteral("--autostart"),
                                                       QStringLiteral("--destination"),
                                                       QLatin1String(TwoMovieShow::Destination)});
    QVERIFY2(said.contains("SAVED\n"), said.constData());
    QVERIFY(readLedCells(path, show.cells));

    orbeltest::ArtDmxCapture capture;
    QVERIFY2(capture.start(QLatin1String(TwoMovieShow::Destination) + QStringLiteral("/32")),
             qPrintable(capture.error()));
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EditorRun run(folder.path(), {path, QStringLiteral("--disablerestore")});

    // Each movie is on the wire once most of its LEDs show its first colour.
    const auto playing = [&](int universe) {
        return firstPacket(capture, universe, started, [&](const ArtDmxPacket &packet) {
            return show.showing(packet, universe, show.first[universe]) * 2 > show.leds(universe);
        });
    };
    QVERIFY2(QTest::qWaitFor([&] { return playing(0).universe == 0 && playing(1).universe == 1; }, StartTimeoutMs),
             qPrintable(QStringLiteral("%1 packets, none with both movies").arg(capture.packets().size())
                        + run.tail()));
    // The later colour may come no sooner than four seconds after the first:
    // two seconds on, whatever came before is judged.
    const double judgedUntil = qMax(playing(0).time, playing(1).time) + 2.0;
    QVERIFY2(QTest::qWaitFor([&] { return bothUniversesReached(capture, judgedUntil); }, StepTimeoutMs),
             run.tail().constData());
    for (int universe : {0, 1}) {
        const double firstShown = playing(universe).time;
        qInfo().noquote() << QStringLiteral("universe %1: the movie's beginning on the wire %2 s after the start")
                                 .arg(universe)
                                 .arg(firstShown - started, 0, 'f', 2);
        const ArtDmxPacket stray = firstPacket(capture, universe, started, [&](const ArtDmxPacket &packet) {
            return packet.time <= firstShown + 2.0 && show.showing(packet, universe, show.later[universe]) > 0;
        });
        QVERIFY2(stray.universe != universe,
                 qPrintable(QStringLiteral("universe %1: %2 LEDs show the movie's later picture %3 s after the "
                                           "start; its beginning came at %4 s")
                                .arg(universe)
                                .arg(show.showing(stray, universe, show.later[universe]))
                                .arg(stray.time - started, 0, 'f', 2)
                                .arg(firstShown - started, 0, 'f', 2)));
    }
    QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
}

// The same two movies, standing (no start after loading), the show opened
// again with Ctrl+L: every packet from the first full picture on, through
// the load and for four seconds after it, carries the picture in every LED;
// none is dark while the canvas shows the movies.
void TestEditorSession::reloadKeepsTwoMoviesOnTheLeds()
{
    TwoMovieShow show;
    QVERIFY2(!TwoMovieShow::movie(0).isEmpty() && !TwoMovieShow::movie(1).isEmpty(),
             "ffmpeg is missing (scripts/install-deps.sh)");
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("show.orb"));
    const QByteArray said = layOutShow(folder.path(), {TwoMovieShow::movie(0), path, QStringLiteral("--second-movie"),
                                                       TwoMovieShow::movie(1), QStringLiteral("--destination"),
                                                       QLatin1String(TwoMovieShow::Destination)});
    QVERIFY2(said.contains("SAVED\n"), said.constData());
    QVERIFY(readLedCells(path, show.cells));

    orbeltest::ArtDmxCapture capture;
    QVERIFY2(capture.start(QLatin1String(TwoMovieShow::Destination) + QStringLiteral("/32")),
             qPrintable(capture.error()));
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EditorRun run(folder.path(), {path, QStringLiteral("--disablerestore")});
    // No OSC is sent: the window and the end of the start are enough.
    const ulong window = waitForWindow(run.pid(), QStringLiteral("show\\.orb"));
    QVERIFY2(window, run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(run.logged(StartComplete), run.tail().constData(), StartTimeoutMs);
    const auto whole = [&](int universe) {
        return firstPacket(capture, universe, started,
                           [&](const ArtDmxPacket &packet) { return show.dark(packet, universe) == 0; });
    };
    QVERIFY2(QTest::qWaitFor([&] { return whole(0).universe == 0 && whole(1).universe == 1; }, StartTimeoutMs),
             qPrintable(QStringLiteral("%1 packets, none with the whole picture").arg(capture.packets().size())
                        + run.tail()));
    const double pictured = qMax(whole(0).time, whole(1).time);

    const ulong dialog = openWindowWithKeys(run.pid(), window, {QStringLiteral("ctrl+l")},
                                            QStringLiteral("^Open ORBEL 2 project"));
    QVERIFY2(dialog, run.tail().constData());
    const double reloading = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVERIFY2(submitFileName(dialog, path, [&] { return !x.isShown(dialog); }), run.tail().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(run.linesWith("Loading project:").size() == 2, run.tail().constData(), StepTimeoutMs);
    const double loaded = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVERIFY2(QTest::qWaitFor([&] { return bothUniversesReached(capture, loaded + 4.0); }, StepTimeoutMs),
             run.tail().constData());

    for (int universe : {0, 1}) {
        int packets = 0;
        for (const ArtDmxPacket &packet : capture.packetsOf(universe)) {
            if (packet.time < pictured || packet.time > loaded + 4.0)
                continue;
            ++packets;
            const int dark = show.dark(packet, universe);
            QVERIFY2(dark == 0, qPrintable(QStringLiteral("universe %1: %2 of %3 LEDs dark %4 s after the reload "
                                                          "was asked for")
                                               .arg(universe)
                                               .arg(dark)
                                               .arg(show.leds(universe))
                                               .arg(packet.time - reloading, 0, 'f', 2)));
        }
        qInfo().noquote() << QStringLiteral("universe %1: %2 packets judged").arg(universe).arg(packets);
    }
    QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
}

namespace {

// The channels of a packet that are not 0, as "channel=value" (channels
// counted from 1), at most the first twelve.
QString litChannels(const ArtDmxPacket &packet)
{
    QStringList lit;
    int count = 0;
    for (int c = 0; c < packet.data.size(); ++c) {
        if (packet.data.at(c) == 0)
            continue;
        if (++count <= 12)
            lit << QStringLiteral("%1=%2").arg(c + 1).arg(quint8(packet.data.at(c)));
    }
    return count == 0 ? QString() : QStringLiteral("%1 lit (%2)").arg(count).arg(lit.join(QLatin1Char(' ')));
}

} // namespace

void TestEditorSession::ledsGoDarkWithTheSliceUnderTheOutputWindow_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("slice hidden by OSC") << false;
    QTest::newRow("slice deleted (1, Delete)") << true;
}

// The show of ShowLayout (the movie's quarters on the one slice) started with
// its output window open, windowed, with its information strip ("Show info",
// on in every new project) over the top of the picture. The slice is hidden
// (OSC /orbel/slice1/hide 1) or deleted (1 chooses it, Delete): the canvas
// shows black, and on the wire (tshark) both universes go black in every
// channel and stay so while the window stays open. The strip is drawn for
// the person at the window: it lit the LEDs of the sensor's top rows, and it
// is what the pixel output sampled where no picture was.
void TestEditorSession::ledsGoDarkWithTheSliceUnderTheOutputWindow()
{
    QFETCH(bool, deleted);
    // The devices send there alone: the capture sees no other test's Art-Net.
    const QString destination = QStringLiteral("127.0.48.1");
    const QString movie = orbeltest::MovieClips::shared().quarters();
    QVERIFY2(!movie.isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
    orbeltest::TempFolder folder;
    const QString path = folder.file(QStringLiteral("show.orb"));
    const QByteArray said =
        layOutShow(folder.path(), {movie, path, QStringLiteral("--destination"), destination});
    QVERIFY2(said.contains("SAVED\n"), said.constData());
    QVector<qint32> cells[2];
    QVERIFY(readLedCells(path, cells));

    orbeltest::ArtDmxCapture capture;
    QVERIFY2(capture.start(destination + QStringLiteral("/32")), qPrintable(capture.error()));
    EditorRun run(folder.path(), {path, QStringLiteral("--disablerestore")});
    ulong window = 0;
    startEditor(run, &window, QStringLiteral("show\\.orb"));
    if (QTest::currentTestFailed())
        return;
    // The sensor's cells below the window's strip (the top 60 of its 480
    // rows: two rows of cells): there the movie shows while the slice does.
    const auto belowStrip = [](int cell) { return cell / ShowLayout::Columns >= 2; };
    const auto movieShown = [&](const ArtDmxPacket &packet, int universe) {
        for (int led = 0; led < cells[universe].size(); ++led) {
            if (belowStrip(cells[universe].at(led)) && ledColour(packet.data, led) != QColor(Qt::black))
                return true;
        }
        return false;
    };
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const auto firstOf = [&](int universe, double from, bool withMovie) {
        return firstPacket(capture, universe, from,
                           [&](const ArtDmxPacket &packet) { return movieShown(packet, universe) == withMovie; });
    };
    const auto bothShow = [&](double from, bool withMovie) {
        return firstOf(0, from, withMovie).universe == 0 && firstOf(1, from, withMovie).universe == 1;
    };
    QVERIFY2(QTest::qWaitFor([&] { return bothShow(started, true); }, StartTimeoutMs),
             qPrintable(QStringLiteral("%1 packets, none with the movie").arg(capture.packets().size()) + run.tail()));

    // The first packet of each universe without the movie is the first of
    // the picture without the slice.
    const double edited = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const auto sliceGone = [&] { return bothShow(edited, false); };
    if (deleted) {
        // Keys that come before the window has the keyboard are lost: they
        // are pressed again while the movie still shows (never once the
        // slice went, when 1 would choose the sensor).
        QDeadlineTimer deadline(StepTimeoutMs);
        while (!deadline.hasExpired()) {
            const QVector<ArtDmxPacket> last = capture.packetsOf(0);
            if (!last.isEmpty() && movieShown(last.last(), 0))
                pressKeys(window, {QStringLiteral("1"), QStringLiteral("Delete")});
            if (QTest::qWaitFor(sliceGone, RetryMs))
                break;
        }
    } else {
        QVERIFY(sendOsc(QStringLiteral("/orbel/slice1/hide"), 1));
        waitForOscHandled(run, QStringLiteral("caption-leds-marker"));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(QTest::qWaitFor(sliceGone, StepTimeoutMs),
             qPrintable(QStringLiteral("the movie still shows on the LEDs") + run.tail()));

    // Longer than a keep-alive: every packet from the slice's going on.
    double gone[2];
    for (int universe : {0, 1})
        gone[universe] = firstOf(universe, edited, false).time;
    const double judgedUntil = qMax(gone[0], gone[1]) + 3.0;
    QVERIFY2(QTest::qWaitFor([&] { return bothUniversesReached(capture, judgedUntil); }, StepTimeoutMs),
             run.tail().constData());
    for (int universe : {0, 1}) {
        int packets = 0;
        for (const ArtDmxPacket &packet : capture.packetsOf(universe)) {
            if (packet.time < gone[universe] || packet.time > judgedUntil)
                continue;
            ++packets;
            const QString lit = litChannels(packet);
            QVERIFY2(lit.isEmpty(), qPrintable(QStringLiteral("universe %1, %2 s after the slice went: %3")
                                                   .arg(universe)
                                                   .arg(packet.time - gone[universe], 0, 'f', 3)
                                                   .arg(lit)));
        }
        qInfo().noquote() << QStringLiteral("universe %1: without the slice %2 s after the %3, then %4 packets in "
                                            "%5 s, every channel 0")
                                 .arg(universe)
                                 .arg(gone[universe] - edited, 0, 'f', 3)
                                 .arg(deleted ? QStringLiteral("keys") : QStringLiteral("OSC message"))
                                 .arg(packets)
                                 .arg(judgedUntil - gone[universe], 0, 'f', 1);
    }
    QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
    QVERIFY2(run.finished(StepTimeoutMs), run.tail().constData());
}

ORBEL_TEST_MAIN(TestEditorSession)
#include "tst_editorsession.moc"
