/*
 * Compares SceneMatrix's projection and look-at builders with the matrices that legacy OpenGL and
 * GLU calls leave on the modelview stack. It also checks the matrix's decomposition helpers on a
 * hand-built transform. glMatrix() runs the GL calls from an identity matrix in the context that
 * initTestCase makes, reads the result back and reorders it into rows. close() allows for GL's
 * single precision, and text() prints both matrices when a check fails. initTestCase must run
 * before the other tests, because every GL call needs its context.
 */
#include "testsupport.h"

#include "scenematrix.h"

#include <GL/gl.h>
#include <GL/glu.h>

using meshgate::SceneMatrix;
using meshgate::SceneVector;

namespace {

// The matrix the fixed-function pipeline holds after the calls, read back
// from the GL context.
template<typename Calls>
SceneMatrix glMatrix(Calls calls)
{
    // The modelview matrix serves as scratch space; loading the identity keeps one row's calls
    // from stacking on the last row's.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    calls();
    GLdouble values[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, values);
    // GL returns column-major order, so entry (r, c) sits at values[c * 4 + r]. For example, the x
    // translation at values[12] lands in rows[3], which is row 0, column 3.
    std::array<double, 16> rows{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = values[c * 4 + r];
    return SceneMatrix::fromRows(rows);
}

// GL keeps its matrices in single precision.
bool close(const SceneMatrix &a, const SceneMatrix &b)
{
    for (int i = 0; i < 16; ++i) {
        const double x = a.data()[i], y = b.data()[i];
        // The tolerance is relative, at 1e-5 of the larger of 1 and |y|. Small entries therefore
        // get an absolute 1e-5, and an entry of 200 may differ by 0.002.
        if (std::abs(x - y) > 1e-5 * std::max(1.0, std::abs(y)))
            return false;
    }
    return true;
}

QByteArray text(const SceneMatrix &m)
{
    QByteArray out;
    for (int r = 0; r < 4; ++r)
        out += QByteArray::number(m.at(r, 0)) + " " + QByteArray::number(m.at(r, 1)) + " "
            + QByteArray::number(m.at(r, 2)) + " " + QByteArray::number(m.at(r, 3)) + "; ";
    return out;
}

} // namespace

class TestSceneMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void projectionsMatchGl_data();
    void projectionsMatchGl();
    void lookAtMatchesGlu_data();
    void lookAtMatchesGlu();
    void decomposesTransforms();

private:
    // Held for the whole run, because the GL context must stay current across every test function.
    std::unique_ptr<orbeltest::GLTestContext> m_gl;
};

void TestSceneMatrix::initTestCase()
{
    m_gl = std::make_unique<orbeltest::GLTestContext>();
    // Stops the run here when no context could be made, before any GL call.
    QVERIFY(m_gl->isValid());
}

void TestSceneMatrix::projectionsMatchGl_data()
{
    // Perspective rows hold fovy, aspect, near and far; orthographic rows hold left, right,
    // bottom, top, near and far.
    QTest::addColumn<QVector<double>>("values"); // fovy or left, aspect or right, ...
    QTest::addColumn<bool>("perspective");
    // An x and y shift put in front of the projection; orthographic rows leave it at zero.
    QTest::addColumn<QVector<double>>("offset");

    QTest::newRow("perspective") << QVector<double>{40, 1.333, 1, 100} << true << QVector<double>{0, 0};
    // A near to far ratio of 1e7 strains the depth terms.
    QTest::newRow("wide perspective") << QVector<double>{120, 0.5, 0.01, 1e5} << true << QVector<double>{0, 0};
    QTest::newRow("shifted perspective") << QVector<double>{30, 1, 2, 20} << true << QVector<double>{0.2, -0.4};
    QTest::newRow("orthographic") << QVector<double>{-178, 178, -178, 178, 1, 1000} << false << QVector<double>{0, 0};
    QTest::newRow("uneven orthographic") << QVector<double>{-3, 5, 1, 2, -1, 7} << false << QVector<double>{0, 0};
}

