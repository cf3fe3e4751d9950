/*
 * Compiles five GLSL programs from the resources once per run inside an offscreen GL context,
 * draws a quad through each with chosen uniforms and textures, and checks the pixels read back
 * against the same formula worked out here in double precision. Each test binds a fresh render
 * target and sets uniforms through a helper that binds the program and leaves it bound. It then
 * puts textures on units and calls drawQuad, which draws, releases the program and unbinds units 0
 * to 4 so nothing carries over to the next step. Data-driven tests pair a _data function listing
 * rows with a test that reads them through QFETCH. Colours are compared per channel with a 2/255
 * margin.
 */
#include "testsupport.h"
#include "glrendertarget.h"

#include "orbelresources.h"
#include "utils/glloader.h"
#include "utils/glshader.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

// Each program's formula is computed here in double precision and compared
// with what the program wrote into an RGBA8 target. The tolerance of 2/255
// covers the 8-bit rounding of the result and of sampled textures plus the
// driver's single-precision arithmetic.

namespace {

// Measured in [0, 1] channel units. A read of 128 passes against an expected 126.5, since the gap
// is 1.5/255.
const double tolerance = 2.0 / 255;

// Channels in [0, 1]. The operators below do not clamp, so sums may leave that range until
// colourControls clamps them.
struct Rgba
{
    double r = 0, g = 0, b = 0, a = 0;
};

// The defaults are neutral: gamma 1, saturation 1, contrast 0, brightness 0, levels 0 to 1 (a
// range of 1 skips the levels step) and opacity 1. A default value therefore returns the fill
// unchanged through colourControls.
struct AreaControls
{
    double gammaR = 1, gammaG = 1, gammaB = 1;
    double saturation = 1;
    double contrast = 0;
    double bright = 0;
    double whiteL = 1, blackL = 0;
    double opacity = 1;
};

// Scales alpha too, which is how opacity and mask factors premultiply the expected colour.
Rgba operator*(const Rgba &c, double k)
{
    return { c.r * k, c.g * k, c.b * k, c.a * k };
}

Rgba operator+(const Rgba &x, const Rgba &y)
{
    return { x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a };
}

// Converts 8-bit channels to [0, 1]; for example 128 becomes about 0.502.
Rgba fromBytes(const QColor &c)
{
    return { c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0 };
}

// Mixes alpha the same way as colour. With c.a = 1 and m.a = 128/255 the result's alpha is 0.498 +
// 0.502 * 0.502, about 0.750. Red 0.8 under an overlay red of 0.2 becomes about 0.499.
Rgba overlay(const Rgba &c, const Rgba &m)
{
    return c * (1 - m.a) + m * m.a;
}

// Steps 7 to 10 of the slice program, then what the RGBA8 target keeps.
Rgba colourControls(Rgba c, const AreaControls &k)
{
    // Opacity is applied by the caller before this step, so gamma works on premultiplied values.
    double rgb[3] = { std::pow(c.r, k.gammaR), std::pow(c.g, k.gammaG), std::pow(c.b, k.gammaB) };
    // Luma with the BT.601 weights, taken after gamma and before saturation.
    const double l = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    // The levels step runs only when this is below 1. The rows with a range of 1.1 and 1 check
    // that it is skipped.
    const double range = k.whiteL - k.blackL;
    for (double &v : rgb) {
        // Pulls each channel toward the luma. Saturation 0 gives l in all three channels; 1.5
        // pushes them away from it.
        v = l + (v - l) * k.saturation;
        // A cubic with fixed points 0, 0.5 and 1. Contrast 2 takes 0.25 to 0.25 - 2 * (-0.75) *
        // 0.25 * (-0.25) = 0.15625. Brightness is added afterwards.
        v = v - k.contrast * (v - 1) * v * (v - 0.5) + k.bright;
        if (range < 1)
            v = v * range + k.blackL;
        // Clamps as the RGBA8 target does.
        v = std::clamp(v, 0.0, 1.0);
    }
    // Alpha skips every colour step and is only clamped.
    return { rgb[0], rgb[1], rgb[2], std::clamp(c.a, 0.0, 1.0) };
}

QByteArray describe(const QColor &actual, const Rgba &expected)
{
    // Reports both colours in 8-bit units, with the expected one to one decimal.
    return QStringLiteral("read (%1, %2, %3, %4), expected (%5, %6, %7, %8)")
        .arg(actual.red()).arg(actual.green()).arg(actual.blue()).arg(actual.alpha())
        .arg(expected.r * 255, 0, 'f', 1).arg(expected.g * 255, 0, 'f', 1)
        .arg(expected.b * 255, 0, 'f', 1).arg(expected.a * 255, 0, 'f', 1)
        .toLatin1();
}

// Passes only when all four channels lie within the tolerance.
bool near(const QColor &actual, const Rgba &expected)
{
    const Rgba read = fromBytes(actual);
    return std::abs(read.r - expected.r) <= tolerance && std::abs(read.g - expected.g) <= tolerance
           && std::abs(read.b - expected.b) <= tolerance && std::abs(read.a - expected.a) <= tolerance;
}

// Evaluates each argument once into a local, so the pixel is read once. The do/while makes the
// macro one statement, and QVERIFY2 returns from the test function on failure.
#define COMPARE_RGBA(actual, expected)                                                                 \
    do {                                                                                               \
        const QColor actual_ = (actual);                                                               \
        const Rgba expected_ = (expected);                                                             \
        QVERIFY2(near(actual_, expected_), describe(actual_, expected_).constData());                  \
    } while (false)

// Checks alpha only, for programs whose colour channels are not under test.
#define COMPARE_ALPHA(actual, expected)                                                                \
    do {                                                                                               \
        const double actual_ = (actual).alpha() / 255.0;                                               \
        const double expected_ = (expected);                                                           \
        QVERIFY2(std::abs(actual_ - expected_) <= tolerance,                                           \
                 qPrintable(QStringLiteral("alpha %1, expected %2").arg(actual_ * 255).arg(expected_ * 255))); \
    } while (false)

// A texture deleted with the test step that made it.
struct Texture
{
    // Takes ownership of a texture id from the upload helpers.
    explicit Texture(GLuint texture) : id(texture) {}
    // Deletes the texture when the test step ends, while the test's GL context still exists.
    ~Texture() { glDeleteTextures(1, &id); }
    // Copying is removed so that each id is deleted once.
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;
    GLuint id;
};

// A texture of one colour (bytes as given, not premultiplied).
GLuint solidTexture(const QColor &colour, QSize size = QSize(4, 4))
{
    // ARGB32 is not premultiplied, so the colour bytes reach the texture as given.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return orbeltest::uploadTexture(image, GL_NEAREST);
}

// A mask of the render size, opaque in the right half of its columns, or
// only in the upper right quarter.
GLuint halfMaskTexture(QSize size, GLenum filter, bool upperQuarterOnly = false)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // For 64 pixels, opaque columns are 32 to 63, and with upperQuarterOnly the rows must
            // also be 32 to 63.
            const bool opaque = x >= size.width() / 2 && (!upperQuarterOnly || y >= size.height() / 2);
            image.setPixelColor(x, y, QColor(255, 255, 255, opaque ? 255 : 0));
        }
    }
    return orbeltest::uploadTexture(image, filter);
}

