// OSC from a desk against the real main window: what the canvas and the
// window show after a command, and where the user's next drag starts.
// Commands go over UDP to the editor's port; the drag is made of real X
// events (xdotool).
#include "editorsession.h"
#include "loglines.h"
#include "sourcesfixture.h"
#include "testsupport.h"
#include "xinput.h"

#include "canvas.h"
#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediamanagerform.h"
#include "sources/qmleditorsource.h"
#include "sources/sourcesfactory.h"
#include "tools/toolscontroller.h"
#include "tools/transformagent.h"
#include "tools/transformtool.h"
#include "tools/warptool.h"
#include "ui_mainwindow.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace orbeltest;

namespace {

constexpr int WaitMs = 20000;
constexpr quint16 OscPort = 7555;

bool sendOSC(const QString &address, const QVariantList &arguments)
{
    QUdpSocket socket;
    const QByteArray datagram = OSCMessage(address, arguments).encoded();
    return socket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), OscPort) == datagram.size();
}

// liblo's sender, as a desk's own software sends.
bool oscsend(const QString &address, const QString &types, const QStringList &values)
{
    QProcess process;
    QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(OscPort), address};
    if (!types.isEmpty())
        arguments << types << values;
    process.start(QStringLiteral("oscsend"), arguments);
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4);
}

// How far p is from the nearest edge of the closed polygon.
double distanceToOutline(const QPointF &p, const QPolygonF &polygon)
{
    double nearest = std::numeric_limits<double>::max();
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon.at(i);
        const QPointF ab = polygon.at((i + 1) % polygon.size()) - a;
        const double length2 = QPointF::dotProduct(ab, ab);
        const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
        const QPointF d = p - (a + ab * t);
        nearest = std::min(nearest, std::hypot(d.x(), d.y()));
    }
    return nearest;
}

// What the canvas draws of each primitive that differs from how it is
// stored: its handles (canvas units), its label's place (the centre of its
// corners, widget pixels) and a slice's outline (the ring of its grid's
// edge, which passes through its corners). Empty when the canvas shows
// every primitive where it is.
QStringList staleDrawing(Canvas *canvas)
{
    QStringList stale;
    for (const CanvasItem &item : canvas->editSelection.items) {
        if (!item.visible)
            continue;
        const QPolygonF stored = item.primitive->outputPolygon();
        QPointF centre;
        for (int k = 0; k < stored.size(); ++k) {
            centre += stored.at(k) / stored.size();
            const QPointF drawn = k < item.ownCount ? item.points.value(k).canvasPosition() : QPointF(-1, -1);
            if (!near(drawn, stored.at(k), 1e-6))
                stale << QStringLiteral("%1 handle %2 at %3, stored %4")
                             .arg(item.primitive->name, QString::number(k), text(drawn), text(stored.at(k)));
        }
        if (qobject_cast<Area *>(item.primitive)) {
            const QVector<QPointF> &outline = item.primitive->outline.points;
            for (const QPointF &corner : stored) {
                if (std::none_of(outline.cbegin(), outline.cend(), [&](const QPointF &p) { return near(p, corner, 1e-5); }))
                    stale << QStringLiteral("%1 outline drawn off its corner %2").arg(item.primitive->name, text(corner));
            }
            for (const QPointF &p : outline) {
                if (distanceToOutline(p, stored) > 1e-5) {
                    stale << QStringLiteral("%1 outline drawn through %2, off its edges").arg(item.primitive->name, text(p));
                    break;
                }
            }
        }
        if (!near(item.centre, canvas->toWidget(centre), 0.01))
            stale << QStringLiteral("%1 label at %2, its centre at %3")
                         .arg(item.primitive->name, text(item.centre), text(canvas->toWidget(centre)));
    }
    return stale;
}

#define VERIFY_DRAWN_AS_STORED(canvas)                                                                   \
    do {                                                                                                 \
        const QStringList stale = staleDrawing(canvas);                                                  \
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QStringLiteral("; "))));                         \
    } while (false)

// One paint of the canvas that begins now: what it draws is what the model
// holds now.
bool paintedAgain(Canvas *canvas)
{
    QSignalSpy painted(canvas, &Canvas::endPaint);
    canvas->update();
    return painted.wait(WaitMs);
}

QString sketchText()
{
    return QStringLiteral(R"(
import QtQuick 2.12
import orbel.support 1.0
Rectangle {
    color: "black"
    SourceProperty { id: size; name: "Ring Size"; value: 0.5; valueMin: 0; valueMax: 1 }
    SourceProperty { id: tint; name: "Tint"; valuetype: SourceProperty.Color; value: "#404040" }
    Rectangle {
        anchors.centerIn: parent
        width: parent.height * size.value; height: width; radius: width / 2
        color: tint.value
    }
}
)");
}

bool writeSketch(const QString &path)
{
    QFile sketch(path);
    return sketch.open(QIODevice::WriteOnly) && sketch.write(sketchText().toUtf8()) > 0;
}

// An address the help page or the README lists, as it is written there: a
// command of the slices' list ("..." for the family it follows), a
// playlist's, a colour source's or a sketch's.
QStringList listedAddresses(const QString &text)
{
    // The address a line names: its first word that begins with "/orbel/"
    // or "...". A run of lines that each name a family ("/orbel/sliceN/...",
    // "/orbel/groupN/...") heads the "..." lines after it; its first family
    // stands for the run.
    static const QRegularExpression address(QStringLiteral("(?:^|[\\s`])((?:/orbel|\\.\\.\\.)/[^\\s,`]*)"));
    QStringList listed;
    QString family;
    bool lastWasFamily = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = address.match(line);
        if (!match.hasMatch()) {
            lastWasFamily = false;
            continue;
        }
        QString found = match.captured(1);
        const bool isFamily = found.startsWith(QLatin1String("/orbel/")) && found.endsWith(QLatin1String("/..."));
        if (isFamily && !lastWasFamily)
            family = found.chopped(3);
        lastWasFamily = isFamily;
        if (found.startsWith(QLatin1String(".../")))
            found = family + found.mid(4);
        listed << found;
    }
    return listed;
}

