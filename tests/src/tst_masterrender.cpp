#include "testsupport.h"
#include "glrendertarget.h"
#include "loglines.h"
#include "sourcesfixture.h"

#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "primitives/imagemask.h"
#include "primitives/vectorfigure.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/warpmatrixparameter.h"
#include "processors/warpprocessor.h"
#include "project.h"
#include "sources/colorgensource.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QOpenGLFramebufferObject>

#include <cmath>
#include <memory>

using orbeltest::GLRenderTarget;

namespace {

bool near(const QColor &c, int r, int g, int b, int tolerance = 3)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance
        && std::abs(c.blue() - b) <= tolerance;
}

QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toLatin1();
}

// A project of one or more slices on solid colour sources, a master render
// of its target size and a framebuffer of the output size to render into.
struct Scene
{
    explicit Scene(QSize size = QSize(256, 192)) : target(size)
    {
        fx.context.canvasContext = QOpenGLContext::currentContext();
        fx.project.targetSize = size;
        master = std::make_unique<MasterRender>(&fx.project);
        master->initializeGL(true);
    }

    ~Scene()
    {
        fx.project.clear();
        fx.context.canvasContext = nullptr;
    }

    // A slice over the output quad (lt, rt, rb, lb), on a grey of the given
    // HSL lightness, with perspective on and an active warp.
    Area *addSlice(const QPolygonF &quad, double lightness = 0.5)
    {
        Area *slice = fx.project.createArea();
        fx.project.addPrimitive(slice);
        slice->setMeshQuality(2);
        slice->meshQualityChanged(true);
        slice->setOutputCorners(quad[0], quad[1], quad[2], quad[3]);
        slice->setAutoPerspective(true);
        Processor *warp = Computer::createProcessor(WarpProcessor::TypeId);
        slice->chain.processors.insert(WarpProcessor::TypeId, warp);
        slice->chain.updateOrder();
        slice->bindChain();
        auto *w = static_cast<WarpProcessor *>(warp);
        w->matrix->currentGrid().fill(0.0f, 0.0f);
        w->matrix->markCurrentLevelEdited();

        auto *source = new ColorGenSource(&fx.context, QStringLiteral("grey%1").arg(lightness));
        orbeltest::parameterNamed(source, QStringLiteral("Brightness"))->setValue(lightness);
        slice->setSource(source);
        slice->updateGeometry();
        source->swapFrame();
        slice->invalidate();
        slice->updateGeometry();
        return slice;
    }

    // The picture as an image mask of the slice, on the given side.
    void addImageMask(Area *slice, const QString &picture, bool inputSide, bool fillTarget = true)
    {
        auto *mask = new ImageMask(&fx.context, picture);
        mask->inputSide = inputSide;
        mask->fillTarget = fillTarget;
        mask->updateTransform();
        slice->masks.append(mask);
    }

    void render(int flags = MasterRender::NoOverlay)
    {
        target.bind();
        master->render(target.size(), target.framebufferId(), flags);
        // Left bound: the pixels are read from it.
    }

    QColor at(double x, double y) { return target.pixel(int(x * target.size().width()), int(y * target.size().height())); }

    orbeltest::SourcesFixture fx;
    GLRenderTarget target;
    std::unique_ptr<MasterRender> master;
};

