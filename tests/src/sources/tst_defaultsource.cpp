/*
 * Checks the default source's built-in picture, which lives in one GL texture whose name is shared
 * through a static. The first default source to run initGL in a real context creates the texture.
 * The test expects the texture to stay while another default source still exists and to be deleted
 * with the last one. The tests read the texture back and compare cells of its pattern.
 */
#include "glreadback.h"
#include "sources/defaultsource.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QOpenGLFunctions>

using orbeltest::SourcesFixture;

namespace {

// Asks the current context whether the name is still a live texture, so it must run while the
// test's GL context is current.
bool isTexture(GLuint name)
{
    return QOpenGLContext::currentContext()->functions()->glIsTexture(name) == GL_TRUE;
}

} // namespace

class TestDefaultSource : public QObject
{
    Q_OBJECT

private slots:
    void picture();
    void sharedTextureOutlivesItsMaker();
    void initGLWithoutContext();
};

void TestDefaultSource::picture()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    SourcesFixture fx;
    AreaSource *source = fx.factory->createDefaultSource();
    // Before any source runs initGL the shared name is zero, so this test begins with no texture
    // made.
    QCOMPARE(DefaultSource::sharedTexture(), 0u);
    source->initGL(gl.context());
    QVERIFY(source->isReady());
    QVERIFY(DefaultSource::sharedTexture() != 0);
    QCOMPARE(source->currentTexture(), DefaultSource::sharedTexture());
    QCOMPARE(source->textureTarget(), GLenum(GL_TEXTURE_2D));
    QCOMPARE(source->info(), QString());

    // Top row first: the texture's rows run bottom-up.
    const QImage shown = orbeltest::readTexture(source->currentTexture(), QSize(1024, 1024)).mirrored();
    // The samples at x 40 and x 104 are 64 texels apart and land in neighbouring cells, so the
    // checks below hold the pattern to a checkerboard: diagonal cells match and adjacent cells
    // differ.
    const QColor filled = shown.pixelColor(40, 20);    // top-left cell
    const QColor unfilled = shown.pixelColor(104, 20); // the cell to its right
    const QColor below = shown.pixelColor(40, 84);     // the cell below it
    QCOMPARE(shown.pixelColor(104, 84), filled);       // diagonal neighbour
    QVERIFY(filled.red() > unfilled.red());
    QCOMPARE(below, unfilled);
    QCOMPARE(unfilled.alpha(), 128);
    QVERIFY(filled.alpha() > 128);
    // Both row 500 and row 1024 - 500 = 524 are opaque white at the centre, so the middle reads
    // the same either way up.
    QCOMPARE(shown.pixelColor(500, 500), QColor(255, 255, 255));
    QCOMPARE(shown.pixelColor(500, 1024 - 500), QColor(255, 255, 255));
}

void TestDefaultSource::sharedTextureOutlivesItsMaker()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    SourcesFixture fx;
    auto *maker = new DefaultSource(&fx.context, QStringLiteral("_DEFAULT_TEXTURE_"));
    auto *other = new DefaultSource(&fx.context, QStringLiteral("_DEFAULT_AGENT_BIND_"));
    maker->initGL(gl.context());
    other->initGL(gl.context());
    const GLuint shared = DefaultSource::sharedTexture();
    QCOMPARE(other->currentTexture(), shared);
    QVERIFY(maker->isReady());
    QVERIFY(!other->isReady()); // slices keep pointing it at the shared texture

    // The source that created the texture is deleted while the other still shows it; the name and
    // the texture must both survive.
    delete maker;
    QCOMPARE(DefaultSource::sharedTexture(), shared);
    QVERIFY(isTexture(shared));
    other->initGL(gl.context());
    QCOMPARE(other->currentTexture(), shared);
    QVERIFY(!orbeltest::readTexture(shared, QSize(1024, 1024)).isNull());

    // With the last default source gone, the texture is deleted and the shared name goes back to
    // zero.
    delete other;
    QVERIFY(!isTexture(shared));
    QCOMPARE(DefaultSource::sharedTexture(), 0u);
}

void TestDefaultSource::initGLWithoutContext()
{
    SourcesFixture fx;
    AreaSource *source = fx.factory->createDefaultSource();
    // Without a context the source still reports ready, but no texture is made and nothing is
    // shared.
    source->initGL(nullptr);
    QVERIFY(source->isReady());
    QCOMPARE(source->currentTexture(), 0u);
    QCOMPARE(DefaultSource::sharedTexture(), 0u);
}

ORBEL_TEST_MAIN(TestDefaultSource)
#include "tst_defaultsource.moc"
