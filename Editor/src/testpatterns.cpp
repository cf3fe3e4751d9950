/*
 * Paints test patterns into a caller's QImage at that image's own size, most of them built from
 * 64-pixel squares counted outwards from the image centre. Each public painter passes its drawing
 * function to paintCached along with a function-local static QImage. The first call at a given
 * size and format paints the image and stores the result. Later calls with the same size and
 * format get the stored picture and skip the painting. The bar pattern keeps a separate cache for
 * each direction, so switching between the two does not discard the other.
 */
#include "testpatterns.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace {

// Hands back the cached picture when it fits the image, otherwise paints the
// image and keeps it as the new cached picture.
void paintCached(QImage &cache, QImage &image, const std::function<void(QImage &)> &paint)
{
    // A null image is left alone, and the cache keeps whatever it held before.
    if (image.isNull())
        return;
    // The cache is matched on size and format only.
    if (!cache.isNull() && cache.size() == image.size() && cache.format() == image.format()) {
        image = cache;
        return;
    }
    // Painting starts over the image's current contents; the checker and frame patterns clear it
    // to black first, and the bar pattern covers it with its squares.
    paint(image);
    cache = image;
}

// Square caps carry each line half the pen width past its end points; bevel joins cut off the
// outer corner where a polyline bends.
QPen squarePen(const QColor &color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void drawCheckerPattern(QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    const int cx = w / 2;
    const int cy = h / 2;
    QPainter painter(&image);

    painter.fillRect(image.rect(), Qt::black);

    // Worked for 1920x1080: cy=540 and k runs 0..4 ((8+1)/2), so white 64-pixel bands start at
    // 540, 668, ..., 1052 and 412, ..., 28, every second row of squares; k=0 fills the same band
    // twice.
    for (int k = 0; k <= (h / 128 + 1) / 2; ++k) {
        painter.fillRect(QRect(0, cy + 128 * k, w, 64), Qt::white);
        painter.fillRect(QRect(0, cy - 128 * k, w, 64), Qt::white);
    }

    // XOR of vertical bands over the horizontal ones makes the checkerboard,
    // with the white square at the centre.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Only odd i: for w=1920, i = 1, 3, ..., 15 inverts the columns starting at 1024, 1152, ...
    // and 896, 768, ..., so the column starting at cx keeps the bands and square (i, j) counted
    // from the centre is white when i+j is even.
    for (int i = 1; i <= w / 128 + 1; i += 2) {
        painter.fillRect(QRect(cx + 64 * i, 0, 64, h), Qt::white);
        painter.fillRect(QRect(cx - 64 * i, 0, 64, h), Qt::white);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Worked for 1920x1080: w/256=7, h/256=4, sum 11 is odd so p=1, giving xr=1472, xl=448,
    // yb=796, yt=284; p makes the square index sum of the red and yellow markers even, and the
    // blue and cyan squares shift one up and one left, so all four sit on white squares.
    const int p = ((w / 256 + h / 256) % 2 == 1) ? 1 : 0;
    const int xr = cx + 64 * (w / 256 + p);
    const int xl = cx - 64 * (w / 256 + p);
    const int yb = cy + 64 * (h / 256);
    const int yt = cy - 64 * (h / 256);
    // Each marker fills two 32-pixel quarters on the diagonal of one 64-pixel square, its top-left
    // and bottom-right.
    const auto marker = [&painter](int x, int y, const QColor &color) {
        painter.fillRect(QRect(x, y, 32, 32), color);
        painter.fillRect(QRect(x + 32, y + 32, 32, 32), color);
    };
    marker(xr, yb, QColor(255, 0, 0));
    marker(xl, yb, QColor(255, 255, 0));
    marker(xl - 64, yt - 64, QColor(0, 0, 255));
    marker(xr - 64, yt - 64, QColor(0, 255, 255));

    painter.setPen(squarePen(Qt::black, 2));
    // n = 2, 6, 10, ... puts lines at cy±32, cy±96, ..., through the middle of each row of
    // squares; for h=1080 n stops at 30, offset 480.
    if (h / 32 > 2) {
        for (int n = 2; n < h / 32; n += 4) {
            painter.drawLine(0, cy + 16 * n, w, cy + 16 * n);
            painter.drawLine(0, cy - 16 * n, w, cy - 16 * n);
        }
    }
    if (w / 32 > 2) {
        for (int n = 2; n < w / 32; n += 4) {
            painter.drawLine(cx + 16 * n, 0, cx + 16 * n, h);
            painter.drawLine(cx - 16 * n, 0, cx - 16 * n, h);
        }
    }

    QFont font = painter.font();
    font.setPixelSize(54);
    painter.setFont(font);
    const QColor numberColor(255, 255, 255, 100);
    painter.setPen(numberColor);
    painter.setBrush(numberColor);
    int rowStart = 0;
    // The baseline sits 10 pixels above the top of row r, so each digit lands in the row above, at
    // columns where r+c is even, which are the squares with an odd index sum, the black ones; a
    // negative odd sum gives -1 with C++ %, which still counts as odd.
    for (int r = -(h / 128); r <= h / 128 + 1; ++r) {
        int number = rowStart;
        const int y = cy + 64 * r - 10;
        for (int c = -(w / 128); c <= w / 128 - 1; ++c) {
            if ((r + c) % 2 != 0)
                continue;
            painter.drawText(QPoint(cx + 64 * c + 15, y), QString::number(number));
            // Digits count 0..9 and wrap along a row, and each row starts two further on than the
            // row before it: 0, 1, 2, ... then 2, 3, 4, ...
            number = (number + 1) % 10;
        }
        rowStart = (rowStart + 2) % 10;
    }
}

void drawFramePattern(QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    const int cx = w / 2;
    const int cy = h / 2;
    QPainter painter(&image);

    painter.fillRect(image.rect(), Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Frames at a third, a quarter and a sixth from each edge, one colour per
    // quadrant: (near, far) are the frame's lines on each axis.
    const int divisors[] = { 3, 4, 6 };
    // For 1920x1080 and d=4: xn=480, xf=1440, yn=270, yf=810, so the red piece runs from (480,540)
    // up to (480,270) and across to (960,270); each piece is an L from the centre line on one
    // side, through a corner, to the centre line on the next side.
    for (int d : divisors) {
        const int xn = w / d;
        const int xf = w * (d - 1) / d;
        const int yn = h / d;
        const int yf = h * (d - 1) / d;
        const auto piece = [&painter](const QColor &color, QPoint from, QPoint corner, QPoint to) {
            painter.setPen(squarePen(color, 12));
            const QPoint points[] = { from, corner, to };
            painter.drawPolyline(points, 3);
        };
        piece(QColor(180, 0, 0), QPoint(xn, cy), QPoint(xn, yn), QPoint(cx, yn));
        piece(QColor(180, 0, 180), QPoint(cx, yn), QPoint(xf, yn), QPoint(xf, cy));
        piece(QColor(0, 0, 180), QPoint(xf, cy), QPoint(xf, yf), QPoint(cx, yf));
        piece(QColor(0, 180, 0), QPoint(cx, yf), QPoint(xn, yf), QPoint(xn, cy));
    }

    // The centre cross is drawn after the frames, so it lies over their ends on the centre lines.
    painter.setPen(squarePen(QColor(180, 180, 0), 12));
    painter.drawLine(0, cy, w - 1, cy);
    painter.setPen(squarePen(QColor(0, 180, 180), 12));
    painter.drawLine(cx, 0, cx, h - 1);

    painter.setPen(squarePen(QColor(180, 180, 180), 1));
    // A 1-pixel grey grid every 16 pixels out from the centre; for h=1080, i < 33 gives offsets up
    // to 512.
    for (int i = 0; i < h / 32; ++i) {
        painter.drawLine(0, cy + 16 * i, w - 1, cy + 16 * i);
        painter.drawLine(0, cy - 16 * i, w - 1, cy - 16 * i);
    }
    for (int i = 0; i < w / 32; ++i) {
        painter.drawLine(cx + 16 * i, 0, cx + 16 * i, h - 1);
        painter.drawLine(cx - 16 * i, 0, cx - 16 * i, h - 1);
    }

    painter.setBrush(Qt::NoBrush);
    const QPen white = squarePen(Qt::white, 2);
    // White lines every 64 pixels from the centre, plus yellow circles of radius 32, 96, 160, ...
    // centred on the middles of the left and right edges; for h=1080, k runs 0..8 and the largest
    // radius is 544.
    for (int k = 0; k <= h / 128; ++k) {
        painter.setPen(white);
        painter.drawLine(0, cy + 64 * k, w, cy + 64 * k);
        painter.drawLine(0, cy - 64 * k, w, cy - 64 * k);
        const int radius = 64 * k + 32;
        painter.setPen(squarePen(QColor(255, 255, 0), 2));
        painter.drawEllipse(QPoint(0, cy), radius, radius);
        painter.drawEllipse(QPoint(w - 1, cy), radius, radius);
    }
    for (int i = 0; i <= w / 128; ++i) {
        painter.setPen(white);
        painter.drawLine(cx + 64 * i, 0, cx + 64 * i, h);
        painter.drawLine(cx - 64 * i, 0, cx - 64 * i, h);
        // The magenta circles on the top and bottom edge middles stop at i < w/256, half as many
        // steps as the white lines: for w=1920, i runs 0..6 and the radii run 32..416.
        if (i < w / 256) {
            const int radius = 64 * i + 32;
            painter.setPen(squarePen(QColor(255, 0, 255), 2));
            painter.drawEllipse(QPoint(cx, 0), radius, radius);
            painter.drawEllipse(QPoint(cx, h - 1), radius, radius);
        }
    }
}

void drawBarPattern(QImage &image, bool vertical)
{
    const int w = image.width();
    const int h = image.height();
    const int cx = w / 2;
    const int cy = h / 2;
    QPainter painter(&image);

    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor grey(128, 128, 128);
    // 64-pixel squares counted from the centre, grey where i+j is odd, so the square with its
    // top-left corner at the centre is black; the loops start one square further out on the
    // negative side, and for 1920 wide they span -64..1984.
    for (int j = -(h / 128 + 1); j <= h / 128; ++j) {
        for (int i = -(w / 128 + 1); i <= w / 128; ++i)
            painter.fillRect(QRect(cx + 64 * i, cy + 64 * j, 64, 64), ((i + j) % 2 != 0) ? grey : Qt::black);
    }

    // Bars across the centre; "along" is the axis the bars run along, offsets
    // are taken on the other axis from its centre.
    const int centre = vertical ? cx : cy;
    const int length = vertical ? h : w;
    // bar(offset) is a 64-wide strip starting at centre+offset and crossing the whole image;
    // offsets -256..192 lay eight strips side by side: red, green, blue, rising ramp, falling
    // ramp, red, green, blue.
    const auto bar = [&](int offset) {
        return vertical ? QRect(centre + offset, 0, 64, length) : QRect(0, centre + offset, length, 64);
    };
    // The gradients span 0 to the full length, as the bars do, so each ramp runs across the whole
    // bar; the two ramps run in opposite directions and meet at the centre line.
    const QPointF gradientEnd = vertical ? QPointF(0, length) : QPointF(length, 0);
    QLinearGradient rising(QPointF(0, 0), gradientEnd);
    rising.setColorAt(0, Qt::black);
    rising.setColorAt(1, Qt::white);
    QLinearGradient falling(QPointF(0, 0), gradientEnd);
    falling.setColorAt(0, Qt::white);
    falling.setColorAt(1, Qt::black);
    painter.fillRect(bar(-64), rising);
    painter.fillRect(bar(0), falling);
    const QColor red(128, 0, 0);
    const QColor green(0, 128, 0);
    const QColor blue(0, 0, 128);
    painter.fillRect(bar(-256), red);
    painter.fillRect(bar(-192), green);
    painter.fillRect(bar(-128), blue);
    painter.fillRect(bar(64), red);
    painter.fillRect(bar(128), green);
    painter.fillRect(bar(192), blue);

    // Integer division comes before the conversion: for 1920x1080, r=270, and the outer circle, of
    // radius 2r=540, reaches the top and bottom edges.
    const qreal r = std::min(w, h) / 4;
    const QColor light(200, 200, 200);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(light, 2.5));
    const QPointF centrePoint(cx, cy);
    painter.drawEllipse(centrePoint, r, r);
    QPen dashed(light, 1, Qt::DashLine);
    // The extra circles and the dashed lines sit at the thirds along the bars: for a vertical
    // 1080-high pattern, circles at y=360 and 720, with dashed lines at 360, 540 and 720.
    if (vertical) {
        painter.drawEllipse(QPointF(cx, h / 3), r, r);
        painter.drawEllipse(QPointF(cx, 2 * h / 3), r, r);
        painter.setPen(dashed);
        for (int y : { h / 3, h / 2, 2 * h / 3 })
            painter.drawLine(0, y, w, y);
    } else {
        painter.drawEllipse(QPointF(w / 3, cy), r, r);
        painter.drawEllipse(QPointF(2 * w / 3, cy), r, r);
        painter.setPen(dashed);
        for (int x : { w / 3, w / 2, 2 * w / 3 })
            painter.drawLine(x, 0, x, h);
    }

    painter.setPen(QPen(Qt::white, 2.5));
    painter.drawEllipse(centrePoint, 2 * r, 2 * r);
}

} // namespace

void paintCheckerPattern(QImage &image)
{
    // A function-local static, so the cache lasts for the rest of the process and every caller
    // shares it.
    static QImage cache;
    paintCached(cache, image, drawCheckerPattern);
}

void paintFramePattern(QImage &image)
{
    static QImage cache;
    paintCached(cache, image, drawFramePattern);
}

void paintBarPattern(QImage &image, bool vertical)
{
    static QImage verticalCache;
    static QImage horizontalCache;
    // The lambda binds the direction, so paintCached is given a painter that takes one argument.
    paintCached(vertical ? verticalCache : horizontalCache, image,
                [vertical](QImage &target) { drawBarPattern(target, vertical); });
}