// The README's addresses: in backquotes, "{a, b}" standing for each of its
// words; a family's prefix alone ("/orbel/pixelpusher") names no command.
QStringList readmeAddresses(const QString &readme)
{
    static const QRegularExpression quoted(QStringLiteral("`(/orbel/[^`]*)`"));
    QStringList listed;
    for (auto it = quoted.globalMatch(readme); it.hasNext();) {
        const QString found = it.next().captured(1).simplified().section(QLatin1Char(' '), 0, 0);
        const int brace = found.indexOf(QLatin1Char('{'));
        if (brace >= 0) {
            const QString head = found.left(brace);
            const QString words = readme.mid(readme.indexOf(found)).section(QLatin1Char('{'), 1).section(QLatin1Char('}'), 0, 0);
            for (const QString &word : words.split(QLatin1Char(','), Qt::SkipEmptyParts))
                listed << head + word.simplified();
        } else if (found.count(QLatin1Char('/')) > 2 && !found.endsWith(QLatin1Char('/'))) {
            listed << found;
        }
    }
    return listed;
}

// The OSC part of the help page as the user reads it.
QString oscHelpText(EditorWindow &editor)
{
    editor.ui()->actionHelp->trigger();
    auto *help = editor.window->findChild<QDialog *>(QStringLiteral("ShortKeysDialog"));
    if (!help)
        return QString();
    QTextDocument page;
    page.setHtml(help->findChild<QLabel *>(QStringLiteral("label"))->text());
    const QString text = page.toPlainText();
    const int from = text.indexOf(QStringLiteral("OSC input"));
    const int to = text.indexOf(QStringLiteral("Command-line parameters"));
    return from >= 0 && to > from ? text.mid(from, to - from) : QString();
}

