/*
 * Tests a source that runs a QML sketch file offscreen and hands its rendered content to a slice.
 * Helpers write sketch text into a temporary folder, create the source through the factory with
 * the file path as key, and render a SliceScene repeatedly until the pixel at a point is within 8
 * per channel of a wanted colour. Sketch properties become parameters of the source and the slice,
 * and are set directly, over OSC datagrams sent to a loopback port, or kept across reload and
 * project save and load. Further tests cover missing and broken files, transparency, OSC names and
 * keys derived from paths, and where addQmlSource may add a source.
 */
#include "glreadback.h"
#include "projectfixture.h"
#include "slicescene.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "osc/oscmessage.h"
#include "osc/oscport.h"
#include "primitives/area.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "sources/qmleditorsource.h"
#include "utils/prompt.h"

#include <QErrorMessage>
#include <QFile>
#include <QQuickItem>
#include <QTextEdit>
#include <QUdpSocket>

using orbeltest::SliceScene;

namespace {

// Upper bound in milliseconds for each wait in this file.
constexpr int WaitMs = 30000;

// Reference colours for near(), which ignores alpha.
const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);

// A sketch whose captured item (200 x 100 at 10, 20 in a 640 x 480 window)
// is red at "Red Level" 1 and blue at 0, crossed by a green line across its
// middle; %1 is the colour behind the captured item.
const char *const Sketch = R"(
import QtQuick 2.12
import orbel.support 1.0

Rectangle {
    color: "%1"
    SourceProperty { id: level; name: "Red Level"; value: 1.0 }
    SourceProperty { name: "Label"; valuetype: SourceProperty.String; value: "one" }
    Rectangle {
        objectName: Orbel.ContentForOrbel
        x: 10; y: 20; width: 200; height: 100
        color: Qt.rgba(level.value, 0, 1 - level.value, 1)
        Line { x1: 0; y1: 50; x2: 200; y2: 50; penWidth: 6; color: "#00ff00" }
    }
}
)";

// Fills %1 with the colour behind the captured item, white by default.
QString sketchText(const QString &background = QStringLiteral("white"))
{
    return QString::fromLatin1(Sketch).arg(background);
}

// Each channel within 8 of the expected one; alpha is not compared.
bool near(const QColor &c, const QColor &expected)
{
    return qAbs(c.red() - expected.red()) <= 8 && qAbs(c.green() - expected.green()) <= 8
        && qAbs(c.blue() - expected.blue()) <= 8;
}

// Returned as bytes so it serves both QVERIFY2 messages and warnings.
QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toLatin1();
}

// Truncates, so writing a file again replaces its old text; false when the file cannot be opened
// or no bytes were written, which includes empty text.
bool writeSketch(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
}

// The file path is the key; the cast relies on the factory making a QMLEditorSource for this type.
QMLEditorSource *sketchSource(orbeltest::SourcesFixture &fx, const QString &key)
{
    return static_cast<QMLEditorSource *>(fx.factory->createAndLoad(AreaSource::QML_EDITOR, key, QVariant()));
}

// Renders until the slice shows the colour at (x, y): the sketch renders in
// its own time.
bool shows(SliceScene &scene, double x, double y, const QColor &colour)
{
    // Renders every 20 ms until WaitMs passes; on timeout it logs what the slice shows at that
    // point.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WaitMs) {
        scene.render();
        if (near(scene.at(x, y), colour))
            return true;
        QTest::qWait(20);
    }
    qWarning() << "the slice shows" << describe(scene.at(x, y)) << "at" << x << y;
    return false;
}

QStringList names(const QList<Parameter *> &parameters)
{
    QStringList result;
    for (const Parameter *p : parameters)
        result << p->name();
    return result;
}

} // namespace

class TestQMLEditorSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sketchShowsOnASliceThroughItsContentItem();
    void sketchRunsWithoutAWindow();
    void propertyChangesOverOSC();
    void colourPropertyOverOSC_data();
    void colourPropertyOverOSC();
    void reloadReadsTheEditedFileAndKeepsValues();
    void survivesSaveAndLoad();
    void missingFileWarnsAndStaysBindable();
    void errorsAreListedAndTheWholeWindowCaptured();
    void transparentBackground();
    void oscNameOfFile_data();
    void oscNameOfFile();
    void keysSplitAtTheirOwnSuffix();
    void addedOnlyToASliceOrAGroup();

private:
    // One temporary folder for all tests; each test writes a file of its own name so none
    // overwrites another's.
    orbeltest::TempFolder m_folder;
};

void TestQMLEditorSource::initTestCase()
{
    SliceScene::prepareGL();
    QVERIFY(m_folder.isValid());
}

void TestQMLEditorSource::sketchShowsOnASliceThroughItsContentItem()
{
    const QString file = m_folder.file(QStringLiteral("Shown.qml"));
    QVERIFY(writeSketch(file, sketchText()));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    // The key is the path, a '#' and a suffix; the display name uses the file's base name.
    QVERIFY(source->key().startsWith(file + QLatin1Char('#')));
    QCOMPARE(source->displayName(), QStringLiteral("QML: Shown"));
    QCOMPARE(source->view()->size(), QSize(640, 480));
    // The item at (10, 20), 200 x 100, counted from the window's bottom.
    QCOMPARE(source->contentRect(), QRect(QPoint(10, 361), QPoint(208, 459)));
    QCOMPARE(source->frameSize(), QSize(199, 99));

    scene.bind(source);
    QVERIFY(source->isPlaying());
    // Off-centre points read the item's fill; the centre of the item lies on the green line.
    QVERIFY(shows(scene, 0.2, 0.8, Red));
    QVERIFY(shows(scene, 0.5, 0.5, Green));
    // Read at once, without waiting, since red has already shown.
    QVERIFY2(near(scene.at(0.2, 0.2), Red), describe(scene.at(0.2, 0.2)));

    // The sketch's properties are parameters of the source and of the slice.
    QCOMPARE(names(source->parameters()),
             QStringList({"Render resolution", "Transparent background", "Reload", "Red Level", "Label",
                          "Duration, sec", "Fade In, sec", "Fade Out, sec"}));
    Parameter *level = orbeltest::parameterNamed(source, QStringLiteral("Red Level"));
    // The first sketch property opens the group captioned "QML properties".
    QVERIFY(level->groupStart);
    QCOMPARE(level->groupCaption, QStringLiteral("QML properties"));
    // The OSC key is the name in lower case without blanks: "Red Level" becomes "redlevel".
    QCOMPARE(level->oscKey(), QStringLiteral("redlevel"));
    // The slice lists the very same parameter object.
    QVERIFY(scene.slice->parameters()->contains(level));

    // Level 0 gives Qt.rgba(0, 0, 1, 1), so the item turns blue.
    level->setValue(0.0);
    QVERIFY(shows(scene, 0.2, 0.8, Blue));

    source->stop();
    QVERIFY(!source->isPlaying());
}

