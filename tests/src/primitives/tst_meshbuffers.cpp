/*
 * Checks, against a live GL context, how MapPrimitive fills and manages GPU buffers: the three
 * shared strip index buffers and each primitive's own vertex buffer. initTestCase must run first,
 * because it makes the context current, loads the GL entry points and uploads the index buffers
 * that every later test reads. Each test builds a primitive through PrimitiveFixture, rebuilds it
 * with updateGeometry followed by updateMeshBuffers, and then either reads a buffer back through a
 * mapping or asks GL whether a buffer name still exists. drawContract goes further and draws the
 * mesh into a framebuffer, then counts the lit pixels.
 */
#include "primitivefixture.h"
#include "testsupport.h"
#include "utils/glloader.h"

#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QSignalSpy>

#include <GL/gl.h>

using orbeltest::GLTestContext;
using orbeltest::PrimitiveFixture;
using orbeltest::TestPrimitive;

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The bytes a GL buffer holds, read back through a mapping.
QByteArray bufferContents(GLenum target, GLuint buffer)
{
    QOpenGLExtraFunctions *gl = QOpenGLContext::currentContext()->extraFunctions();
    gl->glBindBuffer(target, buffer);
    GLint size = 0;
    gl->glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    QByteArray bytes;
    // A buffer with no storage reports size 0 and is never mapped, so the result is an empty
    // array. A mapping that fails also leaves the array empty, but the buffer is still unmapped.
    if (size > 0) {
        const void *data = gl->glMapBufferRange(target, 0, size, GL_MAP_READ_BIT);
        if (data)
            bytes = QByteArray(static_cast<const char *>(data), size);
        gl->glUnmapBuffer(target);
    }
    // Unbinding leaves no buffer bound, so later GL calls in the same test start from a clean
    // binding.
    gl->glBindBuffer(target, 0);
    return bytes;
}

// Rebuilds the primitive's geometry and uploads its vertices, as a slice's
// update does.
MeshBufferInfo rebuilt(MapPrimitive *p)
{
    p->updateGeometry();
    MeshBufferInfo info;
    // The second argument flips the texture's t coordinate, as tst_meshgrid shows with t = 1 - y.
    // Both flags are false here.
    p->updateMeshBuffers(info, false, false);
    return info;
}

bool isBuffer(GLuint buffer)
{
    return QOpenGLContext::currentContext()->functions()->glIsBuffer(buffer);
}

} // namespace

class TestMeshBuffers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void indexBuffersUploaded();
    void vertexBufferUploadedAndReused();
    void vertexBytesAreThoseOfTheBuffer();
    void drawContract();
    void qualityChangeDeletesTheBuffer();
    void destructorDeletesTheBuffer();
    void failedUploadRetriesAtTheNextPaint();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestMeshBuffers::initTestCase()
{
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
    // As the canvas does when it sets up its context.
    loadGLFunctions(false);
    // With true, the index arrays are also uploaded as GL buffers; tst_meshgrid passes false, and
    // there every buffer name stays 0.
    MapPrimitive::initMeshIndices(true);
    QVERIFY(MapPrimitive::indicesReady());
    QVERIFY(MapPrimitive::glInUse());
}

void TestMeshBuffers::indexBuffersUploaded()
{
    for (int level = 0; level < 3; ++level) {
        const GLuint buffer = MapPrimitive::meshIndexBuffer(level);
        QVERIFY(buffer != 0);
        // The index array is longer than the strip it holds. Only the first count indices of 4
        // bytes each are uploaded, for example 574 * 4 = 2296 bytes at level 1.
        const QByteArray expected = MapPrimitive::meshIndices(level).left(MapPrimitive::meshIndexCount(level) * 4);
        QCOMPARE(bufferContents(GL_ELEMENT_ARRAY_BUFFER, buffer), expected);
    }
}