QString readme()
{
    QFile file(qEnvironmentVariable("ORBEL_TEST_DATA") + QStringLiteral("/../../README.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The document a listed address is tried on: the new project's slice
// (current), a group with a slice of its own, a sensor, a playlist of three
// colours on the slice (playing its second) and a sketch.
struct Stage : EditorSession
{
    Stage()
    {
        if (!started)
            return;
        Project *project = this->project();
        group = new GroupPrimitives(&context);
        Area *member = project->createArea();
        member->setGroupId(group->id());
        group->setChildIds({member->id()});
        project->addPrimitives({group, member});
        sensor = new MatrixSensor(&context);
        project->addPrimitive(sensor);

        playlist = new AreaSourcesGroup(&context, QStringLiteral("{three colours}"));
        for (int i = 0; i < 3; ++i) {
            AreaSource *colour = context.sources->createAndLoad(AreaSource::COLOR_GEN, QUuid::createUuid().toString(),
                                                               QVariant());
            // A source without a duration counts as playing, stopped or not.
            parameterNamed(colour, QStringLiteral("Duration, sec"))->setValue(600.0);
            playlist->addSource(colour);
        }
        slice->setSource(playlist);
        playlist->setCurrent(1, true);
        project->currentPrimitive = slice;
        emit project->currentPrimitiveChanged();
        // What binding through the editor announces: the manager numbers it.
        emit project->areasChanged();

        started = sketch.isValid() && writeSketch(sketch.file(QStringLiteral("Ring.qml")))
                  && context.sources->createAndLoad(AreaSource::QML_EDITOR, sketch.file(QStringLiteral("Ring.qml")),
                                                    QVariant())
                  && context.mediaManager->mediaItems().size() == 1;
    }

    // Every value a listed command can reach, one line each.
    QStringList state() const
    {
        QStringList lines;
        for (MapPrimitive *p : project()->orderedPrimitives(false)) {
            QString line = QStringLiteral("%1 locked %2:").arg(p->id()).arg(p->locked);
            for (const QList<Parameter *> *corners : {&p->inputCornerParameters(), &p->outputCornerParameters()}) {
                for (Parameter *corner : *corners)
                    line += QLatin1Char(' ') + corner->value().toString();
            }
            if (auto *area = qobject_cast<Area *>(p)) {
                line += QStringLiteral(" quality %1 bypass %2").arg(area->meshQuality()).arg(area->perspectiveCorrector->bypass->toBool());
                for (Parameter *parameter : {area->hideSlice, area->rectangleInputParameter})
                    line += QLatin1Char(' ') + parameter->value().toString();
                for (Parameter *parameter : area->colorParameters())
                    line += QLatin1Char(' ') + parameter->value().toString();
            }
            lines << line;
        }
        for (AreaSource *source : context.sources->allSources()) {
            QString line = source->key() + QLatin1Char(':');
            for (Parameter *parameter : source->parameters())
                line += QLatin1Char(' ') + parameter->value().toString();
            lines << line;
        }
        lines << QStringLiteral("playlist: at %1 playing %2 volume %3 opacity %4 solo %5 mute %6")
                     .arg(playlist->currentIndex()).arg(playlist->isPlaying()).arg(playlist->volume())
                     .arg(playlist->opacity()).arg(playlist->solo()).arg(playlist->mute());
        lines << QStringLiteral("restarts refused: %1").arg(log.lines().filter(QStringLiteral("Remote restart request refused")).size());
        return lines;
    }

    TempFolder sketch;
    GroupPrimitives *group = nullptr;
    MatrixSensor *sensor = nullptr;
    AreaSourcesGroup *playlist = nullptr;
    LogLines log;
};

// The listed addresses, each as it is sent for the check that it acts.
// The commands of a group run in turn on one stage, each changing what the
// ones before it left.
struct ListedCommand
{
    QString group;
    QString listed;
    QString address;
    QVariantList arguments;
};

QList<ListedCommand> listedCommands()
{
    QList<ListedCommand> c;
    const auto one = [&c](const char *group, const char *listed, const char *address, const QVariantList &arguments) {
        c.append({QLatin1String(group), QLatin1String(listed), QLatin1String(address), arguments});
    };
    // Commands of one form: sent with 0.37 to slice 1, or to the first item
    // of playlist 1.
    const auto many = [&c](const char *group, const QString &listedHead, const QString &head,
                           const QStringList &names) {
        for (const QString &name : names)
            c.append({QLatin1String(group), listedHead + name, head + name, {0.37f}});
    };

    one("families", "/orbel/sliceN/...", "/orbel/slicecurrent/opacity", {0.37f});
    one("families", "/orbel/groupN/...", "/orbel/group1/output/topleft/x", {0.37f});
    one("families", "/orbel/sensorN/...", "/orbel/sensor1/input/bottomright/y", {0.37f});
    one("families", "/orbel/elementN/...", "/orbel/element2/lock", {1}); // the group

    QStringList corners;
    for (const char *side : {"input", "output"}) {
        for (const char *corner : {"topleft", "topright", "bottomright", "bottomleft"}) {
            for (const char *axis : {"x", "y"})
                corners << QStringLiteral("%1/%2/%3").arg(QLatin1String(side), QLatin1String(corner), QLatin1String(axis));
        }
    }
    many("slice corners", QStringLiteral("/orbel/sliceN/"), QStringLiteral("/orbel/slice1/"), corners);
    one("slice corners", "/orbel/slice1/output/topleft/x", "/orbel/slice1/output/topleft/x", {0.2f});
    many("slice colours", QStringLiteral("/orbel/sliceN/"), QStringLiteral("/orbel/slice1/"),
         {"opacity", "gamma", "gammaR", "gammaG", "gammaB", "saturation", "contrast", "bright", "whiteLevel",
          "blackLevel", "blend/gamma", "blend/offset", "blend/power"});
    one("slice settings", "/orbel/sliceN/quality", "/orbel/slice1/quality", {2});
    one("slice settings", "/orbel/sliceN/hide", "/orbel/slice1/hide", {1});
    one("slice settings", "/orbel/sliceN/input/onlyrect", "/orbel/slice1/input/onlyrect", {1});
    one("slice settings", "/orbel/sliceN/perspective", "/orbel/slice1/perspective", {1});
    one("slice settings", "/orbel/sliceN/lock", "/orbel/slice1/lock", {1});

    // The playlist plays its second item.
    one("playlist", "/orbel/playlistN/play", "/orbel/playlist1/play", {1});
    one("playlist", "/orbel/playlistN/stop", "/orbel/playlist1/stop", {});
    one("playlist", "/orbel/playlistN/unpause", "/orbel/playlist1/unpause", {});
    one("playlist", "/orbel/playlistN/pause", "/orbel/playlist1/pause", {});
    one("playlist", "/orbel/playlistN/next", "/orbel/playlist1/next", {});
    one("playlist", "/orbel/playlistN/previous", "/orbel/playlist1/previous", {});
    one("playlist", "/orbel/playlistN/volume", "/orbel/playlist1/volume", {0.37f});
    one("playlist", "/orbel/playlistN/opacity", "/orbel/playlist1/opacity", {0.37f});
    one("playlist", "/orbel/playlistN/videosolo", "/orbel/playlist1/videosolo", {1});
    one("playlist", "/orbel/playlistN/mute", "/orbel/playlist1/mute", {1});
    one("playlist", "/orbel/playlistN/itemM/...", "/orbel/playlist1/item3/hue", {0.37f});
    one("playlist", "/orbel/playlistN/itemcurrent/...", "/orbel/playlist1/itemcurrent/alpha", {0.37f});

    many("colour source", QStringLiteral("/orbel/playlistN/itemM/"), QStringLiteral("/orbel/playlist1/item1/"),
         {"hue", "saturation", "brightness", "alpha", "gradientparam", "hue2", "saturation2", "brightness2",
          "alpha2", "fadein", "fadeout"});
    one("colour source", "/orbel/playlistN/itemM/gradient", "/orbel/playlist1/item1/gradient", {1});
    one("colour source", "/orbel/playlistN/itemM/gradienttype", "/orbel/playlist1/item1/gradienttype", {2});
    one("colour source", "/orbel/playlistN/itemM/duration", "/orbel/playlist1/item1/duration", {3.5f});

    one("sketch", "/orbel/qml/S/P", "/orbel/qml/ring/ringsize", {0.25f});
    one("sketch", "/orbel/qml/<sketch>/<property>", "/orbel/qml/ring/ringsize", {0.5f});
    one("sketch", "/orbel/qml/ring/ringsize", "/orbel/qml/ring/ringsize", {0.75f});
    one("sketch", "/orbel/qml/ring/tint", "/orbel/qml/ring/tint", {0.2f, 0.9f, 0.4f, 1.0f});
    one("sketch", "/orbel/qml/ring/tint/g", "/orbel/qml/ring/tint/g", {0.5f});

    one("system", "/orbel/system/restartserver", "/orbel/system/restartserver", {});
    return c;
}

} // namespace

class TestMainWindowOSC : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cornerCommandsRedrawHandlesAndLabels_data();
    void cornerCommandsRedrawHandlesAndLabels();
    void dragAfterACornerCommandStartsFromIt();
    void toolsFollowACornerCommand_data();
    void toolsFollowACornerCommand();
    void lockCommandReachesTheWindowsCommands();
    void sketchColourTakesEveryComponent();
    void helpAndReadmeListCheckedAddresses();
    void memberCornersAreFractionsOfTheirGroup();
    void listedAddressesAct_data();
    void listedAddressesAct();
    void statedNeutralValuesAreTheNewSlicesValues();
    void oscInputOffIsShownThenOnWhenThePortComesFree();
    void refusedCommandsAreLoggedAndChangeNothing();
    void clampedValuesAreToldOncePerAddress();
    void sketchPropertyNamedWithASlashIsReachable();

private:
    TempFolder m_folder;
};

void TestMainWindowOSC::init()
{
    resetEditorState();
}

void TestMainWindowOSC::cornerCommandsRedrawHandlesAndLabels_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");

    QTest::newRow("slice corner x") << "/orbel/slice1/output/topright/x" << 0.71;
    QTest::newRow("slice corner y") << "/orbel/slicecurrent/output/bottomleft/y" << 0.3;
    QTest::newRow("group corner, its member follows") << "/orbel/group1/output/topright/x" << 0.6;
    QTest::newRow("sensor corner") << "/orbel/sensor1/output/topleft/y" << 0.55;
    QTest::newRow("element: the group") << "/orbel/element2/output/bottomright/x" << 0.8;
}

