#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>

// Format conversion and smooth scaling of images, done wholly in the calling
// thread. Use these in place of QImage::convertToFormat and convertTo, of the
// smooth scalings of QImage and QPixmap and of QPixmap::fromImage (a test
// names any such call made elsewhere).
//
// Why: Qt 5.15 spreads the conversion or smooth scaling of a large image over
// its global thread pool and waits for the parts on a semaphore on the
// caller's stack. Its semaphore's release still writes to the semaphore after
// the waiter may have been let go, so a pool thread preempted at that moment
// later clears a bit in whatever the caller's stack holds there by then (seen
// as "stack smashing detected", or silently as a wrong value). Qt is handed
// only pieces small enough that it does them in the calling thread.
namespace ImageConversion {

// The image in `format`: the pixels and metadata QImage::convertToFormat
// gives.
QImage converted(const QImage &image, QImage::Format format);

// The image smoothly scaled to `size`, fitted by `aspect` as QImage::scaled
// fits it, in the format Qt's smooth scaling gives. The two axes are scaled
// one after the other: a scaling along one axis gives Qt's pixels exactly, one
// along both differs from Qt's by rounding, by one level of 255 at most.
QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode aspect = Qt::IgnoreAspectRatio);
QPixmap smoothScaled(const QPixmap &pixmap, const QSize &size, Qt::AspectRatioMode aspect = Qt::IgnoreAspectRatio);

// The image as a pixmap, in place of QPixmap::fromImage, which converts a
// picture with alpha (or a grey one) to the pixmap's own format through the
// same threaded conversion. The pixmap holds what Qt's would: RGB32 for an
// image without alpha, premultiplied ARGB32 for one with (RGB32 again where
// every pixel is opaque).
QPixmap toPixmap(const QImage &image);

} // namespace ImageConversion