const QPolygonF fullFrame({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
const QPolygonF keystone({QPointF(0.3, 0.8), QPointF(0.7, 0.8), QPointF(0.9, 0.2), QPointF(0.1, 0.2)});

VectorFigure square(double left, double bottom, double right, double top, bool inverted)
{
    VectorFigure figure;
    figure << QPointF(left, top) << QPointF(right, top) << QPointF(right, bottom) << QPointF(left, bottom);
    for (const QPointF &p : qAsConst(figure)) {
        PathPoint point;
        point.x = p.x();
        point.y = p.y();
        figure.path << point;
    }
    figure.invert.setValue(inverted);
    return figure;
}

// A white slice over the whole frame, masked outside the square from 0.1 to
// 0.9, with an all-white picture (written into the folder) as its image
// mask, which keeps the rest; null when the picture is not written.
Area *addMaskedSlice(Scene &scene, const orbeltest::TempFolder &folder)
{
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString picture = folder.file(QStringLiteral("white.png"));
    if (!white.save(picture))
        return nullptr;
    Area *slice = scene.addSlice(fullFrame, 1.0);
    slice->outFigures << square(0.1, 0.1, 0.9, 0.9, true);
    scene.addImageMask(slice, picture, false);
    slice->invalidate();
    slice->updateGeometry();
    return slice;
}

} // namespace

class TestMasterRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // First of all: it needs a process where nothing has drawn yet.
    void firstFrameMakesWhatItDraws();
    void sliceCoversItsOutputQuad();
    void colourControls_data();
    void colourControls();
    void invertedMaskCutsOutside();
    void imageMaskCutsWhereBlack_data();
    void imageMaskCutsWhereBlack();
    void edgeBlendRampsAcrossZone();
    void testPatterns_data();
    void testPatterns();
    void highlightShowsCurrentInYellowOnBlue();
    void hiddenSliceAndTransparentClear();
    void maskFramebuffersFollowSize();
    void sizeChangeMakesFramebuffersAtTheNextFrame();
    void shortcutsMatchTheFullPasses_data();
    void shortcutsMatchTheFullPasses();

private:
    std::unique_ptr<orbeltest::GLTestContext> m_gl;
};

void TestMasterRender::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<orbeltest::GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new WarpProcessor);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestMasterRender::cleanupTestCase()
{
    m_gl.reset();
}

void TestMasterRender::sliceCoversItsOutputQuad()
{
    Scene scene;
    scene.addSlice(keystone);
    scene.render();

    // Inside the keystone, near each corner and in the middle: the grey.
    for (const QPointF &p : {QPointF(0.5, 0.5), QPointF(0.33, 0.77), QPointF(0.67, 0.77), QPointF(0.86, 0.23),
                             QPointF(0.14, 0.23)}) {
        const QColor c = scene.at(p.x(), p.y());
        QVERIFY2(near(c, 128, 128, 128), describe(c));
    }
    // Outside its slanted edges and above and below it: black.
    for (const QPointF &p : {QPointF(0.2, 0.7), QPointF(0.8, 0.7), QPointF(0.5, 0.9), QPointF(0.5, 0.1)}) {
        const QColor c = scene.at(p.x(), p.y());
        QVERIFY2(near(c, 0, 0, 0), describe(c));
    }
}

void TestMasterRender::colourControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");

    // Source grey 128 = 0.502.
    QTest::newRow("as configured") << QString() << 0.0 << 128;
    // Premultiplied over black: half the grey.
    QTest::newRow("opacity 0.5") << "opacity" << 0.5 << 64;
    // Bright 0.6 adds (0.6 - 0.5) x 2 = 0.2.
    QTest::newRow("bright 0.6") << "bright" << 0.6 << 179;
    // Gamma 2 squares each channel.
    QTest::newRow("gamma 2") << "gamma" << 2.0 << 64;
    // Levels: range 0.8, black 0.2: v x 0.8 + 0.2.
    QTest::newRow("black level 0.2") << "black" << 0.2 << 153;
}

void TestMasterRender::colourControls()
{
    QFETCH(QString, control);
    QFETCH(double, value);
    QFETCH(int, expected);

    Scene scene;
    Area *slice = scene.addSlice(fullFrame);
    const QHash<QString, Parameter *> controls{{"opacity", slice->opacity},
                                               {"bright", slice->bright},
                                               {"gamma", slice->gamma},
                                               {"black", slice->blackLevel}};
    if (!control.isEmpty())
        controls.value(control)->setValue(value);
    slice->updateGeometry();
    scene.render();
    const QColor c = scene.at(0.5, 0.5);
    QVERIFY2(near(c, expected, expected, expected), describe(c));
}

