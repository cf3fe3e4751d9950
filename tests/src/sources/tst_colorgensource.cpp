/*
 * Checks that the colour generator source paints solid colours and two-colour gradients of three
 * kinds. It also covers the framebuffer size rules, restoring records of three versions, the saved
 * value list, and that adding a colour source to selected slices makes a new, independent source
 * each time. ColourFixture makes a source on a 64x48 project with its own GL context. Tests set
 * parameters by name, call initGL and read the next frame back flipped to top-first rows.
 * dominated compares red against blue, so blended gradient pixels can be judged without exact
 * values.
 */
#include "canvas.h"
#include "glreadback.h"
#include "orbelresources.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "sources/colorgensource.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QUuid>

using orbeltest::SourcesFixture;

namespace {

// These are exactly what hue 0 and hue 2/3 give at saturation 1 and brightness 0.5. dominated
// picks its branch by equality with Red.
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// A colour source made as the user adds one, on a small project frame.
class ColourFixture
{
public:
    ColourFixture()
    {
        // The target size is set before the source is created. Gradient framebuffers take this
        // 64x48 size.
        fx.project.setTargetSize(QSize(64, 48));
        source = static_cast<ColorGenSource *>(fx.factory->createAndLoad(
            AreaSource::COLOR_GEN, QStringLiteral("{11111111-2222-3333-4444-555555555555}"), QVariant()));
    }

    Parameter *parameter(const QString &name) const { return orbeltest::parameterNamed(source, name); }

    void set(const QString &name, const QVariant &value) { parameter(name)->setValue(value); }

    // First colour red, second blue.
    void setRedAndBlue()
    {
        set(QStringLiteral("Saturation"), 1.0);
        set(QStringLiteral("Brightness"), 0.5);
        set(QStringLiteral("Hue 2"), 2.0 / 3.0);
        set(QStringLiteral("Saturation 2"), 1.0);
        set(QStringLiteral("Brightness 2"), 0.5);
    }

    // What the next paint shows, top row first (painter orientation).
    QImage shownPicture()
    {
        source->swapFrame();
        // GL textures store the bottom row first, so mirroring makes row 0 the top row, as a
        // painter sees it.
        return orbeltest::readTexture(source->currentTexture(), source->framebufferSize()).mirrored();
    }

    // gl is declared before fx, so it is built first and destroyed last, and the context outlives
    // the source.
    orbeltest::GLTestContext gl;
    SourcesFixture fx;
    ColorGenSource *source = nullptr;
};

bool dominated(QColor pixel, QColor by)
{
    const int red = pixel.red();
    const int blue = pixel.blue();
    // The factor of 3 tolerates blending near gradient edges. Any colour other than Red is tested
    // for blue dominance.
    return by == Red ? red > 3 * blue : blue > 3 * red;
}

} // namespace

class TestColorGenSource : public QObject
{
    Q_OBJECT

private slots:
    void solidColour_data();
    void solidColour();
    void gradient_data();
    void gradient();
    void framebuffersFollowGradientAndTarget();
    void lastChangeBeforeAPaintIsShown();
    void restoreVersions_data();
    void restoreVersions();
    void saveWritesFourteenValues();
    void addedColourSourcesAreIndependent();
};

void TestColorGenSource::solidColour_data()
{
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("saturation");
    QTest::addColumn<double>("brightness");
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<QString>("info");
    // All zeros give opaque black, and info reports the colour as a hex name.
    QTest::newRow("defaults: opaque black") << 0.0 << 0.0 << 0.0 << QColor(0, 0, 0) << QStringLiteral("#000000");
    QTest::newRow("red") << 0.0 << 1.0 << 0.5 << Red << QStringLiteral("#ff0000");
    QTest::newRow("green") << 1.0 / 3.0 << 1.0 << 0.5 << QColor(0, 255, 0) << QStringLiteral("#00ff00");
    QTest::newRow("white") << 0.0 << 0.0 << 1.0 << QColor(255, 255, 255) << QStringLiteral("#ffffff");
}

void TestColorGenSource::solidColour()
{
    QFETCH(double, hue);
    QFETCH(double, saturation);
    QFETCH(double, brightness);
    QFETCH(QColor, pixel);
    QFETCH(QString, info);

    ColourFixture c;
    QVERIFY(c.gl.isValid());
    c.set(QStringLiteral("Hue"), hue);
    c.set(QStringLiteral("Saturation"), saturation);
    c.set(QStringLiteral("Brightness"), brightness);
    c.source->initGL(c.gl.context());
    QVERIFY(c.source->isReady());
    QCOMPARE(c.source->textureTarget(), GLenum(GL_TEXTURE_2D));
    // A solid colour uses a 16x16 framebuffer whatever the target size.
    QCOMPARE(c.source->framebufferSize(), QSize(16, 16));

    const QImage shown = c.shownPicture();
    QCOMPARE(shown.pixelColor(0, 0), pixel);
    QCOMPARE(shown.pixelColor(15, 15), pixel);
    QCOMPARE(c.source->info(), info);
    // The 92x92 preview is checked at its centre pixel.
    QCOMPARE(c.source->preview()->size(), QSize(92, 92));
    QCOMPARE(c.source->preview()->toImage().pixelColor(46, 46), pixel);
}

