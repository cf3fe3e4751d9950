#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>

// Format conversion and smooth scaling of images, kept off Qt's global thread
// pool. Use these in place of QImage::convertToFormat and convertTo, of the
// smooth scalings of QImage and QPixmap and of QPixmap::fromImage (a test
// names any such call made elsewhere).
//
// Why: Qt 5.15 spreads the conversion or smooth scaling of a large image over
// its global thread pool and waits for the parts on a semaphore on the
// caller's stack. Its semaphore's release still writes to the semaphore after
// the waiter may have been let go, so a pool thread preempted at that moment
// later clears a bit in whatever the caller's stack holds there by then (seen
// as "stack smashing detected", or silently as a wrong value).
//
// How: what Qt does in the calling thread anyway is handed to Qt whole
// (QtImagePool tells which work that is). The rest is cut into pieces that
// Qt does in the thread that calls it (less than two blocks of 64 KiB to
// convert, of 64 Ki pixels to scale, or a single row), spread over threads of
// our own (ImageWorkers), which have all left the work before the result is
// returned. This relies on what Qt 5.15 does:
// - a conversion reads and writes each row alone, but one to an indexed or
//   monochrome format, which builds a palette or dithers over the whole
//   picture (handed to Qt whole, once in the ARGB32 or RGB32 that Qt would
//   convert it through first: Qt does that step in the calling thread);
// - a smooth scaling along the rows alone reads each row alone, one down the
//   columns alone each column alone, and both axes are scaled alike;
// - QPixmap::fromImage picks a format by the primary screen and by whether the
//   picture shows through, and takes a picture in any format as it is when
//   told to convert nothing.
namespace ImageConversion {

// The image in `format`: the pixels and metadata QImage::convertToFormat
// gives.
QImage converted(const QImage &image, QImage::Format format);

// The image smoothly scaled to `size`, fitted by `aspect` as QImage::scaled
// fits it, in the format Qt's smooth scaling gives. Where Qt would split the
// work, the two axes are scaled one after the other: a scaling along one axis
// gives Qt's pixels exactly, one along both differs from Qt's by rounding, by
// one level of 255 at most.
QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode aspect = Qt::IgnoreAspectRatio);
QPixmap smoothScaled(const QPixmap &pixmap, const QSize &size, Qt::AspectRatioMode aspect = Qt::IgnoreAspectRatio);

// The image as a pixmap, in place of QPixmap::fromImage, which converts the
// picture to the pixmap's own format through the same threaded conversion.
// The pixmap holds what Qt's would, in the format Qt gives it on this screen
// (RGB32 or premultiplied ARGB32 on a screen of 24 bits, RGB16 for an opaque
// picture on one of 16, RGB30 or A2RGB30 on one of 30).
QPixmap toPixmap(const QImage &image);

} // namespace ImageConversion
