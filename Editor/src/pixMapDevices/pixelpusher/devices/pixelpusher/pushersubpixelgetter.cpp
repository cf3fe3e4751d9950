/*
 * Computes a colour's uncorrected sub-pixel values: each is derived from the QRgb, multiplied by
 * the scale stored at prepare and truncated toward zero.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pushersubpixelgetter.h"

#include <QtGlobal>

#include <cmath>

int PusherSubPixelGetter::whiteOf(QRgb colour)
{
    const int r = qRed(colour);
    const int g = qGreen(colour);
    const int b = qBlue(colour);
    const int high = qMax(r, qMax(g, b));
    const int low = qMin(r, qMin(g, b));
    // Saturation runs 0 .. 255: grey (100, 100, 100) has 0 and keeps its mean, 255 x 300 / 765 =
    // 100, while pure red has 255 and gives 0. Black skips the division.
    const long saturation = high == 0 ? 0 : std::lround(double(high - low) / high * 255.0);
    return int(((255 - saturation) * (r + g + b)) / 765);
}

double PusherSubPixelGetter::luminanceOf(QRgb colour)
{
    return (76 * qRed(colour) + 150 * qGreen(colour) + 29 * qBlue(colour)) / 255.0;
}

int PusherSubPixelGetter::red(QRgb colour) const
{
    return scaled(qRed(colour));
}

int PusherSubPixelGetter::green(QRgb colour) const
{
    return scaled(qGreen(colour));
}

int PusherSubPixelGetter::blue(QRgb colour) const
{
    return scaled(qBlue(colour));
}

int PusherSubPixelGetter::white(QRgb colour) const
{
    return scaled(whiteOf(colour));
}

int PusherSubPixelGetter::luminance(QRgb colour) const
{
    return scaled(luminanceOf(colour));
}

int PusherSubPixelGetter::alpha(QRgb colour) const
{
    return scaled(qAlpha(colour));
}