// The programs and the framebuffers are made by the first frame that needs
// them, in the middle of its passes (output mask, image mask, edge blend,
// slice). That frame must come out right, masked outside and the all-white
// image mask keeping the rest, and as the next one does.
void TestMasterRender::firstFrameMakesWhatItDraws()
{
    orbeltest::TempFolder folder;
    Scene scene;
    Area *slice = addMaskedSlice(scene, folder);
    QVERIFY(slice);
    // After the rebuild, which clears the zones that a blend processor sets.
    slice->blendZones[AreaBlendRecord::Left] = QPolygonF({QPointF(0, 1), QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 1)});

    const auto frame = [&] {
        scene.target.bind();
        scene.target.clear(QColor(40, 50, 60));
        scene.render();
        QImage image(scene.target.size(), QImage::Format_RGBA8888);
        glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image;
    };
    const QImage first = frame();
    QVERIFY2(near(scene.at(0.05, 0.5), 0, 0, 0), describe(scene.at(0.05, 0.5)));
    QVERIFY2(near(scene.at(0.7, 0.5), 255, 255, 255), describe(scene.at(0.7, 0.5)));
    // Inside the blend zone: part of the way up.
    const int ramp = scene.at(0.25, 0.5).red();
    QVERIFY2(ramp > 20 && ramp < 235, QByteArray::number(ramp));
    QCOMPARE(frame(), first);
}

void TestMasterRender::invertedMaskCutsOutside()
{
    Scene scene;
    Area *slice = scene.addSlice(fullFrame);
    slice->outFigures << square(0.25, 0.25, 0.75, 0.75, true);
    slice->invalidate();
    slice->updateGeometry();
    scene.render();

    QVERIFY2(near(scene.at(0.5, 0.5), 128, 128, 128), describe(scene.at(0.5, 0.5)));
    QVERIFY2(near(scene.at(0.3, 0.7), 128, 128, 128), describe(scene.at(0.3, 0.7)));
    for (const QPointF &p : {QPointF(0.1, 0.5), QPointF(0.9, 0.5), QPointF(0.5, 0.1), QPointF(0.5, 0.9)})
        QVERIFY2(near(scene.at(p.x(), p.y()), 0, 0, 0), describe(scene.at(p.x(), p.y())));
}

void TestMasterRender::imageMaskCutsWhereBlack_data()
{
    QTest::addColumn<bool>("inputSide");
    QTest::addColumn<bool>("fillTarget");
    QTest::addColumn<bool>("picture");
    QTest::newRow("output side, filling the frame") << false << true << true;
    QTest::newRow("input side, filling the frame") << true << true << true;
    // 4 x 2 on 4 x 3: the middle two thirds of the height; above and below
    // it the slice is not masked.
    QTest::newRow("output side, fitted") << false << false << true;
    QTest::newRow("no picture: nothing cut") << false << true << false;
}

// A black-and-white picture, black on the left: the slice is cut where the
// picture is black and shows where it is white.
void TestMasterRender::imageMaskCutsWhereBlack()
{
    QFETCH(bool, inputSide);
    QFETCH(bool, fillTarget);
    QFETCH(bool, picture);
    orbeltest::TempFolder folder;
    QImage halves(4, 2, QImage::Format_RGB32);
    halves.fill(Qt::white);
    for (int y = 0; y < 2; ++y) {
        halves.setPixel(0, y, qRgb(0, 0, 0));
        halves.setPixel(1, y, qRgb(0, 0, 0));
    }
    const QString path = folder.file(QStringLiteral("halves.png"));
    QVERIFY(halves.save(path));

    Scene scene;
    Area *slice = scene.addSlice(fullFrame);
    scene.addImageMask(slice, picture ? path : folder.file(QStringLiteral("none.png")), inputSide, fillTarget);
    slice->invalidate();
    slice->updateGeometry();
    scene.render();

    const QColor left = scene.at(0.1, 0.5);
    const QColor right = scene.at(0.9, 0.5);
    QVERIFY2(picture ? near(left, 0, 0, 0) : near(left, 128, 128, 128), describe(left));
    QVERIFY2(near(right, 128, 128, 128), describe(right));
    if (!fillTarget) {
        const QColor above = scene.at(0.1, 0.95);
        QVERIFY2(near(above, 128, 128, 128), describe(above));
    }
}