// A sketch renders offscreen: no window of it shows on the desktop (over
// the editor's menus), and nothing a user does to windows stops it. Before,
// closing its window froze it on every slice for good, Reload included.
void TestQMLEditorSource::sketchRunsWithoutAWindow()
{
    const QString file = m_folder.file(QStringLiteral("Blinking.qml"));
    // The sketch flips between red and blue every 40 ms, so a running sketch shows both colours in
    // turn.
    QVERIFY(writeSketch(file, QStringLiteral(R"(
import QtQuick 2.12
Rectangle {
    property bool on: false
    color: on ? "#ff0000" : "#0000ff"
    Timer { interval: 40; repeat: true; running: true; onTriggered: parent.on = !parent.on }
}
)")));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    scene.bind(source);
    // Counts visible top-level windows whose title starts like a sketch's display name.
    const auto sketchWindowsShown = [] {
        int shown = 0;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            shown += window->isVisible() && window->title().startsWith(QStringLiteral("QML: ")) ? 1 : 0;
        return shown;
    };
    // It runs: new frames come, and the slice shows both colours in turn.
    const auto runs = [&] {
        // At least ten new frames must come, then both colours must show.
        const quint64 frames = source->renderedFrames();
        if (!QTest::qWaitFor([&] { return source->renderedFrames() >= frames + 10; }, WaitMs))
            return false;
        return shows(scene, 0.5, 0.5, Red) && shows(scene, 0.5, 0.5, Blue);
    };
    QVERIFY(runs());
    QVERIFY(source->isPlaying());
    // Closing the view must leave rendering going.
    source->view()->close();
    QVERIFY(runs());
    // notifyValueChange triggers a reload without changing any value.
    orbeltest::parameterNamed(source, QStringLiteral("Reload"))->notifyValueChange();
    QVERIFY(runs());
    QCOMPARE(sketchWindowsShown(), 0);
    QVERIFY(!source->view()->isVisible());

    // Stopped, it renders nothing; started, it goes on.
    source->stop();
    QVERIFY(!source->isPlaying());
    const quint64 stoppedAt = source->renderedFrames();
    // No new frame may come within 500 ms, so qWaitFor must give false.
    QVERIFY(!QTest::qWaitFor([&] { return source->renderedFrames() > stoppedAt; }, 500));
    source->start();
    QVERIFY(runs());
}

void TestQMLEditorSource::propertyChangesOverOSC()
{
    const QString file = m_folder.file(QStringLiteral("Remote Sketch.qml"));
    QVERIFY(writeSketch(file, sketchText()));
    SliceScene scene;
    // The port listens on loopback at a free port and is set in the context before the source is
    // made.
    OSCPort port(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost),
                 orbeltest::freeUdpPort());
    scene.fx.context.oscPort = &port;
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);
    QMLEditorSource *source = sketchSource(scene.fx, file);
    // "Remote Sketch.qml" gives "remotesketch": blanks removed, lower case, no extension.
    QCOMPARE(source->oscName(), QStringLiteral("remotesketch"));
    scene.bind(source);
    QVERIFY(shows(scene, 0.2, 0.8, Red));

    QUdpSocket socket;
    const auto send = [&](const char *address, const QVariantList &arguments) {
        const QByteArray datagram = OSCMessage(QString::fromLatin1(address), arguments).encoded();
        // True only when the whole datagram was written.
        return socket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port.port()) == datagram.size();
    };
    Parameter *level = orbeltest::parameterNamed(source, QStringLiteral("Red Level"));
    Parameter *label = orbeltest::parameterNamed(source, QStringLiteral("Label"));
    // Another sketch's address that starts with this one's name, and this
    // sketch's own settings, which OSC does not reach.
    QVERIFY(send("/orbel/qml/remotesketch2/redlevel", {0.5}));
    QVERIFY(send("/orbel/qml/remotesketch/transparentbackground", {1}));
    QVERIFY(send("/orbel/qml/remotesketch/label", {"two"}));
    // The label arrives from the last message sent; then the two before it are checked to have
    // changed nothing.
    QTRY_COMPARE_WITH_TIMEOUT(label->toString(), QStringLiteral("two"), WaitMs);
    QCOMPARE(level->toDouble(), 1.0);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Transparent background"))->toBool(), false);

    QVERIFY(send("/orbel/qml/remotesketch/redlevel", {0.0}));
    QTRY_COMPARE_WITH_TIMEOUT(level->toDouble(), 0.0, WaitMs);
    QVERIFY(shows(scene, 0.2, 0.8, Blue));
    // port is destroyed before scene at the end of scope while the context still points to it, so
    // the project is cleared while the port still exists.
    scene.fx.project.clear();
    port.stopListening();
}