// A slice, a group with a slice of its own and a sensor, labels shown: a
// corner set by OSC moves the handles, the labels and the outlines the
// canvas draws, a group's members' with the group's.
void TestMainWindowOSC::cornerCommandsRedrawHandlesAndLabels()
{
    QFETCH(QString, address);
    QFETCH(double, value);

    EditorSession s;
    QVERIFY(s.started);
    Project *project = s.project();
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.1, 0.9), QPointF(0.4, 0.9), QPointF(0.4, 0.6), QPointF(0.1, 0.6)}));
    auto *group = new GroupPrimitives(&s.context);
    group->setOutputCornerValues(QPolygonF({QPointF(0.5, 0.9), QPointF(0.9, 0.9), QPointF(0.9, 0.5), QPointF(0.5, 0.5)}));
    Area *member = project->createArea();
    member->setGroupId(group->id());
    group->setChildIds({member->id()});
    project->addPrimitives({group, member});
    auto *sensor = new MatrixSensor(&s.context);
    project->addPrimitive(sensor);
    sensor->setOutputCornerValues(QPolygonF({QPointF(0.1, 0.4), QPointF(0.4, 0.4), QPointF(0.4, 0.1), QPointF(0.1, 0.1)}));
    project->currentPrimitive = s.slice;
    emit project->currentPrimitiveChanged();
    project->showLabels = true;
    Canvas *canvas = s.canvas();
    // Settled, as in a show running for a while: the slices' grids and
    // outlines built, and nothing due to be built again.
    QTRY_VERIFY_WITH_TIMEOUT(paintedAgain(canvas) && !s.slice->dirty && !member->dirty, WaitMs);
    VERIFY_DRAWN_AS_STORED(canvas);

    const auto stored = [&] {
        QStringList corners;
        for (MapPrimitive *p : project->orderedPrimitives(false)) {
            for (const QPointF &corner : p->outputPolygon())
                corners << text(corner);
        }
        return corners;
    };
    const QStringList before = stored();
    QVERIFY(sendOSC(address, {float(value)}));
    QTRY_VERIFY_WITH_TIMEOUT(stored() != before, WaitMs);
    QVERIFY(paintedAgain(canvas));
    VERIFY_DRAWN_AS_STORED(canvas);
    // And so on, through a click on empty canvas and Tab.
    QVERIFY(clickAt(canvas, s.at(QPointF(0.45, 0.05))));
    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("Tab")}));
    QVERIFY(paintedAgain(canvas));
    VERIFY_DRAWN_AS_STORED(canvas);
}

// The issue as a user meets it: the right top corner of the current slice
// set from 0.9 to 0.71 by OSC, then its handle dragged with the mouse. The
// corner moves from 0.71 by the drag, and from nowhere else.
void TestMainWindowOSC::dragAfterACornerCommandStartsFromIt()
{
    EditorSession s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.2, 0.8), QPointF(0.9, 0.8), QPointF(0.9, 0.2), QPointF(0.2, 0.2)}));
    Canvas *canvas = s.canvas();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QVERIFY(paintedAgain(canvas));

    QVERIFY(oscsend(QStringLiteral("/orbel/slice1/output/topright/x"), QStringLiteral("f"), {QStringLiteral("0.71")}));
    QTRY_COMPARE_WITH_TIMEOUT(float(s.corner(s.slice, 1).x()), 0.71f, WaitMs);
    const QPointF set = s.corner(s.slice, 1);
    QVERIFY(paintedAgain(canvas));

    // Alt keeps the corner from snapping to anything on its way.
    const QPoint from = s.at(set);
    const QPoint move(18, 12);
    QVERIFY2(pointerTo(canvas, from), "xdotool is missing (scripts/install-deps.sh)");
    QVERIFY(xdotool(QStringList{QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"),
                                QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("--sync")}
                    + screenPoint(canvas, from + move / 2) + QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")}
                    + screenPoint(canvas, from + move)
                    + QStringList{QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("keyup"),
                                  QStringLiteral("alt")}));
    const QPointF expected = s.followed(set, move);
    // Within a pixel: the widget point of the corner is rounded.
    const double pixel = 1.0 / std::min(canvas->scaleX, -canvas->scaleY);
    QTRY_VERIFY2_WITH_TIMEOUT(near(s.corner(s.slice, 1), expected, pixel),
                              qPrintable(text(s.corner(s.slice, 1)) + QStringLiteral(", expected ") + text(expected)),
                              WaitMs);
    QVERIFY(paintedAgain(canvas));
    VERIFY_DRAWN_AS_STORED(canvas);
}

