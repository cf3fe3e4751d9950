#include "qtimagepool.h"

#include <algorithm>

// Read from Qt 5.15's format conversion of a QImage, the converters it
// picks, and its smooth scaling. Some pairs of formats have a converter of
// their own, which works in the calling thread. Every other pair between
// formats deeper than 8-bit indexed goes to Qt's generic conversion (or its
// in-place twin), which spreads the rows over the pool once the source holds
// two blocks of 64 KiB, never into more parts than rows. A pair with an
// indexed or monochrome side and no converter of its own goes over ARGB32
// (RGB32 for a picture without alpha), one conversion after the other. The
// smooth scaling spreads the rows it makes over the pool once its source
// holds two blocks of 64 Ki pixels.
namespace {

constexpr qsizetype Block = qsizetype(1) << 16;

constexpr quint32 bit(QImage::Format format)
{
    return quint32(1) << format;
}

// The formats Qt converts `from` to with a converter of its own, in the
// calling thread. Left out: premultiplied ARGB32 to the monochrome and
// indexed formats, whose converters un-premultiply through the generic
// conversion first.
quint32 convertedWhole(QImage::Format from)
{
    using I = QImage;
    constexpr quint32 mono = bit(I::Format_Mono) | bit(I::Format_MonoLSB);
    constexpr quint32 argb32 = bit(I::Format_RGB32) | bit(I::Format_ARGB32) | bit(I::Format_ARGB32_Premultiplied);
    constexpr quint32 rgba8888 =
        bit(I::Format_RGBX8888) | bit(I::Format_RGBA8888) | bit(I::Format_RGBA8888_Premultiplied);
    constexpr quint32 thirty = bit(I::Format_BGR30) | bit(I::Format_A2BGR30_Premultiplied) | bit(I::Format_RGB30)
        | bit(I::Format_A2RGB30_Premultiplied);
    constexpr quint32 sixtyFour = bit(I::Format_RGBX64) | bit(I::Format_RGBA64) | bit(I::Format_RGBA64_Premultiplied);
    switch (from) {
    case I::Format_Mono:
    case I::Format_MonoLSB:
        return mono | bit(I::Format_Indexed8) | argb32;
    case I::Format_Indexed8:
        return mono | argb32 | bit(I::Format_Grayscale8) | bit(I::Format_Alpha8);
    case I::Format_RGB32:
        return mono | bit(I::Format_Indexed8) | argb32;
    case I::Format_ARGB32:
        return mono | bit(I::Format_Indexed8) | bit(I::Format_RGB32) | bit(I::Format_RGBX8888)
            | bit(I::Format_RGBA8888) | bit(I::Format_A2BGR30_Premultiplied) | bit(I::Format_A2RGB30_Premultiplied)
            | bit(I::Format_RGBA64);
    case I::Format_ARGB32_Premultiplied:
        return bit(I::Format_RGBA8888_Premultiplied);
    case I::Format_RGB888:
        return argb32 | rgba8888 | bit(I::Format_BGR888);
    case I::Format_RGBX8888:
        return argb32 | rgba8888;
    case I::Format_RGBA8888:
        return bit(I::Format_RGB32) | bit(I::Format_ARGB32) | bit(I::Format_RGBX8888)
            | bit(I::Format_A2BGR30_Premultiplied) | bit(I::Format_A2RGB30_Premultiplied) | bit(I::Format_RGBA64);
    case I::Format_RGBA8888_Premultiplied:
        return bit(I::Format_ARGB32_Premultiplied);
    case I::Format_BGR30:
    case I::Format_RGB30:
        return thirty;
    case I::Format_A2BGR30_Premultiplied:
    case I::Format_A2RGB30_Premultiplied:
        return thirty | bit(I::Format_ARGB32) | bit(I::Format_RGBA8888);
    case I::Format_Grayscale8:
    case I::Format_Alpha8:
        return bit(I::Format_Indexed8);
    case I::Format_RGBX64:
    case I::Format_RGBA64_Premultiplied:
        return sixtyFour | bit(I::Format_Grayscale16);
    case I::Format_RGBA64:
        return sixtyFour | bit(I::Format_ARGB32) | bit(I::Format_RGBA8888);
    case I::Format_Grayscale16:
        return sixtyFour;
    case I::Format_BGR888:
        return bit(I::Format_RGB888) | rgba8888;
    default:
        return 0;
    }
}

// Whether Qt's generic conversion splits a source of these bytes and rows.
bool genericSplits(qsizetype bytes, int rows)
{
    return std::min<qsizetype>(bytes / Block, rows) > 1;
}

} // namespace

namespace QtImagePool {

bool convertsInPool(const QImage &image, QImage::Format format)
{
    const QImage::Format from = image.format();
    if (image.isNull() || from == format || format == QImage::Format_Invalid || (convertedWhole(from) & bit(format)))
        return false;
    const bool deep = from > QImage::Format_Indexed8 && format > QImage::Format_Indexed8;
    if (deep || from == QImage::Format_ARGB32_Premultiplied)
        return genericSplits(image.sizeInBytes(), image.height());
    // Over ARGB32 or RGB32, whose rows take four bytes a pixel.
    const QImage::Format through = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (convertsInPool(image, through))
        return true;
    return !(convertedWhole(through) & bit(format))
        && genericSplits(qsizetype(image.width()) * 4 * image.height(), image.height());
}

QImage::Format scalingFormat(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        return image.format();
    case QImage::Format_RGBA64:
        return QImage::Format_RGBA64_Premultiplied;
    default:
        return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    }
}

bool scalesInPool(const QSize &source, int height)
{
    return std::min<qsizetype>(qsizetype(source.width()) * source.height() / Block, height) > 1;
}

} // namespace QtImagePool
