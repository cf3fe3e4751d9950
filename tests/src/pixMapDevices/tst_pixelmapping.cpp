/*
 * Checks that a PixelMapping record samples its sensor's points from a rendered framebuffer into
 * one colour per point, and lays large sensors out in rows. The record finds its sensor by id
 * through the ProbeProject's context. Its colours are compared, within the tolerance of
 * coloursNear, against expectedSensorColour, which reads the same pixels on the CPU. A pass that
 * cannot run empties the colours, and a record whose id names no sensor stays empty. Every test
 * needs the GL context made current in initTestCase.
 */
#include "glrendertarget.h"
#include "sensorsampling.h"
#include "testsupport.h"

#include "orbelresources.h"
#include "pixMapDevices/pixelmapping.h"
#include "utils/glloader.h"
#include "utils/workcontext.h"

#include <QOpenGLFramebufferObject>

using namespace orbeltest;

namespace {

// Seven probe points: the centre, two opposite corners, one texel in from those corners, and a
// third of the way along two edges. On the 40 x 28 frame used below they sit at (20,14), (0,0),
// (39,27), (1,26), (38,1), (13,0) and (0,9), so box and line reads run past the border.
QVector<QPointF> probePoints(QSize frame)
{
    const int w = frame.width();
    const int h = frame.height();
    // Inside, and next to each edge and corner, where reads reflect.
    return {quarterPast(w / 2, h / 2, frame), quarterPast(0, 0, frame),     quarterPast(w - 1, h - 1, frame),
            quarterPast(1, h - 2, frame),     quarterPast(w - 2, 1, frame), quarterPast(w / 3, 0, frame),
            quarterPast(0, h / 3, frame)};
}

} // namespace

class TestPixelMapping : public QObject
{
    Q_OBJECT

private slots:
    // Creates the GL context and loads the GL functions; every later sampling pass reads through
    // this current context, so the whole case stops if it is not valid.
    void initTestCase();
    void cleanupTestCase();
    void sensorTypes_data();
    void sensorTypes();
    void crossArmsFollowFrameWidth();
    void layoutOfLargeSensors_data();
    void layoutOfLargeSensors();
    void passThatCannotRunSendsNothing();
    void goneSensorIsLeftAlone();
    void bindingsAndSenderPass();

private:
    // Owns the GL context for the whole case; cleanupTestCase releases it after the last test.
    std::unique_ptr<GLTestContext> m_gl;
};

void TestPixelMapping::initTestCase()
{
    initOrbelResources();
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    loadGLFunctions(false);
}

void TestPixelMapping::cleanupTestCase()
{
    m_gl.reset();
}

// The type column holds the sensor type code passed to the record and to the reference. The size
// column is its sensor size as a double, narrowed to float on the sensor.
void TestPixelMapping::sensorTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("size");
    QTest::newRow("one pixel, any size") << 0 << 7.0;
    QTest::newRow("average box 1") << 1 << 1.0;
    QTest::newRow("average box 2") << 1 << 2.0;
    QTest::newRow("average box 3") << 1 << 3.0;
    // A fractional size still averages (six reads per arm, not 2s + 1).
    QTest::newRow("average box 2.5") << 1 << 2.5;
    QTest::newRow("h line 3") << 2 << 3.0;
    QTest::newRow("v line 4") << 3 << 4.0;
    QTest::newRow("diagonal cross 2") << 4 << 2.0;
    QTest::newRow("cross 3") << 5 << 3.0;
}

// Samples all probe points once and compares them point by point, so a failure names the point
// index and both colours.
void TestPixelMapping::sensorTypes()
{
    QFETCH(int, type);
    QFETCH(double, size);
    const QSize frameSize(40, 28);
    PictureFrame frame(noisePicture(frameSize, 7));
    QVERIFY(frame.framebuffer->isValid());

    ProbeProject p;
    p.sensor->type = type;
    p.sensor->size = float(size);
    const QVector<QPointF> points = probePoints(frameSize);
    p.sensor->setPoints(points);
    // The record holds only the sensor id; the sensor's type, size and points are read from the
    // project at sampling time.
    PixelMapping record(p.sensor->id(), false);
    // Sets up the GL resources before the first pass; this must succeed with the test context
    // current.
    QVERIFY(record.initGLresources());
    record.sampleLocked(&p.context, frame.framebuffer.get());

    const QVector<QRgb> colours = record.colours();
    // One colour per point, in point order, is the rule the loop below relies on.
    QCOMPARE(colours.size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        const QRgb expected = expectedSensorColour(frame.pixels, points.at(i), type, size);
        QVERIFY2(coloursNear(colours.at(i), expected),
                 qPrintable(QStringLiteral("point %1: %2, expected %3")
                                .arg(i)
                                .arg(colourText(colours.at(i)), colourText(expected))));
    }
}