void TestMainWindowOSC::toolsFollowACornerCommand_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("Transform") << QStringLiteral("TRANSFORM");
    QTest::newRow("Warp") << QStringLiteral("WARP");
}

// A tool that keeps the current slice's places of its own, open while a
// desk moves a corner: the Transform tool's frame and the Warp tool's lock
// outline stand around the slice where it now is, so that the next drag
// starts from there.
void TestMainWindowOSC::toolsFollowACornerCommand()
{
    QFETCH(QString, tool);

    EditorSession s;
    QVERIFY(s.started);
    s.slice->setOutputCornerValues(QPolygonF({QPointF(0.2, 0.8), QPointF(0.9, 0.8), QPointF(0.9, 0.2), QPointF(0.2, 0.2)}));
    Canvas *canvas = s.canvas();
    QVERIFY(paintedAgain(canvas));
    QVERIFY(s.clickTool(tool));
    QVERIFY(paintedAgain(canvas));

    // Both right corners, so that the slice's bounds change.
    QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/output/topright/x"), {0.71f}));
    QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/output/bottomright/x"), {0.71f}));
    QTRY_COMPARE_WITH_TIMEOUT(float(s.corner(s.slice, 2).x()), 0.71f, WaitMs);
    QCOMPARE(float(s.corner(s.slice, 1).x()), 0.71f);
    QVERIFY(paintedAgain(canvas));

    const QRectF slice = s.slice->outputPolygon().boundingRect();
    QRectF kept;
    QRectF expected;
    if (auto *transform = qobject_cast<TransformTool *>(s.tools()->activeTool())) {
        kept = transform->agent()->frame();
        expected = QRectF(canvas->toWidget(slice.topLeft()), canvas->toWidget(slice.bottomRight())).normalized();
    } else if (auto *warp = qobject_cast<WarpTool *>(s.tools()->activeTool())) {
        kept = warp->lockOutline().boundingRect();
        expected = slice;
    }
    QVERIFY(expected.isValid());
    const double tolerance = tool == QLatin1String("TRANSFORM") ? 1.0 : 1e-6;
    QVERIFY2(near(kept.topLeft(), expected.topLeft(), tolerance) && near(kept.bottomRight(), expected.bottomRight(), tolerance),
             qPrintable(QStringLiteral("kept %1-%2, the slice %3-%4")
                            .arg(text(kept.topLeft()), text(kept.bottomRight()), text(expected.topLeft()),
                                 text(expected.bottomRight()))));
}

// A lock set by OSC on the current slice does what the window's own Lock
// does: the commands that would change the slice are off, and on again
// after an unlock.
void TestMainWindowOSC::lockCommandReachesTheWindowsCommands()
{
    EditorSession s;
    QVERIFY(s.started);
    QAction *flip = s.ui()->actionFlip_Horizontal;
    QVERIFY(flip->isEnabled());
    QVERIFY(sendOSC(QStringLiteral("/orbel/slicecurrent/lock"), {1}));
    QTRY_VERIFY_WITH_TIMEOUT(s.slice->locked, WaitMs);
    QVERIFY(!flip->isEnabled());
    QVERIFY(!s.ui()->actionRotate_CC->isEnabled());
    QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/lock"), {false}));
    QTRY_VERIFY_WITH_TIMEOUT(!s.slice->locked, WaitMs);
    QVERIFY(flip->isEnabled());
}

// A sketch's colour in the editor, from liblo's sender: four values in one
// message set all four channels.
void TestMainWindowOSC::sketchColourTakesEveryComponent()
{
    const QString file = m_folder.file(QStringLiteral("Ring.qml"));
    QVERIFY(writeSketch(file));
    EditorSession s;
    QVERIFY(s.started);
    AreaSource *source = addQmlSource(&s.context, file, true);
    QVERIFY(source);
    Parameter *tint = parameterNamed(source, QStringLiteral("Tint"));
    QVERIFY(tint);

    QVERIFY(oscsend(QStringLiteral("/orbel/qml/ring/tint"), QStringLiteral("ffff"),
                    {QStringLiteral("0.2"), QStringLiteral("0.9"), QStringLiteral("0.4"), QStringLiteral("1.0")}));
    QTRY_COMPARE_WITH_TIMEOUT(QString::number(tint->toUInt(), 16), QStringLiteral("ff33e566"), WaitMs);
    QVERIFY(oscsend(QStringLiteral("/orbel/qml/ring/tint"), QStringLiteral("iiii"),
                    {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("255"), QStringLiteral("255")}));
    QTRY_COMPARE_WITH_TIMEOUT(QString::number(tint->toUInt(), 16), QStringLiteral("ff0000ff"), WaitMs);
}

// Every address the help page and the README list is one of those that the
// next test sends, so each is seen to act; none of them is listed in a form
// that reaches nothing ("fadeIn" for "fadein").
void TestMainWindowOSC::helpAndReadmeListCheckedAddresses()
{
    EditorWindow editor;
    QVERIFY(editor.waitStarted());
    const QStringList onPage = listedAddresses(oscHelpText(editor));
    QVERIFY(!onPage.isEmpty());
    const QStringList inReadme = readmeAddresses(readme());

    QSet<QString> checked;
    for (const ListedCommand &command : listedCommands())
        checked.insert(command.listed);
    QStringList unchecked;
    for (const QString &listed : onPage + inReadme) {
        if (!checked.contains(listed))
            unchecked << listed;
    }
    QVERIFY2(unchecked.isEmpty(), qPrintable(QStringLiteral("not checked: ") + unchecked.join(QStringLiteral(", "))));
    // The parse found the lists: the slices', the playlists', the sketches'.
    for (const char *some : {"/orbel/sliceN/output/bottomleft/y", "/orbel/sliceN/blend/power",
                             "/orbel/playlistN/mute", "/orbel/playlistN/itemM/fadeout", "/orbel/qml/ring/tint/g"})
        QVERIFY2(onPage.contains(QLatin1String(some)), some);
    for (const char *some : {"/orbel/slice1/output/topleft/x", "/orbel/playlistN/itemcurrent/...",
                             "/orbel/system/restartserver"})
        QVERIFY2(inReadme.contains(QLatin1String(some)), some);
}

