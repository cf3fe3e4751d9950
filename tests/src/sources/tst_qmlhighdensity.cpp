/*
 * Checks that a QML sketch source, run with Qt's scale factor set to 2, reports a device pixel
 * ratio of 2 and captures its whole window at double resolution. The sketch is written to a
 * temporary file, loaded through the scene's source factory, bound to the scene's slice, and
 * rendered until each quadrant shows its colour.
 */
#include "slicescene.h"
#include "testsupport.h"

#include "processors/parameter.h"
#include "sources/qmleditorsource.h"

#include <QFile>

using orbeltest::SliceScene;

namespace {

// Timeout for each quadrant check below, which retries render and sample until it passes or this
// many milliseconds go by.
constexpr int WaitMs = 30000;

// Four quadrants of a 640 x 480 window, no captured item: the whole window
// is the picture. "Ratio" reports the window's pixel ratio.
const char *const Sketch = R"(
import QtQuick 2.12
import orbel.support 1.0

Item {
    SourceProperty { name: "Ratio"; value: Orbel.pixelRatio }
    Rectangle { x: 0; y: 0; width: parent.width / 2; height: parent.height / 2; color: "#ff0000" }
    Rectangle { x: parent.width / 2; y: 0; width: parent.width / 2; height: parent.height / 2; color: "#00ff00" }
    Rectangle { x: 0; y: parent.height / 2; width: parent.width / 2; height: parent.height / 2; color: "#0000ff" }
    Rectangle {
        x: parent.width / 2; y: parent.height / 2; width: parent.width / 2; height: parent.height / 2
        color: "#ffffff"
    }
}
)";

bool near(const QColor &c, const QColor &expected)
{
    // Only red, green and blue are compared, and each may differ by up to 8; alpha is ignored.
    return qAbs(c.red() - expected.red()) <= 8 && qAbs(c.green() - expected.green()) <= 8
        && qAbs(c.blue() - expected.blue()) <= 8;
}

} // namespace

// Runs with a scale factor of 2, as on a high-density screen: the sketch's
// window has twice as many pixels as its size says, and all of them are
// captured.
class TestQmlHighDensity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeWindowCapturedInDevicePixels();
};

void TestQmlHighDensity::initTestCase()
{
    SliceScene::prepareGL();
}

void TestQmlHighDensity::wholeWindowCapturedInDevicePixels()
{
    orbeltest::TempFolder folder;
    const QString file = folder.file(QStringLiteral("Quadrants.qml"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(Sketch);
    }
    SliceScene scene;
    auto *source = static_cast<QMLEditorSource *>(
        scene.fx.factory->createAndLoad(AreaSource::QML_EDITOR, file, QVariant()));
    QCOMPARE(source->view()->devicePixelRatio(), 2.0);
    QCOMPARE(orbeltest::parameterNamed(source, QStringLiteral("Ratio"))->toDouble(), 2.0);
    // The content rectangle stays in logical pixels while the frame is scaled by the ratio: 640 x
    // 480 times 2 gives 1280 x 960.
    QCOMPARE(source->contentRect(), QRect(0, 0, 640, 480));
    QCOMPARE(source->frameSize(), QSize(1280, 960));

    scene.bind(source);
    // Sample points are fractions of the slice, with y counted from the bottom: red, drawn in the
    // sketch's top half, is read at y 0.9.
    const struct {
        double x, y;
        QColor colour;
    } quadrants[] = {{0.1, 0.9, QColor(255, 0, 0)},
                     {0.9, 0.9, QColor(0, 255, 0)},
                     {0.1, 0.1, QColor(0, 0, 255)},
                     {0.9, 0.1, QColor(255, 255, 255)}};
    for (const auto &quadrant : quadrants) {
        // The comma expression renders a fresh frame before every sample, so each retry checks a
        // new picture.
        QTRY_VERIFY_WITH_TIMEOUT((scene.render(), near(scene.at(quadrant.x, quadrant.y), quadrant.colour)), WaitMs);
    }
}

int main(int argc, char *argv[])
{
    // Set before QApplication is constructed, because Qt reads the scale factor when the
    // application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt requires this attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orbeltest::prepareApplication();
    QApplication app(argc, argv);
    TestQmlHighDensity test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlhighdensity.moc"
