#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGui/qopengl.h>

class QImage;
class QRectF;

// One GLSL program of one vertex and one fragment shader, read from two files
// (in practice resource paths such as ":/GLSL/renderArea.vert"). The GL entry
// points come from loadGLFunctions, which must have run before the first
// compile. The objects are made once and reused by later compiles.
class GLShader : public QObject
{
public:
    GLShader();
    ~GLShader() override;

    // Reads both files and compiles them; the link status (1 = usable), or 0
    // when a file cannot be read or a stage fails.
    int compileFiles(const QString &vertexPath, const QString &fragmentPath);
    // Compiles both NUL-terminated sources and links them; an empty source
    // leaves its stage out and nothing is linked.
    int compileSources(const char *vertexSource, const char *fragmentSource);

    // Makes the program current; false, changing nothing, when there is none.
    bool bind();
    bool release();

    GLint uniformLocation(const char *name) const;
    // The setters act on the program in use: bind first.
    void setUniformValue(GLint location, GLint value);
    void setUniformValue(GLint location, GLfloat value);
    void setUniformValue(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
    void setUniformValue(GLint location, double value);
    void setUniformMatrix4(GLint location, const GLfloat *columnMajor);

    // Program, both shaders and a successful link.
    bool isUsable() const;
    // Info logs of the last compile, each followed by "\n".
    QString log() const { return m_log; }
    GLuint programId() const { return m_program; }
    GLuint vertexShaderId() const { return m_vertexShader; }
    GLuint fragmentShaderId() const { return m_fragmentShader; }
    int linkStatus() const { return m_linkStatus; }
    QByteArray vertexSource() const { return m_vertexSource; }
    QByteArray fragmentSource() const { return m_fragmentSource; }

private:
    bool compileStage(GLuint shader, const char *source);
    void appendShaderLog(GLuint shader);
    void appendProgramLog();

    QByteArray m_vertexSource;
    QByteArray m_fragmentSource;
    GLuint m_program = 0;
    GLuint m_vertexShader = 0;
    GLuint m_fragmentShader = 0;
    int m_linkStatus = 0;
    QString m_log;
};

// The image as a texture of the current context, bound with Qt's default
// options (linear filtering, mipmaps, rows turned so that t = 1 is the top
// row). It stays in that context's texture cache until deleted.
GLuint bindImageTexture(const QImage &image);

// The rectangle textured with the whole texture on unit 0, opaque white,
// through client arrays. Texturing stays on and the texture bound. A
// negative height mirrors the picture top to bottom.
void drawTexturedRect(const QRectF &rect, GLuint texture);

// A new texture of the current context holding image's pixels as they are
// stored (converted to red, green, blue, alpha byte order; row 0 first),
// linearly filtered and clamped to its edges. Unlike bindImageTexture it
// keeps nothing in Qt's texture cache, so the caller alone owns the id.
GLuint createRGBATexture(const QImage &image);
