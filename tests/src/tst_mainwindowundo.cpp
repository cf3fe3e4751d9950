// Undo and redo in the real main window keep what the slices show: every
// kind of medium bound to a slice stays bound to the same source object,
// and the canvas shows the same picture, through an unrelated edit and its
// undo and redo. Edits made in the parameters view are undo steps that mark
// the document changed and reach its autosave; the title says so, and a
// project saved under a name without extension gets ".orb".
#include "artdmxcapture.h"
#include "colladascene.h"
#include "editorsession.h"
#include "filedialoganswer.h"
#include "loopbackartnet.h"
#include "movieclips.h"
#include "projectfixture.h"
#include "xinput.h"
#include "shownmedium.h"
#include "toolsfixture.h"
#include "sourcesfixture.h"
#include "testsupport.h"
#include "userchanges.h"
#include "widgetevents.h"

#include "GUI/areasselectorwidget.h"
#include "GUI/buttonwidget.h"
#include "GUI/parametersview.h"
#include "GUI/sliderbase.h"
#include "GUI/toolspanelwidget.h"
#include "canvas.h"
#include "destinations/displaydestination.h"
#include "history.h"
#include "importfbxwizard.h"
#include "osc/oscmessage.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingform.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/imagemask.h"
#include "primitives/matrixsensor.h"
#include "processors/blendprocessor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/mediamanagerform.h"
#include "sources/qmleditorsource.h"
#include "sources/sourcesfactory.h"
#include "tools/blendtool.h"
#include "tools/imagemasktool.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "ui_importfbxwizard.h"
#include "ui_mainwindow.h"
#include "utils/prompt.h"

#include <QAbstractSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QWindow>

#include <cmath>
#include <functional>

using namespace orbeltest;

namespace {

// Generous: the editor paints with a software GL under a sanitizer, beside
// other suites, and movies and sketches start on threads of their own.
constexpr int WaitMs = 30000;

const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);

// Where the canvas is sampled, in frame coordinates: the left and the right
// half of the one slice over the whole frame.
const QList<QPointF> Samples = {{0.25, 0.5}, {0.75, 0.5}};

const char *const BlueSketch = "import QtQuick 2.12\nRectangle { color: \"#0000ff\" }\n";

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
           && std::abs(a.blue() - b.blue()) < 40;
}

QString solidPicture(const TempFolder &folder, const QString &name, const QColor &colour)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = folder.file(name);
    return picture.save(path) ? path : QString();
}

// Opaque over the right half, transparent over the left: a mask of its
// alpha channel shows one half of the slice.
QString halfMask(const TempFolder &folder)
{
    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width() / 2; ++x)
            picture.setPixel(x, y, qRgba(255, 255, 255, 0));
    }
    const QString path = folder.file(QStringLiteral("mask.png"));
    return picture.save(path) ? path : QString();
}

struct UndoSession : EditorSession
{
    Area *sliceNow() const { return qobject_cast<Area *>(project()->slices(true).value(0)); }
    int undoPoints() const { return project()->history->count(); }
    void undo() { ui()->actionUndo->trigger(); }
    void redo() { ui()->actionRedo->trigger(); }

    // The colours the canvas shows at the samples, once it has painted a few
    // times (a new picture reaches the canvas a paint after it is made).
    QList<QColor> shown()
    {
        QSignalSpy painted(canvas(), &Canvas::endPaint);
        for (int i = 0; i < 3; ++i) {
            canvas()->update();
            if (!painted.wait(WaitMs))
                return {};
        }
        QCoreApplication::processEvents();
        QList<QColor> colours;
        for (const QPointF &sample : Samples) {
            const QPoint at = canvas()->mapToGlobal(this->at(sample));
            colours << canvas()->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
        }
        return colours;
    }

    bool shows(const QList<QColor> &expected)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<QColor> now = shown();
                if (now.size() != expected.size())
                    return false;
                for (int i = 0; i < now.size(); ++i) {
                    if (!near(now.at(i), expected.at(i)))
                        return false;
                }
                return true;
            },
            WaitMs);
    }

    // The request of a binding command is taken after the current event.
    bool settled(int points) { return QTest::qWaitFor([&] { return undoPoints() == points; }, WaitMs); }

    // A few frames painted (the current tool prepares and paints in them),
    // every change noted meanwhile settled, and an undo point asked for as
    // an edit asks for one: a document that did not change takes none.
    bool quiet()
    {
        if (shown().isEmpty())
            return false;
        if (!QTest::qWaitFor([this] { return !project()->hasUnsettledChange() && !project()->history->hasPending(); },
                             WaitMs))
            return false;
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        return true;
    }
    int currentPoint() const { return project()->history->currentIndex(); }

    // The editor of a parameter in the window's parameter views, on the
    // tab shown.
    SliderBase *sliderOf(Parameter *parameter)
    {
        for (ParametersView *view : window->findChildren<ParametersView *>()) {
            for (IParameterWidget *editor : view->editors()) {
                auto *slider = dynamic_cast<SliderBase *>(editor->widget());
                if (!slider || slider->parameter() != parameter)
                    continue;
                QTabWidget *tabs = window->settingsTabs();
                for (int i = 0; i < tabs->count(); ++i) {
                    if (tabs->widget(i)->isAncestorOf(slider))
                        tabs->setCurrentIndex(i);
                }
                return slider;
            }
        }
        return nullptr;
    }
};

QString describe(const QList<QColor> &colours)
{
    QStringList names;
    for (const QColor &c : colours)
        names << c.name();
    return names.join(QLatin1Char(' '));
}

// What a slice is bound to, down to the playlist's items and the masks.
struct Binding
{
    AreaSource *source = nullptr;
    AreaSource *medium = nullptr;
    QList<AreaSource *> items;
    QStringList masks;

    static Binding of(Area *slice)
    {
        Binding b;
        b.source = slice->source();
        b.medium = shownMedium(slice);
        if (auto *playlist = qobject_cast<AreaSourcesGroup *>(b.source))
            b.items = playlist->items();
        for (MaskBase *mask : slice->masks) {
            if (auto *image = qobject_cast<ImageMask *>(mask))
                b.masks << image->fileName->toString();
        }
        return b;
    }
    bool operator==(const Binding &o) const
    {
        return source == o.source && medium == o.medium && items == o.items && masks == o.masks;
    }
};

using Bind = std::function<bool(UndoSession &, const TempFolder &)>;

// A scene of one square face before its camera, for an import.
QString oneFaceScene(const TempFolder &folder)
{
    ColladaScene scene;
    scene.faces = {ColladaScene::square(0, 0, -3, 0.8f)};
    const QString path = folder.file(QStringLiteral("face.dae"));
    return scene.write(path) ? path : QString();
}

// Whether an ArtDmx packet captured carries a full red channel.
bool carriesRed(const QVector<ArtDmxPacket> &packets)
{
    for (const ArtDmxPacket &packet : packets) {
        if (packet.data.contains(char(0xff)))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Bind)

class TestMainWindowUndo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void undoAndRedoKeepTheMedia_data();
    void undoAndRedoKeepTheMedia();
    void otherEditsUndoneKeepTheMedia_data();
    void otherEditsUndoneKeepTheMedia();
    void reloadingTheSameMediaKeepsThem_data();
    void reloadingTheSameMediaKeepsThem();
    void parameterEditIsAnUndoStepAndReachesTheAutosave();
    void playlistSettingIsAnUndoStep_data();
    void playlistSettingIsAnUndoStep();
    void namedBlockChangesReachTheAutosave_data();
    void namedBlockChangesReachTheAutosave();
    void titleMarksWhatTheFileDoesNotHold();
    void removedSensorComesBackWithItsBindings_data();
    void removedSensorComesBackWithItsBindings();
    void editsActOnTheSelectionShownAfterUndoAndRedo();
    void undoKeepsThePlaylistItemShown();
    void redoShowsThePlaylistItemShownThere_data();
    void redoShowsThePlaylistItemShownThere();
    void undoKeysReachTheDocumentAfterATypedValue();
    void undoAndRedoReachTheAutosave();
    void showingAToolIsNoEdit_data();
    void showingAToolIsNoEdit();
    void viewSwitchKeepsTheRedoSteps();
    void blendWidthUndoneAndRedoneWithTheKeys();
    void transformDragIsOneUndoStep_data();
    void transformDragIsOneUndoStep();
    void groupLabelDragUndoneShowsWhatKeysMove_data();
    void groupLabelDragUndoneShowsWhatKeysMove();
    void labelDragUndoneLeavesOneSelection();
    void transformFrameFollowsUndoAndRedo_data();
    void transformFrameFollowsUndoAndRedo();
};

void TestMainWindowUndo::init()
{
    resetEditorState();
}

void TestMainWindowUndo::cleanup()
{
    Prompt::setDialogFunction(nullptr);
    resumeEventLoops();
}

