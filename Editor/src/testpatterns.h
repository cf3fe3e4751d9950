#pragma once

class QImage;

// The test patterns shown over slices to line projectors up, painted at the
// image's size. Each painter keeps the last image it painted; asking again for
// the same size and format hands back a copy of it without painting. The
// caches are process-wide and used from the GUI thread only.

// Pattern 1: a 64-pixel checkerboard centred on the image, coloured corner
// markers, lines through the squares and running numbers.
void paintCheckerPattern(QImage &image);

// Pattern 2: nested coloured frames, a centre cross, a grid and circles.
void paintFramePattern(QImage &image);

// Patterns 3 (vertical) and 4: a grey checkerboard with gradient and colour
// bars across the centre and circles.
void paintBarPattern(QImage &image, bool vertical);