void TestSceneMatrix::projectionsMatchGl()
{
    QFETCH(QVector<double>, values);
    QFETCH(bool, perspective);
    QFETCH(QVector<double>, offset);

    SceneMatrix ours;
    SceneMatrix theirs;
    if (perspective) {
        // The translation goes on the left, because GL multiplies each later call onto the right
        // of the current matrix, so glTranslated then gluPerspective gives translation ×
        // perspective.
        ours = SceneMatrix::translation(offset[0], offset[1], 0)
            * SceneMatrix::perspective(values[0], values[1], values[2], values[3]);
        theirs = glMatrix([&] {
            glTranslated(offset[0], offset[1], 0);
            gluPerspective(values[0], values[1], values[2], values[3]);
        });
    } else {
        ours = SceneMatrix::orthographic(values[0], values[1], values[2], values[3], values[4], values[5]);
        theirs = glMatrix([&] { glOrtho(values[0], values[1], values[2], values[3], values[4], values[5]); });
    }
    QVERIFY2(close(ours, theirs), text(ours) + " against " + text(theirs));
}

void TestSceneMatrix::lookAtMatchesGlu_data()
{
    QTest::addColumn<QVector<double>>("eyeCentreUp");
    QTest::newRow("down -z") << QVector<double>{0, 0, 10, 0, 0, 0, 0, 1, 0};
    QTest::newRow("oblique") << QVector<double>{811.7, 495.8, 692.6, 0, 50, 0, 0, 1, 0};
    // This up vector is not perpendicular to the view direction; lookAt has to square it up the
    // same way gluLookAt does.
    QTest::newRow("up not square to the view") << QVector<double>{1, 2, 3, -4, 5, -6, 0.3, 0.2, 1};
}

void TestSceneMatrix::lookAtMatchesGlu()
{
    QFETCH(QVector<double>, eyeCentreUp);
    const QVector<double> &v = eyeCentreUp;
    const SceneMatrix ours = SceneMatrix::lookAt({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]});
    const SceneMatrix theirs = glMatrix([&] { gluLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]); });
    QVERIFY2(close(ours, theirs), text(ours) + " against " + text(theirs));
}

// Scaling and rotation out of a transform of translation, rotation and
// scaling; a mirroring transform keeps a proper rotation.
void TestSceneMatrix::decomposesTransforms()
{
    // 90 degrees about y, then scaled by 2, 3, 4, moved to 5, 6, 7.
    const SceneMatrix t = SceneMatrix::fromRows({0, 0, 4, 5,
                                                 0, 3, 0, 6,
                                                 -2, 0, 0, 7,
                                                 0, 0, 0, 1});
    // The columns are (0, 0, −2), (0, 3, 0) and (4, 0, 0), whose lengths give the scales 2, 3 and
    // 4.
    const SceneVector scale = t.scalingPart();
    QCOMPARE(scale.x, 2.0);
    QCOMPARE(scale.y, 3.0);
    QCOMPARE(scale.z, 4.0);
    // rotate() drops the scale: the x axis goes to column 0, (0, 0, −2), which normalises to (0,
    // 0, −1).
    const SceneVector x = t.rotate({1, 0, 0});
    QCOMPARE(x.z, -1.0);
    QCOMPARE(t.translationPart().y, 6.0);
    // map() adds the translation: row 0 gives 4 × 1 + 5 = 9.
    QCOMPARE(t.map({1, 1, 1}).x, 9.0);
    // mapDirection() ignores the translation, leaving only the 4.
    QCOMPARE(t.mapDirection({1, 1, 1}).x, 4.0);

    // Determinant −1: x is mirrored.
    const SceneMatrix mirrored = SceneMatrix::fromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const SceneVector mx = mirrored.rotate({1, 0, 0});
    const SceneVector my = mirrored.rotate({0, 1, 0});
    const SceneVector mz = mirrored.rotate({0, 0, 1});
    // A triple product of +1 shows that the rotation taken from a mirroring matrix is still
    // right-handed.
    QCOMPARE(mx.cross(my).dot(mz), 1.0);
}

ORBEL_TEST_MAIN(TestSceneMatrix)
#include "tst_scenematrix.moc"
