#include "shownmedium.h"
#include "testsupport.h"

#include "canvas.h"
#include "editorsession.h"
#include "editorwindow.h"
#include "fakecamera.h"
#include "fakev4l2.h"
#include "filedialoganswer.h"
#include "mainwindow.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "project.h"
#include "projectfixture.h"
#include "senderprocess.h"
#include "GUI/buttonwidget.h"
#include "GUI/selectorwidget.h"
#include "sources/agentbindsource.h"
#include "sources/qmleditorsource.h"
#include "sources/openlinkform.h"
#include "sources/capturesettingsform.h"
#include "sources/sourcesfactory.h"
#include "sources/spoutsource.h"
#include "sources/vlclocationsource.h"
#include "streamserver.h"
#include "movieclips.h"
#include "outputcapture.h"
#include "sources/movieparameter.h"
#include "sources/moviesource.h"
#include "textureshare/textureshareregistry.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"
#include "xinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>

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

// The texts the current slice's settings show in label and line fields,
// as "caption text" pairs of the read-only text rows.
QStringList shownTextRows(EditorWindow &editor)
{
    QStringList rows;
    for (QLineEdit *field : editor.window->settingsTabs()->findChildren<QLineEdit *>()) {
        auto *row = field->parentWidget();
        auto *caption = row ? row->findChild<QLabel *>() : nullptr;
        if (caption && field->isReadOnly())
            rows << caption->text() + QLatin1Char(' ') + field->text();
    }
    return rows;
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
    void captureMenuListsCamerasDevicesScreensAndLinks();
    void mediaLinkPlaysAStreamOnTheSelection();
    void mediaLinkProjectReopensUnchanged();
    void typedMediaLinkReplacesTheLastOne();
    void cancelledMediaLinkIsNotKept_data();
    void cancelledMediaLinkIsNotKept();
    void captureDeviceIsSetUpOnceThenReused();
    void cameraShowsOnTheSelection();
    void existingPlaylistBindsToMoreSlices();
    void existingSourcesOfAFileGoWithIt_data();
    void existingSourcesOfAFileGoWithIt();
    void agentModeHasNoSuchMenus();
    void agentPositionRowReadsWhole();
    void screenshot();
    void screenshotCapture();
};

void TestMainWindowInputs::init()
{
    resetEditorState();
    useOwnSenderList();
    QDir(QMLEditorSource::sketchFolder()).removeRecursively();
}

void TestMainWindowInputs::cleanup()
{
    useSystemCaptureDevices();
    CameraBackend::install(nullptr);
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
    QVERIFY(orbeltest::shownMedium(slice));
    QCOMPARE(orbeltest::shownMedium(slice)->type(), int(AreaSource::SPOUT));
    QCOMPARE(orbeltest::shownMedium(slice)->key(), QStringLiteral("Stage & Screen"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), QColor(255, 0, 0)),
                              qPrintable(canvasPicture(editor.canvas()).name()), WaitMs);

    // The sender's process ends as in a crash: the slice keeps its last frame.
    sender.kill();
    QCOMPARE(shownEntries(menu), QStringList{QStringLiteral("No senders")});
    menu->hide();
    auto *source = static_cast<SpoutSource *>(orbeltest::shownMedium(slice));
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
    QVERIFY(slice && orbeltest::shownMedium(slice));
    auto *source = qobject_cast<QMLEditorSource *>(orbeltest::shownMedium(slice));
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
    QVERIFY(slice && orbeltest::shownMedium(slice));
    QCOMPARE(orbeltest::shownMedium(slice)->path(), file);
    // The sketch's "Render resolution" reads whole beside its item in the
    // settings panel.
    // (The views rebuild their editors on every change: the one on show.)
    QTabWidget *tabs = editor.window->settingsTabs();
    const auto shownResolution = [&]() -> SelectorWidget * {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (SelectorWidget *selector : tabs->findChildren<SelectorWidget *>()) {
                if (selector->caption() == QLatin1String("Render resolution") && selector->isVisible())
                    return selector;
            }
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownResolution(), WaitMs);
    SelectorWidget *resolution = shownResolution();
    resolution->grab();
    QVERIFY(!resolution->isCaptionElided());
    // Shown again, the menu connects the entry once: one more source, not two.
    shownEntries(editor.ui()->menuQMLsketchMenu);
    editor.ui()->menuQMLsketchMenu->hide();
    editor.ui()->actionOpenQMLsketch->trigger();
    QCOMPARE(captions.size(), 2);
}

