/*
 * Wraps one GLSL program made of a vertex and a fragment shader, calling GL solely through
 * glFunctions, so loadGLFunctions must have filled the table first. compileFiles stores both file
 * contents and hands them to compileSources. compileSources creates the objects on first use,
 * compiles the fragment stage and then the vertex stage, attaches each shader once, and links only
 * when both compile. Driver logs gather in m_log. The free helpers upload images as textures,
 * either through Qt's cache or as standalone textures, and draw a textured rectangle with
 * fixed-function client arrays.
 */
#include "glshader.h"

#include "utils/glloader.h"
#include "utils/imageconversion.h"

#include <QDebug>
#include <QFile>
#include <QGLContext>
#include <QImage>
#include <QOpenGLContext>
#include <QRectF>

namespace {

// Reads the whole file; false with the message when it cannot be opened.
bool readSourceFile(const QString &path, QByteArray &into)
{
    QFile file(path);
    // Text mode turns "\r\n" into "\n" while reading.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open file:" << path;
        return false;
    }
    // Only reached after a successful open; on failure the caller's earlier buffer is left as it
    // was.
    into = file.readAll();
    file.close();
    return true;
}

// An info log as the driver reports it, read into a buffer of the length it
// reports, so a long log is neither cut nor overrun.
template <typename GetLength, typename GetLog>
QString readInfoLog(GetLength getLength, GetLog getLog)
{
    // The reported length counts the terminating NUL and written does not. For example, a length
    // of 12 with 11 written yields 11 characters plus "\n".
    GLint length = 0;
    getLength(&length);
    if (length <= 0)
        return QString();
    QByteArray buffer(length, '\0');
    GLsizei written = 0;
    getLog(length, &written, buffer.data());
    // Keeps fromLatin1 within the buffer whatever count the driver writes back.
    written = qBound<GLsizei>(0, written, length);
    return QString::fromLatin1(buffer.constData(), written) + QLatin1Char('\n');
}

// A later compile reuses the shader objects, which are then attached already;
// attaching again would only raise a GL error.
void attachOnce(GLuint program, GLuint shader)
{
    // This class attaches at most two shaders, so two slots list all of them.
    GLuint attached[2] = { 0, 0 };
    GLsizei count = 0;
    glFunctions.glGetAttachedShaders(program, 2, &count, attached);
    for (GLsizei i = 0; i < count; ++i) {
        if (attached[i] == shader)
            return;
    }
    glFunctions.glAttachShader(program, shader);
}

} // namespace

GLShader::GLShader() = default;

GLShader::~GLShader()
{
    if (m_fragmentShader)
        glFunctions.glDeleteShader(m_fragmentShader);
    m_fragmentShader = 0;
    if (m_vertexShader)
        glFunctions.glDeleteShader(m_vertexShader);
    m_vertexShader = 0;
    if (m_program)
        glFunctions.glDeleteProgram(m_program);
    m_program = 0;
}

int GLShader::compileFiles(const QString &vertexPath, const QString &fragmentPath)
{
    // Returns before the fragment file is read and leaves m_linkStatus unchanged.
    if (!readSourceFile(vertexPath, m_vertexSource))
        return 0;
    if (!readSourceFile(fragmentPath, m_fragmentSource))
        return 0;
    // QByteArray data is NUL-terminated, as compileSources requires.
    return compileSources(m_vertexSource.constData(), m_fragmentSource.constData());
}

int GLShader::compileSources(const char *vertexSource, const char *fragmentSource)
{
    // The log holds only this compile's messages.
    m_log.clear();

    // Shaders are created only together with a new program. If glCreateProgram returns 0, the next
    // compile tries again.
    if (!m_program) {
        m_program = glFunctions.glCreateProgram();
        if (!m_vertexShader)
            m_vertexShader = glFunctions.glCreateShader(GL_VERTEX_SHADER);
        if (!m_fragmentShader)
            m_fragmentShader = glFunctions.glCreateShader(GL_FRAGMENT_SHADER);
    }

    // The fragment result decides later whether linking happens.
    bool fragmentCompiled = false;
    if (m_fragmentShader && m_program && fragmentSource && *fragmentSource) {
        fragmentCompiled = compileStage(m_fragmentShader, fragmentSource);
        if (fragmentCompiled)
            attachOnce(m_program, m_fragmentShader);
    }

    if (m_vertexShader && m_program && vertexSource && *vertexSource) {
        if (compileStage(m_vertexShader, vertexSource)) {
            attachOnce(m_program, m_vertexShader);
            if (fragmentCompiled) {
                glFunctions.glLinkProgram(m_program);
                // The program log is appended whether or not the link succeeds.
                appendProgramLog();
                GLint status = 0;
                glFunctions.glGetProgramiv(m_program, GL_LINK_STATUS, &status);
                // GL reports GL_TRUE or GL_FALSE, so this is 1 or 0.
                m_linkStatus = status;
                return m_linkStatus;
            }
        }
    }

    // A skipped or failed stage also cancels an earlier successful link.
    m_linkStatus = 0;
    return 0;
}

