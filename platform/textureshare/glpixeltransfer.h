#pragma once

#include <QtGlobal>

typedef unsigned int GLuint;
typedef unsigned int GLenum;

// Moving a texture's pixels to and from memory in the current GL context,
// whatever state the caller left behind: the pack and unpack settings, the
// pixel buffer bindings, the framebuffer and texture bindings are set for
// the copy and put back afterwards. Pixels are 8-bit RGBA in rows of
// width x 4 bytes, in GL's row order (the bottom row first).
namespace glpixeltransfer {

// Whether the current context can read textures back (framebuffer objects).
bool canReadTextures();

// Reads the texture's level 0 (width x height) into pixels.
bool readTexture(GLuint texture, GLenum target, quint32 width, quint32 height, uchar *pixels);

// Writes pixels into the texture's level 0, which is (re)allocated at
// width x height first when its size differs.
bool writeTexture(GLuint texture, GLenum target, quint32 width, quint32 height, const uchar *pixels);

// Reverses the order of the rows in place.
void flipRows(uchar *pixels, quint32 width, quint32 height);

} // namespace glpixeltransfer
