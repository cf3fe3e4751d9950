// A second process for the end-to-end tests: the editor's main window, made
// as the program makes it and with the program's own folders (no test-mode
// paths), given one change through its widgets. Once the change is in the
// autosave file it says so on its output and waits to be killed; the test
// then starts the real program, which must offer the work back.
//
//   editordriver parameter|binding|device
//
// It also lays out a show for the real program to start with: a movie on
// the slice, optionally a picture on a second slice over the top left
// quarter, or a second movie on a second slice over the right half, a
// 32 x 16 matrix sensor over the whole frame whose columns from 0 and from
// 16 on feed two Art-Net universes (0 and 1) of 170 LEDs, the output window
// (unless asked not to) and the pixel output on; and, if asked, the setting
// that starts all media after loading, and a loopback address that the
// devices send to instead of the broadcast (a capture of that address alone
// sees no other test's Art-Net). It saves the show and says so; or,
// unsaved, it waits to be killed once the autosave file holds the show, as
// for a change.
//
// With --pusher, the LED controller that announces itself first (within
// the wait) gets its first strip bound down column 8 and its third down
// column 24 of the sensor as well.
//
//   editordriver show <movie> <project file>|--unsaved [--picture <file>] [--second-movie <file>]
//                     [--autostart] [--destination <127.x.y.z>] [--no-window] [--pusher]
#include "editorwindow.h"
#include "loopbackartnet.h"
#include "shownmedium.h"
#include "userchanges.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "canvas.h"
#include "pixMapDevices/DMXDevices/artnetdmxdevice.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/dmxdeviceholder.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "pixMapDevices/pixelpusherdevicescontroller.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "primitives/area.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/imagesource.h"
#include "sources/moviesource.h"
#include "utils/prompt.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QTest>

#include <cstdio>

namespace {

constexpr int WaitMs = 60000;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The autosave file holds the document as it is now, named blocks included.
bool settled(Project *project)
{
    return QTest::qWaitFor(
        [project] {
            return !project->hasUnsettledChange() && !project->autosaveFile.isEmpty()
                   && fileBytes(project->autosaveFile) == project->autosaveBytes(project->snapshot());
        },
        WaitMs);
}

bool makeChange(orbeltest::EditorWindow &editor, const QString &kind)
{
    // The colour is bound first, and its binding settles: what follows is
    // the parameter's own change.
    if (kind == QLatin1String("parameter"))
        return orbeltest::typeColourBrightness(editor, QStringLiteral("0")) && settled(editor.project())
               && orbeltest::typeColourBrightness(editor, QStringLiteral("1"));
    if (kind == QLatin1String("binding"))
        return orbeltest::bindSensorPixels(editor);
    if (kind == QLatin1String("device"))
        return orbeltest::addArtNetDevice(editor);
    return false;
}

void setParameter(MapPrimitive *primitive, const char *name, const QVariant &value)
{
    for (Parameter *parameter : *primitive->parameters()) {
        if (parameter->name() == QLatin1String(name))
            parameter->setValue(value);
    }
}

// The Art-Net devices the driver adds send from the loopback adapter, and
// the editors that load its projects after it do too: no session's Art-Net
// leaves the machine.
bool sendsFromLoopback(DMXDeviceHolder *holder)
{
    auto *device = holder ? qobject_cast<ArtNetDMXDevice *>(holder->device()) : nullptr;
    return device && device->address() == QHostAddress(QHostAddress::LocalHost);
}

// The fixture of the holder dragged down the sensor's cells from the top of
// the column on: its LEDs run down the columns, one column after the other.
bool bindColumnsFrom(PixelMappingForm *form, DMXDeviceController *dmx, DMXDeviceHolder *holder,
                     MatrixSensor *sensor, int column)
{
    PixelMappingElement fixture;
    for (const PixelMappingElement &element : dmx->elements()) {
        if (element.deviceKey == qint64(quint32(holder->id)))
            fixture = element;
    }
    return orbeltest::bindDownColumn(form, fixture, sensor->id(), column);
}

// Strips 1 and 3 of the first controller that shows down the columns from
// 8 and from 24 on.
bool bindPusherStrips(PixelMappingForm *form, MatrixSensor *sensor)
{
    QTest::mouseClick(form->pixelPusherButton(), Qt::LeftButton);
    auto *pusher = qobject_cast<PixelPusherDevicesController *>(
        form->findChild<PixelDevicesView *>()->controllerOfType(PixelDeviceController::PixelPusherType));
    if (!pusher)
        return false;
    PusherDeviceEntry *entry = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            for (quint32 key : pusher->entryKeys()) {
                PusherDeviceEntry *candidate = pusher->entry(key);
                if (candidate && candidate->device && candidate->stripCount >= 3)
                    entry = candidate;
            }
            return entry != nullptr;
        },
        WaitMs);
    if (!found)
        return false;
    for (const auto &[strip, column] : {std::pair<int, int>{0, 8}, std::pair<int, int>{2, 24}}) {
        if (!orbeltest::bindDownColumn(form, pusher->stripElement(*entry, strip), sensor->id(), column))
            return false;
    }
    return true;
}