bool GLShader::compileStage(GLuint shader, const char *source)
{
    // A null length array makes GL read the source up to its NUL.
    glFunctions.glShaderSource(shader, 1, &source, nullptr);
    glFunctions.glCompileShader(shader);
    GLint status = 0;
    glFunctions.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // Only a failed compile adds its shader log.
    if (status == GL_TRUE)
        return true;
    appendShaderLog(shader);
    return false;
}

void GLShader::appendShaderLog(GLuint shader)
{
    m_log += readInfoLog(
        [shader](GLint *length) { glFunctions.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, length); },
        [shader](GLsizei max, GLsizei *written, char *text) {
            glFunctions.glGetShaderInfoLog(shader, max, written, text);
        });
}

void GLShader::appendProgramLog()
{
    // Copied so that both lambdas capture the id by value.
    const GLuint program = m_program;
    m_log += readInfoLog(
        [program](GLint *length) { glFunctions.glGetProgramiv(program, GL_INFO_LOG_LENGTH, length); },
        [program](GLsizei max, GLsizei *written, char *text) {
            glFunctions.glGetProgramInfoLog(program, max, written, text);
        });
}

bool GLShader::bind()
{
    if (!m_program)
        return false;
    glFunctions.glUseProgram(m_program);
    return true;
}

bool GLShader::release()
{
    glFunctions.glUseProgram(0);
    return true;
}

GLint GLShader::uniformLocation(const char *name) const
{
    // GL returns -1 for a name that is not an active uniform.
    return glFunctions.glGetUniformLocation(m_program, name);
}

void GLShader::setUniformValue(GLint location, GLint value)
{
    glFunctions.glUniform1i(location, value);
}

void GLShader::setUniformValue(GLint location, GLfloat value)
{
    glFunctions.glUniform1f(location, value);
}

void GLShader::setUniformValue(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    glFunctions.glUniform4f(location, x, y, z, w);
}

void GLShader::setUniformValue(GLint location, double value)
{
    // GL takes the value only as float, so the double is narrowed.
    glFunctions.glUniform1f(location, static_cast<GLfloat>(value));
}

void GLShader::setUniformMatrix4(GLint location, const GLfloat *columnMajor)
{
    glFunctions.glUniformMatrix4fv(location, 1, GL_FALSE, columnMajor);
}

bool GLShader::isUsable() const
{
    // Compares with 1 because compileSources stores GL_TRUE there.
    return m_program && m_vertexShader && m_fragmentShader && m_linkStatus == 1;
}

GLuint bindImageTexture(const QImage &image)
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    // Without a current context there is nothing to bind to, so 0 is returned.
    if (!current)
        return 0;
    return QGLContext::fromOpenGLContext(current)->bindTexture(image, GL_TEXTURE_2D, GL_RGBA);
}

void drawTexturedRect(const QRectF &rect, GLuint texture)
{
    const GLfloat x = GLfloat(rect.x());
    const GLfloat y = GLfloat(rect.y());
    // Far edges come from adding the size, so a negative height puts top below y. For example,
    // rect (0, 0, 100, 50) gives corners (0,0), (100,0), (100,50), (0,50).
    const GLfloat right = GLfloat(rect.x() + rect.width());
    const GLfloat top = GLfloat(rect.y() + rect.height());
    const GLfloat positions[] = { x, y, right, y, right, top, x, top };
    // The corner at y gets t = 1 and the corner at y + height gets t = 0.
    static const GLfloat texCoords[] = { 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f };

    // Fixed-function texturing on unit 0; none of this state is restored afterwards.
    glEnable(GL_TEXTURE_2D);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1.f, 1.f, 1.f, 1.f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    // A fan of four vertices draws the quad as two triangles.
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

GLuint createRGBATexture(const QImage &image)
{
    // The bytes then match the GL_RGBA / GL_UNSIGNED_BYTE upload below.
    const QImage rgba = ImageConversion::converted(image, QImage::Format_RGBA8888);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // At 4 bytes per pixel, each row is a multiple of 4 bytes, so rows are read without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.isNull() ? nullptr : rgba.constBits());
    // Leaves binding 0 rather than restoring the texture bound before.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