// An alpha profile along one axis of a 640 x 480 work texture, the same
// across the other axis.
GLuint profileTexture(const std::vector<int> &profile, bool alongY)
{
    // The size is fixed to the depth work texture. The profile needs 640 entries along x or 480
    // along y, and its value goes into alpha over black.
    QImage image(640, 480, QImage::Format_ARGB32);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x)
            image.setPixelColor(x, y, QColor(0, 0, 0, profile[alongY ? y : x]));
    }
    // Linear filtering is what kinectBlur models. kinectMedian switches its copy to nearest.
    return orbeltest::uploadTexture(image, GL_LINEAR);
}

void bindTexture(int unit, GLuint texture)
{
    // Selects the unit, binds, then makes unit 0 active again, so later plain glBindTexture calls
    // act on unit 0.
    glFunctions.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glFunctions.glActiveTexture(GL_TEXTURE0);
}

void unbindTextures()
{
    // Covers units 0 to 4, the five samplers of the slice program, and leaves unit 0 active.
    for (int unit = 4; unit >= 0; --unit)
        bindTexture(unit, 0);
}

// Draws the quad with the bound program, then releases the program and the
// textures.
void drawQuad(GLShader &shader, bool mirrorS = false)
{
    orbeltest::drawClipQuad(mirrorS);
    // Releasing after the draw ends the binding made by setAreaUniforms, setKinectUniforms or the
    // test itself.
    shader.release();
    unbindTextures();
}

void setFill(GLShader &area, const Rgba &fill)
{
    // The program must already be bound, since setUniformValue writes to the current program.
    area.setUniformValue(area.uniformLocation("fillColor"), GLfloat(fill.r), GLfloat(fill.g), GLfloat(fill.b),
                         GLfloat(fill.a));
}

// The 4x4 identity in column order.
const GLfloat identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
// Halves x and y. On a 16-pixel target the quad then covers about pixels 4 to 11, so (1, 1) is
// outside and (8, 8) inside.
const GLfloat halfScale[16] = { 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

} // namespace

// Registers both structs so QTest can hold them as data columns.
Q_DECLARE_METATYPE(Rgba)
Q_DECLARE_METATYPE(AreaControls)

class RenderProgramsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The resources must be registered before compileFiles opens the ":/GLSL/" paths.
        initOrbelResources();
        // The context must exist and be valid before the GL functions are loaded and anything is
        // compiled.
        m_gl = std::make_unique<orbeltest::GLTestContext>();
        QVERIFY(m_gl->isValid());
        loadGLFunctions(false);
        for (const char *name : { "renderArea", "renderImgMask", "renderMask", "renderBlend", "kinectMask" }) {
            auto shader = std::make_unique<GLShader>();
            const QString base = QStringLiteral(":/GLSL/") + QLatin1String(name);
            // A compileFiles return of 1 is taken as success, and the program log is shown if it
            // still cannot be used.
            QCOMPARE(shader->compileFiles(base + QStringLiteral(".vert"), base + QStringLiteral(".frag")), 1);
            QVERIFY2(shader->isUsable(), qPrintable(shader->log()));
            // Stored under the plain name that program() looks up.
            m_programs.emplace(name, std::move(shader));
        }
    }

    void cleanupTestCase()
    {
        // Programs go first so their GL objects are deleted while the context still exists.
        m_programs.clear();
        m_gl.reset();
    }

    void init()
    {
        // Runs before every test function, so each starts with no texture on units 0 to 4.
        unbindTextures();
    }

    // The sources carry no version directive: GLSL 1.10 with the
    // compatibility built-ins.
    void sourcesHaveNoVersion()
    {
        for (const auto &entry : m_programs) {
            QVERIFY(!entry.second->vertexSource().contains("#version"));
            QVERIFY(!entry.second->fragmentSource().contains("#version"));
        }
        // Of the five, the depth-mask program also enables the gpu_shader4 extension.
        QVERIFY(program("kinectMask").vertexSource().contains("#extension GL_EXT_gpu_shader4 : enable"));
    }

    void areaColourControls_data()
    {
        QTest::addColumn<Rgba>("fill");
        QTest::addColumn<AreaControls>("controls");

        const Rgba warm{ 0.8, 0.4, 0.2, 1.0 };
        const Rgba mixed{ 0.6, 0.3, 0.9, 1.0 };
        // Each group starts from a reset value, so only the named control differs from neutral.
        AreaControls k;
        QTest::newRow("identity") << warm << k;
        QTest::newRow("identity keeps fill alpha") << Rgba{ 0.3, 0.5, 0.7, 0.5 } << k;

        k = AreaControls();
        k.gammaR = 2.2;
        k.gammaG = 0.5;
        k.gammaB = 1.0;
        QTest::newRow("gamma per channel") << mixed << k;

        k = AreaControls();
        k.saturation = 0;
        QTest::newRow("saturation 0 gives grey") << mixed << k;
        k.saturation = 0.5;
        QTest::newRow("saturation 0.5") << mixed << k;
        k.saturation = 1.5;
        QTest::newRow("saturation 1.5") << Rgba{ 0.5, 0.4, 0.3, 1.0 } << k;

        k = AreaControls();
        k.contrast = 2;
        QTest::newRow("contrast 2") << Rgba{ 0.25, 0.5, 0.75, 1.0 } << k;
        k.contrast = -1.5;
        QTest::newRow("contrast -1.5") << Rgba{ 0.1, 0.5, 0.9, 1.0 } << k;

        k = AreaControls();
        k.bright = 0.2;
        QTest::newRow("brightness up") << warm << k;
        k.bright = -0.3;
        QTest::newRow("brightness down") << warm << k;

        k = AreaControls();
        k.whiteL = 1.0;
        k.blackL = 0.2;
        QTest::newRow("levels range 0.8") << Rgba{ 0.0, 0.5, 1.0, 1.0 } << k;
        k.whiteL = 0.7;
        k.blackL = 0.1;
        QTest::newRow("levels range 0.6") << mixed << k;
        k.whiteL = 1.2;
        k.blackL = 0.1;
        QTest::newRow("levels range 1.1 left out") << mixed << k;
        k.whiteL = 1.5;
        k.blackL = 0.5;
        QTest::newRow("levels range 1 left out") << mixed << k;

        k = AreaControls();
        k.opacity = 0.5;
        // The expected colour is the fill times 0.5, alpha included. The next row starts from
        // alpha 0.5 and expects 0.25.
        QTest::newRow("opacity premultiplies") << warm << k;
        QTest::newRow("opacity with fill alpha") << Rgba{ 0.8, 0.4, 0.2, 0.5 } << k;

        k = AreaControls();
        k.gammaR = 1.8;
        k.gammaG = 1.2;
        k.gammaB = 0.8;
        k.saturation = 1.3;
        k.contrast = 1.0;
        k.bright = 0.05;
        k.whiteL = 0.9;
        k.blackL = 0.05;
        k.opacity = 0.9;
        // Combines every control, with a levels range of 0.85.
        QTest::newRow("all together") << mixed << k;
    }

    void areaColourControls()
    {
        QFETCH(Rgba, fill);
        QFETCH(AreaControls, controls);
        // Only the centre pixel (8, 8) is read, so the edges of the quad do not matter.
        orbeltest::GLRenderTarget target(QSize(16, 16));
        target.bind();
        GLShader &area = program("renderArea");
        setAreaUniforms(controls, target.size());
        setFill(area, fill);
        drawQuad(area);
        // The reference premultiplies by opacity first, then runs the colour steps.
        COMPARE_RGBA(target.pixel(8, 8), colourControls(fill * controls.opacity, controls));
        target.release();
    }

    // Masks cut by their alpha: the input mask in texture space, the output
    // mask in frame space. The quad's texture runs right to left, so the two
    // spaces are each other's mirror along x. The mask is opaque in its upper
    // right quarter only (image rows are t, so upper means y >= 32).
    void areaMasks_data()
    {
        // Mode 0 turns a mask off, 1 reads one sample and 2 reads four. The expected colour is
        // opaque white times the factor.
        QTest::addColumn<int>("inMode");
        QTest::addColumn<int>("outMode");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<double>("factor");

        QTest::newRow("input, one sample, left") << 1 << 0 << QPoint(10, 40) << 1.0;
        QTest::newRow("input, one sample, right") << 1 << 0 << QPoint(50, 40) << 0.0;
        QTest::newRow("input, one sample, below") << 1 << 0 << QPoint(10, 20) << 0.0;
        QTest::newRow("output, one sample, left") << 0 << 1 << QPoint(10, 40) << 0.0;
        QTest::newRow("output, one sample, right") << 0 << 1 << QPoint(50, 40) << 1.0;
        QTest::newRow("output, one sample, below") << 0 << 1 << QPoint(50, 20) << 0.0;
        // With both masks on, the mirrored spaces put their opaque halves on opposite sides, so
        // the product is 0 everywhere.
        QTest::newRow("both, left") << 1 << 1 << QPoint(10, 40) << 0.0;
        QTest::newRow("both, right") << 1 << 1 << QPoint(50, 40) << 0.0;
        // Four samples half a texel apart (linear filtering): at the edge one
        // sample is clear, two straddle the edge, one is opaque; at the
        // quarter's corner only the diagonal sample sees a quarter of it.
        QTest::newRow("output, four samples, before edge") << 0 << 2 << QPoint(30, 40) << 0.0;
        QTest::newRow("output, four samples, at edge") << 0 << 2 << QPoint(31, 40) << 0.25;
        QTest::newRow("output, four samples, after edge") << 0 << 2 << QPoint(32, 40) << 1.0;
        // The x factor times the y factor at the corner: 0.25 * 0.25 = 0.0625.
        QTest::newRow("output, four samples, at corner") << 0 << 2 << QPoint(31, 31) << 0.0625;
        // The input rows mirror the output rows' columns: 63 - 31 = 32, so the edge falls at 32
        // and the opaque side at 31.
        QTest::newRow("input, four samples, at edge") << 2 << 0 << QPoint(32, 40) << 0.25;
        QTest::newRow("input, four samples, after edge") << 2 << 0 << QPoint(31, 40) << 1.0;
        QTest::newRow("input, four samples, at corner") << 2 << 0 << QPoint(32, 31) << 0.0625;
    }

    void areaMasks()
    {
        QFETCH(int, inMode);
        QFETCH(int, outMode);
        QFETCH(QPoint, pixel);
        QFETCH(double, factor);
        const QSize size(64, 64);
        orbeltest::GLRenderTarget target(size);
        target.bind();
        // Linear filtering gives the four-sample rows their partial factors.
        const Texture mask(halfMaskTexture(size, GL_LINEAR, true));
        GLShader &area = program("renderArea");
        setAreaUniforms(AreaControls(), size);
        setFill(area, Rgba{ 1, 1, 1, 1 });
        area.setUniformValue(area.uniformLocation("hasInMask"), GLint(inMode));
        area.setUniformValue(area.uniformLocation("hasOutMask"), GLint(outMode));
        // The same texture serves as the output mask on unit 1 and the input mask on unit 2,
        // matching the samplers set in setAreaUniforms.
        bindTexture(1, mask.id);
        bindTexture(2, mask.id);
        // Mirroring the texture coordinate separates texture space from frame space.
        drawQuad(area, true);
        // The factor scales alpha too, because the result is premultiplied.
        COMPARE_RGBA(target.pixel(pixel.x(), pixel.y()), (Rgba{ 1, 1, 1, 1 } * factor));
        target.release();
    }

    // Overlays lay their colour over by its alpha; the input overlay comes
    // before the masks (an output mask clears it), the output overlay after
    // them (it shows where the mask cleared the slice).
    void areaOverlays_data()
    {
        QTest::addColumn<bool>("inOverlay");
        QTest::addColumn<bool>("outOverlay");
        QTest::addColumn<bool>("outMask");
        QTest::addColumn<int>("column");

        // Column 10 lies in the left half, which the nearest-filtered half mask clears. Column 50
        // lies in its opaque right half.
        QTest::newRow("input overlay") << true << false << false << 10;
        QTest::newRow("output overlay") << false << true << false << 10;
        QTest::newRow("input overlay under output mask") << true << false << true << 10;
        QTest::newRow("output overlay over output mask") << false << true << true << 10;
        QTest::newRow("output overlay beside output mask") << false << true << true << 50;
    }

    void areaOverlays()
    {
        QFETCH(bool, inOverlay);
        QFETCH(bool, outOverlay);
        QFETCH(bool, outMask);
        QFETCH(int, column);
        const QSize size(64, 64);
        orbeltest::GLRenderTarget target(size);
        target.bind();
        // In [0, 1] these bytes are 0.2, 0.4, 0.6 and about 0.502.
        const QColor overlayBytes(51, 102, 153, 128);
        const Texture overlayTexture(solidTexture(overlayBytes));
        const Texture mask(halfMaskTexture(size, GL_NEAREST));
        const Rgba fill{ 0.8, 0.4, 0.2, 1.0 };

        GLShader &area = program("renderArea");
        setAreaUniforms(AreaControls(), size);
        setFill(area, fill);
        area.setUniformValue(area.uniformLocation("hasInOverlay"), GLint(inOverlay));
        area.setUniformValue(area.uniformLocation("hasOutOverlay"), GLint(outOverlay));
        area.setUniformValue(area.uniformLocation("hasOutMask"), GLint(outMask ? 1 : 0));
        bindTexture(1, mask.id);
        // One overlay texture serves both the output unit 3 and the input unit 4. The flags choose
        // which is read.
        bindTexture(3, overlayTexture.id);
        bindTexture(4, overlayTexture.id);
        drawQuad(area);

        const Rgba m = fromBytes(overlayBytes);
        Rgba expected = fill;
        if (inOverlay)
            expected = overlay(expected, m);
        // No mirroring here, so columns below 32 are the clear half of the mask, and the whole
        // premultiplied colour goes to 0.
        if (outMask && column < size.width() / 2)
            expected = expected * 0.0;
        // Over a cleared pixel the result is m * m.a: red about 0.1 and alpha about 0.252.
        if (outOverlay)
            expected = overlay(expected, m);
        COMPARE_RGBA(target.pixel(column, 20), expected);
        target.release();
    }

    // The source texture replaces the fill colour and is read at the texture
    // coordinates scaled by the part of it the frame fills.
    void areaInputTexture_data()
    {
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<double>("scaleY");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("whole, bottom left") << 1.0 << 1.0 << QPoint(10, 10) << QColor(255, 0, 0);
        QTest::newRow("whole, bottom right") << 1.0 << 1.0 << QPoint(50, 10) << QColor(0, 255, 0);
        QTest::newRow("whole, top left") << 1.0 << 1.0 << QPoint(10, 50) << QColor(0, 0, 255);
        // At x = 50, s is about 0.79. Halved it is about 0.39, which lands on texel 0, so the
        // pixel is red.
        QTest::newRow("half width") << 0.5 << 1.0 << QPoint(50, 10) << QColor(255, 0, 0);
        QTest::newRow("half height") << 1.0 << 0.5 << QPoint(10, 50) << QColor(255, 0, 0);
        QTest::newRow("half both, top right") << 0.5 << 0.5 << QPoint(50, 50) << QColor(255, 0, 0);
    }

    void areaInputTexture()
    {
        QFETCH(double, scaleX);
        QFETCH(double, scaleY);
        QFETCH(QPoint, pixel);
        QFETCH(QColor, expected);
        // Image row 0 is t = 0: red, green below blue, white.
        QImage image(2, 2, QImage::Format_ARGB32);
        // Each texel is an opaque primary or white. With nearest filtering the bytes read back
        // exactly, so QCOMPARE needs no margin.
        image.setPixelColor(0, 0, QColor(255, 0, 0));
        image.setPixelColor(1, 0, QColor(0, 255, 0));
        image.setPixelColor(0, 1, QColor(0, 0, 255));
        image.setPixelColor(1, 1, QColor(255, 255, 255));
        orbeltest::GLRenderTarget target(QSize(64, 64));
        target.bind();
        const Texture texture(orbeltest::uploadTexture(image, GL_NEAREST));
        GLShader &area = program("renderArea");
        setAreaUniforms(AreaControls(), target.size());
        area.setUniformValue(area.uniformLocation("hasInputTexture"), GLint(1));
        // A grey fill that would show if the texture did not replace it.
        setFill(area, Rgba{ 0.5, 0.5, 0.5, 1 });
        area.setUniformValue(area.uniformLocation("_inputRealWidth"), scaleX);
        area.setUniformValue(area.uniformLocation("_inputRealHeight"), scaleY);
        bindTexture(0, texture.id);
        drawQuad(area);
        QCOMPARE(target.pixel(pixel.x(), pixel.y()), expected);
        target.release();
    }

    void imageMask_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("bright");
        QTest::addColumn<double>("contrast");

        QTest::newRow("contrast 0 is the identity, low") << 51 << 0.0 << 0.0 << 0.0;
        QTest::newRow("contrast 0 is the identity, high") << 204 << 0.0 << 0.0 << 0.0;
        QTest::newRow("below threshold") << 100 << 0.5 << 0.0 << 0.0;
        // 128/255 is about 0.502, at or above 0.5, so the value passes unchanged.
        QTest::newRow("at threshold") << 128 << 0.5 << 0.0 << 0.0;
        QTest::newRow("bright shifts") << 102 << 0.0 << 0.3 << 0.0;
        QTest::newRow("bright clamps at 1") << 204 << 0.0 << 0.5 << 0.0;
        QTest::newRow("bright clamps at 0") << 51 << 0.0 << -0.5 << 0.0;
        // 90/255 is about 0.353, and k = 3 gives 0.5 * 0.706^3, about 0.176.
        QTest::newRow("steep, lower half") << 90 << 0.0 << 0.0 << 0.25;
        QTest::newRow("steep, upper half") << 170 << 0.0 << 0.0 << 0.25;
        QTest::newRow("all together") << 150 << 0.1 << -0.1 << 0.5;
    }

    void imageMask()
    {
        QFETCH(int, alpha);
        QFETCH(double, threshold);
        QFETCH(double, bright);
        QFETCH(double, contrast);
        orbeltest::GLRenderTarget target(QSize(16, 16));
        target.bind();
        // The red clear makes any pixel the program left undrawn stand out against the expected
        // black.
        target.clear(QColor(255, 0, 0, 255));
        const Texture texture(solidTexture(QColor(255, 255, 255, alpha)));
        GLShader &mask = program("renderImgMask");
        QVERIFY(mask.bind());
        mask.setUniformMatrix4(mask.uniformLocation("maskTransform"), identity);
        mask.setUniformValue(mask.uniformLocation("inputTexture"), GLint(0));
        mask.setUniformValue(mask.uniformLocation("threshold"), threshold);
        mask.setUniformValue(mask.uniformLocation("bright"), bright);
        mask.setUniformValue(mask.uniformLocation("contrast"), contrast);
        bindTexture(0, texture.id);
        drawQuad(mask);

        const double a = alpha / 255.0;
        double f = 0;
        // Below the threshold the factor is 0. Otherwise brightness is added and clamped, then the
        // S curve with exponent 1 + 8 * contrast is applied. Contrast 0 gives k = 1, so f = v.
        if (a >= threshold) {
            const double v = std::clamp(a + bright, 0.0, 1.0);
            const double k = 1 + 8 * contrast;
            f = v > 0.5 ? 1 - 0.5 * std::pow(2 * (1 - v), k) : 0.5 * std::pow(2 * v, k);
        }
        COMPARE_RGBA(target.pixel(8, 8), (Rgba{ 0, 0, 0, f }));
        target.release();
    }

    // The mask's own transform places its quad: scaled to half, it leaves the
    // corners of the target alone.
    void imageMaskTransform()
    {
        orbeltest::GLRenderTarget target(QSize(16, 16));
        target.bind();
        target.clear(QColor(255, 0, 0, 255));
        const Texture texture(solidTexture(QColor(255, 255, 255, 255)));
        GLShader &mask = program("renderImgMask");
        QVERIFY(mask.bind());
        mask.setUniformMatrix4(mask.uniformLocation("maskTransform"), halfScale);
        mask.setUniformValue(mask.uniformLocation("threshold"), 0.0);
        mask.setUniformValue(mask.uniformLocation("bright"), 0.0);
        mask.setUniformValue(mask.uniformLocation("contrast"), 0.0);
        bindTexture(0, texture.id);
        drawQuad(mask);
        // Outside the half-size quad the clear colour remains.
        QCOMPARE(target.pixel(1, 1), QColor(255, 0, 0, 255));
        // Inside it, opaque white with threshold 0 gives alpha 1 over black.
        QCOMPARE(target.pixel(8, 8), QColor(0, 0, 0, 255));
        target.release();
    }

    // The S curve through 0, 0.5 and 1 on the ramp value, taken as it is in
    // alpha mode and turned round and halved otherwise.
    void vectorMaskCurve_data()
    {
        QTest::addColumn<int>("alphaMode");
        QTest::addColumn<double>("ramp");
        for (double s : { 0.0, 0.2, 0.5, 0.75, 1.0 })
            QTest::addRow("alpha mode, %.2f", s) << 1 << s;
        // Here v = (1 - s) / 2. For example s = 0.3 gives v = 0.35 and an expected alpha of 2 *
        // 0.35^2 = 0.245.
        for (double s : { 0.0, 0.3, 0.5, 1.0 })
            QTest::addRow("halved, %.2f", s) << 0 << s;
    }

    void vectorMaskCurve()
    {
        QFETCH(int, alphaMode);
        QFETCH(double, ramp);
        orbeltest::GLRenderTarget target(QSize(8, 8));
        target.bind();
        GLShader &mask = program("renderMask");
        QVERIFY(mask.bind());
        mask.setUniformValue(mask.uniformLocation("_alphaMode"), GLint(alphaMode));
        // The ramp travels in texture coordinate s, with vertex alpha 0.
        drawConstantQuad(ramp, 0);
        mask.release();

        const double v = alphaMode == 1 ? ramp : (1 - ramp) * 0.5;
        // Two parabolas meeting at (0.5, 0.5).
        const double expected = v > 0.5 ? 1 - 2 * (1 - v) * (1 - v) : 2 * v * v;
        COMPARE_ALPHA(target.pixel(4, 4), expected);
        target.release();
    }

    void blendCurve_data()
    {
        QTest::addColumn<double>("ramp");
        QTest::addColumn<double>("corr");
        QTest::addColumn<double>("curvature");
        QTest::addColumn<double>("gamma");

        for (double v : { 0.0, 0.25, 0.5, 0.8, 1.0 })
            QTest::addRow("identity at %.2f", v) << v << 0.5 << 1.0 << 1.0;
        for (double v : { 0.1, 0.3, 0.5, 0.7, 0.95 })
            QTest::addRow("defaults at %.2f", v) << v << 0.5 << 2.0 << 2.0;
        // At ramp 0.5 the lower branch gives corr * 1 = 0.3.
        QTest::newRow("centre offset at the middle") << 0.5 << 0.3 << 3.0 << 1.0;
        QTest::newRow("centre offset, lower") << 0.2 << 0.3 << 3.0 << 1.0;
        QTest::newRow("centre offset, upper") << 0.9 << 0.7 << 1.5 << 2.2;
    }

    void blendCurve()
    {
        QFETCH(double, ramp);
        QFETCH(double, corr);
        QFETCH(double, curvature);
        QFETCH(double, gamma);
        orbeltest::GLRenderTarget target(QSize(8, 8));
        target.bind();
        GLShader &blend = program("renderBlend");
        QVERIFY(blend.bind());
        blend.setUniformValue(blend.uniformLocation("_gamma"), gamma);
        blend.setUniformValue(blend.uniformLocation("_corr"), corr);
        blend.setUniformValue(blend.uniformLocation("_curvature"), curvature);
        // Unlike vectorMaskCurve, the ramp travels in the vertex alpha.
        drawConstantQuad(0, ramp);
        blend.release();

        // For the defaults at 0.3: 0.5 * 0.6^2 = 0.18, and 0.18^(1/2) is about 0.424.
        const double f = ramp > 0.5 ? 1 - (1 - corr) * std::pow(2 * (1 - ramp), curvature)
                                    : corr * std::pow(2 * ramp, curvature);
        COMPARE_ALPHA(target.pixel(4, 4), std::pow(f, 1 / gamma));
        target.release();
    }

    // The threshold pass by mode, inside and outside the depth band (near
    // 0.25, far 0.75, centre level 0.6); the final pass -1 thresholds too.
    void kinectThreshold_data()
    {
        QTest::addColumn<int>("iteration");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<double>("expected");

        // 128/255 is about 0.502, inside the band; 230/255 is about 0.902, past far.
        const int inside = 128;
        const int outside = 230;
        const double a = inside / 255.0;
        const double b = outside / 255.0;
        QTest::newRow("duotone inside") << 0 << 0 << inside << 0.6;
        QTest::newRow("duotone outside") << 0 << 0 << outside << 0.0;
        QTest::newRow("inverted duotone inside") << 0 << 1 << inside << 0.0;
        QTest::newRow("inverted duotone outside") << 0 << 1 << outside << 0.6;
        // 0.25 + 0.502, about 0.752.
        QTest::newRow("monochrome inside") << 0 << 2 << inside << 0.25 + a;
        QTest::newRow("monochrome outside") << 0 << 2 << outside << 0.0;
        QTest::newRow("inverted monochrome inside") << 0 << 3 << inside << 0.0;
        // 1 - 0.902, about 0.098.
        QTest::newRow("inverted monochrome outside") << 0 << 3 << outside << 1 - b;
        // 20/255 is about 0.078, below near 0.25.
        QTest::newRow("below near") << 0 << 0 << 20 << 0.0;
        QTest::newRow("final pass thresholds") << -1 << 0 << inside << 0.6;
        // Iteration 1000 returns the input alpha untouched.
        QTest::newRow("after filtering passes through") << 1000 << 0 << outside << b;
    }

    void kinectThreshold()
    {
        QFETCH(int, iteration);
        QFETCH(int, mode);
        QFETCH(int, alpha);
        QFETCH(double, expected);
        orbeltest::GLRenderTarget target(QSize(16, 16));
        target.bind();
        const Texture texture(solidTexture(QColor(0, 0, 0, alpha)));
        GLShader &kinect = program("kinectMask");
        // All levels take their defaults, and the transform is the identity.
        setKinectUniforms(iteration, mode, 0, identity);
        bindTexture(0, texture.id);
        drawQuad(kinect);
        COMPARE_RGBA(target.pixel(8, 8), (Rgba{ 0, 0, 0, expected }));
        target.release();
    }

    // The final passes place the quad by the mask's transform and mirror the
    // texture horizontally on request; the work passes do neither.
    void kinectFinalPassPlacement_data()
    {
        QTest::addColumn<int>("iteration");
        QTest::addColumn<int>("flipX");
        QTest::addColumn<double>("leftAlpha");
        QTest::addColumn<bool>("cornerDrawn");

        QTest::newRow("final, not mirrored") << 1000 << 0 << 0.0 << false;
        QTest::newRow("final, mirrored") << 1000 << 1 << 1.0 << false;
        QTest::newRow("work pass ignores both") << 0 << 1 << 0.0 << true;
    }

    void kinectFinalPassPlacement()
    {
        QFETCH(int, iteration);
        QFETCH(int, flipX);
        QFETCH(double, leftAlpha);
        QFETCH(bool, cornerDrawn);
        const QSize size(64, 64);
        orbeltest::GLRenderTarget target(size);
        target.bind();
        // A half-alpha red clear, so an untouched pixel can be told from a drawn one.
        target.clear(QColor(255, 0, 0, 128));
        // Opaque in columns 32 to 63 only.
        const Texture mask(halfMaskTexture(size, GL_NEAREST));
        GLShader &kinect = program("kinectMask");
        // Mode 2 with near 0 and far 2 passes the alpha on in the threshold pass.
        setKinectUniforms(iteration, 2, flipX, halfScale);
        kinect.setUniformValue(kinect.uniformLocation("levelNear"), 0.0);
        kinect.setUniformValue(kinect.uniformLocation("levelFar"), 2.0);
        bindTexture(0, mask.id);
        drawQuad(kinect);
        // The corner keeps the clear colour exactly when the pass honours the half-scale
        // transform.
        QCOMPARE(target.pixel(1, 1) == QColor(255, 0, 0, 128), !cornerDrawn);
        // The final pass reads (20, 32), left of centre inside the quad: clear unless mirrored.
        // The work pass covers the whole target, so it reads (2, 32).
        COMPARE_ALPHA(target.pixel(cornerDrawn ? 2 : 20, 32), leftAlpha);
        target.release();
    }

    // Odd passes blur along y, even passes along x, with the five-tap
    // Gaussian read through linear filtering; a constant stays constant, as
    // the weights sum to 1.
    void kinectBlur_data()
    {
        QTest::addColumn<int>("iteration");
        QTest::addColumn<bool>("constant");
        QTest::newRow("vertical line blurred along y") << 1 << false;
        QTest::newRow("horizontal line blurred along x") << 2 << false;
        QTest::newRow("constant along y") << 3 << true;
        QTest::newRow("constant along x") << 4 << true;
    }

    void kinectBlur()
    {
        QFETCH(int, iteration);
        QFETCH(bool, constant);
        // 0.204164 + 0.608010 + 0.187826 = 1.000000.
        const double weightSum = 0.204164 + 2 * 0.304005 + 2 * 0.093913;
        QVERIFY(std::abs(weightSum - 1.0) < 1e-6);

        const bool alongY = iteration % 2 == 1;
        const int length = alongY ? 480 : 640;
        const int middle = length / 2;
        // A single 255 spike on zeros shows the spread, while a constant 200 must come back
        // unchanged.
        std::vector<int> profile(std::size_t(length), constant ? 200 : 0);
        if (!constant)
            profile[std::size_t(middle)] = 255;

        orbeltest::GLRenderTarget target(QSize(640, 480));
        target.bind();
        const Texture texture(profileTexture(profile, alongY));
        GLShader &kinect = program("kinectMask");
        setKinectUniforms(iteration, 0, 0, identity);
        bindTexture(0, texture.id);
        drawQuad(kinect);

        // Models GL_LINEAR with clamp to edge at texel coordinate u. For example, u = 241.907
        // gives t = 241.407, i0 = 241 and w = 0.407.
        const auto linear = [&](double u) {
            const double t = u - 0.5;
            const int i0 = int(std::floor(t));
            const double w = t - i0;
            const auto texel = [&](int i) { return profile[std::size_t(std::clamp(i, 0, length - 1))] / 255.0; };
            return texel(i0) * (1 - w) + texel(i0 + 1) * w;
        };
        // The eleven pixels around the spike cover every tap that reaches it.
        for (int i = middle - 5; i <= middle + 5; ++i) {
            const double u = i + 0.5;
            // At u = i + 0.5 the centre tap lands on a texel centre, so it reads profile[i]
            // directly.
            const double expected = 0.204164 * profile[std::size_t(i)] / 255.0
                                    + 0.304005 * (linear(u + 1.407333) + linear(u - 1.407333))
                                    + 0.093913 * (linear(u + 3.294215) + linear(u - 3.294215));
            // Any line across the other axis would do, as the profile is the same along it.
            const QColor read = alongY ? target.pixel(100, i) : target.pixel(i, 100);
            COMPARE_ALPHA(read, expected);
        }
        target.release();
    }

    // Pass 888 takes the median of nine texels along y, pass 889 along x.
    void kinectMedian_data()
    {
        QTest::addColumn<int>("iteration");
        QTest::newRow("vertical") << 888;
        QTest::newRow("horizontal") << 889;
    }

    void kinectMedian()
    {
        QFETCH(int, iteration);
        const bool alongY = iteration == 888;
        const int length = alongY ? 480 : 640;
        std::vector<int> profile(static_cast<std::size_t>(length));
        // A fixed seed keeps the values the same on every run, and bits from 16 up give 0 to 255.
        quint32 seed = 12345;
        for (int &value : profile) {
            seed = seed * 1103515245u + 12345u;
            value = int((seed >> 16) % 256);
        }

        orbeltest::GLRenderTarget target(QSize(640, 480));
        target.bind();
        const Texture texture(profileTexture(profile, alongY));
        // Binding and setting the filter here act on unit 0, which bindTexture leaves active.
        // Nearest filtering makes each tap read a single texel.
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLShader &kinect = program("kinectMask");
        setKinectUniforms(iteration, 0, 0, identity);
        bindTexture(0, texture.id);
        drawQuad(kinect);

        // Starting at 10 and stopping 10 short of the end keeps the window i - 4 to i + 4 inside
        // the profile.
        for (int i = 10; i < length - 10; i += 37) {
            std::vector<int> window(profile.begin() + (i - 4), profile.begin() + (i + 5));
            // Puts the median of the nine values at index 4.
            std::nth_element(window.begin(), window.begin() + 4, window.end());
            const QColor read = alongY ? target.pixel(100, i) : target.pixel(i, 100);
            // A margin of one step allows for 8-bit rounding.
            QVERIFY2(qAbs(read.alpha() - window[4]) <= 1,
                     qPrintable(QStringLiteral("at %1: %2, median %3").arg(i).arg(read.alpha()).arg(window[4])));
        }
        target.release();
    }