namespace {

// The Source menu's sub-menu of that title, or null.
QMenu *sourceSubMenu(EditorWindow &editor, const QString &title)
{
    for (QAction *action : editor.ui()->menuSources->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

// What the screen shows at a point of the canvas (normalised coordinates).
QColor canvasPixel(EditorSession &s, QPointF at)
{
    const QPoint p = s.canvas()->mapToGlobal(s.at(at));
    return s.canvas()->screen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

QPolygonF rectangle(double x0, double y0, double x1, double y1)
{
    return QPolygonF() << QPointF(x0, y1) << QPointF(x1, y1) << QPointF(x1, y0) << QPointF(x0, y0);
}

} // namespace

// A colour bound to one slice becomes a playlist of its own; "Existing
// sources" offers it, by what it holds, to another slice, which then shows the same source
// object and the same picture.
void TestMainWindowInputs::existingPlaylistBindsToMoreSlices()
{
    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    Area *left = s.slice;
    left->setOutputCornerValues(rectangle(0.05, 0.2, 0.45, 0.8));
    Area *right = project->createArea();
    right->setOutputCornerValues(rectangle(0.55, 0.2, 0.95, 0.8));
    project->addPrimitive(right);
    s.canvas()->updateItems(false);

    QMenu *existing = sourceSubMenu(s, QStringLiteral("Existing sources"));
    QVERIFY(existing);
    QVERIFY(existing->menuAction()->isVisible());
    // Right below the media manager's entry.
    const QList<QAction *> entries = s.ui()->menuSources->actions();
    QCOMPARE(entries.indexOf(existing->menuAction()), entries.indexOf(s.ui()->actionManager) + 1);
    // No playlist yet: the menu says so.
    QCOMPARE(shownEntries(existing), QStringList{QStringLiteral("None")});
    QVERIFY(!existing->actions().first()->isEnabled());
    existing->hide();

    s.canvas()->clearSelection();
    s.canvas()->selectAreas({left});
    s.ui()->actionSourceColor->trigger();
    AreaSource *colour = orbeltest::shownMedium(left);
    QVERIFY(colour);
    for (Parameter *parameter : colour->parameters()) {
        if (parameter->name() == QLatin1String("Saturation"))
            parameter->setValue(1.0);
        if (parameter->name() == QLatin1String("Brightness"))
            parameter->setValue(0.5);
    }
    // The media manager keeps the directly bound colour in a playlist.
    QTRY_VERIFY_WITH_TIMEOUT(left->source() && left->source()->type() == AreaSource::PLAYLIST, WaitMs);
    AreaSource *playlist = left->source();
    // The red on the canvas (the slice not current a little darker, as the
    // canvas shows slices that are not current): on the left slice only.
    const auto red = [](const QColor &c) { return c.red() > 150 && c.green() < 40 && c.blue() < 40; };
    const QPointF inLeft(0.2, 0.35);
    const QPointF inRight(0.8, 0.35);
    QTRY_VERIFY2_WITH_TIMEOUT(red(canvasPixel(s, inLeft)), qPrintable(canvasPixel(s, inLeft).name()), WaitMs);
    QVERIFY2(!red(canvasPixel(s, inRight)), qPrintable(canvasPixel(s, inRight).name()));

    s.canvas()->clearSelection();
    s.canvas()->selectAreas({right});
    QCOMPARE(shownEntries(existing), QStringList{colour->displayName() + QStringLiteral(" (1 item)")});
    existing->actions().first()->trigger();
    existing->hide();
    QCOMPARE(right->source(), playlist);
    QCOMPARE(left->source(), playlist);
    QCOMPARE(orbeltest::shownMedium(right), colour);

    // Now both slices show it.
    for (const QPointF at : {inLeft, inRight})
        QTRY_VERIFY2_WITH_TIMEOUT(red(canvasPixel(s, at)), qPrintable(canvasPixel(s, at).name()), WaitMs);
}

void TestMainWindowInputs::existingSourcesOfAFileGoWithIt_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("Ctrl+L a project without media") << true;
    QTest::newRow("Project > New") << false;
}

// A file's lists that none of its slices show (their keys damaged) are
// offered while that file is open; the project opened or made after it
// offers nothing of them.
void TestMainWindowInputs::existingSourcesOfAFileGoWithIt()
{
    QFETCH(bool, reopen);
    EditorSession s;
    QVERIFY(s.started);
    TempFolder folder;
    const QString picture = folder.file(QStringLiteral("red.png"));
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture, "PNG"));
    const QString unshown = folder.file(QStringLiteral("unshown.orb"));
    const QString plain = folder.file(QStringLiteral("plain.orb"));
    QVERIFY(saveProjectWithUnshownMedia(unshown, picture));
    QVERIFY(!saveProjectFile(plain, 1, 1).isEmpty());
    QMenu *existing = sourceSubMenu(s, QStringLiteral("Existing sources"));
    QVERIFY(existing);