void TestColorGenSource::gradient_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("angleRadius");
    QTest::addColumn<QPoint>("firstAt");
    QTest::addColumn<QPoint>("secondAt");

    // Frame 64 x 48, painter orientation (y down).
    QTest::newRow("linear 0.5: first colour right") << 0 << 0.5 << QPoint(63, 24) << QPoint(0, 24);
    QTest::newRow("linear 0.75: first colour on top") << 0 << 0.75 << QPoint(32, 0) << QPoint(32, 47);
    QTest::newRow("linear 0: first colour left") << 0 << 0.0 << QPoint(0, 24) << QPoint(63, 24);
    QTest::newRow("linear 1: first colour left") << 0 << 1.0 << QPoint(0, 24) << QPoint(63, 24);
    QTest::newRow("radial 0.5: second at the corners") << 1 << 0.5 << QPoint(32, 24) << QPoint(0, 0);
    QTest::newRow("conical 0.5: starts pointing right") << 2 << 0.5 << QPoint(63, 22) << QPoint(63, 26);
}

void TestColorGenSource::gradient()
{
    QFETCH(int, kind);
    QFETCH(double, angleRadius);
    QFETCH(QPoint, firstAt);
    QFETCH(QPoint, secondAt);

    ColourFixture c;
    QVERIFY(c.gl.isValid());
    c.setRedAndBlue();
    c.set(QStringLiteral("Gradient"), true);
    c.set(QStringLiteral("Gradient type"), kind);
    c.set(QStringLiteral("Angle/Radius"), angleRadius);
    c.source->initGL(c.gl.context());
    // A gradient framebuffer takes the project's 64x48 size.
    QCOMPARE(c.source->framebufferSize(), QSize(64, 48));

    const QImage shown = c.shownPicture();
    QVERIFY2(dominated(shown.pixelColor(firstAt), Red), qPrintable(shown.pixelColor(firstAt).name()));
    QVERIFY2(dominated(shown.pixelColor(secondAt), Blue), qPrintable(shown.pixelColor(secondAt).name()));
    // info names both colours, first and second.
    QCOMPARE(c.source->info(), QStringLiteral("#ff0000 - #0000ff"));
}

void TestColorGenSource::framebuffersFollowGradientAndTarget()
{
    ColourFixture c;
    QVERIFY(c.gl.isValid());
    c.source->initGL(c.gl.context());
    QCOMPARE(c.source->framebufferSize(), QSize(16, 16));

    c.set(QStringLiteral("Gradient"), true);
    // Turning the gradient on resizes the framebuffer at once, without another initGL.
    QCOMPARE(c.source->framebufferSize(), QSize(64, 48));
    // Wider than 4096: both sides halved.
    c.fx.project.setTargetSize(QSize(4100, 101));
    // Both sides are halved and rounded up: 4100 becomes 2050 and 101 becomes 51.
    QCOMPARE(c.source->framebufferSize(), QSize(2050, 51));
    // The height alone never halves.
    c.fx.project.setTargetSize(QSize(100, 5000));
    QCOMPARE(c.source->framebufferSize(), QSize(100, 5000));
    QCOMPARE(c.source->frameSize(), QSize(100, 5000));

    c.set(QStringLiteral("Gradient"), false);
    // Turning the gradient off returns the framebuffer to 16x16.
    QCOMPARE(c.source->framebufferSize(), QSize(16, 16));
}

void TestColorGenSource::lastChangeBeforeAPaintIsShown()
{
    ColourFixture c;
    QVERIFY(c.gl.isValid());
    c.source->initGL(c.gl.context());
    // The first paint consumes the initial black frame. Three changes then come before the next
    // paint, and only their end state, green, should show.
    c.shownPicture();

    c.set(QStringLiteral("Saturation"), 1.0);
    c.set(QStringLiteral("Brightness"), 0.5);
    c.set(QStringLiteral("Hue"), 1.0 / 3.0);
    QCOMPARE(c.shownPicture().pixelColor(8, 8), QColor(0, 255, 0));
}