void TestMasterRender::edgeBlendRampsAcrossZone()
{
    Scene scene;
    Area *slice = scene.addSlice(fullFrame, 1.0);
    // The left zone: alpha 0 along x = 0, 1 from x = 0.25 on.
    slice->blendZones[AreaBlendRecord::Left] = QPolygonF({QPointF(0, 1), QPointF(0, 0), QPointF(0.25, 0), QPointF(0.25, 1)});
    scene.render();

    // Curve with centre 0.5 and power 2, then gamma 2: at the zone's middle
    // (0.5 x 1)^(1/2) = 0.707.
    const QColor middle = scene.at(0.125, 0.5);
    QVERIFY2(near(middle, 180, 180, 180, 6), describe(middle));
    int previous = -1;
    for (double x = 0.01; x < 0.25; x += 0.03) {
        const int v = scene.at(x, 0.5).red();
        QVERIFY2(v >= previous, QByteArray::number(x));
        previous = v;
    }
    QVERIFY(scene.at(0.01, 0.5).red() < 60);
    QVERIFY2(near(scene.at(0.6, 0.5), 255, 255, 255), describe(scene.at(0.6, 0.5)));
}

void TestMasterRender::testPatterns_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QPoint>("imagePoint");
    QTest::addColumn<QColor>("expected");

    // A 512 x 384 render: W/2 = 256, H/2 = 192 (image pixels, y down).
    QTest::newRow("1: white square at the centre") << 1 << QPoint(270, 200) << QColor(255, 255, 255);
    QTest::newRow("1: black square beside it") << 1 << QPoint(200, 200) << QColor(0, 0, 0);
    // p = 1: red marker at (448, 256), its top-left quarter filled.
    QTest::newRow("1: red marker") << 1 << QPoint(456, 264) << QColor(255, 0, 0);
    QTest::newRow("2: centre line") << 2 << QPoint(20, 196) << QColor(180, 180, 0);
    QTest::newRow("3: red bar") << 3 << QPoint(30, 50) << QColor(128, 0, 0);
    QTest::newRow("3: green bar") << 3 << QPoint(96, 50) << QColor(0, 128, 0);
    QTest::newRow("4: green band") << 4 << QPoint(30, 30) << QColor(0, 128, 0);
    QTest::newRow("4: red band") << 4 << QPoint(30, 290) << QColor(128, 0, 0);
}

void TestMasterRender::testPatterns()
{
    QFETCH(int, pattern);
    QFETCH(QPoint, imagePoint);
    QFETCH(QColor, expected);

    Scene scene(QSize(512, 384));
    scene.addSlice(fullFrame, 0.0);
    scene.fx.project.testPattern = pattern;
    scene.render();
    const QColor c = scene.target.pixel(imagePoint.x(), 383 - imagePoint.y());
    QVERIFY2(near(c, expected.red(), expected.green(), expected.blue(), 6), describe(c));

    // 'The Show' mode shows no pattern.
    scene.fx.project.liveShow = true;
    scene.render();
    QVERIFY(near(scene.target.pixel(imagePoint.x(), 383 - imagePoint.y()), 0, 0, 0));
}

void TestMasterRender::highlightShowsCurrentInYellowOnBlue()
{
    Scene scene;
    Area *left = scene.addSlice(QPolygonF({QPointF(0, 1), QPointF(0.4, 1), QPointF(0.4, 0), QPointF(0, 0)}));
    scene.addSlice(QPolygonF({QPointF(0.6, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0.6, 0)}));
    scene.fx.project.currentPrimitive = left;
    scene.fx.project.highlightMode = true;
    scene.render();
    QVERIFY2(near(scene.at(0.2, 0.5), 255, 255, 0), describe(scene.at(0.2, 0.5)));
    QVERIFY2(near(scene.at(0.8, 0.5), 0, 0, 255), describe(scene.at(0.8, 0.5)));
    QVERIFY2(near(scene.at(0.5, 0.5), 0, 0, 255), describe(scene.at(0.5, 0.5)));
}

void TestMasterRender::hiddenSliceAndTransparentClear()
{
    Scene scene;
    Area *slice = scene.addSlice(QPolygonF({QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0), QPointF(0, 0)}));
    scene.render(MasterRender::NoOverlay | MasterRender::TransparentClear);
    QCOMPARE(scene.at(0.75, 0.5).alpha(), 0);
    QCOMPARE(scene.at(0.25, 0.5).alpha(), 255);

    slice->hideSlice->setValue(true);
    slice->updateGeometry();
    scene.render(MasterRender::NoOverlay);
    QVERIFY(near(scene.at(0.25, 0.5), 0, 0, 0));
    QCOMPARE(scene.at(0.25, 0.5).alpha(), 255);
}