    {
        FileDialogAnswer answer(unshown);
        PromptRecorder told;
        s.ui()->actionLoad->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(told.titles, QStringList{QStringLiteral("Loading...")}, WaitMs);
    }
    QCOMPARE(shownEntries(existing).size(), 2);
    existing->hide();

    if (reopen) {
        FileDialogAnswer answer(plain);
        s.ui()->actionLoad->trigger();
        QCOMPARE(s.project()->loadedFileName, plain);
    } else {
        // The file's document is unchanged: nothing asks to save it.
        PromptRecorder asked(QMessageBox::Discard);
        QSignalSpy made(s.project(), &Project::newProjectLoaded);
        s.ui()->actionWith_one_quad->trigger();
        QCOMPARE(made.count(), 1);
        QCOMPARE(asked.titles, QStringList());
    }
    QCOMPARE(shownEntries(existing), QStringList{QStringLiteral("None")});
    existing->hide();
}

void TestMainWindowInputs::agentModeHasNoSuchMenus()
{
    EditorWindow editor(QString(), true, QStringLiteral("inputsagent"));
    QVERIFY(editor.waitStarted());
    QVERIFY(!editor.ui()->menuSpout->menuAction()->isVisible());
    QVERIFY(!editor.ui()->menuQMLsketchMenu->menuAction()->isVisible());
    QVERIFY(!editor.ui()->menuCaptureDevices->menuAction()->isVisible());
    // An agent's slices take their pictures from the host.
    QVERIFY(!sourceSubMenu(editor, QStringLiteral("Existing sources")));
}

namespace {

// Whether the widget lies wholly inside the part of its scroll area that
// the window shows.
bool wholeInView(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            QWidget *viewport = area->viewport();
            return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
        }
    }
    return false;
}

template<typename T>
T *shownChild(QWidget *parent, const std::function<bool(T *)> &wanted)
{
    for (T *child : parent->findChildren<T *>()) {
        if (child->isVisible() && wanted(child))
            return child;
    }
    return nullptr;
}

} // namespace