void TestColorGenSource::restoreVersions_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<int>("unreadValues");
    // The timing values end the record. 0x20002 reads none of them and leaves 3, 0x20003 reads the
    // duration and leaves 2, and 0x20004 reads all of them.
    QTest::newRow("0x20002: no timing") << quint32(0x20002) << 0.0 << 0.0 << 3;
    QTest::newRow("0x20003: duration only") << quint32(0x20003) << 5.0 << 0.0 << 2;
    QTest::newRow("0x20004: all") << quint32(0x20004) << 5.0 << 1.5 << 0;
}

void TestColorGenSource::restoreVersions()
{
    QFETCH(quint32, version);
    QFETCH(double, duration);
    QFETCH(double, fadeIn);
    QFETCH(int, unreadValues);

    QByteArray record;
    {
        // The saving fixture lives in its own scope, so it is destroyed before the restoring
        // fixture is built.
        ColourFixture saved;
        saved.setRedAndBlue();
        saved.set(QStringLiteral("Duration, sec"), 5.0);
        saved.set(QStringLiteral("Fade In, sec"), 1.5);
        saved.set(QStringLiteral("Fade Out, sec"), 2.5);
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        saved.source->save(out);
    }

    // Undo of a colour change: the record is read into a source that shows
    // black, and the next paint shows the restored colour.
    ColourFixture c;
    QVERIFY(c.gl.isValid());
    c.source->initGL(c.gl.context());
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    c.source->restore(in, version);
    // The status stays Ok, so restore did not read past the record.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(c.parameter(QStringLiteral("Duration, sec"))->toDouble(), duration);
    QCOMPARE(c.parameter(QStringLiteral("Fade In, sec"))->toDouble(), fadeIn);
    // The skipped values are read here. atEnd afterwards proves restore stopped exactly where
    // expected.
    for (int i = 0; i < unreadValues; ++i) {
        QVariant value;
        in >> value;
    }
    QVERIFY(in.atEnd());
    // Restoring after initGL still changes what the next paint shows: the red from setRedAndBlue.
    QCOMPARE(c.shownPicture().pixelColor(8, 8), Red);
}

void TestColorGenSource::saveWritesFourteenValues()
{
    ColourFixture c;
    c.set(QStringLiteral("Gradient"), true);
    c.set(QStringLiteral("Gradient type"), 2);
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    c.source->save(out);

    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    QList<QVariant> values;
    // Values are counted until the end of the stream: 14 in all.
    while (!in.atEnd()) {
        QVariant value;
        in >> value;
        values << value;
    }
    QCOMPARE(values.size(), 14);
    // Indexes 3 to 6 fix the order of these four values in the record.
    QCOMPARE(values.at(3), QVariant(1.0));   // "Alpha"
    QCOMPARE(values.at(4), QVariant(true));  // "Gradient"
    QCOMPARE(values.at(5), QVariant(2));     // "Gradient type"
    QCOMPARE(values.at(6), QVariant(0.5));   // "Angle/Radius"
    // OSC keys differ from the display names.
    QCOMPARE(c.parameter(QStringLiteral("Angle/Radius"))->oscKey(), QStringLiteral("gradientparam"));
    QCOMPARE(c.parameter(QStringLiteral("Hue 2"))->oscKey(), QStringLiteral("hue2"));
}

void TestColorGenSource::addedColourSourcesAreIndependent()
{
    // This test class has no initTestCase, so resources are initialised here.
    initOrbelResources();
    SourcesFixture fx;
    Canvas canvas(&fx.context);
    QList<Area *> slices;
    for (int i = 0; i < 2; ++i) {
        Area *slice = fx.project.createArea();
        fx.project.addPrimitive(slice);
        slices << slice;
    }
    // Both slices are selected, so the first colour source is expected to reach both of them.
    canvas.updateItems(false);
    canvas.selectAll();

    AreaSource *first = addColorSource(&fx.context, true);
    QVERIFY(first);
    QCOMPARE(first->type(), int(AreaSource::COLOR_GEN));
    QCOMPARE(slices.at(0)->source(), first);
    QCOMPARE(slices.at(1)->source(), first);
    AreaSource *second = addColorSource(&fx.context, true);
    QVERIFY(second && second != first);
    // Keys are compared as UUIDs.
    QVERIFY(QUuid(second->key()) != QUuid(first->key()));
    QCOMPARE(slices.at(0)->source(), second);
    // canvas is declared after fx, so it is destroyed first at scope end. The context's pointer to
    // it is cleared before then.
    fx.context.canvas = nullptr;
    fx.project.clear();
}

ORBEL_TEST_MAIN(TestColorGenSource)
#include "tst_colorgensource.moc"