void TestMasterRender::maskFramebuffersFollowSize()
{
    // A large project gets single-sampled masks from the first set-up on.
    orbeltest::SourcesFixture fx;
    fx.project.targetSize = QSize(2400, 600);
    MasterRender large(&fx.project);
    large.initializeGL(true);
    QCOMPARE(large.maskFactor(), 1.0);
    QVERIFY(!large.smoothMasks());
    QCOMPARE(large.maskFramebufferSize(), QSize(2400, 600));

    large.setSize(1920, 1080);
    QCOMPARE(large.maskFramebufferSize(), QSize(3840, 2160));
    QVERIFY(large.smoothMasks());
    large.setSize(2000, 1000);
    QCOMPARE(large.maskFactor(), 1.0);
    QVERIFY(!large.smoothMasks());

    // Never beyond what the driver can hold.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    large.setSize(maxSize + 16, 8);
    QCOMPARE(large.maskFramebufferSize(), QSize(maxSize, 8));
    QCOMPARE(large.patternFramebufferSize(), QSize(maxSize, 8));

    // Nor at the set-up of a project that is already that wide.
    fx.project.targetSize = QSize(maxSize + 16, 8);
    MasterRender wide(&fx.project);
    wide.initializeGL(true);
    QCOMPARE(wide.maskFramebufferSize(), QSize(maxSize, 8));
}

ORBEL_TEST_MAIN(TestMasterRender)
// A new frame size lets go of the framebuffers; the next frame makes them at
// that size (a frame of 8192 x 8192 pixels takes seconds to clear), and draws
// what the first frame drew.
void TestMasterRender::sizeChangeMakesFramebuffersAtTheNextFrame()
{
    orbeltest::TempFolder folder;
    Scene scene;
    QVERIFY(addMaskedSlice(scene, folder));
    scene.render();
    QVERIFY2(near(scene.at(0.05, 0.5), 0, 0, 0), describe(scene.at(0.05, 0.5)));
    QVERIFY2(near(scene.at(0.5, 0.5), 255, 255, 255), describe(scene.at(0.5, 0.5)));

    const auto made = [](const orbeltest::LogLines &log) {
        return log.lines().filter(QStringLiteral("Master render: framebuffers made for 512 x 384"));
    };
    orbeltest::LogLines log;
    scene.master->setSize(512, 384);
    scene.fx.project.targetSize = QSize(512, 384);
    QVERIFY2(made(log).isEmpty(), qPrintable(log.lines().join('\n')));
    scene.render();
    QCOMPARE(made(log).size(), 1);
    QVERIFY2(near(scene.at(0.05, 0.5), 0, 0, 0), describe(scene.at(0.05, 0.5)));
    QVERIFY2(near(scene.at(0.5, 0.5), 255, 255, 255), describe(scene.at(0.5, 0.5)));
    scene.render();
    QCOMPARE(made(log).size(), 1);
}

void TestMasterRender::shortcutsMatchTheFullPasses_data()
{
    QTest::addColumn<bool>("masks");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<bool>("blends");
    QTest::addColumn<bool>("controls");
    QTest::newRow("masked") << true << 0 << false << false;
    QTest::newRow("unmasked") << false << 0 << false << false;
    QTest::newRow("masked, test pattern") << true << 1 << false << false;
    QTest::newRow("masked, edge blends and adjusting pattern") << true << 0 << true << false;
    QTest::newRow("masked, colour controls on some slices") << true << 0 << false << true;
}

