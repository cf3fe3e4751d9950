#pragma once

#include <QImage>
#include <QSize>

// Which of Qt 5.15's own image calls hand work to its global thread pool, as
// its image conversions and smooth scaling decide it. ImageConversion keeps
// such work away from that pool and hands Qt the rest whole.
namespace QtImagePool {

// Whether Qt's conversion of the image to `format` would spread work over
// the pool.
bool convertsInPool(const QImage &image, QImage::Format format);

// The format Qt's smooth scaling converts the image to before it scales it
// (the image's own where Qt scales that directly); its result has this
// format too.
QImage::Format scalingFormat(const QImage &image);

// Whether Qt's smooth scaling of a picture of `source` pixels, already in its
// scaling format, to `height` rows would spread work over the pool.
bool scalesInPool(const QSize &source, int height);

} // namespace QtImagePool
