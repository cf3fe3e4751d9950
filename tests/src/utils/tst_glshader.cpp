/*
 * Tests GLShader against one real GL context shared by all its tests. It covers compiling from
 * files or strings, which shader objects stay attached and what the log holds when a stage or the
 * link fails, and reuse of objects on a second compile. It also covers binding, the uniform
 * setters and drawTexturedRect's mirroring. initTestCase makes the context and loads the
 * process-wide function table with core names, which the helpers call through; cleanupTestCase
 * drops the context. Shader files go into a temporary folder kept for the whole run.
 */
#include "testsupport.h"
#include "glrendertarget.h"

#include "utils/glloader.h"
#include "utils/glshader.h"

#include <QImage>
#include <QRectF>

namespace {

const char *const vertexSource = "void main() { gl_Position = ftransform(); }\n";
const char *const fragmentSource = "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
// Used to make one stage fail to compile.
const char *const brokenSource = "void main() { this is not GLSL; }\n";

GLint currentProgram()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

QList<GLuint> attachedShaders(GLuint program)
{
    // Reads at most four ids, and these tests attach no more than two shaders.
    GLuint ids[4] = {};
    GLsizei count = 0;
    glFunctions.glGetAttachedShaders(program, 4, &count, ids);
    QList<GLuint> list;
    for (GLsizei i = 0; i < count; ++i)
        list << ids[i];
    return list;
}

QString shaderInfoLog(GLuint shader)
{
    // Leaves room for 65536 characters; written gives the length actually filled, so the trailing
    // zeros are not part of the result.
    QByteArray text(65536, '\0');
    GLsizei written = 0;
    glFunctions.glGetShaderInfoLog(shader, text.size(), &written, text.data());
    return QString::fromLatin1(text.constData(), written);
}

} // namespace

class GLShaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_gl = std::make_unique<orbeltest::GLTestContext>();
        QVERIFY(m_gl->isValid());
        // false asks for core framebuffer names, and the helpers call through glFunctions, so this
        // must run before any test.
        loadGLFunctions(false);
        QVERIFY(glFunctions.glCreateProgram);
        QVERIFY(m_folder.isValid());
    }

    void cleanupTestCase()
    {
        m_gl.reset();
    }

    void compilesFilesAndDraws()
    {
        const QString vert = writeFile("plain.vert", vertexSource);
        const QString frag = writeFile("plain.frag", fragmentSource);
        GLShader shader;
        // In these tests, 1 means the program linked and 0 means it did not; the sources read from
        // the files are kept as read.
        QCOMPARE(shader.compileFiles(vert, frag), 1);
        QVERIFY(shader.isUsable());
        QCOMPARE(shader.vertexSource(), QByteArray(vertexSource));
        QCOMPARE(shader.fragmentSource(), QByteArray(fragmentSource));

        orbeltest::GLRenderTarget target(QSize(8, 8));
        QVERIFY(target.isValid());
        target.bind();
        QVERIFY(shader.bind());
        // The clip-space quad covers the whole target, so the centre pixel (4,4) of the 8 by 8
        // target must be pure green.
        shader.setUniformValue(shader.uniformLocation("colour"), 0.f, 1.f, 0.f, 1.f);
        orbeltest::drawClipQuad();
        QVERIFY(shader.release());
        QCOMPARE(currentProgram(), 0);
        QCOMPARE(target.pixel(4, 4), QColor(0, 255, 0));
        target.release();
    }

    void missingFile_data()
    {
        QTest::addColumn<bool>("vertexMissing");
        QTest::newRow("vertex") << true;
        QTest::newRow("fragment") << false;
    }

    // Nothing is compiled; a readable vertex file is still taken in.
    void missingFile()
    {
        QFETCH(bool, vertexMissing);
        const QString present = writeFile("present.glsl", vertexSource);
        const QString missing = m_folder.file("missing.glsl");
        // The expected debug line names whichever file is missing.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Can't open file: \"%1\"").arg(missing)));
        GLShader shader;
        const int result = vertexMissing ? shader.compileFiles(missing, present) : shader.compileFiles(present, missing);
        QCOMPARE(result, 0);
        QCOMPARE(shader.programId(), GLuint(0));
        QCOMPARE(shader.vertexSource().isEmpty(), vertexMissing);
        QVERIFY(!shader.bind());
    }

    // Only the vertex stage compiles; nothing is linked.
    void emptyFragmentFile()
    {
        GLShader shader;
        QCOMPARE(shader.compileFiles(writeFile("e.vert", vertexSource), writeFile("e.frag", "")), 0);
        // Unlike a missing file, an empty one still gets a program object.
        QVERIFY(shader.programId() != 0);
        QCOMPARE(shader.linkStatus(), 0);
        QVERIFY(!shader.isUsable());
        // The fragment shader that did not compile is left detached.
        QCOMPARE(attachedShaders(shader.programId()), QList<GLuint>{ shader.vertexShaderId() });
        // -1 is no valid answer, so the comparison shows that the query wrote a value.
        GLint linked = -1;
        glFunctions.glGetProgramiv(shader.programId(), GL_LINK_STATUS, &linked);
        QCOMPARE(linked, GL_FALSE);
    }

    // The log holds the vertex shader's own info log; the fragment shader
    // compiled and stays attached.
    void failingVertexShader()
    {
        GLShader shader;
        QCOMPARE(shader.compileSources(brokenSource, fragmentSource), 0);
        QVERIFY(!shader.isUsable());
        const QString vertexLog = shaderInfoLog(shader.vertexShaderId());
        QVERIFY(!vertexLog.isEmpty());
        // The log is exactly that info log followed by one newline, with nothing from the program.
        QCOMPARE(shader.log(), vertexLog + QLatin1Char('\n'));
        QCOMPARE(attachedShaders(shader.programId()), QList<GLuint>{ shader.fragmentShaderId() });
    }

    // A failing fragment shader leaves the link out even when the vertex
    // shader compiles.
    void failingFragmentShader()
    {
        GLShader shader;
        QCOMPARE(shader.compileSources(vertexSource, brokenSource), 0);
        QCOMPARE(shader.linkStatus(), 0);
        // Uses contains rather than equality, since the log may hold more than the fragment
        // shader's own text.
        QVERIFY(shader.log().contains(shaderInfoLog(shader.fragmentShaderId())));
        QCOMPARE(attachedShaders(shader.programId()), QList<GLuint>{ shader.vertexShaderId() });
    }

    // Both stages compile but do not fit together: the link status and the
    // program's log tell.
    void linkFailure()
    {
        GLShader shader;
        const char *reads = "varying float missing;\nvoid main() { gl_FragColor = vec4(missing); }\n";
        const char *writesNothing = "void main() { gl_Position = ftransform(); }\n";
        const char *needsFunction = "void helper();\nvoid main() { helper(); gl_Position = ftransform(); }\n";
        // needsFunction declares helper without defining it, and reads declares a varying no stage
        // writes, so each stage compiles alone but the pair cannot link.
        QCOMPARE(shader.compileSources(needsFunction, reads), 0);
        QVERIFY(!shader.log().isEmpty());
        // A link failure's log ends in a newline, like a compile failure's.
        QVERIFY(shader.log().endsWith(QLatin1Char('\n')));
        QVERIFY(!shader.isUsable());
        // A fixed pair links on the same objects.
        QCOMPARE(shader.compileSources(writesNothing, fragmentSource), 1);
    }

    // The second compile reuses the program and shader objects and raises no
    // GL error.
    void compilingTwiceReusesObjects()
    {
        GLShader shader;
        QCOMPARE(shader.compileSources(vertexSource, fragmentSource), 1);
        const GLuint program = shader.programId();
        const GLuint vertex = shader.vertexShaderId();
        const GLuint fragment = shader.fragmentShaderId();
        // Drains GL errors left by earlier calls, so the check below sees only what the second
        // compile raises.
        while (glGetError() != GL_NO_ERROR) {
        }
        QCOMPARE(shader.compileSources(vertexSource, fragmentSource), 1);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        QCOMPARE(shader.programId(), program);
        QCOMPARE(shader.vertexShaderId(), vertex);
        QCOMPARE(shader.fragmentShaderId(), fragment);
        QCOMPARE(attachedShaders(program).size(), 2);
        // The log may be empty or hold warnings, but it must hold no error.
        QVERIFY(shader.log().isEmpty() || !shader.log().contains(QLatin1String("error"), Qt::CaseInsensitive));
    }

    void bindWithoutProgramKeepsCurrent()
    {
        GLShader used;
        QCOMPARE(used.compileSources(vertexSource, fragmentSource), 1);
        QVERIFY(used.bind());
        GLShader never;
        // A never-compiled shader has no program to bind, so bind fails and the program made
        // current by used stays current.
        QVERIFY(!never.bind());
        QCOMPARE(currentProgram(), GLint(used.programId()));
        used.release();
    }

    // Each setter reaches its uniform; a double arrives as float and the
    // matrix is taken column by column, untransposed.
    void uniformSetters()
    {
        // Every uniform takes part in the output, so none is optimised away and each has a
        // location to set and read back.
        const char *vert = "uniform mat4 m;\nvoid main() { gl_Position = m * ftransform(); }\n";
        const char *frag = "uniform int i;\nuniform float f;\nuniform float d;\nuniform vec4 v;\n"
                           "void main() { gl_FragColor = v * f * d * float(i); }\n";
        GLShader shader;
        QCOMPARE(shader.compileSources(vert, frag), 1);
        QVERIFY(shader.bind());
        QCOMPARE(shader.uniformLocation("absent"), -1);
        shader.setUniformValue(shader.uniformLocation("i"), GLint(7));
        shader.setUniformValue(shader.uniformLocation("f"), 0.25f);
        // The uniform is a float, so 0.1 comes back as 0.1f rather than exactly 0.1.
        shader.setUniformValue(shader.uniformLocation("d"), 0.1);
        shader.setUniformValue(shader.uniformLocation("v"), 1.f, 2.f, 3.f, 4.f);
        GLfloat matrix[16];
        for (int k = 0; k < 16; ++k)
            matrix[k] = GLfloat(k);
        // Reading back k at index k for all 16 values shows that the order was kept.
        shader.setUniformMatrix4(shader.uniformLocation("m"), matrix);

        const GLuint program = shader.programId();
        GLint i = 0;
        glFunctions.glGetUniformiv(program, shader.uniformLocation("i"), &i);
        QCOMPARE(i, 7);
        GLfloat f = 0, d = 0, v[4] = {}, m[16] = {};
        glFunctions.glGetUniformfv(program, shader.uniformLocation("f"), &f);
        glFunctions.glGetUniformfv(program, shader.uniformLocation("d"), &d);
        glFunctions.glGetUniformfv(program, shader.uniformLocation("v"), v);
        glFunctions.glGetUniformfv(program, shader.uniformLocation("m"), m);
        QCOMPARE(f, 0.25f);
        QCOMPARE(d, 0.1f);
        QCOMPARE(v[3], 4.f);
        for (int k = 0; k < 16; ++k)
            QCOMPARE(m[k], GLfloat(k));
        shader.release();
    }

    // The image's top row is at t = 1, which the rectangle puts at its first
    // edge y: with a positive height the picture's top row lies at the lower
    // edge of the upward GL axis, and a negative height turns it over.
    void texturedRectMirrorsOnNegativeHeight_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("topIsRed");
        QTest::newRow("positive height") << QRectF(0, 0, 1, 1) << false;
        QTest::newRow("negative height") << QRectF(0, 1, 1, -1) << true;
    }

    void texturedRectMirrorsOnNegativeHeight()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, topIsRed);
        // A 64 by 64 picture with its top 32 rows red and its bottom 32 rows blue.
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x)
                image.setPixelColor(x, y, Qt::red);
        }

        orbeltest::GLRenderTarget target(QSize(64, 64));
        target.bind();
        target.clear(Qt::black);
        glMatrixMode(GL_PROJECTION);
        // Maps the unit square onto the whole target, so rectangle coordinates from 0 to 1 cover
        // all 64 by 64 pixels.
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        const GLuint texture = bindImageTexture(image);
        QVERIFY(texture != 0);
        drawTexturedRect(rect, texture);
        // Texturing is switched off again so later draws in the shared context come out
        // untextured.
        glDisable(GL_TEXTURE_2D);

        const QColor red(255, 0, 0);
        const QColor blue(0, 0, 255);
        // Read-back rows count from the bottom.
        QCOMPARE(target.pixel(32, 56), topIsRed ? red : blue);
        // Row 8 near the bottom and row 56 near the top each lie well inside one half of the
        // picture; with a positive height, the red top half lands at the bottom.
        QCOMPARE(target.pixel(32, 8), topIsRed ? blue : red);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // bindImageTexture leaves its texture bound, and the draw does not change that binding.
        QCOMPARE(GLuint(bound), texture);
        glDeleteTextures(1, &texture);
        target.release();
    }

private:
    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_folder.file(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        // The QFile closes when it goes out of scope on return, so the content is on disk before
        // the caller compiles from it.
        return file.fileName();
    }

    // Held by pointer so that initTestCase can create it and cleanupTestCase can drop it while the
    // test object still exists.
    std::unique_ptr<orbeltest::GLTestContext> m_gl;
    orbeltest::TempFolder m_folder;
};

ORBEL_TEST_MAIN(GLShaderTest)
#include "tst_glshader.moc"
