// The depth mask drawn with real GL: a scripted depth frame cuts a slice
// where its depth lies inside the band, a player mode cuts to the player's
// silhouette; its settings, render record and saved blocks.
#include "glrendertarget.h"
#include "kinectfixture.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include "kinect/kinectgroupprimitives.h"
#include "kinect/kinectmask.h"
#include "kinect/kinectslice.h"
#include "masterrender.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/computer.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "sources/colorgensource.h"
#include "utils/glloader.h"

#include <QBuffer>

#include <cmath>
#include <cstring>
#include <memory>

using namespace orbeltest;
using kinectruntime::ScriptedFrame;

namespace {

// Every channel must lie within the tolerance of the grey level, which allows for rounding of the
// 0.5 brightness to 128.
bool near(const QColor &c, int grey, int tolerance = 4)
{
    return std::abs(c.red() - grey) <= tolerance && std::abs(c.green() - grey) <= tolerance
        && std::abs(c.blue() - grey) <= tolerance;
}

QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1();
}

// The sensor sees something at 1500 mm in the right half of its view and
// player index 1 at 1500 mm in its top left quarter, nothing in its bottom
// left: mirrored (the default), the maps have the player at the top right and
// nothing at the bottom right.
ScriptedFrame halfFrame(bool withPlayer)
{
    // flatFrame(0) leaves depth 0 everywhere. fillDepth takes a sensor rectangle, a depth in
    // millimetres and a player index, so the sensor's bottom left quarter keeps depth 0.
    ScriptedFrame frame = flatFrame(0);
    ScriptedFrame::fillDepth(frame.depth, QRect(320, 0, 320, 480), 1500, 0);
    ScriptedFrame::fillDepth(frame.depth, QRect(0, 0, 320, 240), 1500, 1);
    // The skeleton is what the player rows need: without it, the "player 1 absent" row shows the
    // mask drawing nothing.
    if (withPlayer)
        addPerson(frame, 0);
    return frame;
}

// A grey slice over a small frame, drawn by the master render into a
// framebuffer read back, with the scripted camera for its masks.
struct Scene
{
    Scene() : kinect(&fx.context), target(QSize(64, 48))
    {
        // The context made in initTestCase is current; the project draws with it.
        fx.context.canvasContext = QOpenGLContext::currentContext();
        // The project's target size matches the 64 by 48 framebuffer, so map coordinates land on
        // the pixels at() reads.
        fx.project.targetSize = target.size();
        master = std::make_unique<MasterRender>(&fx.project);
        master->initializeGL(true);
    }

    ~Scene()
    {
        // Primitives are cleared while canvasContext still points at the GL context, and the
        // pointer is reset only afterwards.
        fx.project.clear();
        fx.context.canvasContext = nullptr;
    }

    template<typename Slice = Area>
    Slice *addSlice(const QPolygonF &quad)
    {
        auto *slice = new Slice(&fx.context, 4);
        fx.project.addPrimitive(slice);
        slice->setOutputCorners(quad[0], quad[1], quad[2], quad[3]);
        // Every slice shows the same 0.5-brightness grey, so a pixel reads about 128 where the
        // slice shows and 0 where a mask cuts it.
        auto *source = new ColorGenSource(&fx.context, QStringLiteral("grey"));
        parameterNamed(source, QStringLiteral("Brightness"))->setValue(0.5);
        slice->setSource(source);
        slice->updateGeometry();
        // Swapping gives the source a current frame before the first render.
        source->swapFrame();
        return slice;
    }

    KinectMask *addMask(Area *slice, int mode)
    {
        auto *mask = new KinectMask(&fx.context);
        slice->masks.append(mask);
        mask->swapFrame();
        mask->maskMode->setValue(mode);
        return mask;
    }

    void render()
    {
        // Every primitive is invalidated and rebuilt so the render uses the geometry and mask
        // frames of the frame just played.
        for (MapPrimitive *primitive : fx.project.primitives) {
            primitive->invalidate();
            primitive->updateGeometry();
        }
        target.bind();
        master->render(target.size(), target.framebufferId(), MasterRender::NoOverlay);
    }