// One row per kind of medium: how it is bound to the selected slice, and
// the colours the canvas then shows at the samples (none where a mask hides
// the slice).
static void addBindingRows()
{
    QTest::addColumn<Bind>("bind");
    QTest::addColumn<QList<QColor>>("picture");

    const auto imageFile = [](UndoSession &s, const QString &path) {
        FileDialogAnswer answer(path);
        s.canvas()->selectAll();
        s.ui()->actionInputImage->trigger();
        return shownMedium(s.sliceNow()) && shownMedium(s.sliceNow())->path() == path;
    };

    QTest::newRow("image") << Bind([imageFile](UndoSession &s, const TempFolder &folder) {
        return imageFile(s, solidPicture(folder, QStringLiteral("red.png"), Red));
    }) << QList<QColor>{Red, Red};

    QTest::newRow("colour") << Bind([](UndoSession &s, const TempFolder &) {
        s.canvas()->selectAll();
        s.ui()->actionSourceColor->trigger();
        AreaSource *colour = shownMedium(s.sliceNow());
        if (!colour || colour->type() != AreaSource::COLOR_GEN)
            return false;
        // Green, as the colour's sliders would set it.
        for (Parameter *p : colour->parameters()) {
            if (p->name() == QLatin1String("Hue"))
                p->setValue(1.0 / 3.0);
            else if (p->name() == QLatin1String("Saturation"))
                p->setValue(1.0);
            else if (p->name() == QLatin1String("Brightness"))
                p->setValue(0.5);
        }
        return true;
    }) << QList<QColor>{Green, Green};

    QTest::newRow("movie") << Bind([](UndoSession &s, const TempFolder &) {
        const QString movie = MovieClips::shared().colour(QStringLiteral("red"), 4);
        if (movie.isEmpty())
            return false;
        FileDialogAnswer answer(movie);
        s.canvas()->selectAll();
        s.ui()->actionInputMovie->trigger();
        return shownMedium(s.sliceNow()) && shownMedium(s.sliceNow())->type() == AreaSource::MOVIE;
    }) << QList<QColor>{Red, Red};

    QTest::newRow("QML sketch") << Bind([](UndoSession &s, const TempFolder &folder) {
        const QString sketch = folder.file(QStringLiteral("Blue.qml"));
        QFile file(sketch);
        if (!file.open(QIODevice::WriteOnly) || file.write(BlueSketch) < 0)
            return false;
        file.close();
        s.canvas()->selectAll();
        addQmlSource(&s.context, sketch, true);
        return shownMedium(s.sliceNow()) && shownMedium(s.sliceNow())->type() == AreaSource::QML_EDITOR;
    }) << QList<QColor>{Blue, Blue};

    QTest::newRow("playlist of two") << Bind([imageFile](UndoSession &s, const TempFolder &folder) {
        if (!imageFile(s, solidPicture(folder, QStringLiteral("red.png"), Red)))
            return false;
        s.canvas()->selectAll();
        addImageSource(solidPicture(folder, QStringLiteral("green.png"), Green), &s.context, false);
        auto *playlist = qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source());
        return playlist && playlist->items().size() == 2;
    }) << QList<QColor>{Red, Red};

    QTest::newRow("image mask") << Bind([imageFile](UndoSession &s, const TempFolder &folder) {
        if (!imageFile(s, solidPicture(folder, QStringLiteral("red.png"), Red)))
            return false;
        // Added with the mask tool, in mask editing, as a user adds it.
        s.tools()->panel()->modeToggle(false);
        if (!QTest::qWaitFor([&s] { return s.project()->editMode == 1; }, WaitMs)
            || !s.clickTool(QStringLiteral("IMAGEMASK")))
            return false;
        auto *tool = qobject_cast<ImageMaskTool *>(s.tools()->activeTool());
        if (!tool)
            return false;
        {
            FileDialogAnswer answer(halfMask(folder));
            QTest::mouseClick(tool->addButton(), Qt::LeftButton);
        }
        s.tools()->panel()->modeToggle(true);
        return s.sliceNow()->masks.size() == 1
               && QTest::qWaitFor([&s] { return s.project()->editMode == 0; }, WaitMs);
    }) << QList<QColor>{QColor(), Red};
}

void TestMainWindowUndo::undoAndRedoKeepTheMedia_data()
{
    addBindingRows();
}

// Bind, one unrelated edit (a slice added with Q), undo, redo, undo: the
// first slice shows the same source objects, playlists with the same items,
// the same masks, and the canvas the same picture, after both undos; the
// redo brings the added slice back beside the same binding. A movie plays on.
void TestMainWindowUndo::undoAndRedoKeepTheMedia()
{
    QFETCH(Bind, bind);
    QFETCH(QList<QColor>, picture);
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);

    int points = s.undoPoints();
    QVERIFY(bind(s, folder));
    // Every step of the binding is an undo point of its own; the last one
    // holds the whole binding.
    QVERIFY(QTest::qWaitFor([&] { return s.undoPoints() > points; }, WaitMs));
    HistoryStack::demandState();
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    points = s.undoPoints();

    const Binding bound = Binding::of(s.sliceNow());
    QVERIFY(bound.medium);
    QVERIFY(bound.source != s.context.sources->defaultSource());
    QList<QColor> before;
    QVERIFY(QTest::qWaitFor(
        [&] {
            before = s.shown();
            for (int i = 0; i < picture.size(); ++i) {
                if (picture.at(i).isValid() && (before.size() <= i || !near(before.at(i), picture.at(i))))
                    return false;
            }
            return true;
        },
        WaitMs));
    // The mask hides one half: what shows there is not the medium.
    if (!picture.first().isValid())
        QVERIFY2(!near(before.first(), picture.last()), qPrintable(describe(before)));

    // Played, as its panel's play button plays it.
    if (bound.medium->type() == AreaSource::MOVIE) {
        bound.source->start();
        QTRY_VERIFY_WITH_TIMEOUT(bound.medium->isPlaying(), WaitMs);
    }
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_Q);
    QCOMPARE(s.project()->slices(true).size(), 2);
    QVERIFY(s.settled(points + 1));

    for (const char *step : {"undo", "redo", "undo"}) {
        const bool back = qstrcmp(step, "undo") == 0;
        back ? s.undo() : s.redo();
        QCOMPARE(s.project()->slices(true).size(), back ? 1 : 2);
        QVERIFY2(Binding::of(s.sliceNow()) == bound, step);
        if (bound.medium->type() == AreaSource::MOVIE)
            QVERIFY2(bound.medium->isPlaying(), step);
        if (back)
            QVERIFY2(s.shows(before), qPrintable(QStringLiteral("%1: %2").arg(step, describe(s.shown()))));
    }
}

void TestMainWindowUndo::otherEditsUndoneKeepTheMedia_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("nudge") << QStringList{QStringLiteral("Shift+Right")};
    QTest::newRow("copy and paste") << QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V")};
}