// The mask and pattern passes are cut down to what each slice reads, and
// slices with neutral colour controls take the program without them. A grid
// of warped, keystoned slices (one more across them all, so that each reads
// where others drew before it) must come out as the full passes over the
// whole framebuffer draw it, to the byte.
void TestMasterRender::shortcutsMatchTheFullPasses()
{
    QFETCH(bool, masks);
    QFETCH(int, pattern);
    QFETCH(bool, blends);
    QFETCH(bool, controls);
    orbeltest::TempFolder folder;
    QImage halves(4, 2, QImage::Format_RGB32);
    halves.fill(Qt::white);
    halves.setPixel(0, 0, qRgb(0, 0, 0));
    halves.setPixel(1, 1, qRgb(0, 0, 0));
    const QString picture = folder.file(QStringLiteral("halves.png"));
    QVERIFY(halves.save(picture));

    Scene scene(QSize(320, 240));
    constexpr int Side = 3;
    QList<Area *> slices;
    for (int i = 0; i < Side * Side; ++i) {
        const double x0 = double(i % Side) / Side, x1 = x0 + 1.0 / Side;
        const double y0 = double(i / Side) / Side, y1 = y0 + 1.0 / Side;
        slices << scene.addSlice(QPolygonF({QPointF(x0, y1), QPointF(x1, y1 - 0.05), QPointF(x1 - 0.02, y0),
                                            QPointF(x0, y0 + 0.04)}),
                                 0.2 + 0.07 * i);
    }
    slices << scene.addSlice(keystone, 0.9);
    for (int i = 0; i < slices.size(); ++i) {
        Area *slice = slices[i];
        auto *warp = static_cast<WarpProcessor *>(slice->chain.processors.value(WarpProcessor::TypeId));
        warp->matrix->currentGrid().fill(0.01f * (i % 3), -0.015f);
        warp->matrix->markCurrentLevelEdited();
        if (masks) {
            slice->outFigures << square(0.1, 0.15, 0.85, 0.9, i % 2 == 0);
            // Kept inside on one slice, cut on the next: what one input
            // pass leaves is wrong for the next one's edges.
            slice->inFigures << square(0.15 + 0.01 * i, 0.2, 0.8, 0.85 - 0.01 * i, i % 2 == 1);
            if (i % 3 == 0)
                scene.addImageMask(slice, picture, i % 2 == 1);
        }
        // Each slice shows its own part of its source, so that the input
        // passes too are read in different places.
        const double left = 0.05 * (i % 3), right = 1 - 0.06 * (i % 4), bottom = 0.04 * (i % 5), top = 1 - 0.1 * (i % 2);
        slice->setInputCorners(QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom));
        if (controls && i % 3 == 1)
            (i % 2 ? slice->gamma : slice->bright)->setValue(i % 2 ? 1.6 : 0.6);
        slice->invalidate();
        slice->updateGeometry();
        // A rebuild clears the zones (the blend processor sets them): set
        // after it.
        if (blends) {
            const double width = 0.2 + 0.03 * i;
            slice->blendZones[AreaBlendRecord::Left] =
                QPolygonF({QPointF(0, 1), QPointF(0, 0), QPointF(width, 0), QPointF(width, 1)});
            slice->blendRecord.adjustingPattern = i % 2;
        }
    }
    scene.fx.project.testPattern = pattern;

    const auto frame = [&](bool boundedMasks, bool plainProgram) {
        scene.master->setBoundedMaskPasses(boundedMasks);
        scene.master->setSkipNeutralControls(plainProgram);
        scene.target.bind();
        scene.target.clear(QColor(40, 50, 60));
        scene.render();
        QImage image(scene.target.size(), QImage::Format_RGBA8888);
        glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image;
    };
    // Where two frames part by more than tolerance in a channel, or at all
    // in alpha.
    const auto firstDifference = [](const QImage &full, const QImage &cut, int tolerance) {
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const QRgb a = full.pixel(x, y), b = cut.pixel(x, y);
                if (qAlpha(a) != qAlpha(b) || std::abs(qRed(a) - qRed(b)) > tolerance
                    || std::abs(qGreen(a) - qGreen(b)) > tolerance || std::abs(qBlue(a) - qBlue(b)) > tolerance) {
                    return QStringLiteral("pixel (%1, %2): %3 full, %4 cut")
                        .arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16);
                }
            }
        }
        return QString();
    };
    const QImage full = frame(false, false);
    // Not a blank frame: the scene shows its slices.
    QVERIFY(full.pixel(160, 120) != full.pixel(2, 2) || full.pixel(60, 60) != full.pixel(2, 2));
    // Bounded mask passes: to the byte.
    const QString bounded = firstDifference(full, frame(true, false), 0);
    QVERIFY2(bounded.isEmpty(), qPrintable(bounded));
    // The program without colour controls gives a neutral slice its colour
    // as it is, where the full program's power of one may round a
    // premultiplied edge colour by one step.
    const QString plain = firstDifference(full, frame(true, true), 1);
    QVERIFY2(plain.isEmpty(), qPrintable(plain));
    // And again after the bounded frames left their traces in the mask buffers.
    QCOMPARE(frame(true, false), full);
}

#include "tst_masterrender.moc"