// The help page and the README say how a group member's corners are given;
// a corner command sent to a member of a group over the frame's left half,
// as a desk reads them, lands where they say: x 0.5 at a quarter of the
// frame.
void TestMainWindowOSC::memberCornersAreFractionsOfTheirGroup()
{
    EditorSession s;
    QVERIFY(s.started);
    const QString said = QStringLiteral("corners are fractions of its group, as the project stores them");
    const QString help = oscHelpText(s).simplified();
    QVERIFY2(help.contains(QStringLiteral("A group member's ") + said), qPrintable(help));
    QVERIFY(readme().simplified().contains(QStringLiteral("a group member's ") + said));
    QVERIFY(help.contains(QStringLiteral("x 0.5 in a group over the left half of the frame is a quarter of the frame")));

    Project *project = s.project();
    auto *group = new GroupPrimitives(&s.context);
    group->setOutputCornerValues(QPolygonF({QPointF(0.0, 1.0), QPointF(0.5, 1.0), QPointF(0.5, 0.0), QPointF(0.0, 0.0)}));
    auto *member = new MatrixSensor(&s.context);
    member->setGroupId(group->id());
    group->setChildIds({member->id()});
    project->addPrimitives({group, member});
    QVERIFY(sendOSC(QStringLiteral("/orbel/sensor1/output/topleft/x"), {0.5f}));
    QTRY_COMPARE_WITH_TIMEOUT(qRound(member->outputPolygon().at(0).x() * 1000), 250, WaitMs);
    QCOMPARE(member->outputCornerParameters().at(0)->toDouble(), 0.5);
}

void TestMainWindowOSC::listedAddressesAct_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QList<QVariantList>>("arguments");
    QMap<QString, QPair<QStringList, QList<QVariantList>>> groups;
    QStringList order;
    for (const ListedCommand &command : listedCommands()) {
        if (!groups.contains(command.group))
            order << command.group;
        groups[command.group].first << command.address;
        groups[command.group].second << command.arguments;
    }
    for (const QString &group : order)
        QTest::newRow(qPrintable(group)) << groups.value(group).first << groups.value(group).second;
}

// Each listed address, sent over UDP as a desk sends it, changes what it
// names.
void TestMainWindowOSC::listedAddressesAct()
{
    QFETCH(QStringList, addresses);
    QFETCH(QList<QVariantList>, arguments);

    Stage s;
    QVERIFY(s.started);
    for (int i = 0; i < addresses.size(); ++i) {
        const QStringList before = s.state();
        QVERIFY(sendOSC(addresses.at(i), arguments.at(i)));
        QTRY_VERIFY2_WITH_TIMEOUT(s.state() != before,
                                  qPrintable(addresses.at(i) + QStringLiteral(" changed nothing")), WaitMs);
    }
}

// The neutral values the help gives beside the slices' colour commands, and
// the one the README names, sent to a slice whose colours were all moved
// away: each command brings its parameter back to what a new slice has.
void TestMainWindowOSC::statedNeutralValuesAreTheNewSlicesValues()
{
    EditorSession s;
    QVERIFY(s.started);
    const QList<Parameter *> colours = s.slice->colorParameters();
    for (Parameter *colour : colours)
        colour->setNormalizedValue(0.9);
    const auto atDefault = [&] {
        int count = 0;
        for (const Parameter *colour : colours)
            count += std::abs(colour->toDouble() - colour->defaultValue().toDouble()) < 1e-3 ? 1 : 0;
        return count;
    };
    QCOMPARE(atDefault(), 0);

    const QRegularExpression inReadme(QStringLiteral("neutral (\\w+) is ([0-9.]+)"));
    int sent = 0;
    for (auto it = inReadme.globalMatch(readme()); it.hasNext(); ++sent) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/") + match.captured(1), {match.captured(2).toFloat()}));
        QTRY_COMPARE_WITH_TIMEOUT(atDefault(), sent + 1, WaitMs);
    }
    QCOMPARE(sent, 1);

    const QRegularExpression onPage(QStringLiteral("^\\.\\.\\./(\\S+) f , .* neutral ([0-9.]+)"),
                                    QRegularExpression::MultilineOption);
    int lines = 0;
    for (auto it = onPage.globalMatch(oscHelpText(s)); it.hasNext(); ++lines) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/") + match.captured(1), {match.captured(2).toFloat()}));
    }
    QCOMPARE(lines, colours.size());
    QTRY_COMPARE_WITH_TIMEOUT(atDefault(), colours.size(), WaitMs);
}