// A red picture bound, then another kind of edit made with the keyboard and
// undone with Ctrl+Z: the slice keeps its playlist and picture.
void TestMainWindowUndo::otherEditsUndoneKeepTheMedia()
{
    QFETCH(QStringList, keys);
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    // The slice covers the whole frame: a nudge moves it only where points
    // may leave the frame.
    s.project()->allowOutside = true;
    {
        FileDialogAnswer answer(solidPicture(folder, QStringLiteral("red.png"), Red));
        s.canvas()->selectAll();
        s.ui()->actionInputImage->trigger();
    }
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    const Binding bound = Binding::of(s.sliceNow());
    QVERIFY(bound.medium && bound.medium->type() == AreaSource::IMAGE);
    QVERIFY(s.shows({Red, Red}));
    const int points = s.undoPoints();

    QApplication::setActiveWindow(s.window.get());
    s.canvas()->setFocus();
    for (const QString &key : keys)
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : s.window.get(), QKeySequence(key));
    QVERIFY(QTest::qWaitFor([&] { return s.undoPoints() > points; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();

    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : s.window.get(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(s.project()->slices(true).size(), 1);
    QVERIFY(Binding::of(s.sliceNow()) == bound);
    QVERIFY2(s.shows({Red, Red}), qPrintable(describe(s.shown())));
}

// Bound, played and saved; then the file with the medium bound straight to
// the slice opened twice, a copy of it, and the saved file twice, each
// followed by an undo, an edit over OSC, its undo and redo, a save and
// paints. The media the
// document shared with the one before are handed on, never a playlist that
// waits for its deletion: nothing is used after it is freed (the sanitizer
// watches), and every opened document shows its medium.
void TestMainWindowUndo::reloadingTheSameMediaKeepsThem_data()
{
    addBindingRows();
}

void TestMainWindowUndo::reloadingTheSameMediaKeepsThem()
{
    QFETCH(Bind, bind);
    QFETCH(QList<QColor>, picture);
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    QVERIFY(bind(s, folder));
    HistoryStack::demandState();
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->history->hasPending(); }, WaitMs));
    if (AreaSource *medium = shownMedium(s.sliceNow()); medium && medium->type() == AreaSource::MOVIE) {
        s.sliceNow()->source()->start();
        QTRY_VERIFY_WITH_TIMEOUT(medium->isPlaying(), WaitMs);
    }
    const AreaSource *medium = shownMedium(s.sliceNow());
    const int kind = medium->type();
    const QString key = medium->key();
    QList<QColor> before;
    QVERIFY(QTest::qWaitFor([&] { return !(before = s.shown()).isEmpty() && (!picture.last().isValid() || near(before.last(), picture.last())); }, WaitMs));

    const QString first = folder.file(QStringLiteral("show.orb"));
    const QString direct = folder.file(QStringLiteral("direct.orb"));
    const QString copy = folder.file(QStringLiteral("copy.orb"));
    {
        FileDialogAnswer answer(first);
        s.ui()->actionSave->trigger();
    }
    QVERIFY(s.project()->saved);
    // The same document with the medium bound straight to the slice, as
    // files written without the media manager hold it; the editor's manager
    // then puts it into a playlist of its own.
    {
        ProjectFixture fx;
        QVERIFY(fx.project->loadProject(first, false));
        auto *slice = qobject_cast<Area *>(fx.project->slices(true).value(0));
        auto *playlist = qobject_cast<AreaSourcesGroup *>(slice->source());
        if (playlist && playlist->items().size() == 1)
            slice->setSource(playlist->items().first());
        QFile file(direct);
        QVERIFY(fx.project->saveProject(&file, false));
    }
    QVERIFY(QFile::copy(direct, copy));

    double opacity = 1.0;
    int saves = 0;
    for (const QString &path : {direct, direct, copy, first, first}) {
        QVERIFY(s.project()->saved);
        {
            FileDialogAnswer answer(path);
            s.ui()->actionLoad->trigger();
        }
        QCOMPARE(s.project()->loadedFileName, path);
        Area *slice = s.sliceNow();
        QVERIFY(shownMedium(slice));
        QCOMPARE(shownMedium(slice)->type(), kind);
        QCOMPARE(shownMedium(slice)->key(), key);
        QVERIFY2(s.shows(before), qPrintable(describe(s.shown())));
        // An undo straight after the load has only the loaded state to go to.
        const Binding loaded = Binding::of(slice);
        s.undo();
        QVERIFY(Binding::of(s.sliceNow()) == loaded);

        // One edit over OSC, as a controller makes it.
        QUdpSocket socket;
        opacity -= 0.01;
        const QByteArray edit = OSCMessage(QStringLiteral("/orbel/slice1/opacity"), {opacity}).encoded();
        QCOMPARE(socket.writeDatagram(edit, QHostAddress::LocalHost, 7555), qint64(edit.size()));
        QTRY_COMPARE_WITH_TIMEOUT(s.sliceNow()->opacity->toDouble(), opacity, WaitMs);
        // Undone and redone: the loaded document's media stay on the slice.
        QTRY_VERIFY_WITH_TIMEOUT(!s.project()->hasUnsettledChange(), WaitMs);
        s.undo();
        QVERIFY(s.sliceNow()->opacity->toDouble() != opacity);
        QVERIFY(Binding::of(s.sliceNow()) == loaded);
        s.redo();
        QCOMPARE(s.sliceNow()->opacity->toDouble(), opacity);
        QVERIFY(Binding::of(s.sliceNow()) == loaded);
        // Saved elsewhere: the next load reads the file as it was.
        const QString saved = folder.file(QStringLiteral("saved%1.orb").arg(++saves));
        {
            FileDialogAnswer answer(saved);
            s.ui()->actionSave->trigger();
        }
        QVERIFY(s.project()->saved);
        QCOMPARE(s.project()->loadedFileName, saved);
        QVERIFY(!s.shown().isEmpty());
        // Deferred deletions run here, between the loads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!s.shown().isEmpty());
    }
}

// The colour's Brightness typed into its slider in the media manager, from 0
// to 1: the document is changed at once (the title says so), the change is
// one undo step and reaches the autosave file within the settling second;
// Ctrl+Z takes it back on the same colour source, redo brings it again.
void TestMainWindowUndo::parameterEditIsAnUndoStepAndReachesTheAutosave()
{
    UndoSession s;
    QVERIFY(s.started);
    QVERIFY(typeColourBrightness(s, QStringLiteral("0")));
    auto *colour = qobject_cast<ColorGenSource *>(shownMedium(s.sliceNow()));
    QVERIFY(colour);
    Parameter *brightness = parameterNamed(colour, QStringLiteral("Brightness"));
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    const int points = s.undoPoints();

    QVERIFY(typeColourBrightness(s, QStringLiteral("1")));
    QCOMPARE(shownMedium(s.sliceNow()), colour);
    QCOMPARE(brightness->toDouble(), 1.0);
    QVERIFY(!s.project()->saved);
    QVERIFY(s.window->windowTitle().contains(QLatin1Char('*')));
    QTRY_VERIFY_WITH_TIMEOUT(!s.project()->hasUnsettledChange(), WaitMs);
    QCOMPARE(s.undoPoints(), points + 1);
    {
        ProjectFixture recovered;
        QVERIFY(recovered.project->loadProject(s.project()->autosaveFile, false));
        AreaSource *medium = shownMedium(qobject_cast<Area *>(recovered.project->slices(true).value(0)));
        QVERIFY(medium && medium->type() == AreaSource::COLOR_GEN);
        QCOMPARE(parameterNamed(medium, QStringLiteral("Brightness"))->toDouble(), 1.0);
    }

    s.undo();
    QCOMPARE(brightness->toDouble(), 0.0);
    QCOMPARE(shownMedium(s.sliceNow()), colour);
    s.redo();
    QCOMPARE(brightness->toDouble(), 1.0);
}

void TestMainWindowUndo::playlistSettingIsAnUndoStep_data()
{
    QTest::addColumn<bool>("overOSC");
    QTest::newRow("mute button of the panel") << false;
    QTest::newRow("OSC mute") << true;
}

// A playlist is saved with its settings: muting it, with its panel's button
// or over OSC, marks the document changed, reaches the autosave within the
// settling second and is undone on the same playlist.
void TestMainWindowUndo::playlistSettingIsAnUndoStep()
{
    QFETCH(bool, overOSC);
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    FileDialogAnswer answer(solidPicture(folder, QStringLiteral("red.png"), Red));
    s.canvas()->selectAll();
    s.ui()->actionInputImage->trigger();
    auto *playlist = qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source());
    QVERIFY(playlist);
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    const int points = s.undoPoints();

    if (overOSC) {
        QUdpSocket socket;
        const QByteArray mute = OSCMessage(QStringLiteral("/orbel/playlist1/mute"), {1}).encoded();
        QCOMPARE(socket.writeDatagram(mute, QHostAddress::LocalHost, 7555), qint64(mute.size()));
    } else {
        s.context.mediaManager->show();
        auto *button = s.context.mediaManager->findChild<ButtonWidget *>(QStringLiteral("muteButton"));
        QVERIFY(button);
        QVERIFY(QTest::qWaitForWindowExposed(button->window()));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    QTRY_VERIFY_WITH_TIMEOUT(playlist->mute(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!s.project()->saved, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!s.project()->hasUnsettledChange(), WaitMs);
    QCOMPARE(s.undoPoints(), points + 1);
    {
        ProjectFixture recovered;
        QVERIFY(recovered.project->loadProject(s.project()->autosaveFile, false));
        auto *saved = qobject_cast<AreaSourcesGroup *>(
            qobject_cast<Area *>(recovered.project->slices(true).value(0))->source());
        QVERIFY(saved && saved->mute());
    }
    s.undo();
    QCOMPARE(s.sliceNow()->source(), playlist);
    QVERIFY(!playlist->mute());
}

void TestMainWindowUndo::namedBlockChangesReachTheAutosave_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");
    QTest::newRow("DMX device") << "device" << PixelMappingBlock::Key;
    QTest::newRow("pixel binding") << "binding" << PixelMappingBlock::Key;
    QTest::newRow("output choice") << "output" << "CURDST";
}