void TestPixelMapping::crossArmsFollowFrameWidth()
{
    // A cross of size 4 on a 1024 x 512 frame: 4 columns each way, but its
    // vertical arm steps by the width too, so only 2 rows each way. A frame
    // dark but for one row 2 above the point and one column 4 to its left.
    QImage picture(1024, 512, QImage::Format_RGBA8888);
    picture.fill(Qt::black);
    // The white row is y = 202 and the white column is x = 496, relative to the sampled point
    // (500, 200).
    const int cx = 500;
    const int cy = 200;
    for (int x = 0; x < 1024; ++x)
        picture.setPixelColor(x, cy + 2, Qt::white);
    for (int y = 0; y < 512; ++y)
        picture.setPixelColor(cx - 4, y, Qt::white);
    PictureFrame frame(picture);

    ProbeProject p;
    p.sensor->type = 5;
    p.sensor->size = 4;
    p.sensor->setPoints({quarterPast(cx, cy, picture.size())});
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());
    // 18 reads: the row is met by the vertical arm (twice, at k = 3 and 4
    // land on row +1.5 -> +1 and +2), the column by the horizontal arm once.
    const QRgb expected = expectedSensorColour(frame.pixels, quarterPast(cx, cy, picture.size()), 5, 4);
    // The reference must see some white; otherwise an all-black result would pass unnoticed.
    QVERIFY(qRed(expected) > 0);
    QVERIFY2(coloursNear(record.colours().value(0), expected), qPrintable(colourText(record.colours().value(0))));
}

// The result texture is at most 8192 wide and adds rows as needed, and the node texture has twice
// the result's rows. With 8193 points this gives 8192 x 2 and 8192 x 4.
void TestPixelMapping::layoutOfLargeSensors_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QSize>("result");
    QTest::addColumn<QSize>("nodes");
    QTest::newRow("1 pixel") << 1 << QSize(1, 1) << QSize(1, 2);
    QTest::newRow("8192 pixels") << 8192 << QSize(8192, 1) << QSize(8192, 2);
    QTest::newRow("8193 pixels") << 8193 << QSize(8192, 2) << QSize(8192, 4);
}

void TestPixelMapping::layoutOfLargeSensors()
{
    QFETCH(int, points);
    QFETCH(QSize, result);
    QFETCH(QSize, nodes);
    const QSize frameSize(96, 64);
    PictureFrame frame(noisePicture(frameSize, 11));
    ProbeProject p;
    QVector<QPointF> list;
    for (int i = 0; i < points; ++i)
        list << quarterPast((i * 7) % frameSize.width(), (i * 3) % frameSize.height(), frameSize);
    p.sensor->setPoints(list);
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());

    QCOMPARE(record.resultSize(), result);
    GLint width = 0;
    GLint height = 0;
    // Reads the node texture's level-0 size straight from GL, then unbinds it so that no later GL
    // call sees it bound.
    glBindTexture(GL_TEXTURE_2D, record.nodeTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(QSize(width, height), nodes);

    const QVector<QRgb> colours = record.colours();
    // The colour list covers the whole result rectangle, padding included: 8193 points give 8192 x
    // 2 = 16384 colours.
    QCOMPARE(colours.size(), result.width() * result.height());
    // The first and the last meaningful pixel, whichever row they are in.
    for (int i : {0, points - 1}) {
        // Type 0 with size 0 is the single-texel reference used for every point here.
        const QRgb expected = expectedSensorColour(frame.pixels, list.at(i), 0, 0);
        QVERIFY2(coloursNear(colours.at(i), expected), qPrintable(QStringLiteral("pixel %1").arg(i)));
    }
}