struct ShowRequest
{
    QString movie;
    QString picture;
    QString secondMovie;
    QString destination;
    bool autostart = false;
    bool window = true;
    bool pusher = false;
};

bool buildShow(orbeltest::EditorWindow &editor, const ShowRequest &request)
{
    const auto fail = [](const char *why) {
        std::fprintf(stdout, "show: %s\n", why);
        return false;
    };
    Project *project = editor.project();
    editor.canvas()->selectAll();
    if (!addMovieSource(request.movie, &editor.context, true))
        return fail("the movie was not bound");
    if (!request.secondMovie.isEmpty()) {
        editor.window->addArea();
        auto *right = qobject_cast<Area *>(project->slices(true).value(1));
        if (!right)
            return fail("no second slice");
        right->setOutputCorners(QPointF(0.5, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0.5, 0));
        editor.canvas()->selectOnly(right);
        if (!addMovieSource(request.secondMovie, &editor.context, true))
            return fail("the second movie was not bound");
    }
    if (!request.picture.isEmpty()) {
        editor.window->addArea();
        auto *top = qobject_cast<Area *>(project->slices(true).value(1));
        if (!top)
            return fail("no second slice");
        top->setOutputCorners(QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0.5), QPointF(0, 0.5));
        editor.canvas()->selectOnly(top);
        if (!addImageSource(request.picture, &editor.context, true))
            return fail("the picture was not bound");
    }

    PixelMappingForm *form = orbeltest::showPixelMapping(editor);
    if (!form)
        return fail("no pixel-mapping window");
    editor.window->addSensorMatrix();
    auto *sensor = qobject_cast<MatrixSensor *>(project->currentPrimitive);
    if (!sensor)
        return fail("no matrix sensor");
    setParameter(sensor, "Number of columns", 32);
    setParameter(sensor, "Number of rows", 16);
    sensor->setOutputCorners(QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0));
    editor.context.updateCanvas();
    if (!QTest::qWaitFor(
            [&] {
                PixelMapping *record = form->record(sensor->id());
                return record && record->view && record->view->matrix() && record->view->matrix()->isVisible()
                       && record->view->matrix()->columns() == 32 && record->view->matrix()->rows() == 16;
            },
            WaitMs))
        return fail("the sensor's matrix did not show");

    QTest::mouseClick(form->dmxButton(), Qt::LeftButton);
    auto *dmx = qobject_cast<DMXDeviceController *>(
        form->findChild<PixelDevicesView *>()->controllerOfType(PixelDeviceController::DMXType));
    if (!dmx)
        return fail("no DMX devices");
    QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
    QTest::mouseClick(dmx->artNetButton(), Qt::LeftButton);
    const QList<int> ids = dmx->holderIds();
    if (ids.size() != 2)
        return fail("not two Art-Net devices");
    DMXDeviceHolder *first = dmx->holder(ids.at(0));
    DMXDeviceHolder *second = dmx->holder(ids.at(1));
    auto *secondArtNet = qobject_cast<ArtNetDMXDevice *>(second->device());
    if (!secondArtNet || !secondArtNet->universeBox())
        return fail("no universe to choose");
    secondArtNet->universeBox()->setCurrentIndex(1);
    if (!sendsFromLoopback(first) || !sendsFromLoopback(second))
        return fail("an Art-Net device does not send from the loopback adapter");
    if (!request.destination.isEmpty()) {
        const QHostAddress to(request.destination);
        if (!to.isLoopback())
            return fail("the destination is no loopback address");
        for (DMXDeviceHolder *holder : {first, second}) {
            auto *artNet = qobject_cast<ArtNetDMXDevice *>(holder->device());
            artNet->destinationChanged(request.destination);
            if (artNet->destination() != to)
                return fail("the destination was not taken");
        }
    }
    if (!bindColumnsFrom(form, dmx, first, sensor, 0) || !bindColumnsFrom(form, dmx, second, sensor, 16))
        return fail("the fixtures were not bound");
    if (request.pusher && !bindPusherStrips(form, sensor))
        return fail("the strips were not bound");

    auto *display = editor.window->findChild<QAction *>(QStringLiteral("actionOutputDisplay"));
    auto *pixels = editor.window->findChild<QAction *>(QStringLiteral("actionDestPixelDevices"));
    auto *autostart = editor.window->findChild<QAction *>(QStringLiteral("actionStartMedia"));
    if (!display || !pixels || !autostart)
        return fail("no output entries");
    if (request.window)
        display->trigger();
    if (!pixels->isChecked())
        pixels->trigger();
    // The setting is the editor's, kept in its settings file beside the
    // show: the next start in the same folders reads it.
    if (autostart->isChecked() != request.autostart)
        autostart->trigger();
    return true;
}