// The pixel-mapping window keeps its devices and bindings, and the main
// window the chosen output, in named blocks of the project file, no part of
// the undo states: a change there marks the document changed and reaches
// the autosave file within the settling second, as a change of the document
// does.
void TestMainWindowUndo::namedBlockChangesReachTheAutosave()
{
    QFETCH(QString, change);
    QFETCH(QString, key);
    // A new Art-Net device takes the machine's first network adapter; here it
    // sends into a loopback network no test listens to, never off the machine.
    const LoopbackArtNet adapters(QStringLiteral("127.0.39.255"));
    UndoSession s;
    QVERIFY(s.started);
    const bool output = change == QLatin1String("output");
    if (output)
        QTRY_VERIFY_WITH_TIMEOUT(s.context.glReady, WaitMs);
    else
        QVERIFY(showPixelMapping(s));
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    const QByteArray before = s.project()->properties.value(key);
    QVERIFY(s.project()->saved);

    if (output) {
        // F5, as the user picks the display output.
        QApplication::setActiveWindow(s.window.get());
        QTest::keyClick(s.window.get(), Qt::Key_F5);
        QCOMPARE(s.context.currentOutput, s.window->displayOutput());
    } else {
        QVERIFY(change == QLatin1String("binding") ? bindSensorPixels(s) : addArtNetDevice(s));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!s.project()->saved, WaitMs);
    QVERIFY(s.window->windowTitle().contains(QLatin1Char('*')));
    // The block is stored anew when the project next asks for it, which may
    // come a turn after the mark.
    QTRY_VERIFY_WITH_TIMEOUT(s.project()->properties.value(key) != before, WaitMs);
    // The change is in the autosave file: a project read from it holds the
    // block as the document holds it (the pixel-mapping window stores its
    // block anew whenever the project asks).
    QByteArray recovered;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     ProjectFixture fx;
                     PromptRecorder prompt;
                     recovered = fx.project->loadProject(s.project()->autosaveFile, false)
                                     ? fx.project->properties.value(key)
                                     : QByteArray();
                     return !recovered.isEmpty() && recovered == s.project()->properties.value(key);
                 },
                 WaitMs),
             recovered.toHex().constData());
    QVERIFY(recovered != before);
    if (change == QLatin1String("binding")) {
        PixelMappingBlock block;
        QVERIFY(block.read(recovered, [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; }));
        QCOMPARE(block.entries.size(), 1);
        QVERIFY(!block.entries.first().bindings.isEmpty());
    }
}

// New: no mark. An edit marks the title; a save under a name typed without
// extension writes "<name>.orb" and clears the mark; the next edit marks it
// again, and its undo, back to what the file holds, clears it.
void TestMainWindowUndo::titleMarksWhatTheFileDoesNotHold()
{
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    const auto marked = [&s] { return s.window->windowTitle().contains(QLatin1Char('*')); };
    QVERIFY2(!marked(), qPrintable(s.window->windowTitle()));

    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_Q);
    QVERIFY(QTest::qWaitFor(marked, WaitMs));

    {
        FileDialogAnswer answer(folder.file(QStringLiteral("proj1")));
        s.ui()->actionSave->trigger();
    }
    QVERIFY(QFileInfo::exists(folder.file(QStringLiteral("proj1.orb"))));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("proj1"))));
    QCOMPARE(s.project()->loadedFileName, folder.file(QStringLiteral("proj1.orb")));
    QVERIFY2(!marked(), qPrintable(s.window->windowTitle()));
    QVERIFY(s.window->windowTitle().contains(QStringLiteral("proj1.orb")));

    const int points = s.undoPoints();
    QTest::keyClick(s.window.get(), Qt::Key_Q);
    QVERIFY(s.settled(points + 1));
    QVERIFY(marked());
    s.undo();
    QVERIFY2(!marked(), qPrintable(s.window->windowTitle()));
    QVERIFY(s.project()->saved);
}

// A value typed into the parameters view (a double click, the value,
// Return) is committed to the document: Ctrl+Z then undoes it and
// Ctrl+Shift+Z redoes it. The keys go the way a user's go, to the window's
// focus through the shortcut map, not to the window itself.
void TestMainWindowUndo::undoKeysReachTheDocumentAfterATypedValue()
{
    UndoSession s;
    QVERIFY(s.started);

    // The slider of a corner coordinate of the slice; an undo makes the
    // slice's parameters anew, so its value is read from the slice of now.
    SliderBase *slider = nullptr;
    int side = -1;
    int index = -1;
    const auto cornerParameters = [&s](int of) {
        return of == 0 ? s.sliceNow()->outputCornerParameters() : s.sliceNow()->inputCornerParameters();
    };
    for (ParametersView *view : s.window->findChildren<ParametersView *>()) {
        for (IParameterWidget *editor : view->editors()) {
            auto *each = dynamic_cast<SliderBase *>(editor->widget());
            for (int of = 0; of < 2 && each && !slider; ++of) {
                index = cornerParameters(of).indexOf(each->parameter());
                if (index >= 0 && !each->isReadOnly()) {
                    slider = each;
                    side = of;
                }
            }
        }
    }
    QVERIFY(slider);
    // In pixels, through the stored state's floats.
    const auto value = [&] { return std::round(cornerParameters(side).value(index)->realValue() * 1000) / 1000; };
    QTabWidget *tabs = s.window->settingsTabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(slider))
            tabs->setCurrentIndex(i);
    }
    const double before = value();
    const double typed = before == 3 ? 4 : 3;

    QApplication::setActiveWindow(s.window.get());
    QWindow *window = s.window->windowHandle();
    QTest::mouseDClick(slider, Qt::LeftButton);
    auto *box = slider->findChild<QAbstractSpinBox *>();
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), WaitMs);
    box->selectAll();
    QTest::keyClick(window, char('0' + int(typed)));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(value(), typed);
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(value(), before);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(value(), typed);
    // And again, as often as the user presses them.
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(value(), before);
}

// The autosave file follows Ctrl+Z and redo: a crash right after an undo
// offers back the document as it was then, not the edit undone.
void TestMainWindowUndo::undoAndRedoReachTheAutosave()
{
    UndoSession s;
    QVERIFY(s.started);
    const auto autosaved = [&s] {
        const QString file = s.project()->autosaveFile;
        return !file.isEmpty() && fileBytes(file) == s.project()->autosaveBytes(s.project()->snapshot());
    };
    const int points = s.undoPoints();
    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.window.get(), Qt::Key_Q);
    QVERIFY(s.settled(points + 1));
    QVERIFY(autosaved());
    const QByteArray split = s.project()->snapshot();

    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(s.project()->snapshot() != split);
    QVERIFY(autosaved());
    QTest::keyClick(s.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(s.project()->slices(true).size(), 2);
    QVERIFY(autosaved());
}

void TestMainWindowUndo::removedSensorComesBackWithItsBindings_data()
{
    // How the current primitive is removed, as a user removes it.
    QTest::addColumn<Bind>("remove");
    QTest::newRow("Delete key") << Bind([](UndoSession &s, const TempFolder &) {
        s.canvas()->selectOnly(s.project()->currentPrimitive);
        QTest::keyClick(s.window.get(), Qt::Key_Delete);
        return true;
    });
    QTest::newRow("3D import removing the existing") << Bind([](UndoSession &s, const TempFolder &folder) {
        const QString scene = oneFaceScene(folder);
        if (scene.isEmpty())
            return false;
        bool asked = false;
        Prompt::setDialogFunction([scene, &asked](QDialog *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->selectFile(scene);
                return int(QDialog::Accepted);
            }
            auto *wizard = qobject_cast<ImportFBXWizard *>(dialog);
            if (!wizard)
                return int(QDialog::Rejected);
            // The box says what goes: the sensors as well as the slices.
            asked = wizard->form()->checkBoxRemoveExist->text().contains(QStringLiteral("sensors"));
            wizard->form()->checkBoxRemoveExist->setChecked(true);
            wizard->accept();
            return wizard->result();
        });
        s.ui()->action3dImport->trigger();
        Prompt::setDialogFunction(nullptr);
        return asked && s.project()->primitivesByCategory(MapPrimitive::CategorySensor).isEmpty();
    });
}

// A matrix sensor over a red slice, bound to an Art-Net fixture, then
// removed (with the Delete key, or by a 3D import that removes what
// exists): undo brings it back with its binding, which the project's block
// lists again, and the fixture receives the sensor's red. Redo and undo do
// the same once more.
void TestMainWindowUndo::removedSensorComesBackWithItsBindings()
{
    QFETCH(Bind, remove);
    const LoopbackArtNet adapters(QStringLiteral("127.0.38.255"));
    ArtDmxCapture capture;
    QVERIFY2(capture.start(QStringLiteral("127.0.38.0/24")), qPrintable(capture.error()));
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    {
        FileDialogAnswer answer(solidPicture(folder, QStringLiteral("red.png"), Red));
        s.canvas()->selectAll();
        s.ui()->actionInputImage->trigger();
    }
    QVERIFY(bindSensorPixels(s));
    auto *sensor = qobject_cast<MatrixSensor *>(s.project()->currentPrimitive);
    QVERIFY(sensor);
    const int id = sensor->id();
    PixelMappingForm *form = showPixelMapping(s);
    QVERIFY(form);
    // The fixture's device sends to the test's own loopback address, as a
    // user types it into "Send to".
    QLineEdit *sendTo = nullptr;
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QLatin1String("broadcast"))
            sendTo = edit;
    }
    QVERIFY(sendTo);
    sendTo->clear();
    QTest::keyClicks(sendTo, QStringLiteral("127.0.38.1"));
    QTest::keyClick(sendTo, Qt::Key_Return);
    QCOMPARE(sendTo->text(), QStringLiteral("127.0.38.1"));
    const QList<uint> bound = form->record(id)->bindings().keys();
    QCOMPARE(bound.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(carriesRed(capture.packets()), WaitMs);

    const auto blockLists = [&s, id] {
        PixelMappingBlock block;
        block.read(s.project()->properties.value(PixelMappingBlock::Key),
                   [](qint32) { return PixelMappingBlock::Layout::WithToggledPixels; });
        for (const PixelMappingSensorEntry &entry : qAsConst(block.entries)) {
            if (entry.sensorId == id)
                return entry.bindings.size();
        }
        return 0;
    };
    const int points = s.undoPoints();
    QVERIFY(remove(s, folder));
    QVERIFY(!s.project()->primitives.contains(id));
    QVERIFY(s.settled(points + 1));
    QTRY_VERIFY_WITH_TIMEOUT(!form->record(id) && !form->rebuildTimer()->isActive(), WaitMs);

    for (const char *step : {"undo", "redo", "undo"}) {
        const bool back = qstrcmp(step, "undo") == 0;
        back ? s.undo() : s.redo();
        QCOMPARE(s.project()->primitives.contains(id), back);
        QTRY_VERIFY_WITH_TIMEOUT(!form->rebuildTimer()->isActive(), WaitMs);
        if (!back) {
            QVERIFY2(!form->record(id), step);
            continue;
        }
        QVERIFY2(form->record(id), step);
        QCOMPARE(form->record(id)->bindings().keys(), bound);
        QCOMPARE(blockLists(), 1);
        capture.mark();
        QVERIFY2(QTest::qWaitFor([&] { return carriesRed(capture.packets()); }, WaitMs), step);
    }
}

