#pragma once

#include <QImage>
#include <QSize>

namespace orbeltest {

// Reads a 2D texture back through a framebuffer object with glReadPixels,
// in the current context. The image keeps GL's row order: row 0 is the
// bottom row of the texture (t = 0). Format RGBA8888.
QImage readTexture(unsigned int texture, QSize size);

} // namespace orbeltest
