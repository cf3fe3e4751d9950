#include "glwindowcontext.h"
#include "iconsupport.h"
#include "projectfixture.h"
#include "testsupport.h"

#include "GUI/areaiconengine.h"
#include "primitives/area.h"
#include "project.h"
#include "utils/workcontext.h"

#include <QScreen>

using orbeltest::GLWindowContext;
using orbeltest::iconPixelAt;
using orbeltest::nearOpaque;

namespace {

// Qt reads the scale factor when the application object is made, so it is
// set before main: every window of this process has pixel ratio 2.
const bool screensScaled = qputenv("QT_SCALE_FACTOR", "2");

} // namespace

// Slice icons on a canvas of pixel ratio 2; ratio 1 is covered with the
// rest of the engine.
class TestAreaIconEngineHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void iconHasTwiceThePixels();
};

void TestAreaIconEngineHiDpi::iconHasTwiceThePixels()
{
    QVERIFY(screensScaled);
    GLWindowContext canvas;
    QVERIFY(canvas.isValid());
    QCOMPARE(canvas.window.devicePixelRatio(), 2.0);
    QVERIFY(canvas.context.makeCurrent(&canvas.window));
    orbeltest::prepareSliceIcons();

    {
        orbeltest::ProjectFixture fx;
        fx.context.canvasContext = &canvas.context;
        fx.context.canvasWindow = &canvas.window;
        AreaIconEngine engine(&fx.context);
        engine.initializeGL();
        Area *slice = fx.project->createArea();
        fx.project->addPrimitive(slice);
        slice->setOutputCorners({0, 1}, {0.5, 1}, {0.5, 0}, {0, 0});
        slice->updateGeometry();

        const QImage image = orbeltest::iconImage(engine.icon(slice->id()));
        QCOMPARE(image.size(), QSize(92, 92));
        QVERIFY(nearOpaque(iconPixelAt(image, QPointF(0.25, 0.5)), QColor(169, 51, 38)));
        QVERIFY(nearOpaque(iconPixelAt(image, QPointF(0.75, 0.5)), Qt::black));
    }
    canvas.context.doneCurrent();
}

ORBEL_TEST_MAIN(TestAreaIconEngineHiDpi)
#include "tst_areaiconenginehidpi.moc"