    // Normalised to pixels, truncated: (0.25, 0.75) reads pixel (16, 36).
    QColor at(double x, double y) { return target.pixel(int(x * 64), int(y * 48)); }

    SourcesFixture fx;
    KinectFixture kinect;
    GLRenderTarget target;
    std::unique_ptr<MasterRender> master;
};

// Corners run left top, right top, right bottom, left bottom, in map units with y up.
const QPolygonF fullFrame({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});

} // namespace

class TestKinectMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void maskCutsWhereTheDepthSays_data();
    void maskCutsWhereTheDepthSays();
    void kinectSliceMayRefuseItsGroupsMask();
    void modeSetsBandAndReadOnly();
    void renderRecord_data();
    void renderRecord();
    void temporalSmoothingAsksTheDevice();
    void savedAndLoaded();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestKinectMask::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    Computer::registerProcessor(new PerspectiveCorrector);
    loadGLFunctions(false);
    MapPrimitive::initMeshIndices(true);
}

void TestKinectMask::cleanupTestCase()
{
    m_gl.reset();
}

void TestKinectMask::maskCutsWhereTheDepthSays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("player");
    // Grey (128) where the slice shows, black where the mask cuts: left top,
    // right top, left bottom, right bottom.
    QTest::addColumn<QVector<int>>("quarters");
    // With the default band every quarter at 1500 mm shows. Only the right bottom, which is the
    // sensor's bottom left at depth 0, is cut.
    QTest::newRow("depth band") << int(KinectMask::DepthMask) << false << true << QVector<int>{128, 128, 128, 0};
    QTest::newRow("depth band inverted") << int(KinectMask::DepthMask) << true << true << QVector<int>{0, 0, 0, 128};
    // Only pixels with player index 1 pass: the sensor's top left quarter, mirrored to the top
    // right.
    QTest::newRow("player 1") << int(KinectMask::Player1Mask) << false << true << QVector<int>{0, 128, 0, 0};
    QTest::newRow("no mask") << int(KinectMask::NoMask) << false << true << QVector<int>{128, 128, 128, 128};
    // Nobody is player 1: the mask has no frame and is not drawn.
    QTest::newRow("player 1 absent") << int(KinectMask::Player1Mask) << false << false
                                     << QVector<int>{128, 128, 128, 128};
    // The frame has one person, so player 2 has no frame and the slice is drawn whole.
    QTest::newRow("player 2 absent") << int(KinectMask::Player2Mask) << false << true
                                     << QVector<int>{128, 128, 128, 128};
}

void TestKinectMask::maskCutsWhereTheDepthSays()
{
    QFETCH(int, mode);
    QFETCH(bool, inverted);
    QFETCH(bool, player);
    QFETCH(QVector<int>, quarters);
    Scene scene;
    Area *slice = scene.addSlice(fullFrame);
    KinectMask *mask = scene.addMask(slice, mode);
    mask->invert->setValue(inverted);
    QVERIFY(scene.kinect.playAndWait(halfFrame(player)));
    scene.render();
    // In map units with y up, so y 0.75 is the top half.
    const QPointF points[4] = {{0.25, 0.75}, {0.75, 0.75}, {0.25, 0.25}, {0.75, 0.25}};
    for (int i = 0; i < 4; ++i) {
        const QColor c = scene.at(points[i].x(), points[i].y());
        QVERIFY2(near(c, quarters[i]), qPrintable(QStringLiteral("quarter %1: ").arg(i) + describe(c)));
    }
}