void TestQMLEditorSource::colourPropertyOverOSC_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<uint>("expected"); // 0xAARRGGBB

    // From dark grey 0xFF404040: fractions of 255 for real numbers, the
    // channels themselves for whole ones; red, green, blue, alpha in turn.
    QTest::newRow("four fractions") << "tint" << QVariantList{0.2f, 0.9f, 0.4f, 1.0f} << 0xFF33E566u;
    QTest::newRow("four channels") << "tint" << QVariantList{0, 0, 255, 255} << 0xFF0000FFu;
    // With three values alpha is opaque; 0.5 x 255 = 127.5 gives 0x7F.
    QTest::newRow("three fractions, opaque") << "tint" << QVariantList{1.0f, 0.5f, 0.0f} << 0xFFFF7F00u;
    QTest::newRow("three channels, opaque") << "tint" << QVariantList{0, 200, 100} << 0xFF00C864u;
    // With two values blue ends as 0, not the former 0x40, and alpha is opaque.
    QTest::newRow("two fractions") << "tint" << QVariantList{0.0, 1.0} << 0xFF00FF00u;
    QTest::newRow("one fraction") << "tint" << QVariantList{1.0f} << 0xFFFF0000u;
    // The first argument is real, so the whole-number 1 for blue is read as a fraction too: 1 x
    // 255 = 0xFF.
    QTest::newRow("real red decides for all") << "tint" << QVariantList{1.0, 0, 1} << 0xFFFF00FFu;
    // An address naming one component changes only it: green 1.0 becomes 0xFF, red and blue stay
    // 0x40.
    QTest::newRow("green component") << "tint/g" << QVariantList{1.0f} << 0xFF40FF40u;
    // A whole number on a component address is the channel itself: 200 is 0xC8.
    QTest::newRow("blue channel") << "tint/blue" << QVariantList{200} << 0xFF4040C8u;
}

// A sketch's colour property takes every component a message gives, as the
// value shows and the sketch draws it.
void TestQMLEditorSource::colourPropertyOverOSC()
{
    QFETCH(QString, address);
    QFETCH(QVariantList, arguments);
    QFETCH(uint, expected);

    const QString file = m_folder.file(QStringLiteral("Ring.qml"));
    QVERIFY(writeSketch(file, QStringLiteral(R"(
import QtQuick 2.12
import orbel.support 1.0
Rectangle {
    color: "black"
    SourceProperty { id: tint; name: "Tint"; valuetype: SourceProperty.Color; value: "#404040" }
    Rectangle { anchors.fill: parent; color: tint.value }
}
)")));
    SliceScene scene;
    OSCPort port(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost),
                 orbeltest::freeUdpPort());
    scene.fx.context.oscPort = &port;
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);
    QMLEditorSource *source = sketchSource(scene.fx, file);
    scene.bind(source);
    Parameter *tint = orbeltest::parameterNamed(source, QStringLiteral("Tint"));
    QVERIFY(tint);
    // The sketch's "#404040" starts as opaque 0xFF404040.
    QCOMPARE(tint->value(), QVariant(0xFF404040u));
    QVERIFY(shows(scene, 0.5, 0.5, QColor(0x40, 0x40, 0x40)));

    QUdpSocket socket;
    const QByteArray datagram = OSCMessage(QStringLiteral("/orbel/qml/ring/") + address, arguments).encoded();
    QCOMPARE(socket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port.port()),
             qint64(datagram.size()));
    // Waits for any change first, then compares in hex so a mismatch prints readable colours.
    QTRY_VERIFY_WITH_TIMEOUT(tint->value() != QVariant(0xFF404040u), WaitMs);
    QCOMPARE(QString::number(tint->value().toUInt(), 16), QString::number(expected, 16));
    // QColor::fromRgba keeps the alpha, but near() compares only red, green and blue.
    QVERIFY(shows(scene, 0.5, 0.5, QColor::fromRgba(expected)));
    scene.fx.project.clear();
    port.stopListening();
}