namespace {

using CornerRef = QPair<int, int>;

// The corners the canvas shows selected (with brackets), by primitive id and
// corner; when none is, the corner it shows focused.
QSet<CornerRef> shownSelection(const Canvas *canvas)
{
    QSet<CornerRef> shown;
    const QVector<CanvasItem> &items = canvas->editSelection.items;
    for (const CanvasItem &item : items) {
        for (int k = 0; k < item.ownCount && k < item.points.size(); ++k) {
            if (item.points.at(k).selected)
                shown.insert({item.primitive->id(), k});
        }
    }
    const int focused = canvas->editSelection.focusedItem;
    if (shown.isEmpty() && focused >= 0 && focused < items.size())
        shown.insert({items.at(focused).primitive->id(), canvas->editSelection.focusedPoint});
    return shown;
}

// As stored: a group's members follow it without a change of their own.
QHash<CornerRef, QPointF> cornersOf(const Project *project)
{
    QHash<CornerRef, QPointF> corners;
    for (MapPrimitive *primitive : project->primitives) {
        const QPolygonF polygon = primitive->storedOutputPolygon();
        for (int k = 0; k < polygon.size(); ++k)
            corners.insert({primitive->id(), k}, polygon.at(k));
    }
    return corners;
}

QSet<CornerRef> movedBetween(const QHash<CornerRef, QPointF> &before, const QHash<CornerRef, QPointF> &after)
{
    QSet<CornerRef> moved;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.contains(it.key()) && before.value(it.key()) != it.value())
            moved.insert(it.key());
    }
    return moved;
}

QString describe(const QSet<CornerRef> &corners)
{
    QStringList names;
    for (const CornerRef &c : corners)
        names << QStringLiteral("%1:%2").arg(c.first).arg(c.second);
    names.sort();
    return names.join(QLatin1Char(' '));
}

} // namespace

// A click on a slice's label selects the whole slice; Q adds a slice and
// Ctrl+Z takes it back. Shift+Right then moves what the canvas shows
// selected, all of it and nothing else; so it does after Ctrl+Shift+Z
// brings the added slice back.
void TestMainWindowUndo::editsActOnTheSelectionShownAfterUndoAndRedo()
{
    UndoSession s;
    QVERIFY(s.started);
    s.project()->showLabels = true;
    // The slice covers the frame: its right corners move right only outside it.
    s.project()->allowOutside = true;
    s.canvas()->updateItems(false);
    QApplication::setActiveWindow(s.window.get());
    Canvas *canvas = s.canvas();
    const CanvasItem *item = canvas->currentItem();
    QVERIFY(item && item->primitive == s.slice);
    gesture(canvas, {item->centre.toPoint()});
    QCOMPARE(shownSelection(canvas).size(), 4);

    const auto nudgeMovesWhatIsShown = [&](const char *after) {
        QCoreApplication::processEvents();
        const QSet<CornerRef> shown = shownSelection(canvas);
        const QHash<CornerRef, QPointF> before = cornersOf(s.project());
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        const QSet<CornerRef> moved = movedBetween(before, cornersOf(s.project()));
        if (moved == shown && !moved.isEmpty())
            return true;
        qWarning().noquote() << after << "- shown" << describe(shown) << "moved" << describe(moved);
        return false;
    };
    const auto wholeSliceShown = [&](MapPrimitive *slice) {
        const QSet<CornerRef> whole = {{slice->id(), 0}, {slice->id(), 1}, {slice->id(), 2}, {slice->id(), 3}};
        return shownSelection(canvas) == whole;
    };
    const auto addSlice = [&] {
        const int points = s.undoPoints();
        QTest::keyClick(canvas, Qt::Key_Q);
        return s.project()->slices(true).size() == 2 && s.settled(points + 1);
    };
    const auto settle = [&] {
        return QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); },
                               WaitMs);
    };

    QVERIFY(addSlice());
    QTest::keySequence(canvas, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(s.project()->slices(true).size(), 1);
    MapPrimitive *first = s.project()->currentPrimitive;
    QVERIFY(wholeSliceShown(first));
    QVERIFY(nudgeMovesWhatIsShown("undo"));
    QVERIFY(settle());

    QVERIFY(addSlice());
    QTest::keySequence(canvas, QKeySequence(QStringLiteral("Ctrl+Z")));
    QTest::keySequence(canvas, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    QCOMPARE(s.project()->slices(true).size(), 2);
    QVERIFY(wholeSliceShown(s.project()->currentPrimitive));
    QVERIFY(nudgeMovesWhatIsShown("redo"));
    QVERIFY(settle());

    // One corner selected stays the one selected through an undo.
    const CanvasItem *current = canvas->currentItem();
    QVERIFY(current);
    const int id = current->primitive->id();
    canvas->clearSelection();
    gesture(canvas, {canvas->toWidget(current->points.at(2).canvasPosition()).toPoint()});
    QCOMPARE(shownSelection(canvas), QSet<CornerRef>({{id, 2}}));
    QVERIFY(nudgeMovesWhatIsShown("a corner nudged"));
    QVERIFY(settle());
    QTest::keySequence(canvas, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(shownSelection(canvas), QSet<CornerRef>({{id, 2}}));
    QVERIFY(nudgeMovesWhatIsShown("its nudge undone"));
}

// A playlist of a QML sketch (blue) and a picture (green), moved on to the
// picture with its panel's next button; then an unrelated edit (Q) and its
// undo and redo: the canvas goes on showing the picture. Which item shows is
// no edit of the document.
void TestMainWindowUndo::undoKeepsThePlaylistItemShown()
{
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    const QString sketch = folder.file(QStringLiteral("Blue.qml"));
    {
        QFile file(sketch);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(BlueSketch) > 0);
    }
    s.canvas()->selectAll();
    addQmlSource(&s.context, sketch, true);
    s.canvas()->selectAll();
    addImageSource(solidPicture(folder, QStringLiteral("green.png"), Green), &s.context, false);
    auto *playlist = qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source());
    QVERIFY(playlist && playlist->items().size() == 2);
    QCOMPARE(playlist->currentIndex(), 0);
    QVERIFY2(s.shows({Blue, Blue}), qPrintable(describe(s.shown())));
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();

    s.context.mediaManager->show();
    auto *next = s.context.mediaManager->findChild<ButtonWidget *>(QStringLiteral("nextButton"));
    QVERIFY(next);
    QVERIFY(QTest::qWaitForWindowExposed(next->window()));
    QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, next->rect().center());
    QCOMPARE(playlist->currentIndex(), 1);
    QVERIFY2(s.shows({Green, Green}), qPrintable(describe(s.shown())));

    QApplication::setActiveWindow(s.window.get());
    QTest::keyClick(s.canvas(), Qt::Key_Q);
    QCOMPARE(s.project()->slices(true).size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs));
    QCoreApplication::processEvents();
    for (const char *step : {"undo", "redo", "undo"}) {
        qstrcmp(step, "undo") == 0 ? s.undo() : s.redo();
        QCOMPARE(s.sliceNow()->source(), playlist);
        QVERIFY2(s.shows({Green, Green}), qPrintable(QStringLiteral("%1: %2").arg(step, describe(s.shown()))));
        QVERIFY2(playlist->currentIndex() == 1, step);
    }
}

void TestMainWindowUndo::redoShowsThePlaylistItemShownThere_data()
{
    // Undo steps; -1 for one more than the history holds before the state
    // shown, as a user who keeps pressing Ctrl+Z.
    QTest::addColumn<int>("undos");
    QTest::addColumn<bool>("load");
    QTest::newRow("undo past the picture's addition, redo all") << -1 << false;
    QTest::newRow("undo one, redo one") << 1 << false;
    QTest::newRow("a file loaded shows its own item") << 0 << true;
}