// An agent's slice on its agent-bound source: the position row of the input
// settings reads whole at the panel's own width, the choice's name beside
// its item and the button's text.
void TestMainWindowInputs::agentPositionRowReadsWhole()
{
    const QString key = QStringLiteral("inputsagent");
    EditorWindow editor(QString(), true, key);
    QVERIFY(editor.waitStarted());
    auto *source = new AgentBindSource(10, &editor.context, QStringLiteral("Stage left"));
    Area *slice = editor.project()->createArea();
    editor.project()->addPrimitive(slice);
    editor.canvas()->updateItems(false);
    editor.canvas()->selectAreas({slice});
    editor.project()->currentPrimitive = slice;
    slice->setSource(source);
    editor.context.toolsFocusChanged();
    // The settings show the source's parameters on one of their pages.
    QTabWidget *tabs = editor.window->settingsTabs();
    SelectorWidget *position = nullptr;
    ButtonWidget *show = nullptr;
    const auto shownRow = [&] {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            position = shownChild<SelectorWidget>(tabs, [](SelectorWidget *w) { return w->caption() == "Position"; });
            show = shownChild<ButtonWidget>(tabs, [](ButtonWidget *b) { return b->text() == "Show in position"; });
            if (position && show)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownRow(), WaitMs);
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(grabWindow(editor.window->windowHandle()).save(folder + QStringLiteral("/inputs-agent-position.png")));
    QTRY_VERIFY(wholeInView(position));
    QTRY_VERIFY(wholeInView(show));
    position->grab();
    QVERIFY(!position->isCaptionElided());
    QCOMPARE(position->currentText(), QStringLiteral("Stage left"));
    // The button's painter gives its text the width less a pixel.
    const int needed = show->fontMetrics().horizontalAdvance(show->text());
    QVERIFY2(needed <= show->width() - 1, qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(show->width())));
}

namespace {

std::shared_ptr<FakeCameraBackend> useFakeCameras()
{
    auto cameras = std::make_shared<FakeCameraBackend>(
        QList<CameraBackend::Device>{{QByteArray("/dev/video9"), QStringLiteral("Desk camera")}});
    CameraBackend::install(cameras);
    return cameras;
}

void useFakeDevices()
{
    useFakeCaptureDevices({FakeV4l2::webcam(QStringLiteral("/dev/video0"), "HD Webcam"),
                           FakeV4l2::captureCard(QStringLiteral("/dev/video2"), "Grabber & Co")});
}

QStringList screenEntries()
{
    QStringList entries;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens.at(i)->geometry();
        entries << QStringLiteral("Display %1 [%2x%3] [VLC]").arg(i + 1).arg(g.width()).arg(g.height());
    }
    return entries;
}

} // namespace

void TestMainWindowInputs::captureMenuListsCamerasDevicesScreensAndLinks()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QMenu *menu = editor.ui()->menuCaptureDevices;
    QVERIFY(menu->menuAction()->isVisible());
    // Nothing attached: the menu says so, then offers the screens and the link.
    QCOMPARE(shownEntries(menu), QStringList{QStringLiteral("No cameras or capture devices found")} + screenEntries()
                                     + QStringList{QStringLiteral("Media link [VLC]")});
    QVERIFY(!menu->actions().first()->isEnabled());
    menu->hide();

    const auto cameras = useFakeCameras();
    useFakeDevices();
    const QStringList expected = QStringList{"Desk camera [Internal]", "HD Webcam [VLC]", "Grabber && Co [VLC]"}
                                 + screenEntries() + QStringList{"Media link [VLC]"};
    QCOMPARE(shownEntries(menu), expected);
    menu->hide();
}

