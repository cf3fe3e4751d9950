/*
 * Computes corrected sub-pixel values from tables that prepare copies out of the four correction
 * chains; the strip calls prepare before each conversion, so look-ups use the chains as they stood
 * then.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherwcorrsubpixelgetter.h"

#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pushersubpixelgetter.h"

void PusherWCorrSubPixelGetter::prepare(CorrectionChain &red, CorrectionChain &green, CorrectionChain &blue,
                                        CorrectionChain &white, float scale)
{
    m_red = red.combinedTable();
    m_green = green.combinedTable();
    m_blue = blue.combinedTable();
    m_white = white.combinedTable();
    m_scale = scale;
}

int PusherWCorrSubPixelGetter::corrected(const QVector<quint8> &table, int value) const
{
    // An empty table passes the value; otherwise the value is clamped into the table, so with 16
    // entries a value of 200 reads entry 15. The entry is then scaled and truncated.
    const int entry = table.isEmpty() ? value : table.at(qBound(0, value, table.size() - 1));
    return int(entry * m_scale);
}

int PusherWCorrSubPixelGetter::red(QRgb colour) const
{
    return corrected(m_red, qRed(colour));
}

int PusherWCorrSubPixelGetter::green(QRgb colour) const
{
    return corrected(m_green, qGreen(colour));
}

int PusherWCorrSubPixelGetter::blue(QRgb colour) const
{
    return corrected(m_blue, qBlue(colour));
}

int PusherWCorrSubPixelGetter::white(QRgb colour) const
{
    return corrected(m_white, PusherSubPixelGetter::whiteOf(colour));
}

int PusherWCorrSubPixelGetter::luminance(QRgb colour) const
{
    // Luminance is truncated to an int before the look-up and shares the white table, as alpha
    // does.
    return corrected(m_white, int(PusherSubPixelGetter::luminanceOf(colour)));
}

int PusherWCorrSubPixelGetter::alpha(QRgb colour) const
{
    return corrected(m_white, qAlpha(colour));
}