// A QML sketch (blue) on the slice, then a picture (green) added to make a
// playlist, moved on to the picture with its panel's next button. Undo
// steps back past the picture's addition show no picture; the redos back to
// the state where the picture was shown show it again. A project file
// loaded shows the item the file names, also through an undo and a redo
// after it.
void TestMainWindowUndo::redoShowsThePlaylistItemShownThere()
{
    QFETCH(int, undos);
    QFETCH(bool, load);
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    const QString sketch = folder.file(QStringLiteral("Blue.qml"));
    {
        QFile file(sketch);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(BlueSketch) > 0);
    }
    const auto settle = [&] {
        const bool settled = QTest::qWaitFor(
            [&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs);
        QCoreApplication::processEvents();
        return settled;
    };
    s.canvas()->selectAll();
    addQmlSource(&s.context, sketch, true);
    QVERIFY(settle());
    s.canvas()->selectAll();
    addImageSource(solidPicture(folder, QStringLiteral("green.png"), Green), &s.context, false);
    QVERIFY(qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source()));
    QVERIFY(settle());
    const QString saved = folder.file(QStringLiteral("playlist.orb"));
    if (load) {
        QFile file(saved);
        QVERIFY(s.project()->saveProject(&file, false));
    }

    s.context.mediaManager->show();
    auto *next = s.context.mediaManager->findChild<ButtonWidget *>(QStringLiteral("nextButton"));
    QVERIFY(next);
    QVERIFY(QTest::qWaitForWindowExposed(next->window()));
    QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, next->rect().center());
    QVERIFY2(s.shows({Green, Green}), qPrintable(describe(s.shown())));
    QApplication::setActiveWindow(s.window.get());
    const auto playlistShows = [&](int index) {
        auto *playlist = qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source());
        return playlist && playlist->items().size() == 2 && playlist->currentIndex() == index;
    };

    if (load) {
        QVERIFY(s.project()->loadProject(saved, false));
        QVERIFY2(s.shows({Blue, Blue}), qPrintable(describe(s.shown())));
        QVERIFY(playlistShows(0));
        QTest::keyClick(s.canvas(), Qt::Key_Q);
        QVERIFY(settle());
        s.undo();
        s.redo();
        QVERIFY2(s.shows({Blue, Blue}), qPrintable(describe(s.shown())));
        QVERIFY(playlistShows(0));
        return;
    }

    const int steps = undos < 0 ? s.project()->history->currentIndex() + 1 : undos;
    for (int i = 0; i < steps; ++i)
        s.undo();
    auto *undone = qobject_cast<AreaSourcesGroup *>(s.sliceNow()->source());
    QVERIFY(!undone || undone->items().size() < 2);
    if (undos == 1) {
        QVERIFY2(s.shows({Blue, Blue}), qPrintable(describe(s.shown())));
    } else {
        const QList<QColor> shown = s.shown();
        QVERIFY2(shown.size() == 2 && !near(shown.at(0), Green) && !near(shown.at(1), Green),
                 qPrintable(describe(shown)));
    }
    for (int i = 0; i <= steps; ++i)
        s.redo();
    QVERIFY(playlistShows(1));
    QVERIFY2(s.shows({Green, Green}), qPrintable(describe(s.shown())));
}

void TestMainWindowUndo::showingAToolIsNoEdit_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("inputMode");
    QTest::addColumn<bool>("maskEditing");

    for (const char *id : {"SELECT", "TRANSFORM", "SPLIT", "AREABEZIER", "WARP", "BLEND", "COLOR"})
        QTest::addRow("%s", id) << QString::fromLatin1(id) << false << false;
    QTest::newRow("BLEND, input side") << QStringLiteral("BLEND") << true << false;
    for (const char *id : {"MASKNEW", "IMAGEMASK", "BEZIER"})
        QTest::addRow("%s, masks", id) << QString::fromLatin1(id) << false << true;
}

// Opening a tool, painting with it, and an undo or a redo it follows are no
// edits: the history takes no point for them and keeps the steps undone, so
// that they can all be redone with the tool still open.
void TestMainWindowUndo::showingAToolIsNoEdit()
{
    QFETCH(QString, tool);
    QFETCH(bool, inputMode);
    QFETCH(bool, maskEditing);
    UndoSession s;
    QVERIFY(s.started);
    if (maskEditing) {
        s.tools()->panel()->modeToggle(false);
        QTRY_VERIFY_WITH_TIMEOUT(s.project()->editMode == 1, WaitMs);
    }
    if (inputMode) {
        s.tools()->panel()->inputToggle(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.project()->inputMode, WaitMs);
    }
    QVERIFY(s.quiet());
    const int points = s.undoPoints();
    QVERIFY(s.clickTool(tool));
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points);

    // Two edits: the first corner moved twice, as its editor moves it.
    for (double x : {0.05, 0.1}) {
        s.sliceNow()->outputCornerParameters().first()->setNormalizedValue(x);
        HistoryStack::demandState();
        QVERIFY(s.settled(s.undoPoints() + 1));
    }
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points + 2);
    const int edited = s.currentPoint();

    // Back over both, the state the tool was opened on included, and
    // forward again.
    const QList<int> steps = {-1, -1, +1, +1};
    int expected = edited;
    for (int step : steps) {
        step < 0 ? s.undo() : s.redo();
        expected += step;
        QVERIFY(s.quiet());
        QCOMPARE(s.currentPoint(), expected);
        QCOMPARE(s.undoPoints(), points + 2);
    }
    QVERIFY(std::abs(s.sliceNow()->outputPolygon().at(0).x() - 0.1) < 1e-6);
}

// A view switch saved with the document but kept by an undo (the labels):
// an undo to a state from before the switch is no edit either, and the
// steps undone can be redone.
void TestMainWindowUndo::viewSwitchKeepsTheRedoSteps()
{
    UndoSession s;
    QVERIFY(s.started);
    QVERIFY(s.quiet());
    const int points = s.undoPoints();
    const bool shown = s.project()->showLabels;
    // The menu item may not show what the session set behind its back.
    while (s.project()->showLabels == shown)
        s.ui()->actionShowLabels->trigger();
    Parameter *corner = s.sliceNow()->outputCornerParameters().first();
    corner->setNormalizedValue(0.1);
    HistoryStack::demandState();
    QVERIFY(s.settled(points + 1));
    const int edited = s.currentPoint();

    s.undo();
    QVERIFY(s.quiet());
    QCOMPARE(s.currentPoint(), edited - 1);
    QCOMPARE(s.undoPoints(), points + 1);
    s.redo();
    QCOMPARE(s.currentPoint(), edited);
    QVERIFY(std::abs(s.sliceNow()->outputPolygon().at(0).x() - 0.1) < 1e-6);
}

// With real keys and clicks, after two other edits (the first corner moved
// twice): Blend opened with its button, Right typed as 100 (target pixels),
// then Ctrl+Z three times and Ctrl+Shift+Z as often. Each key steps one
// point, no point is added after it, and the slice shows the state of that
// point; the redo brings Right = 100 back, on the slice and in the tool.
void TestMainWindowUndo::blendWidthUndoneAndRedoneWithTheKeys()
{
    UndoSession s;
    QVERIFY(s.started);
    QVERIFY(s.quiet());
    const QList<double> cornerAt = {0.0, 0.05, 0.1};
    for (double x : {cornerAt.at(1), cornerAt.at(2)}) {
        s.sliceNow()->outputCornerParameters().first()->setNormalizedValue(x);
        HistoryStack::demandState();
        QVERIFY(s.settled(s.undoPoints() + 1));
    }
    QVERIFY(s.quiet());
    const int points = s.undoPoints();
    BlendTool *blend = qobject_cast<BlendTool *>(s.tools()->tool(QStringLiteral("BLEND")));
    QVERIFY(blend);
    ButtonWidget *button = s.tools()->button(blend, BaseTool::OutputSlices);
    QVERIFY(button);
    QVERIFY(clickAt(button, button->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(s.tools()->activeTool() == blend, WaitMs);
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points);

    Parameter *right = blend->edgeParameter(BlendProcessor::Right);
    SliderBase *slider = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((slider = s.sliderOf(right)) && slider->isVisible(), WaitMs);
    QVERIFY(clickAt(slider, slider->rect().center(), 2));
    QAbstractSpinBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = slider->findChild<QAbstractSpinBox *>()) && box->hasFocus(), WaitMs);
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a"), QStringLiteral("1"), QStringLiteral("0"),
                                       QStringLiteral("0"), QStringLiteral("Return")}));
    const auto sliceRight = [&s] { return blendWidthOf(s.sliceNow(), BlendProcessor::Right) * 1023; };
    const auto sliceCorner = [&s] { return s.sliceNow()->outputPolygon().at(0).x(); };
    QTRY_COMPARE_WITH_TIMEOUT(std::round(sliceRight()), 100.0, WaitMs);
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points + 1);
    const int typed = s.currentPoint();
    QVERIFY(typed >= 3);

    for (int i = 1; i <= 3; ++i) {
        QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
        QTRY_COMPARE_WITH_TIMEOUT(s.currentPoint(), typed - i, WaitMs);
        QVERIFY(s.quiet());
        QCOMPARE(s.currentPoint(), typed - i);
        QCOMPARE(s.undoPoints(), points + 1);
        QCOMPARE(sliceRight(), 0.0);
        QCOMPARE(right->realValue(), 0.0);
        QVERIFY(std::abs(sliceCorner() - cornerAt.at(3 - i)) < 1e-6);
    }
    for (int i = 2; i >= 0; --i) {
        QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
        QTRY_COMPARE_WITH_TIMEOUT(s.currentPoint(), typed - i, WaitMs);
        QVERIFY(s.quiet());
        QCOMPARE(s.currentPoint(), typed - i);
        QCOMPARE(s.undoPoints(), points + 1);
    }
    QCOMPARE(std::round(sliceRight()), 100.0);
    QCOMPARE(std::round(right->realValue()), 100.0);
    QVERIFY(std::abs(sliceCorner() - cornerAt.at(2)) < 1e-6);
    QVERIFY(!s.sliceNow()->blendZones[BlendProcessor::Right].isEmpty());
}

