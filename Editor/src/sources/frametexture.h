#pragma once

#include <QSize>

typedef unsigned int GLuint;

// An empty RGBA8 texture of the size, for the frames that a source receives
// or copies in: linear filters, clamped to the edge. Needs a current context.
GLuint createFrameTexture(QSize size);
