#include "imageconversion.h"

#include "imageworkers.h"
#include "qtimagepool.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace {

// Qt splits its work once what it reads holds two blocks (of 64 KiB for a
// conversion, of 64 Ki pixels for a smooth scaling): every piece it is
// handed here holds less.
constexpr qsizetype PieceLimit = (qsizetype(1) << 17) - 1;

// Qt's smooth scaling places the pixels of an axis it keeps or enlarges by
// arithmetic that overflows from 64 Ki pixels on (half a pixel off): a piece
// of columns stays narrower, so that the columns it keeps stay in place.
constexpr int WidestKeptPiece = (1 << 16) - 1;

// The bytes a row takes in the image or in a 32-bit image Qt converts it
// through.
qsizetype widestRow(const QImage &image)
{
    return std::max<qsizetype>(image.bytesPerLine(), qsizetype(image.width()) * 4);
}

int piecesOf(int length, int pieceLength)
{
    return (length + pieceLength - 1) / pieceLength;
}

// `count` rows of the image from row `first`, over the image's own memory.
QImage rowsOf(const QImage &image, int first, int count)
{
    QImage piece(image.constScanLine(first), image.width(), count, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        piece.setColorTable(image.colorTable());
    return piece;
}

// `count` columns of the image from column `first`, over the image's own
// memory (formats of whole bytes a pixel).
QImage columnsOf(const QImage &image, int first, int count)
{
    return QImage(image.constBits() + qsizetype(first) * (image.depth() / 8), count, image.height(),
                  image.bytesPerLine(), image.format());
}

// The piece's pixels copied into an image's memory with its top left pixel at
// (x, y). Threads writing pieces of their own share no pixel: the image's
// memory is taken once beforehand, as QImage::bits() may touch the image.
void place(const QImage &piece, uchar *bits, qsizetype bytesPerLine, int x, int y)
{
    const size_t bytes = (size_t(piece.width()) * size_t(piece.depth()) + 7) / 8;
    const qsizetype offset = qsizetype(x) * (piece.depth() / 8);
    for (int row = 0; row < piece.height(); ++row)
        std::memcpy(bits + (y + row) * bytesPerLine + offset, piece.constScanLine(row), bytes);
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

// A conversion reads and writes each row alone: pieces of rows, converted by
// Qt in our threads, give what one call would.
QImage convertedInPieces(const QImage &image, QImage::Format format)
{
    QImage result(image.size(), format);
    if (result.isNull())
        return QImage();
    uchar *const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
    const int rows = int(std::max<qsizetype>(1, PieceLimit / widestRow(image)));
    const bool done = ImageWorkers::run(piecesOf(image.height(), rows), [&](int piece) {
        const int first = piece * rows;
        const QImage converted = rowsOf(image, first, std::min(rows, image.height() - first)).convertToFormat(format);
        if (converted.isNull())
            return false;
        place(converted, bits, bytesPerLine, 0, first);
        return true;
    });
    if (!done)
        return QImage();
    copyMetadata(image, result);
    result.setOffset(image.offset());
    return result;
}

QImage scaledByQt(const QImage &image, int width, int height)
{
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Each row scaled to `width`: along a row Qt's scaling reads that row alone,
// so pieces of rows give what one call would. The image is in its scaling
// format.
QImage widthScaled(const QImage &image, int width)
{
    if (image.isNull())
        return QImage();
    if (width == image.width() || !QtImagePool::scalesInPool(image.size(), image.height()))
        return width == image.width() ? image : scaledByQt(image, width, image.height());
    QImage result(width, image.height(), image.format());
    if (result.isNull())
        return QImage();
    uchar *const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
    const int rows = int(std::max<qsizetype>(1, PieceLimit / image.width()));
    const bool done = ImageWorkers::run(piecesOf(image.height(), rows), [&](int piece) {
        const int first = piece * rows;
        const int count = std::min(rows, image.height() - first);
        const QImage scaled = scaledByQt(rowsOf(image, first, count), width, count);
        if (scaled.isNull())
            return false;
        place(scaled, bits, bytesPerLine, 0, first);
        return true;
    });
    return done ? result : QImage();
}

// One column longer than Qt scales whole, scaled as one row: Qt's scaling
// treats both axes alike, and never splits a picture of one row into parts.
bool columnScaledAsRow(const QImage &image, int column, uchar *bits, qsizetype bytesPerLine, int height)
{
    const size_t pixel = size_t(image.depth() / 8);
    QImage row(image.height(), 1, image.format());
    if (row.isNull())
        return false;
    uchar *const line = row.scanLine(0);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(line + y * pixel, image.constScanLine(y) + column * pixel, pixel);
    const QImage scaled = scaledByQt(row, height, 1);
    if (scaled.isNull())
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(bits + y * bytesPerLine + column * pixel, scaled.constScanLine(0) + y * pixel, pixel);
    return true;
}

// Each column scaled to `height`: down a column Qt's scaling reads that
// column alone, so pieces of columns give what one call would. The image is
// in its scaling format, of 32 or 64 bits a pixel.
QImage heightScaled(const QImage &image, int height)
{
    if (image.isNull())
        return QImage();
    if (height == image.height() || !QtImagePool::scalesInPool(image.size(), height))
        return height == image.height() ? image : scaledByQt(image, image.width(), height);
    QImage result(image.width(), height, image.format());
    if (result.isNull())
        return QImage();
    uchar *const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
    const int columns = int(std::min<qsizetype>(WidestKeptPiece, PieceLimit / image.height()));
    if (columns == 0) {
        const bool done = ImageWorkers::run(image.width(), [&](int column) {
            return columnScaledAsRow(image, column, bits, bytesPerLine, height);
        });
        return done ? result : QImage();
    }
    const bool done = ImageWorkers::run(piecesOf(image.width(), columns), [&](int piece) {
        const int first = piece * columns;
        const int count = std::min(columns, image.width() - first);
        const QImage scaled = scaledByQt(columnsOf(image, first, count), count, height);
        if (scaled.isNull())
            return false;
        place(scaled, bits, bytesPerLine, first, 0);
        return true;
    });
    return done ? result : QImage();
}

// Whether some pixel shows through, as Qt judges it when it picks a
// pixmap's format: a palette with alpha, or an alpha map, always does.
bool showsThrough(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    if (image.depth() <= 8)
        return true;
    const bool deep = image.depth() > 32;
    const QImage::Format plain = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const bool readable = image.format() == plain || image.format() == QImage::Format(plain + 1);
    const int rows = int(std::max<qsizetype>(1, PieceLimit / widestRow(image)));
    for (int first = 0; first < image.height(); first += rows) {
        QImage piece = rowsOf(image, first, std::min(rows, image.height() - first));
        if (!readable)
            piece = piece.convertToFormat(plain);
        for (int y = 0; y < piece.height(); ++y) {
            const uchar *line = piece.constScanLine(y);
            for (int x = 0; x < piece.width(); ++x) {
                const bool opaque = deep ? reinterpret_cast<const QRgba64 *>(line)[x].isOpaque()
                                         : qAlpha(reinterpret_cast<const QRgb *>(line)[x]) == 255;
                if (!opaque)
                    return true;
            }
        }
    }
    return false;
}

// The format QPixmap::fromImage gives a picture on this screen: Qt picks it
// by the primary screen's format and by whether the picture shows through.
// Asked of Qt with a picture of one pixel, which it converts in this thread.
QImage::Format pixmapFormat(const QImage &image)
{
    if (image.depth() == 1)
        return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const bool translucent = showsThrough(image);
    QImage probe(1, 1, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    probe.fill(translucent ? Qt::transparent : Qt::black);
    return QPixmap::fromImage(probe).toImage().format();
}

} // namespace

namespace ImageConversion {

QImage converted(const QImage &image, QImage::Format format)
{
    if (!QtImagePool::convertsInPool(image, format))
        return image.convertToFormat(format);
    // Qt dithers or builds a palette over the whole picture: it is handed the
    // picture whole, in the format it would convert it through first.
    if (format <= QImage::Format_Indexed8)
        return converted(image, image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            .convertToFormat(format);
    return convertedInPieces(image, format);
}

QImage smoothScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode aspect)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    const QSize target = image.size().scaled(size, aspect).expandedTo(QSize(1, 1));
    if (target == image.size())
        return image;
    const QImage::Format format = QtImagePool::scalingFormat(image);
    if (!QtImagePool::convertsInPool(image, format) && !QtImagePool::scalesInPool(image.size(), target.height()))
        return scaledByQt(image, target.width(), target.height());

    // One axis after the other, the one that leaves the smaller picture
    // between them first.
    QImage result = converted(image, format);
    if (qint64(target.width()) * image.height() <= qint64(image.width()) * target.height())
        result = heightScaled(widthScaled(result, target.width()), target.height());
    else
        result = widthScaled(heightScaled(result, target.height()), target.width());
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
    // Converted here to the format Qt would convert it to, the picture is
    // taken as it is.
    return QPixmap::fromImage(converted(image, pixmapFormat(image)), Qt::NoFormatConversion);
}

} // namespace ImageConversion
