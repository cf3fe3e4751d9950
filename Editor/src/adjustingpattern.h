#pragma once

#include <QtGui/qopengl.h>

class QFont;
class QImage;
class QString;

// The adjusting pattern shown inside a slice's edge-blend zones: a labelled
// checkerboard of 36-pixel cells centred on the image, with markers and a
// border whose colour tells the phase. The two phases give complementary
// checkerboards and opposite quarter discs in the markers.

// The family of the label font, shipped in the resources and registered by
// initOrbelResources.
extern const char *const adjustingPatternFontFamily;
extern const char *const adjustingPatternFontFile;

// The process-wide label font (pixel size 30) and the 90 letters the cells
// are labelled with.
const QFont &adjustingPatternFont();
const QString &adjustingPatternLabel();

// Paints the pattern over the whole image; a null image is left alone.
void makeAdjustingPattern(QImage &image, bool phase);

// A new texture of the current context holding the pattern, linear and
// clamped to the edge. The image's top row is the texture's row t = 0. A size
// of zero gives a texture of zero size.
GLuint makeAdjustingPatternTexture(int width, int height, bool phase);