// A stream served by another process on 127.0.0.1, typed into the link
// dialog, shows on the selected slice; the link is remembered.
void TestMainWindowInputs::mediaLinkPlaysAStreamOnTheSelection()
{
    StreamServer server;
    QVERIFY2(server.start(QStringLiteral("0x00ff00")), "ffmpeg is missing (scripts/install-deps.sh)");
    int dialogs = 0;
    QString typed;
    Prompt::setDialogFunction([&](QDialog *dialog) {
        ++dialogs;
        auto *link = qobject_cast<OpenLinkForm *>(dialog);
        if (!link)
            return int(QDialog::Rejected);
        link->comboBoxLink->setEditText(typed);
        return int(QDialog::Accepted);
    });
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.canvas()->selectAll();
    QMenu *menu = editor.ui()->menuCaptureDevices;
    // An empty link adds nothing.
    shownEntries(menu);
    QTest::ignoreMessage(QtWarningMsg, "No media link was given: nothing is added");
    entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(editor.context.sources->sources(AreaSource::VLC_LOCATION).size(), 0);

    typed = server.mrl();
    shownEntries(menu);
    entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(dialogs, 2);
    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(slice && orbeltest::shownMedium(slice));
    auto *source = qobject_cast<VlcLocationSource *>(orbeltest::shownMedium(slice));
    QVERIFY(source);
    QCOMPARE(source->key(), server.mrl());
    QCOMPARE(source->options, QStringList({":network-caching=1000"}));
    QTRY_VERIFY2_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), QColor(0, 255, 0)),
                              qPrintable(canvasPicture(editor.canvas()).name()), 90000);
    QCOMPARE(editor.context.parameters.value(OpenLinkForm::historyKey(0)), server.mrl());
    // The slice's input settings name the link it plays.
    editor.window->settingsTabs()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(shownTextRows(editor).contains(QStringLiteral("Link: ") + server.mrl()), WaitMs);

    // The same link again: the running source is bound, not a second one.
    shownEntries(menu);
    entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(editor.context.sources->sources(AreaSource::VLC_LOCATION).size(), 1);
    QCOMPARE(orbeltest::shownMedium(slice), source);
}

// A link added with no options typed is saved with none; the project opened
// again with it and a movie, the link tried and the movie's length known,
// is the file's and closes without a question.
void TestMainWindowInputs::mediaLinkProjectReopensUnchanged()
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("link.orb"));
    const QString link = QStringLiteral("http://127.0.0.1:1/none.ts");
    Prompt::setDialogFunction([&](QDialog *dialog) {
        auto *form = qobject_cast<OpenLinkForm *>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        form->comboBoxLink->setEditText(link);
        return int(QDialog::Accepted);
    });
    PromptRecorder failures(QMessageBox::Ok);
    {
        EditorWindow editor;
        QVERIFY(editor.waitStarted());
        editor.canvas()->selectAll();
        QMenu *menu = editor.ui()->menuCaptureDevices;
        shownEntries(menu);
        entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
        menu->hide();
        auto *source = qobject_cast<VlcLocationSource *>(
            orbeltest::shownMedium(qobject_cast<Area *>(editor.project()->currentPrimitive)));
        QVERIFY(source);
        QCOMPARE(source->options, QStringList({":network-caching=1000"}));
        QFile file(path);
        Area *second = editor.project()->createArea();
        editor.project()->addPrimitive(second);
        editor.canvas()->updateItems(false);
        editor.canvas()->clearSelection();
        editor.canvas()->selectAreas({second});
        AreaSource *movie = addMovieSource(orbeltest::MovieClips::shared().pattern(4), &editor.context, true);
        QVERIFY(movie);
        QVERIFY(editor.project()->saveProject(&file, true));
        QTRY_VERIFY_WITH_TIMEOUT(failures.texts.size() == 1, WaitMs);
    }

    failures.texts.clear();
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    QVERIFY(editor.project()->loadProject(path, true));
    QVERIFY(editor.project()->saved);
    // The link is tried and fails again, the movie loads and learns its
    // length; the project settles after them, still the file's.
    QTRY_VERIFY_WITH_TIMEOUT(failures.texts.size() == 1, WaitMs);
    const QList<AreaSource *> movies = editor.context.sources->sources(AreaSource::MOVIE);
    QCOMPARE(movies.size(), 1);
    auto *reopened = qobject_cast<MovieSource2 *>(movies.first());
    QVERIFY(reopened);
    QTRY_VERIFY_WITH_TIMEOUT(reopened->movieParameter()->outPoint() > 0, 90000);
    editor.project()->addHistoryState();
    QVERIFY(editor.project()->saved);
    PromptRecorder question(QMessageBox::Cancel);
    QVERIFY(editor.window->close());
    QCOMPARE(question.texts, QStringList());
}