void TestMeshBuffers::vertexBufferUploadedAndReused()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setOutputPolygon(poly({{0.1, 0.9}, {0.8, 1}, {1, 0.1}, {0, 0}}));
    MeshBufferInfo info = rebuilt(p);
    QVERIFY(p->vertexBuffer != 0);
    QCOMPARE(info.vertexBuffer, p->vertexBuffer);
    // A new primitive draws at quality level 1, so its info points at that level's shared index
    // buffer.
    QCOMPARE(info.indexBuffer, MapPrimitive::meshIndexBuffer(1));
    QCOMPARE(bufferContents(GL_ARRAY_BUFFER, p->vertexBuffer), p->vertexBytes());

    const quint32 first = p->vertexBuffer;
    // A second upload, here with t flipped, keeps the same buffer name and replaces the buffer's
    // contents with the new bytes.
    p->updateMeshBuffers(info, true, false);
    QCOMPARE(p->vertexBuffer, first);
    QCOMPARE(bufferContents(GL_ARRAY_BUFFER, p->vertexBuffer), p->vertexBytes());
}

// Once uploaded, the array lives in the buffer only; a reader of the bytes
// gets those the buffer holds, also after a rebuild whose grid came out
// unusable and so was never uploaded.
void TestMeshBuffers::vertexBytesAreThoseOfTheBuffer()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    p->setInputPolygon(poly({{0.2, 0.8}, {0.9, 0.9}, {0.8, 0.1}, {0.1, 0.2}}));
    p->setOutputPolygon(poly({{0.1, 0.9}, {0.8, 1}, {1, 0.1}, {0, 0}}));
    p->updateGeometry();
    MeshBufferInfo info;
    p->updateMeshBuffers(info, true, false);
    const QByteArray uploaded = bufferContents(GL_ARRAY_BUFFER, p->vertexBuffer);
    // Level 1 has 16 segments, so the grid has 17 x 17 vertices of 16 bytes each (x, y, s, t as
    // floats): 4624 bytes.
    QCOMPARE(uploaded.size(), 17 * 17 * 16);
    QCOMPARE(p->vertexBytes(), uploaded);

    // Uploaded again, then a corner far beyond the grid's bounds: the
    // rebuild is unusable and leaves the buffer as it was.
    p->updateMeshBuffers(info, true, false);
    // A coordinate of 5000 is beyond the grid's range limit of 1000, so the rebuild is marked
    // geometryInvalid.
    p->setOutputPolygon(poly({{0.1, 0.9}, {5000, 1}, {1, 0.1}, {0, 0}}));
    // invalidate makes the next updateGeometry rebuild the grid instead of returning early on a
    // clean primitive.
    p->invalidate();
    p->updateGeometry();
    QVERIFY(p->geometryInvalid);
    QCOMPARE(bufferContents(GL_ARRAY_BUFFER, p->vertexBuffer), uploaded);
    QCOMPARE(p->vertexBytes(), uploaded);

    // A quality change lets the buffer go; an unusable rebuild after it
    // leaves nothing uploaded: the bytes are still the last ones drawn.
    TestPrimitive *q = f.add();
    q->setOutputPolygon(poly({{0.1, 0.9}, {0.8, 1}, {1, 0.1}, {0, 0}}));
    q->updateGeometry();
    q->updateMeshBuffers(info, false, false);
    const QByteArray drawn = bufferContents(GL_ARRAY_BUFFER, q->vertexBuffer);
    q->setMeshQuality(2);
    // With true, the quality change drops the vertex buffer without emitting any signal. The bytes
    // last drawn were captured just before.
    q->meshQualityChanged(true);
    QCOMPARE(q->vertexBuffer, 0u);
    q->setOutputPolygon(poly({{0.1, 0.9}, {5000, 1}, {1, 0.1}, {0, 0}}));
    q->updateGeometry();
    QVERIFY(q->geometryInvalid);
    // No buffer is left at all, yet vertexBytes still returns the bytes that were drawn last.
    QCOMPARE(q->vertexBytes(), drawn);
}