// A group's mask cuts its slices, but not the one whose "Disable mask" is on.
void TestKinectMask::kinectSliceMayRefuseItsGroupsMask()
{
    Scene scene;
    // The group is never built; its mask is swapped and set by hand, and the two slices are tied
    // to it through setGroupId and setChildIds.
    auto *group = new KinectGroupPrimitives(&scene.fx.context, 0);
    scene.fx.project.addPrimitive(group);
    group->mask()->swapFrame();
    group->mask()->maskMode->setValue(int(KinectMask::DepthMask));
    const QPolygonF left({QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0), QPointF(0, 0)});
    const QPolygonF right({QPointF(0.5, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0.5, 0)});
    KinectSlice *plain = scene.addSlice<KinectSlice>(left);
    KinectSlice *refusing = scene.addSlice<KinectSlice>(right);
    refusing->disableMask->setValue(true);
    for (KinectSlice *slice : {plain, refusing})
        slice->setGroupId(group->id());
    group->setChildIds({plain->id(), refusing->id()});
    // Depth in the maps' lower half only.
    ScriptedFrame frame = flatFrame(0);
    // Sensor rows 240–479 hold depth. The left slice shows at y 0.25 and is cut at 0.75, while the
    // refusing right slice shows at 0.75 with no depth there.
    ScriptedFrame::fillDepth(frame.depth, QRect(0, 240, 640, 240), 1500, 0);
    QVERIFY(scene.kinect.playAndWait(frame));
    scene.render();
    QVERIFY2(near(scene.at(0.25, 0.25), 128), describe(scene.at(0.25, 0.25)));
    QVERIFY2(near(scene.at(0.25, 0.75), 0), describe(scene.at(0.25, 0.75)));
    QVERIFY2(near(scene.at(0.75, 0.75), 128), describe(scene.at(0.75, 0.75)));
}

void TestKinectMask::modeSetsBandAndReadOnly()
{
    WorkContext context;
    KinectMask mask(&context);
    QStringList names;
    for (Parameter *p : mask.parameters())
        names << p->name();
    QCOMPARE(names, (QStringList{"Mask mode", "Near", "Opacity", "Far", "Blur", "Median filter",
                                 "Temporal smoothing", "Invert"}));
    // A new mask starts in a mode that locks all three of near, far and opacity.
    QVERIFY(mask.nearLevel->readOnly && mask.farLevel->readOnly && mask.opacity->readOnly);

    mask.maskMode->setValue(int(KinectMask::DepthMask));
    QVERIFY(!mask.nearLevel->readOnly && !mask.farLevel->readOnly && !mask.opacity->readOnly);
    mask.nearLevel->setValue(0.3);
    mask.farLevel->setValue(0.6);

    // Player modes reset the band to the full 0 to 1 and lock it, while opacity stays editable.
    mask.maskMode->setValue(int(KinectMask::Player2Mask));
    QCOMPARE(mask.nearLevel->toDouble(), 0.0);
    QCOMPARE(mask.farLevel->toDouble(), 1.0);
    QVERIFY(mask.nearLevel->readOnly && mask.farLevel->readOnly && !mask.opacity->readOnly);
    // A locked parameter ignores setValue, so near stays 0.
    mask.nearLevel->setValue(0.5);
    QCOMPARE(mask.nearLevel->toDouble(), 0.0);
    // Without a device nothing is taken, and nothing is drawn.
    QVERIFY(!mask.device());
}

void TestKinectMask::renderRecord_data()
{
    QTest::addColumn<double>("blur");
    QTest::addColumn<int>("passes");
    QTest::newRow("0.04") << 0.04 << 0;
    QTest::newRow("0.1") << 0.1 << 4;
    QTest::newRow("1.0") << 1.0 << 40;
}