// The dialog offers the last link; a user who types a new one at once gets
// the new one alone, with the keys of a real keyboard.
void TestMainWindowInputs::typedMediaLinkReplacesTheLastOne()
{
    const QString last = QStringLiteral("udp://@127.0.0.1:5004");
    const QString typed = QStringLiteral("http://127.0.0.1:9/nothing.ts");
    PromptRecorder failures(QMessageBox::Ok);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.context.parameters.insert(OpenLinkForm::historyKey(0), last);
    editor.canvas()->selectAll();

    // Run inside the dialog's own event loop; the dialog closes whatever
    // happens, so that a failure cannot hold the test.
    QString shownAtOpen;
    QString shownBeforeReturn;
    bool typedIn = false;
    QTimer::singleShot(0, editor.window.get(), [&] {
        QWidget *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, WaitMs))
            return;
        auto *form = qobject_cast<OpenLinkForm *>(dialog);
        if (!form) {
            if (dialog)
                dialog->close();
            return;
        }
        shownAtOpen = form->mrl();
        typedIn = focusWindow(form) && typeText(typed)
                  && QTest::qWaitFor([&] { return form->mrl().endsWith(typed); }, WaitMs);
        shownBeforeReturn = form->mrl();
        const bool accepted = typedIn && pressKey(QStringLiteral("Return"))
                              && QTest::qWaitFor([&] { return !form->isVisible(); }, WaitMs);
        if (!accepted)
            form->reject();
    });
    QMenu *menu = editor.ui()->menuCaptureDevices;
    shownEntries(menu);
    entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
    menu->hide();
    QVERIFY(typedIn);
    QCOMPARE(shownAtOpen, last);
    QCOMPARE(shownBeforeReturn, typed);
    auto *source = qobject_cast<VlcLocationSource *>(
        orbeltest::shownMedium(qobject_cast<Area *>(editor.project()->currentPrimitive)));
    QVERIFY(source);
    QCOMPARE(source->key(), typed);
    QCOMPARE(editor.context.parameters.value(OpenLinkForm::historyKey(0)), typed);
    QCOMPARE(editor.context.parameters.value(OpenLinkForm::historyKey(1)), last);
    QVERIFY(!editor.context.parameters.contains(OpenLinkForm::historyKey(2)));
}

void TestMainWindowInputs::cancelledMediaLinkIsNotKept_data()
{
    QTest::addColumn<bool>("escape"); // else the Cancel button
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel") << false;
}

// A link typed into the dialog and then cancelled, with the keys and the
// pointer of a real user, adds no source and leaves the kept links as they
// were: only a link that was opened is offered again.
void TestMainWindowInputs::cancelledMediaLinkIsNotKept()
{
    QFETCH(bool, escape);
    const QString last = QStringLiteral("udp://@127.0.0.1:5004");
    const QString typed = QStringLiteral("http://127.0.0.1:9/cancelled.ts");
    PromptRecorder failures(QMessageBox::Ok);
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.context.parameters.insert(OpenLinkForm::historyKey(0), last);
    editor.canvas()->selectAll();

    // Run inside the dialog's own event loop; the dialog closes whatever
    // happens, so that a failure cannot hold the test.
    bool typedIn = false;
    bool cancelled = false;
    QTimer::singleShot(0, editor.window.get(), [&] {
        QWidget *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; }, WaitMs))
            return;
        auto *form = qobject_cast<OpenLinkForm *>(dialog);
        if (!form) {
            if (dialog)
                dialog->close();
            return;
        }
        typedIn = focusWindow(form) && typeText(typed)
                  && QTest::qWaitFor([&] { return form->mrl() == typed; }, WaitMs);
        const QPushButton *cancel = form->pushButtonCancel;
        cancelled = typedIn
                    && (escape ? pressKey(QStringLiteral("Escape"))
                               : clickAt(cancel, QPoint(cancel->width() / 2, cancel->height() / 2)))
                    && QTest::qWaitFor([&] { return !form->isVisible(); }, WaitMs);
        if (form->isVisible())
            form->reject();
    });
    QMenu *menu = editor.ui()->menuCaptureDevices;
    shownEntries(menu);
    entry(menu, QStringLiteral("Media link [VLC]"))->trigger();
    menu->hide();
    QVERIFY(typedIn);
    QVERIFY(cancelled);
    QCOMPARE(editor.context.sources->sources(AreaSource::VLC_LOCATION).size(), 0);
    QCOMPARE(editor.context.parameters.value(OpenLinkForm::historyKey(0)), last);
    QVERIFY(!editor.context.parameters.contains(OpenLinkForm::historyKey(1)));
}