// Another program holds the port when the editor starts: the status bar
// and the help say that OSC input is off and why; once the port is free
// they say that input is on, and a desk's command acts.
void TestMainWindowOSC::oscInputOffIsShownThenOnWhenThePortComesFree()
{
    // The port may still be held by a test of another suite that is ending:
    // a fresh socket tries again.
    std::unique_ptr<QUdpSocket> holder;
    const auto holdPort = [&holder] {
        holder = std::make_unique<QUdpSocket>();
        return holder->bind(QHostAddress::Any, OscPort, QUdpSocket::DontShareAddress);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(holdPort(), qPrintable(holder->errorString()), WaitMs);
    EditorSession s;
    QVERIFY(s.started);
    auto *state = s.window->findChild<QLabel *>(QStringLiteral("oscInputState"));
    QVERIFY(state);
    const QString off = QStringLiteral("OSC input is off: UDP port 7555 is in use by another program");
    QTRY_VERIFY2_WITH_TIMEOUT(!state->isHidden() && state->text().startsWith(off), qPrintable(state->text()), WaitMs);
    QVERIFY2(oscHelpText(s).contains(off), qPrintable(oscHelpText(s)));
    QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/opacity"), {0.25f}));

    holder.reset();
    const QString on = QStringLiteral("OSC input is on: listening on UDP port 7555");
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(on), qPrintable(state->text()), WaitMs);
    QVERIFY(!state->isHidden());
    QVERIFY2(oscHelpText(s).contains(on), qPrintable(oscHelpText(s)));
    QCOMPARE(float(s.slice->opacity->normalizedValue()), 1.0f);
    QVERIFY(sendOSC(QStringLiteral("/orbel/slice1/opacity"), {0.25f}));
    QTRY_COMPARE_WITH_TIMEOUT(float(s.slice->opacity->normalizedValue()), 0.25f, WaitMs);
}

namespace {

// A message as liblo's oscsend is given it, and the log line it must bring.
struct Refused
{
    const char *address;
    const char *types;
    QStringList values;
    const char *logged;
};

const QList<Refused> &refusedCommands()
{
    static const QList<Refused> c{
        {"/orbel/playlist1/volume", "", {}, "OSC /orbel/playlist1/volume: the command carries no value"},
        {"/orbel/playlist1/opacity", "N", {}, "OSC /orbel/playlist1/opacity: the command carries no value"},
        {"/orbel/playlist1/play", "", {}, "OSC /orbel/playlist1/play: the command carries no value"},
        {"/orbel/playlist1/videosolo", "", {}, "OSC /orbel/playlist1/videosolo: the command carries no value"},
        {"/orbel/playlist1/mute", "N", {}, "OSC /orbel/playlist1/mute: the command carries no value"},
        {"/orbel/playlist1/play", "i", {"0"}, "OSC /orbel/playlist1/play: the value \"0\" is refused: not the number of an item"},
        {"/orbel/playlist1/mute", "s", {"loud"}, "OSC /orbel/playlist1/mute: the value \"loud\" is refused"},
        {"/orbel/playlist7/volume", "f", {"0.5"}, "OSC /orbel/playlist7/volume: there is no playlist 7"},
        {"/orbel/playlist1/item9/hue", "f", {"0.5"}, "OSC /orbel/playlist1/item9/hue: the playlist has no item 9"},
        {"/orbel/playlist1/item1/fadeIn", "f", {"2"}, "OSC /orbel/playlist1/item1/fadeIn: item 1 has no setting \"fadeIn\""},
        {"/orbel/playlist1/loop", "i", {"1"}, "OSC /orbel/playlist1/loop: no command has this address"},
        {"/orbel/pixelpusher/autothrottle", "", {}, "OSC /orbel/pixelpusher/autothrottle: no command has this address"},
        {"/orbel/slice2/output/topleft/x", "f", {"0.3"}, "OSC /orbel/slice2/output/topleft/x: it is locked"},
        {"/orbel/slice2/opacity", "f", {"0.3"}, "OSC /orbel/slice2/opacity: it is locked"},
        {"/orbel/slice2/quality", "i", {"2"}, "OSC /orbel/slice2/quality: it is locked"},
        {"/orbel/slice9/opacity", "f", {"0.5"}, "OSC /orbel/slice9/opacity: there is no slice 9 (the project has 2)"},
        {"/orbel/group4/lock", "i", {"1"}, "OSC /orbel/group4/lock: there is no group 4 (the project has 1)"},
        {"/orbel/slice1/fadein", "f", {"1"}, "OSC /orbel/slice1/fadein: no command has this address"},
        {"/orbel/qml/nosuch/ringsize", "f", {"0.5"}, "OSC /orbel/qml/nosuch/ringsize: no command has this address"},
        {"/orbel/qml/Ring/RingSize", "f", {"0.5"}, "OSC /orbel/qml/Ring/RingSize: no command has this address"},
        {"/orbel/qml/ring/RingSize", "f", {"0.5"}, "OSC /orbel/qml/ring/RingSize: the sketch ring has no property \"RingSize\""},
        {"/orbel/qml/ringtone/ringsize", "f", {"0.5"}, "OSC /orbel/qml/ringtone/ringsize: no command has this address"},
        {"/orbel/qml/ring/ringsize", "", {}, "OSC /orbel/qml/ring/ringsize: the command carries no value"},
        {"/orbel/qml/ring/tint", "fffff", {"0.1", "0.2", "0.3", "1", "0.5"},
         "OSC message for parameter \"Tint\" carries 5 values; a colour takes one to 4"},
    };
    return c;
}

} // namespace