void TestKinectMask::renderRecord()
{
    QFETCH(double, blur);
    QFETCH(int, passes);
    WorkContext context;
    KinectMask mask(&context);
    mask.maskMode->setValue(int(KinectMask::DepthMask));
    mask.nearLevel->setValue(0.25);
    mask.farLevel->setValue(0.75);
    mask.opacity->setValue(0.5);
    mask.blur->setValue(blur);
    mask.medianFilter->setValue(true);
    mask.invert->setValue(true);
    // Mirroring and the input side are set before updateTransform(), which runs after every
    // setting so the record read next reflects them all.
    mask.setMirrored(true);
    mask.inputSide = true;
    mask.updateTransform();
    // Fields are copied out with memcpy, so no value is read through a misaligned or mistyped
    // pointer.
    const auto *bytes = reinterpret_cast<const char *>(mask.renderRecord());
    const auto field = [bytes](int offset) {
        qint32 v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    const auto real = [bytes](int offset) {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    // 124 equals the offset of the last field read, 120, plus its 4 bytes.
    QCOMPARE(field(0), 124);
    QCOMPARE(field(4), 2);
    // With every option above turned on, field 28 carries the bits 0x10000, 0x20000, 0x40000 and
    // 1.
    QCOMPARE(field(28), 0x10000 | 0x20000 | 0x40000 | 1);
    // On a little-endian host byte 30 holds bits 16–23 of field 28, which here are 0x07, the three
    // high bits.
    QCOMPARE(quint8(bytes[30]), quint8(7));
    // Near, far and opacity follow as floats at 108, 112 and 116, in the order they were set.
    QCOMPARE(real(108), 0.25f);
    QCOMPARE(real(112), 0.75f);
    QCOMPARE(real(116), 0.5f);
    QCOMPARE(field(120), passes);
}

void TestKinectMask::temporalSmoothingAsksTheDevice()
{
    WorkContext context;
    // The fixture installs the scripted runtime before the mask is made, so the mask finds a
    // device.
    KinectFixture kinect(&context);
    KinectMask mask(&context);
    QVERIFY(mask.device());
    // Creating the mask already asks the device for both bits of 0x6.
    QCOMPARE(mask.device()->streams & 0x6u, 0x6u);
    mask.temporalSmoothing->setValue(true);
    // The smoothing bit follows the setting both on and off.
    QVERIFY(mask.device()->streams & KinectDeviceBase::StreamSmoothing);
    mask.temporalSmoothing->setValue(false);
    QVERIFY(!(mask.device()->streams & KinectDeviceBase::StreamSmoothing));
}

// The seven settings and the base's values come back, with the read-only
// states of the loaded mode, and write the same bytes again.
void TestKinectMask::savedAndLoaded()
{
    WorkContext context;
    QByteArray bytes;
    {
        KinectMask mask(&context);
        mask.maskMode->setValue(int(KinectMask::DepthMask));
        mask.nearLevel->setValue(0.2);
        mask.opacity->setValue(0.7);
        mask.farLevel->setValue(0.9);
        mask.blur->setValue(0.3);
        mask.medianFilter->setValue(true);
        mask.temporalSmoothing->setValue(true);
        mask.invert->setValue(true);
        // setScale comes from the mask's base, and its value comes back as scaleX.
        mask.setScale(0.5);
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        mask.save(out);
    }
    KinectMask loaded(&context);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    loaded.load(in, 0x20100);
    QCOMPARE(in.status(), QDataStream::Ok);
    // atEnd proves the load reads exactly the bytes that save wrote, no fewer.
    QVERIFY(in.atEnd());
    QCOMPARE(loaded.maskMode->toInt(), int(KinectMask::DepthMask));
    QCOMPARE(loaded.nearLevel->toDouble(), 0.2);
    QCOMPARE(loaded.opacity->toDouble(), 0.7);
    QCOMPARE(loaded.farLevel->toDouble(), 0.9);
    QCOMPARE(loaded.blur->toDouble(), 0.3);
    QVERIFY(loaded.medianFilter->toBool() && loaded.temporalSmoothing->toBool() && loaded.invert->toBool());
    QCOMPARE(loaded.scaleX->toDouble(), 0.5);
    // The read-only states follow the loaded depth mode, not the default mode a new mask starts
    // in.
    QVERIFY(!loaded.nearLevel->readOnly && !loaded.opacity->readOnly);
    QByteArray again;
    QDataStream out(&again, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    loaded.save(out);
    QCOMPARE(again, bytes);
}

ORBEL_TEST_MAIN(TestKinectMask)
#include "tst_kinectmask.moc"
