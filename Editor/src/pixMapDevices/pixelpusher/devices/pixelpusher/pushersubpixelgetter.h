#pragma once

#include "pixMapDevices/pixeltype.h"

// The values a strip sends for a colour, without correction: each
// component, the whiteness and the luminance, multiplied by the power
// scale fixed at prepare and truncated.
class PusherSubPixelGetter : public SubPixelGetter
{
public:
    // The whiteness of a colour: its component sum weighted by how little
    // saturated it is, 0 .. 255.
    static int whiteOf(QRgb colour);
    // (76 r + 150 g + 29 b) / 255, 0 .. 255.
    static double luminanceOf(QRgb colour);

    // Takes the scale for the conversion that follows.
    void prepare(float scale) { m_scale = scale; }

    int red(QRgb colour) const override;
    int green(QRgb colour) const override;
    int blue(QRgb colour) const override;
    int white(QRgb colour) const override;
    int luminance(QRgb colour) const override;
    int alpha(QRgb colour) const override;
    ~PusherSubPixelGetter() override = default;

private:
    int scaled(double value) const { return int(value * m_scale); }

    float m_scale = 1.0f;
};