void TestQMLEditorSource::reloadReadsTheEditedFileAndKeepsValues()
{
    const QString file = m_folder.file(QStringLiteral("Edited.qml"));
    QVERIFY(writeSketch(file, sketchText(QStringLiteral("white"))));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    scene.bind(source);
    orbeltest::parameterNamed(source, QStringLiteral("Red Level"))->setValue(0.0);
    QVERIFY(shows(scene, 0.2, 0.8, Blue));

    // Edited: the captured item is now the whole window, yellow behind.
    QString edited = sketchText(QStringLiteral("yellow"));
    // With the marker gone no item is marked for capture, so the whole 640 x 480 window is
    // captured.
    edited.replace(QStringLiteral("objectName: Orbel.ContentForOrbel"), QString());
    QVERIFY(writeSketch(file, edited));
    orbeltest::parameterNamed(source, QStringLiteral("Reload"))->notifyValueChange();
    QCOMPARE(source->contentRect(), QRect(0, 0, 640, 480));
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Red Level"))->toDouble(), 0.0);
    // One point falls on the yellow background, the other on the item, still blue because level 0
    // survived the reload.
    QVERIFY(shows(scene, 0.9, 0.1, QColor(255, 255, 0)));
    QVERIFY(shows(scene, 0.1, 0.9, Blue));

    // A new resolution resizes the window and reloads, values kept.
    orbeltest::parameterNamed(source, QStringLiteral("Render resolution"))->setValue(0);
    QCOMPARE(source->view()->size(), QSize(160, 120));
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Red Level"))->toDouble(), 0.0);
    // The frame size follows the resize later, hence the retrying compare.
    QTRY_COMPARE_WITH_TIMEOUT(source->frameSize(), QSize(160, 120), WaitMs);
}

void TestQMLEditorSource::survivesSaveAndLoad()
{
    const QString file = m_folder.file(QStringLiteral("Saved.qml"));
    QVERIFY(writeSketch(file, sketchText()));
    const QString project = m_folder.file(QStringLiteral("saved.orb"));
    QString key;
    {
        SliceScene scene;
        QMLEditorSource *source = sketchSource(scene.fx, file);
        key = source->key();
        scene.bind(source);
        orbeltest::parameterNamed(source, QStringLiteral("Red Level"))->setValue(0.0);
        orbeltest::parameterNamed(source, QStringLiteral("Label"))->setValue(QStringLiteral("kept"));
        orbeltest::parameterNamed(source, QStringLiteral("Fade In, sec"))->setValue(2.0);
        QFile out(project);
        QVERIFY(scene.fx.project.saveProject(&out, false));
    }
    SliceScene scene;
    QVERIFY(scene.fx.project.loadProject(project, false));
    // The loaded project's first slice must carry the restored source.
    Area *slice = qobject_cast<Area *>(scene.fx.project.primitivesByCategory(MapPrimitive::CategorySlice).value(0));
    QVERIFY(slice);
    auto *source = qobject_cast<QMLEditorSource *>(slice->source());
    QVERIFY(source);
    QCOMPARE(source->key(), key);
    // Loading makes exactly one QML source, under the same key as before.
    QCOMPARE(scene.fx.factory->sources(AreaSource::QML_EDITOR).size(), 1);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Red Level"))->toDouble(), 0.0);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Label"))->toString(), QStringLiteral("kept"));
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Fade In, sec"))->toDouble(), 2.0);
    // The scene is pointed at the loaded slice so shows() renders and reads that one.
    scene.slice = slice;
    QVERIFY(shows(scene, 0.2, 0.8, Blue));
}