void TestMainWindowUndo::transformDragIsOneUndoStep_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("move") << int(TransformAgent::Inside) << QPoint(-120, 80);
    QTest::newRow("rotate") << int(TransformAgent::RotateTopRight) << QPoint(-60, 160);
    QTest::newRow("scale") << int(TransformAgent::TopRight) << QPoint(-100, 80);
}

// A Transform drag made with the real mouse, held for longer than the
// document takes to settle a change, is one undo step: Ctrl+Z takes the
// slice back to where it was before the drag, Ctrl+Shift+Z to where it was
// dropped.
void TestMainWindowUndo::transformDragIsOneUndoStep()
{
    QFETCH(int, handle);
    QFETCH(QPoint, to);
    UndoSession s;
    QVERIFY(s.started);
    // A slice in the middle of the frame: room around it for the handles.
    const QList<Parameter *> corners = s.sliceNow()->outputCornerParameters();
    const QPolygonF middle = square(0.3, 0.3, 0.4);
    for (int i = 0; i < 4; ++i) {
        corners.at(2 * i)->setNormalizedValue(middle.at(i).x());
        corners.at(2 * i + 1)->setNormalizedValue(middle.at(i).y());
    }
    HistoryStack::demandState();
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    auto *tool = qobject_cast<TransformTool *>(s.tools()->activeTool());
    QVERIFY(tool && tool->agent());
    QVERIFY(s.quiet());
    const int points = s.undoPoints();
    const QPolygonF before = s.sliceNow()->outputPolygon();

    const QRectF frame = tool->agent()->frame();
    // Inside, away from the pivot in the middle.
    QPoint from = (frame.center() + QPointF(frame.width(), frame.height()) / 4).toPoint();
    if (handle != TransformAgent::Inside) {
        QPointF reference, offset;
        from = tool->agent()->handleRect(frame, handle, &reference, &offset).center().toPoint();
    }
    Canvas *canvas = s.canvas();
    QVERIFY(pointerTo(canvas, from + QPoint(1, 0)));
    QVERIFY(pointerTo(canvas, from));
    QTRY_COMPARE_WITH_TIMEOUT(tool->agent()->activeHandle(), handle, WaitMs);
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Step by step, each step painted, for longer than a change takes to
    // settle into an undo point; at the end the pointer rocks by a pixel,
    // so that every step is a move.
    QElapsedTimer held;
    held.start();
    QSignalSpy painted(canvas, &Canvas::endPaint);
    for (int step = 1; held.elapsed() < 2 * Project::ChangeSettleMs || step <= 10; ++step) {
        const double f = std::min(1.0, step / 10.0);
        const QPoint rock(0, step % 2);
        painted.clear();
        QVERIFY(pointerTo(canvas, from + QPointF(to.x() * f, to.y() * f).toPoint() + rock));
        QTRY_VERIFY_WITH_TIMEOUT(!painted.isEmpty(), WaitMs);
    }
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(!s.project()->history->isHeld(), WaitMs);
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points + 1);
    const QPolygonF dropped = s.sliceNow()->outputPolygon();
    QVERIFY(dropped != before);

    // Corners come back through the stored state's single precision.
    const auto sliceAt = [&s](const QPolygonF &corners) {
        const QPolygonF now = s.sliceNow()->outputPolygon();
        for (int i = 0; i < corners.size(); ++i) {
            if (i >= now.size() || !closeTo(now.at(i), corners.at(i), 1e-5))
                return false;
        }
        return true;
    };
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(sliceAt(before), WaitMs);
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points + 1);
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(sliceAt(dropped), WaitMs);
    QVERIFY(s.quiet());
    QCOMPARE(s.undoPoints(), points + 1);
}

namespace {

// The real mouse's drag, and the document settled after it.
bool mouseDrag(UndoSession &s, const QPoint &from, const QPoint &by)
{
    return s.handDrag(from, by) && s.quiet();
}

} // namespace

// A slice and a group of a slice and a sensor, labels shown, one of them
// current. The group is dragged by its label with the real mouse (chosen by
// a click on it first, or not); after the drag is redone, and after it is
// undone, the canvas shows the group selected, and Shift+Right moves what
// it shows selected, all of it and nothing else.
void TestMainWindowUndo::groupLabelDragUndoneShowsWhatKeysMove_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("clickFirst");
    QTest::newRow("the slice current, the group clicked first") << "slice" << true;
    QTest::newRow("the slice current") << "slice" << false;
    QTest::newRow("the member slice current") << "member" << false;
    QTest::newRow("the member sensor current") << "sensor" << false;
    QTest::newRow("the group current") << "group" << false;
}

void TestMainWindowUndo::groupLabelDragUndoneShowsWhatKeysMove()
{
    QFETCH(QString, current);
    QFETCH(bool, clickFirst);
    UndoSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(square(0.05, 0.1, 0.3));
    auto *group = new GroupPrimitives(&s.context);
    group->setOutputCornerValues(square(0.5, 0.3, 0.45));
    Area *member = project->createArea();
    member->setGroupId(group->id());
    auto *sensor = new MatrixSensor(&s.context);
    sensor->setGroupId(group->id());
    group->setChildIds({member->id(), sensor->id()});
    project->addPrimitives({group, member, sensor});
    // The upper half of the group and its lower half, in the group's space.
    member->setOutputCornerValues(QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0.5), QPointF(0, 0.5)}));
    sensor->setOutputCornerValues(QPolygonF({QPointF(0, 0.5), QPointF(1, 0.5), QPointF(1, 0), QPointF(0, 0)}));
    const QHash<QString, MapPrimitive *> chosen = {
        {QStringLiteral("slice"), s.slice}, {QStringLiteral("member"), member},
        {QStringLiteral("sensor"), sensor}, {QStringLiteral("group"), group}};
    project->currentPrimitive = chosen.value(current);
    emit project->currentPrimitiveChanged();
    project->showLabels = true;
    HistoryStack::demandState();
    QVERIFY(s.quiet());
    Canvas *canvas = s.canvas();
    const int groupId = group->id();
    const QSet<CornerRef> wholeGroup = {{groupId, 0}, {groupId, 1}, {groupId, 2}, {groupId, 3}};
    const auto groupCorners = [&] { return project->primitives.value(groupId)->outputPolygon(); };
    const QPolygonF before = groupCorners();

    int label = -1;
    for (int i = 0; i < canvas->editSelection.items.size(); ++i) {
        if (canvas->editSelection.items.at(i).primitive->id() == groupId)
            label = i;
    }
    QVERIFY(label >= 0);
    const QPoint labelAt = canvas->editSelection.items.at(label).centre.toPoint();
    if (clickFirst) {
        QVERIFY(clickAt(canvas, labelAt));
        QTRY_COMPARE_WITH_TIMEOUT(shownSelection(canvas), wholeGroup, WaitMs);
    }
    QVERIFY(mouseDrag(s, labelAt, QPoint(-40, 30)));
    const QPolygonF dropped = groupCorners();
    QVERIFY(dropped != before);

    const auto nudgeMovesWhatIsShown = [&](const char *after) {
        QVERIFY(s.quiet());
        const QSet<CornerRef> shown = shownSelection(canvas);
        const QHash<CornerRef, QPointF> corners = cornersOf(project);
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(cornersOf(project) != corners, WaitMs);
        const QSet<CornerRef> moved = movedBetween(corners, cornersOf(project));
        QVERIFY2(shown == wholeGroup && moved == wholeGroup,
                 qPrintable(QStringLiteral("%1: shown %2, moved %3, the group %4")
                                .arg(QLatin1String(after), describe(shown), describe(moved), describe(wholeGroup))));
        QVERIFY(s.quiet());
        // The nudge taken back: the drag is the newest step again.
        QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
        QTRY_VERIFY_WITH_TIMEOUT(cornersOf(project) == corners, WaitMs);
    };

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), before.at(0), 1e-5), WaitMs);
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), dropped.at(0), 1e-5), WaitMs);
    nudgeMovesWhatIsShown("redone");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), before.at(0), 1e-5), WaitMs);
    nudgeMovesWhatIsShown("undone");
}

