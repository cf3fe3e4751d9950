// OSC from a desk against the real main window: what the canvas and the
// window show after a command, and where the user's next drag starts.
// Commands go over UDP to the editor's port; the drag is made of real X
// events (xdotool).
#include "editorsession.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "canvas.h"
#include "osc/oscmessage.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/qmleditorsource.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QUdpSocket>

#include <cmath>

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
    process.start(QStringLiteral("oscsend"),
                  QStringList{QStringLiteral("127.0.0.1"), QString::number(OscPort), address, types} + values);
    return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(WaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QStringList screenPoint(const QPoint &p)
{
    return {QString::number(p.x()), QString::number(p.y())};
}

bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4);
}

// What the canvas draws of each primitive that differs from how it is
// stored: its handles (canvas units) and its label's place (the centre of
// its corners, widget pixels). Empty when the canvas shows every primitive
// where it is.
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

} // namespace

class TestMainWindowOSC : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cornerCommandsRedrawHandlesAndLabels_data();
    void cornerCommandsRedrawHandlesAndLabels();
    void dragAfterACornerCommandStartsFromIt();
    void lockCommandReachesTheWindowsCommands();
    void sketchColourTakesEveryComponent();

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
// corner set by OSC moves the handles and the labels the canvas draws, not
// only the outline.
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
    QVERIFY(paintedAgain(canvas));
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
    const QPoint from = canvas->mapToGlobal(s.at(set));
    const QPoint move(18, 12);
    QVERIFY2(xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + screenPoint(from)),
             "xdotool is missing (scripts/install-deps.sh)");
    QVERIFY(xdotool(QStringList{QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"),
                                QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("--sync")}
                    + screenPoint(from + move / 2) + QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")}
                    + screenPoint(from + move)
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

ORBEL_EDITOR_TEST_MAIN(TestMainWindowOSC)
#include "tst_mainwindowosc.moc"