void TestQMLEditorSource::missingFileWarnsAndStaysBindable()
{
    orbeltest::PromptRecorder prompts;
    const QString file = m_folder.file(QStringLiteral("Nowhere.qml"));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    // Exactly one prompt with this text and title while the source is made.
    QCOMPARE(prompts.texts, QStringList{QStringLiteral("Loading [") + file + QStringLiteral("] is failed. Scketch not found.")});
    QCOMPARE(prompts.titles, QStringList{QStringLiteral("Sources loading")});
    // Binding the unloaded source shows no view and adds no second prompt, and the factory still
    // saves a non-empty section.
    scene.bind(source);
    QVERIFY(!source->view()->isVisible());
    QVERIFY(!orbeltest::savedSection(*scene.fx.factory).isEmpty());
    QCOMPARE(prompts.texts.size(), 1);

    // A key that names a network address (a project from elsewhere) is a
    // file name like any other: nothing is fetched.
    const QString remote = QStringLiteral("http://127.0.0.1:9/Remote.qml");
    // The same prompt comes, and the view has a Null status and an empty source, so nothing was
    // loaded.
    QMLEditorSource *other = sketchSource(scene.fx, remote);
    QCOMPARE(prompts.texts.last(), QStringLiteral("Loading [") + remote + QStringLiteral("] is failed. Scketch not found."));
    QCOMPARE(other->view()->status(), QQuickView::Null);
    QVERIFY(other->view()->source().isEmpty());
}

void TestQMLEditorSource::errorsAreListedAndTheWholeWindowCaptured()
{
    const QString file = m_folder.file(QStringLiteral("Broken.qml"));
    QVERIFY(writeSketch(file, QStringLiteral("import QtQuick 2.12\nRectangle {\n    colour: \"red\"\n}\n")));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    QCOMPARE(source->view()->status(), QQuickView::Error);
    // On error the whole window is the captured rectangle.
    QCOMPARE(source->contentRect(), QRect(0, 0, 640, 480));

    QErrorMessage *errors = nullptr;
    // Takes the visible error dialog among top-level widgets; with several, the last one found
    // wins.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<QErrorMessage *>(widget); candidate && candidate->isVisible())
            errors = candidate;
    }
    QVERIFY(errors);
    QCOMPARE(errors->windowTitle(), QStringLiteral("QML errors"));
    const QString text = errors->findChild<QTextEdit *>()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Error line:3, position:5 in ...")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("/Broken.qml")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("colour")), qPrintable(text));
    // Closed so it does not stay open into later tests.
    errors->close();
}

void TestQMLEditorSource::transparentBackground()
{
    const QString file = m_folder.file(QStringLiteral("Clear.qml"));
    // The rectangle covers only the left half of the 640-wide window; the right half is bare
    // background.
    QVERIFY(writeSketch(file, QStringLiteral("import QtQuick 2.12\nItem {\n  Rectangle { width: 320; height: 480; "
                                             "color: \"#ff0000\" }\n}\n")));
    SliceScene scene;
    QMLEditorSource *source = sketchSource(scene.fx, file);
    scene.bind(source);
    QVERIFY(shows(scene, 0.25, 0.5, Red));
    QVERIFY(shows(scene, 0.75, 0.5, QColor(0, 0, 0)));
    // Swaps in the newest frame, makes the GL context current for the read, and returns the alpha
    // at three quarters of the width, mid height.
    const auto alphaOnTheRight = [source, &scene] {
        source->swapFrame();
        scene.gl.makeCurrent();
        const QImage frame = orbeltest::readTexture(source->currentTexture(), source->frameSize());
        return frame.pixelColor(frame.width() * 3 / 4, frame.height() / 2).alpha();
    };
    // Off (the default): opaque black behind the sketch.
    QCOMPARE(source->view()->color(), QColor(0, 0, 0, 255));
    QCOMPARE(alphaOnTheRight(), 255);

    // On, in the window as it is: the texture keeps the sketch's transparency.
    Parameter *transparent = orbeltest::parameterNamed(source, QStringLiteral("Transparent background"));
    transparent->setValue(true);
    QCOMPARE(source->view()->color(), QColor(0, 0, 0, 0));
    // The checks below need an 8-bit alpha buffer in the view's context, so the test skips without
    // one.
    if (source->view()->openglContext()->format().alphaBufferSize() < 8)
        QSKIP("The X server offers no window with an alpha channel");
    // Switching back off must make the same pixel opaque again.
    QTRY_COMPARE_WITH_TIMEOUT(alphaOnTheRight(), 0, WaitMs);
    transparent->setValue(false);
    QTRY_COMPARE_WITH_TIMEOUT(alphaOnTheRight(), 255, WaitMs);
}