// Each message a desk may send wrongly, from liblo's sender: one log line
// says why it is refused, and nothing of the document changes.
void TestMainWindowOSC::refusedCommandsAreLoggedAndChangeNothing()
{
    Stage s;
    QVERIFY(s.started);
    // Slice 2, locked.
    Area *locked = s.project()->createArea();
    s.project()->addPrimitive(locked);
    QCOMPARE(s.project()->slices(true).value(1), locked);
    locked->setLocked(true);
    // Saved: a refusal leaves nothing unsaved to offer.
    TempFolder folder;
    QFile file(folder.file(QStringLiteral("refusals.orb")));
    QVERIFY(s.project()->saveProject(&file, false));
    QVERIFY(s.project()->saved);
    const QStringList before = s.state();
    for (const Refused &command : refusedCommands()) {
        const int earlier = s.log.lines().filter(QLatin1String(command.logged)).size();
        QVERIFY(oscsend(QLatin1String(command.address), QLatin1String(command.types), command.values));
        QTRY_VERIFY2_WITH_TIMEOUT(s.log.lines().filter(QLatin1String(command.logged)).size() == earlier + 1,
                                  qPrintable(QStringLiteral("%1 %2: not logged as \"%3\"")
                                                 .arg(QLatin1String(command.address), command.values.join(' '),
                                                      QLatin1String(command.logged))),
                                  WaitMs);
        QVERIFY2(s.state() == before, command.address);
        QVERIFY2(s.project()->saved && !s.project()->hasUnsettledChange(), command.address);
    }
    // Nothing that came later was held back by the refusals.
    QVERIFY(oscsend(QStringLiteral("/orbel/slice1/opacity"), QStringLiteral("f"), {QStringLiteral("0.5")}));
    QTRY_COMPARE_WITH_TIMEOUT(float(s.slice->opacity->normalizedValue()), 0.5f, WaitMs);
}

// A value beyond the range of what it sets is held to it and told once for
// each address, however often it comes.
void TestMainWindowOSC::clampedValuesAreToldOncePerAddress()
{
    Stage s;
    QVERIFY(s.started);
    auto *sketch = qobject_cast<QMLEditorSource *>(s.context.sources->sources(AreaSource::QML_EDITOR).value(0));
    QVERIFY(sketch);
    Parameter *tint = parameterNamed(sketch, QStringLiteral("Tint"));
    AreaSource *first = s.playlist->items().value(0);
    QVERIFY(tint && first);
    struct Case
    {
        const char *address;
        const char *types;
        QStringList values;
        std::function<bool()> held;
        const char *told;
        // A message to the same listener whose refusal shows that the one
        // before it was handled.
        const char *marker;
    };
    const QList<Case> cases{
        {"/orbel/slice1/opacity", "f", {"1e30"}, [&] { return s.slice->opacity->normalizedValue() == 1.0; },
         "OSC /orbel/slice1/opacity: the value 1e+30 is out of range and was taken as 1", "/orbel/slice1/marker"},
        {"/orbel/qml/ring/tint", "iiii", {"300", "0", "0", "255"}, [&] { return tint->toUInt() == 0xFFFF0000u; },
         "for parameter \"Tint\" is out of its range and was taken as 255", "/orbel/qml/ring/marker"},
        {"/orbel/playlist1/item1/fadein", "f", {"1e12"},
         [&] { return parameterNamed(first, QStringLiteral("Fade In, sec"))->toDouble() == 30.0; },
         "for parameter \"Fade In, sec\" is out of its range and was taken as 30",
         "/orbel/playlist1/item1/marker"},
        {"/orbel/playlist1/volume", "f", {"9"}, [&] { return s.playlist->volume() == 4.0f; },
         "OSC /orbel/playlist1/volume: the value 9 is out of range and was taken as 4", "/orbel/playlist1/marker"},
        {"/orbel/playlist1/play", "i", {"9"}, [&] { return s.playlist->currentIndex() == 2; },
         "OSC /orbel/playlist1/play: the value 9 is out of range and was taken as 3", "/orbel/playlist1/marker"},
    };
    // The slice's opacity starts from below 1, so that the change shows.
    s.slice->opacity->setNormalizedValue(0.5);
    for (const Case &c : cases) {
        QVERIFY(oscsend(QLatin1String(c.address), QLatin1String(c.types), c.values));
        QTRY_VERIFY2_WITH_TIMEOUT(c.held(), c.address, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.log.lines().filter(QLatin1String(c.told)).size(), 1, WaitMs);
        QVERIFY(oscsend(QLatin1String(c.address), QLatin1String(c.types), c.values));
        QVERIFY(oscsend(QLatin1String(c.marker), QStringLiteral("f"), {QStringLiteral("1")}));
        QTRY_VERIFY2_WITH_TIMEOUT(!s.log.lines().filter(QLatin1String(c.marker)).isEmpty(), c.marker, WaitMs);
        QVERIFY2(s.log.lines().filter(QLatin1String(c.told)).size() == 1,
                 qPrintable(s.log.lines().filter(QStringLiteral("out of")).join('\n')));
    }
}

// A property whose oscName holds a "/" and capitals answers at the address
// the help's rule gives: lower-cased, without blanks and "/".
void TestMainWindowOSC::sketchPropertyNamedWithASlashIsReachable()
{
    const QString file = m_folder.file(QStringLiteral("Bars.qml"));
    QFile sketch(file);
    QVERIFY(sketch.open(QIODevice::WriteOnly));
    sketch.write(R"(
import QtQuick 2.12
import orbel.support 1.0
Rectangle {
    color: "black"
    SourceProperty { id: level; name: "Level"; oscName: "Bar/Level"; value: 0.5; valueMin: 0; valueMax: 1 }
    Rectangle { width: parent.width * level.value; height: parent.height; color: "white" }
}
)");
    sketch.close();
    EditorSession s;
    QVERIFY(s.started);
    AreaSource *source = addQmlSource(&s.context, file, true);
    QVERIFY(source);
    Parameter *level = parameterNamed(source, QStringLiteral("Level"));
    QVERIFY(level);
    QVERIFY(oscsend(QStringLiteral("/orbel/qml/bars/barlevel"), QStringLiteral("f"), {QStringLiteral("0.8")}));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(level->toDouble() - 0.8) < 1e-6, WaitMs);
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowOSC)
#include "tst_mainwindowosc.moc"
