#include "imageconversion.h"

#include <QColorSpace>
#include <QTransform>

#include <algorithm>
#include <cstring>

namespace {

// Qt splits a conversion once the image it converts holds two blocks of
// 64 KiB, a smooth scaling once its source holds two blocks of 64 Ki pixels,
// and neither into more parts than there are rows (of the result, for a
// scaling). A piece of at most one block, or of one row, stays in the
// calling thread.
constexpr qsizetype Block = qsizetype(1) << 16;

// The bytes a row takes in any image Qt makes of a piece on the way: the
// source's own row or one of the deepest format it converts through, 64 bits
// a pixel.
qsizetype widestRow(const QImage &image)
{
    return std::max<qsizetype>(image.bytesPerLine(), qsizetype(image.width()) * 8);
}

// Rows of the image per piece: as many as fit in one block, at least one.
int rowsPerPiece(const QImage &image)
{
    return int(std::max<qsizetype>(1, Block / widestRow(image)));
}

// `count` rows of the image from row `first`, over the image's own memory.
QImage rowsOf(const QImage &image, int first, int count)
{
    QImage piece(image.constScanLine(first), image.width(), count, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        piece.setColorTable(image.colorTable());
    return piece;
}

void copyRows(const QImage &piece, QImage &into, int first)
{
    const size_t bytes = size_t(std::min(piece.bytesPerLine(), into.bytesPerLine()));
    for (int y = 0; y < piece.height(); ++y)
        std::memcpy(into.scanLine(first + y), piece.constScanLine(y), bytes);
}

// What Qt carries from an image to its converted or scaled copy.
void copyMetadata(const QImage &from, QImage &to)
{
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setDevicePixelRatio(from.devicePixelRatio());
    to.setColorSpace(from.colorSpace());
    const QStringList keys = from.textKeys();
    for (const QString &key : keys)
        to.setText(key, from.text(key));
}

// Each row scaled to `width` by Qt's smooth scaling, a piece of rows at a
// time: along a row Qt's scaling reads that row alone, so the pieces give
// what one call would.
QImage rowsScaled(const QImage &image, int width)
{
    const int rows = rowsPerPiece(image);
    QImage result;
    for (int first = 0; first < image.height(); first += rows) {
        const int count = std::min(rows, image.height() - first);
        const QImage piece =
            rowsOf(image, first, count).scaled(width, count, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (piece.isNull())
            return QImage();
        if (result.isNull()) {
            result = QImage(width, image.height(), piece.format());
            if (result.isNull())
                return QImage();
        }
        copyRows(piece, result, first);
    }
    return result;
}

// Rows become columns; every pixel keeps its value.
QImage transposed(const QImage &image)
{
    return image.transformed(QTransform().rotate(90)).mirrored(true, false);
}

} // namespace

namespace ImageConversion {

QImage converted(const QImage &image, QImage::Format format)
{
    // Qt builds the colour table of an indexed result from the whole image,
    // and never splits that work.
    if (image.isNull() || image.format() == format || format <= QImage::Format_Indexed8)
        return image.convertToFormat(format);
    const int rows = rowsPerPiece(image);
    if (rows >= image.height())
        return image.convertToFormat(format);

    QImage result(image.size(), format);
    if (result.isNull())
        return QImage();
    for (int first = 0; first < image.height(); first += rows) {
        const int count = std::min(rows, image.height() - first);
        const QImage piece = rowsOf(image, first, count).convertToFormat(format);
        if (piece.isNull())
            return QImage();
        copyRows(piece, result, first);
    }
    copyMetadata(image, result);
    result.setOffset(image.offset());
    return result;
}

QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode aspect)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    const QSize target = image.size().scaled(size, aspect).expandedTo(QSize(1, 1));
    if (target == image.size())
        return image;
    if (rowsPerPiece(image) >= image.height())
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Across the rows first, then down the columns as rows of the transposed
    // image.
    QImage result = target.width() == image.width() ? image : rowsScaled(image, target.width());
    if (target.height() != image.height() && !result.isNull())
        result = transposed(rowsScaled(transposed(result), target.height()));
    if (result.isNull())
        return QImage();
    result.setOffset(QPoint());
    copyMetadata(image, result);
    return result;
}

QPixmap smoothScaled(const QPixmap &pixmap, const QSize &size, Qt::AspectRatioMode aspect)
{
    if (pixmap.isNull())
        return QPixmap();
    return toPixmap(smoothScaled(pixmap.toImage(), size, aspect));
}

QPixmap toPixmap(const QImage &image)
{
    if (image.isNull())
        return QPixmap();
    const QImage::Format native =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Handed over in a format the pixmap keeps, the picture is at most told
    // opaque, which Qt does in place.
    return QPixmap::fromImage(converted(image, native));
}

} // namespace ImageConversion