void TestQMLEditorSource::oscNameOfFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // The name is the base name up to the first dot, lower case, blanks removed: "My Sketch.2.qml"
    // gives "mysketch".
    QTest::newRow("blanks and a second dot") << "/sketches/My Sketch.2.qml" << "mysketch";
    // Only the file name counts, not the folder: "Intro.Scene.qml" gives "intro".
    QTest::newRow("relative") << "QML-sketches/Intro.Scene.qml" << "intro";
    QTest::newRow("capitals") << "/a/RGB Wheel.qml" << "rgbwheel";
}

void TestQMLEditorSource::oscNameOfFile()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QMLEditorSource::oscNameOf(path), name);
}

void TestQMLEditorSource::keysSplitAtTheirOwnSuffix()
{
    orbeltest::PromptRecorder prompts;
    orbeltest::SourcesFixture fx;
    const QString uuid = QStringLiteral("{0b6f4d6e-5d43-4a8e-9c3e-8f0e1b2c3d4e}");
    const QString odd = m_folder.file(QStringLiteral("Take#2.qml"));
    // Made from a stored key, the path keeps its own '#', so "Take#2.qml" plus '#' and suffix
    // splits back into that path with the key unchanged.
    auto *restored = static_cast<QMLEditorSource *>(fx.factory->create(AreaSource::QML_EDITOR, odd + '#' + uuid, {}));
    QCOMPARE(restored->path(), odd);
    QCOMPARE(restored->key(), odd + '#' + uuid);
    // Made from the bare path, a new, separate source is created for the same file.
    auto *added = static_cast<QMLEditorSource *>(fx.factory->create(AreaSource::QML_EDITOR, odd, {}));
    QCOMPARE(added->path(), odd);
    QVERIFY(added != restored);
    // A relative path is a file of the data folder, never of the working folder.
    auto *relative = static_cast<QMLEditorSource *>(
        fx.factory->create(AreaSource::QML_EDITOR, QStringLiteral("QML-sketches/Intro.qml"), {}));
    // "QML-sketches/Intro.qml" resolves to sketchFolder() plus "/Intro.qml".
    QCOMPARE(relative->sketchFile(), QMLEditorSource::sketchFolder() + QStringLiteral("/Intro.qml"));
    // create makes sources without loading, so files that do not exist raise no prompt.
    QVERIFY(prompts.texts.isEmpty()); // made, not loaded
}

void TestQMLEditorSource::addedOnlyToASliceOrAGroup()
{
    const QString file = m_folder.file(QStringLiteral("Added.qml"));
    QVERIFY(writeSketch(file, sketchText()));
    SliceScene scene;
    // With no current primitive, and then with a matrix sensor current, addQmlSource returns null
    // and the factory gets no QML source.
    scene.fx.project.currentPrimitive = nullptr;
    QVERIFY(!addQmlSource(&scene.fx.context, file, true));
    auto *sensor = new MatrixSensor(&scene.fx.context);
    scene.fx.project.addPrimitive(sensor);
    scene.fx.project.currentPrimitive = sensor;
    QVERIFY(!addQmlSource(&scene.fx.context, file, true));
    QVERIFY(scene.fx.factory->sources(AreaSource::QML_EDITOR).isEmpty());

    // With the slice current the source is added, of the QML type and already loaded.
    scene.fx.project.currentPrimitive = scene.slice;
    AreaSource *source = addQmlSource(&scene.fx.context, file, true);
    QVERIFY(source);
    QCOMPARE(source->type(), int(AreaSource::QML_EDITOR));
    QVERIFY(source->isLoaded());
}

ORBEL_TEST_MAIN(TestQMLEditorSource)
#include "tst_qmleditorsource.moc"