void TestPixelMapping::passThatCannotRunSendsNothing()
{
    const QSize frameSize(32, 32);
    PictureFrame frame(noisePicture(frameSize, 3));
    ProbeProject p;
    p.sensor->setPoints({quarterPast(4, 4, frameSize), quarterPast(9, 20, frameSize)});
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());
    QCOMPARE(record.colours().size(), 2);

    // No frame, a type no sampling knows, and no current context: each
    // empties the colours, so the sender skips the sensor.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sensor .* is not sampled and sends nothing: there is no "
                                                          "rendered frame"));
    // A null framebuffer is the missing rendered frame.
    record.sampleLocked(&p.context, nullptr);
    QVERIFY(record.colours().isEmpty());

    record.sampleLocked(&p.context, frame.framebuffer.get());
    QCOMPARE(record.colours().size(), 2);
    // Type 9 is outside the codes the sampler handles.
    p.sensor->type = 9;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sensor type 9 has no sampling"));
    record.sampleLocked(&p.context, frame.framebuffer.get());
    QVERIFY(record.colours().isEmpty());

    p.sensor->type = 0;
    record.sampleLocked(&p.context, frame.framebuffer.get());
    QCOMPARE(record.colours().size(), 2);
    // Drops the current context to trigger the third failure; the context is made current again
    // before the check, so the remaining steps and later tests still have it.
    m_gl->context()->doneCurrent();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no GL context is current"));
    record.sampleLocked(&p.context, frame.framebuffer.get());
    QVERIFY(m_gl->makeCurrent());
    QVERIFY(record.colours().isEmpty());

    // A sensor without points keeps what it has.
    record.sampleLocked(&p.context, frame.framebuffer.get());
    // The pass at the line above refilled the colours to 2, so the unchanged count after an empty
    // point list shows the colours were kept.
    p.sensor->setPoints({});
    record.sampleLocked(&p.context, frame.framebuffer.get());
    QCOMPARE(record.colours().size(), 2);
}

void TestPixelMapping::goneSensorIsLeftAlone()
{
    const QSize frameSize(16, 16);
    PictureFrame frame(noisePicture(frameSize, 5));
    ProbeProject p;
    p.sensor->setPoints({quarterPast(4, 4, frameSize)});
    PixelMapping record(p.sensor->id(), false);
    record.sampleLocked(&p.context, frame.framebuffer.get());
    const QVector<QRgb> before = record.colours();
    // An id 1000 past the real sensor names no sensor in the project.
    PixelMapping other(p.sensor->id() + 1000, false);
    other.sampleLocked(&p.context, frame.framebuffer.get());
    QVERIFY(other.colours().isEmpty());
    // An invalid QSize means no result texture was laid out for that record.
    QCOMPARE(other.resultSize(), QSize());
    // Sampling the unknown id leaves the other record's colours untouched.
    QCOMPARE(record.colours(), before);
}

void TestPixelMapping::bindingsAndSenderPass()
{
    PixelMapping record(1, false);
    PixelMappingElement a;
    a.index = 1;
    a.pixels = {0, 1};
    // The copy keeps index, device key, start and controller, so it hashes to the same key as a
    // and differs only in its pixels.
    PixelMappingElement sameSlot = a;
    sameSlot.pixels = {5};
    record.storeBinding(a);
    // Storing under an existing key replaces the binding rather than adding a second one.
    record.storeBinding(sameSlot);
    QCOMPARE(record.bindingCount(), 1);
    QCOMPARE(record.binding(qHash(a)).pixels, QVector<qint32>{5});
    // elementsAt looks up by sensor pixel; after the replacement, pixel 5 is bound and pixel 0 no
    // longer is.
    QCOMPARE(record.elementsAt(5).size(), 1);
    QVERIFY(record.elementsAt(0).isEmpty());
    // Elements without controller are skipped by the sender's pass.
    record.sendBindings();
    // Removal goes by the same qHash key used to store.
    record.removeBinding(qHash(a));
    QCOMPARE(record.bindingCount(), 0);
}

ORBEL_TEST_MAIN(TestPixelMapping)
#include "tst_pixelmapping.moc"