private:
    GLShader &program(const char *name)
    {
        // An unknown name throws std::out_of_range.
        return *m_programs.at(name);
    }

    // Binds the slice program with every control neutral but those given,
    // no texture, masks or overlays, samplers on their units.
    void setAreaUniforms(const AreaControls &k, QSize renderSize)
    {
        GLShader &area = program("renderArea");
        // Leaves the program bound for the caller's own uniforms and the drawQuad that follows.
        QVERIFY(area.bind());
        // The value's type picks the overload: GLint for samplers and flags, double for float
        // uniforms.
        const auto set = [&area](const char *name, auto value) { area.setUniformValue(area.uniformLocation(name), value); };
        set("inputTexture", GLint(0));
        set("outMaskTexture", GLint(1));
        set("inMaskTexture", GLint(2));
        set("outOverlayTexture", GLint(3));
        set("inOverlayTexture", GLint(4));
        // Every feature is off, so a test turns on only what it checks.
        for (const char *flag : { "hasInputTexture", "hasOutMask", "hasInMask", "hasOutOverlay", "hasInOverlay" })
            set(flag, GLint(0));
        set("_inputRealWidth", 1.0);
        set("_inputRealHeight", 1.0);
        set("_widthInput", double(renderSize.width()));
        set("_heightInput", double(renderSize.height()));
        set("_gammaR", k.gammaR);
        set("_gammaG", k.gammaG);
        set("_gammaB", k.gammaB);
        set("_saturation", k.saturation);
        set("_contrast", k.contrast);
        set("_bright", k.bright);
        set("_whiteL", k.whiteL);
        set("_blackL", k.blackL);
        set("_opacity", k.opacity);
    }

    void setKinectUniforms(int iteration, int mode, int flipX, const GLfloat *transform)
    {
        GLShader &kinect = program("kinectMask");
        // The program stays bound after this returns, so callers may override levels afterwards,
        // as kinectFinalPassPlacement does.
        QVERIFY(kinect.bind());
        kinect.setUniformMatrix4(kinect.uniformLocation("maskTransform"), transform);
        kinect.setUniformValue(kinect.uniformLocation("inputTexture"), GLint(0));
        kinect.setUniformValue(kinect.uniformLocation("levelNear"), 0.25);
        kinect.setUniformValue(kinect.uniformLocation("levelFar"), 0.75);
        kinect.setUniformValue(kinect.uniformLocation("levelCenter"), 0.6);
        kinect.setUniformValue(kinect.uniformLocation("mode"), GLint(mode));
        kinect.setUniformValue(kinect.uniformLocation("flipX"), GLint(flipX));
        // The iteration picks the pass: -1 and 0 threshold, 1000 passes through, odd and even blur
        // along y and x, and 888 and 889 take medians.
        kinect.setUniformValue(kinect.uniformLocation("iteration"), GLint(iteration));
    }

    // A quad over the target with one texture coordinate s and one colour
    // alpha at every vertex.
    static void drawConstantQuad(double s, double alpha)
    {
        // Immediate-mode colour set once holds for all four vertices. The program must already be
        // bound by the caller, who releases it afterwards.
        glColor4f(0.f, 0.f, 0.f, GLfloat(alpha));
        glBegin(GL_QUADS);
        // The corners span clip space from -1 to 1, so the quad fills the whole target.
        for (const QPointF &corner : { QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1) }) {
            glTexCoord2f(GLfloat(s), 0.f);
            glVertex2f(GLfloat(corner.x()), GLfloat(corner.y()));
        }
        glEnd();
    }

    // Created in initTestCase and reset last in cleanupTestCase.
    std::unique_ptr<orbeltest::GLTestContext> m_gl;
    // Keyed by the base file name without extension.
    std::map<std::string, std::unique_ptr<GLShader>> m_programs;
};

ORBEL_TEST_MAIN(RenderProgramsTest)
#include "tst_renderprograms.moc"