void TestMeshBuffers::drawContract()
{
    // Drawn as the renderers draw it, a primitive covers its contour and
    // nothing else, at every quality.
    for (int level = 0; level < 3; ++level) {
        PrimitiveFixture f;
        TestPrimitive *p = f.add();
        p->setMeshQuality(level);
        p->setOutputPolygon(poly({{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}}));
        const MeshBufferInfo info = rebuilt(p);

        QOpenGLFramebufferObject fbo(64, 64);
        QVERIFY(fbo.bind());
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The unit square fills the 64 x 64 viewport, so the contour 0.25..0.75 covers pixels
        // 16..47 on both axes. The square is symmetric, so the framebuffer's flipped y changes
        // nothing.
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        gl->glBindBuffer(GL_ARRAY_BUFFER, info.vertexBuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        // The stride is 16 bytes, and only the first two floats of each vertex (x, y) serve as the
        // position; s and t are ignored here.
        glVertexPointer(2, GL_FLOAT, 16, nullptr);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, info.indexBuffer);
        // The indices are 32-bit, and exactly indexCount of them are drawn as one strip, joins
        // included.
        glDrawElements(GL_TRIANGLE_STRIP, info.indexCount, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        const QImage image = fbo.toImage();
        fbo.release();

        int lit = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
                const bool on = qRed(image.pixel(x, y)) > 128;
                QVERIFY2(on == inside, qPrintable(QStringLiteral("level %1 pixel %2,%3").arg(level).arg(x).arg(y)));
                lit += on;
            }
        }
        // 32 x 32 = 1024 pixels. A gap or an overlap in the strip would show up in this count or
        // in the check of a single pixel.
        QCOMPARE(lit, 32 * 32);
    }
}

void TestMeshBuffers::qualityChangeDeletesTheBuffer()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    const GLuint buffer = rebuilt(p).vertexBuffer;
    QVERIFY(isBuffer(buffer));
    QSignalSpy quality(p, &MapPrimitive::qualityChanged);
    QSignalSpy areas(f.project.get(), &Project::areasChanged);
    // With true, the quality change is silent: no qualityChanged and no areasChanged is emitted,
    // but the buffer is deleted and dirty is set, so the next paint rebuilds.
    p->meshQualityChanged(true);
    QCOMPARE(p->vertexBuffer, 0u);
    QVERIFY(!isBuffer(buffer));
    QVERIFY(p->dirty);
    QCOMPARE(quality.count(), 0);
    QCOMPARE(areas.count(), 0);
    // The next rebuild makes a new one.
    QVERIFY(rebuilt(p).vertexBuffer != 0);
}

void TestMeshBuffers::destructorDeletesTheBuffer()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    const GLuint buffer = rebuilt(p).vertexBuffer;
    QVERIFY(isBuffer(buffer));
    // The primitive is taken out of the project's table before the delete. After that, only its
    // destructor is left to release the buffer.
    f.project->primitives.remove(p->id());
    delete p;
    QVERIFY(!isBuffer(buffer));
}

void TestMeshBuffers::failedUploadRetriesAtTheNextPaint()
{
    PrimitiveFixture f;
    TestPrimitive *p = f.add();
    QVERIFY(p->updateGeometry());
    QVERIFY(!p->dirty);
    // With no current context the upload fails. This logs the expected warning, leaves
    // vertexBuffer at 0 and keeps dirty set, so the next rebuild tries again once the context is
    // current.
    m_gl->context()->doneCurrent();
    MeshBufferInfo info;
    QTest::ignoreMessage(QtWarningMsg, "Area::updateGLVertexBuffer: Framebuffer creating is failed");
    p->updateMeshBuffers(info, false, false);
    QVERIFY(m_gl->makeCurrent());
    QCOMPARE(p->vertexBuffer, 0u);
    QVERIFY(p->dirty);
    QVERIFY(rebuilt(p).vertexBuffer != 0);
}

ORBEL_TEST_MAIN(TestMeshBuffers)
#include "tst_meshbuffers.moc"