void TestMainWindowInputs::captureDeviceIsSetUpOnceThenReused()
{
    useFakeDevices();
    QStringList titles;
    Prompt::setDialogFunction([&](QDialog *dialog) {
        titles << dialog->windowTitle();
        auto *settings = qobject_cast<CaptureSettingsForm *>(dialog);
        if (!settings)
            return int(QDialog::Rejected);
        settings->checkBoxAutodetect->setChecked(false);
        settings->comboBoxCrossbar->setCurrentIndex(2);
        return int(QDialog::Accepted);
    });
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.canvas()->selectAll();
    QMenu *menu = editor.ui()->menuCaptureDevices;
    shownEntries(menu);
    entry(menu, QStringLiteral("Grabber && Co [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(titles, QStringList{QStringLiteral("Capture device settings")});
    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    auto *source = qobject_cast<VlcLocationSource *>(orbeltest::shownMedium(slice));
    QVERIFY(source);
    QCOMPARE(source->key(), QStringLiteral("v4l2://&&&/dev/video2"));
    QCOMPARE(source->location(), QStringLiteral("v4l2://"));
    QCOMPARE(source->displayName(), QStringLiteral("Capture:Grabber & Co [VLC]"));
    QVERIFY(source->options.contains(QStringLiteral(":v4l2-chroma=UYVY")));
    QVERIFY(source->options.contains(QStringLiteral(":v4l2-input=1")));
    QCOMPARE(source->frameSize(), QSize(720, 576));
    QVERIFY(source->isLoaded());
    editor.window->settingsTabs()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(shownTextRows(editor).contains(QStringLiteral("Device: Grabber & Co")), WaitMs);

    // Chosen again while it runs: no dialog, the same source.
    shownEntries(menu);
    entry(menu, QStringLiteral("Grabber && Co [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(titles.size(), 1);
    QCOMPARE(orbeltest::shownMedium(slice), source);

    // A cancelled dialog makes nothing.
    Prompt::setDialogFunction([](QDialog *) { return int(QDialog::Rejected); });
    shownEntries(menu);
    entry(menu, QStringLiteral("HD Webcam [VLC]"))->trigger();
    menu->hide();
    QCOMPARE(editor.context.sources->sources(AreaSource::VLC_LOCATION).size(), 1);
}

void TestMainWindowInputs::cameraShowsOnTheSelection()
{
    const auto cameras = useFakeCameras();
    cameras->setFrame(patternFrame(QVideoFrame::Format_RGB32, QSize(1, 1), 4));
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.canvas()->selectAll();
    QMenu *menu = editor.ui()->menuCaptureDevices;
    shownEntries(menu);
    entry(menu, QStringLiteral("Desk camera [Internal]"))->trigger();
    menu->hide();
    auto *slice = qobject_cast<Area *>(editor.project()->currentPrimitive);
    QVERIFY(slice && orbeltest::shownMedium(slice));
    QCOMPARE(orbeltest::shownMedium(slice)->type(), int(AreaSource::CAMERA_CAPTURE));
    QCOMPARE(orbeltest::shownMedium(slice)->key(), QString::fromLatin1(QByteArray("/dev/video9").toBase64()));
    QCOMPARE(orbeltest::shownMedium(slice)->displayName(), QStringLiteral("Camera:Desk camera"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(canvasPicture(editor.canvas()), patternColour(0, 0)),
                              qPrintable(canvasPicture(editor.canvas()).name()), WaitMs);

    // The slice's playlist panel in the media manager offers the same inputs.
    QMenu *panelMenu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((panelMenu = editor.window->findChild<QMenu *>(QStringLiteral("captureMenu"))), WaitMs);
    QVERIFY(panelMenu->menuAction()->isVisible());
    // A sub-menu's title has no "..." (that promises a dialog).
    QCOMPARE(panelMenu->title(), QStringLiteral("Capture devices"));
    const QStringList entries = shownEntries(panelMenu);
    panelMenu->hide();
    QCOMPARE(entries.first(), QStringLiteral("Desk camera [Internal]"));
    QCOMPARE(entries.last(), QStringLiteral("Media link [VLC]"));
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
        orbeltest::shownMedium(qobject_cast<Area *>(editor.project()->currentPrimitive)));
    QVERIFY(source);
    QTRY_VERIFY_WITH_TIMEOUT(source->isPlaying(), WaitMs);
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
    // The sketch bound above is a playlist of its own by now.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.context.sources->playlists().isEmpty(), WaitMs);
    shoot(sourceSubMenu(editor, QStringLiteral("Existing sources")), QStringLiteral("inputs-existing.png"));

    // The sketch's section in the input settings, with its own parameter.
    QVERIFY(settledScreen().save(folder + QStringLiteral("/inputs-qmlsection.png")));

    // A file whose lists none of its slices show offers them while it is
    // open; the new project made after it offers none.
    TempFolder files;
    const QString picture = files.file(QStringLiteral("red.png"));
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture, "PNG"));
    const QString unshown = files.file(QStringLiteral("unshown.orb"));
    QVERIFY(saveProjectWithUnshownMedia(unshown, picture));
    QMenu *existing = sourceSubMenu(editor, QStringLiteral("Existing sources"));
    {
        PromptRecorder told;
        QVERIFY(editor.project()->loadProject(unshown, false));
        QTRY_VERIFY_WITH_TIMEOUT(!told.titles.isEmpty(), WaitMs);
    }
    shoot(existing, QStringLiteral("inputs-existing-unshown.png"));
    {
        PromptRecorder discard(QMessageBox::Discard);
        editor.ui()->actionWith_one_quad->trigger();
    }
    shoot(existing, QStringLiteral("inputs-existing-new.png"));
}

// The Source menu open at the capture devices, with cameras and devices of
// the test's own (scripts/screenshot-inputs.sh).
void TestMainWindowInputs::screenshotCapture()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBEL_SCREENSHOT_DIR is not set");
    const auto cameras = useFakeCameras();
    useFakeDevices();
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    editor.window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(0, 0, -660, -120));
    QMenu *sources = editor.ui()->menuSources;
    QMenu *capture = editor.ui()->menuCaptureDevices;
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    editor.window->menuBar()->setActiveAction(sources->menuAction());
    QVERIFY(QTest::qWaitForWindowExposed(sources, WaitMs));
    sources->setActiveAction(capture->menuAction());
    QTest::keyClick(sources, Qt::Key_Right);
    QVERIFY(QTest::qWaitForWindowExposed(capture, WaitMs));
    QVERIFY(settledScreen().save(folder + QStringLiteral("/inputs-capture.png")));
    capture->hide();
    sources->hide();
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowInputs)
#include "tst_mainwindowinputs.moc"
