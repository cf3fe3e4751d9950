/*
 * Allocates the empty texture that a source renders or copies frames into. The caller owns the
 * returned name and must have a context current.
 */
#include "sources/frametexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

GLuint createFrameTexture(QSize size)
{
    // This dereferences the current context, so calling it with no current context crashes.
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null data pointer allocates storage without filling it, so the texels stay undefined
    // until something writes them.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