bool saveShow(orbeltest::EditorWindow &editor, const QString &path)
{
    Prompt::setDialogFunction([path](QDialog *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            files->selectFile(path);
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    editor.window->on_actionSave_triggered();
    Prompt::setDialogFunction(nullptr);
    return QFile::exists(path) && editor.project()->saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OrbelApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    orbeltest::prepareEditorApplication(app);
    // Into a loopback network no test listens to.
    const orbeltest::LoopbackArtNet adapters(QStringLiteral("127.0.39.255"));

    const QStringList arguments = app.arguments();
    const bool show = arguments.value(1) == QLatin1String("show");
    orbeltest::EditorWindow editor;
    bool made = editor.waitStarted();
    if (show) {
        const auto valueOf = [&arguments](const char *option) {
            const int at = arguments.indexOf(QLatin1String(option));
            return at > 0 ? arguments.value(at + 1) : QString();
        };
        ShowRequest request;
        request.movie = arguments.value(2);
        request.picture = valueOf("--picture");
        request.secondMovie = valueOf("--second-movie");
        request.destination = valueOf("--destination");
        request.autostart = arguments.contains(QStringLiteral("--autostart"));
        request.window = !arguments.contains(QStringLiteral("--no-window"));
        request.pusher = arguments.contains(QStringLiteral("--pusher"));
        made = made && buildShow(editor, request);
        const QString path = arguments.value(3);
        if (path != QLatin1String("--unsaved")) {
            made = made && saveShow(editor, path);
            std::fprintf(stdout, made ? "SAVED\n" : "FAILED\n");
            return made ? 0 : 1;
        }
    } else {
        made = made && makeChange(editor, arguments.value(1));
    }
    Project *project = editor.project();
    if (!made || !settled(project)) {
        std::fprintf(stdout, "FAILED\n");
        return 1;
    }
    std::fprintf(stdout, "CHANGED %s\n", qPrintable(project->autosaveFile));
    std::fflush(stdout);
    return app.exec();
}