namespace {

// The ids of the rows the slice list highlights.
QSet<int> highlighted(const UndoSession &s)
{
    QSet<int> ids;
    const auto *list = s.window->findChild<AreasSelectorWidget *>();
    const auto *tree = list ? list->findChild<QTreeWidget *>() : nullptr;
    if (tree) {
        for (const QTreeWidgetItem *row : tree->selectedItems())
            ids.insert(row->data(0, Qt::UserRole).toInt());
    }
    return ids;
}

} // namespace

// A project written by another program: a group of a slice and a sensor,
// two slices (one of them current), another sensor, labels shown. The
// group is dragged 100 pixels to the right by its label with the real
// mouse, then Ctrl+Z is pressed on the real keyboard; dragged so once more,
// then Ctrl+Z and Ctrl+Shift+Z. After the undo, and after the redo, the
// canvas shows the group selected, the slice list highlights the group,
// and Shift with an arrow moves the group, all of it and nothing else.
void TestMainWindowUndo::labelDragUndoneLeavesOneSelection()
{
    // Outlives the editor, whose autosave lock lies beside the file.
    TempFolder folder;
    UndoSession s;
    QVERIFY(s.started);
    const QString file = folder.file(QStringLiteral("groups.orb"));
    QVERIFY(QFile::copy(qEnvironmentVariable("ORBEL_TEST_DATA") + QStringLiteral("/projectfile/groups-written-elsewhere.orb"),
                        file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    s.window->openProjectFile(file);
    Project *project = s.project();
    MapPrimitive *group = project->primitiveByName(QStringLiteral("Group"));
    QVERIFY(group && group->childIds().size() == 2);
    QVERIFY(project->currentPrimitive && project->currentPrimitive != group);
    QVERIFY(project->showLabels);
    QVERIFY(s.quiet());
    Canvas *canvas = s.canvas();
    const int groupId = group->id();
    const QSet<CornerRef> wholeGroup = {{groupId, 0}, {groupId, 1}, {groupId, 2}, {groupId, 3}};
    const auto groupCorners = [&] { return project->primitives.value(groupId)->outputPolygon(); };
    const auto dragByLabel = [&] {
        QPoint label;
        for (const CanvasItem &item : qAsConst(canvas->editSelection.items)) {
            if (item.primitive->id() == groupId)
                label = item.centre.toPoint();
        }
        return !label.isNull() && mouseDrag(s, label, QPoint(100, 0));
    };

    // What the canvas shows selected, what the list highlights and what the
    // arrows move.
    const auto oneSelection = [&](const char *when, const QString &arrow, int presses) {
        QVERIFY(s.quiet());
        const QSet<CornerRef> shown = shownSelection(canvas);
        const QSet<int> listed = highlighted(s);
        const QHash<CornerRef, QPointF> corners = cornersOf(project);
        for (int i = 0; i < presses; ++i) {
            const QHash<CornerRef, QPointF> now = cornersOf(project);
            QVERIFY(pressKey(QStringLiteral("shift+") + arrow));
            QTRY_VERIFY_WITH_TIMEOUT(cornersOf(project) != now, WaitMs);
        }
        const QSet<CornerRef> moved = movedBetween(corners, cornersOf(project));
        QVERIFY2(shown == wholeGroup && listed == QSet<int>{groupId} && moved == wholeGroup,
                 qPrintable(QStringLiteral("%1: shown %2, listed %3, moved %4, the group %5")
                                .arg(QLatin1String(when), describe(shown), QString::number(listed.values().value(0, -1)),
                                     describe(moved), describe(wholeGroup))));
        QVERIFY(s.quiet());
    };

    // The keys go where the drag's press left the keyboard, to the canvas.
    QPolygonF before = groupCorners();
    QVERIFY(dragByLabel());
    QPolygonF dropped = groupCorners();
    QVERIFY(dropped != before);
    QVERIFY(pressKey(QStringLiteral("ctrl+z")));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), before.at(0), 1e-5), WaitMs);
    oneSelection("undone", QStringLiteral("Right"), 10);
    if (QTest::currentTestFailed())
        return;

    before = groupCorners();
    QVERIFY(dragByLabel());
    dropped = groupCorners();
    QVERIFY(dropped != before);
    QVERIFY(pressKey(QStringLiteral("ctrl+z")));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), before.at(0), 1e-5), WaitMs);
    QVERIFY(pressKey(QStringLiteral("ctrl+shift+z")));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(groupCorners().at(0), dropped.at(0), 1e-5), WaitMs);
    oneSelection("redone", QStringLiteral("Up"), 1);
}

void TestMainWindowUndo::transformFrameFollowsUndoAndRedo_data()
{
    QTest::addColumn<bool>("maskEditing");
    QTest::newRow("120 slices") << false;
    QTest::newRow("a mask") << true;
}

// Everything chosen with Ctrl+A (120 slices, or the vertices of a mask in
// mask editing), the Transform tool on, one drag inside its frame with the
// real mouse. Through Ctrl+Z and Ctrl+Shift+Z the frame drawn stands
// around the chosen points where they are, and a drag inside it moves all
// of them rather than the view.
void TestMainWindowUndo::transformFrameFollowsUndoAndRedo()
{
    QFETCH(bool, maskEditing);
    UndoSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    if (maskEditing) {
        s.slice->outFigures = {maskThrough({{0.3, 0.3}, {0.6, 0.35}, {0.55, 0.7}, {0.35, 0.6}})};
        s.slice->invalidate();
        s.tools()->panel()->modeToggle(false);
        QTRY_COMPARE_WITH_TIMEOUT(project->editMode, 1, WaitMs);
    } else {
        project->newGrid(12, 10, 0);
        QCOMPARE(project->slices(true).size(), 120);
        // The grid covers the whole frame: its drag moves it only where
        // points may leave the frame (a new grid is a new document, with the
        // setting as a new one has it).
        project->allowOutside = true;
    }
    HistoryStack::demandState();
    QVERIFY(s.quiet());
    Canvas *canvas = s.canvas();
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+a")}));
    QVERIFY(s.clickTool(QStringLiteral("TRANSFORM")));
    auto *tool = qobject_cast<TransformTool *>(s.tools()->activeTool());
    QVERIFY(tool && tool->agent());

    // The points chosen: every slice's corners, or the mask's vertices.
    const auto chosen = [&] {
        QVector<QPointF> points;
        if (maskEditing) {
            Area *slice = s.sliceNow();
            for (const PathPoint &p : slice->outFigures.value(0).path)
                points << slice->fromAreaCoords(p.position(), slice->outputPolygon());
        } else {
            for (MapPrimitive *slice : project->slices(true))
                points += slice->outputPolygon();
        }
        return points;
    };
    const auto frameDrawn = [&](const char *when) {
        QVERIFY(s.quiet());
        const QRectF expected = widgetBox(canvas, chosen());
        const QRectF frame = tool->agent()->frame();
        QVERIFY2(sameBox(frame, expected),
                 qPrintable(QStringLiteral("%1: frame %2, the points chosen %3")
                                .arg(QLatin1String(when), boxText(frame), boxText(expected))));
    };
    frameDrawn("chosen");
    const QVector<QPointF> start = chosen();
    const QPoint inside = (tool->agent()->frame().center() + QPointF(tool->agent()->frame().width() / 4, 0)).toPoint();
    QVERIFY(mouseDrag(s, inside, QPoint(-40, 30)));
    const QVector<QPointF> dropped = chosen();
    QVERIFY(dropped != start);
    frameDrawn("dragged");

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(chosen().constLast(), start.constLast(), 1e-5), WaitMs);
    frameDrawn("undone");
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+shift+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(chosen().constLast(), dropped.constLast(), 1e-5), WaitMs);
    frameDrawn("redone");
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(closeTo(chosen().constLast(), start.constLast(), 1e-5), WaitMs);
    frameDrawn("undone again");

    // A drag where the frame is moves every point chosen, and the view stays.
    const QPointF view(canvas->offsetX, canvas->offsetY);
    QVERIFY(mouseDrag(s, inside, QPoint(30, -20)));
    QCOMPARE(QPointF(canvas->offsetX, canvas->offsetY), view);
    const QVector<QPointF> moved = chosen();
    const QPointF shift = moved.at(0) - start.at(0);
    QVERIFY(!shift.isNull());
    for (int i = 0; i < moved.size(); ++i)
        QVERIFY2(closeTo(moved.at(i) - start.at(i), shift, 1e-4), pointsText(moved.at(i) - start.at(i), shift));
    frameDrawn("dragged again");
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowUndo)
#include "tst_mainwindowundo.moc"
