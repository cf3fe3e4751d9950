#pragma once

#include "pixMapDevices/pixeltype.h"

#include <QVector>

class CorrectionChain;

// The values a strip sends for a colour with correction: red, green and
// blue through their own chains, white, luminance and alpha through the
// white chain, then multiplied by the power scale and truncated. The
// chains' compositions are taken once per conversion, so a value costs one
// look-up; an empty chain passes values unchanged.
class PusherWCorrSubPixelGetter : public SubPixelGetter
{
public:
    void prepare(CorrectionChain &red, CorrectionChain &green, CorrectionChain &blue, CorrectionChain &white,
                 float scale);

    int red(QRgb colour) const override;
    int green(QRgb colour) const override;
    int blue(QRgb colour) const override;
    int white(QRgb colour) const override;
    int luminance(QRgb colour) const override;
    int alpha(QRgb colour) const override;
    ~PusherWCorrSubPixelGetter() override = default;

private:
    int corrected(const QVector<quint8> &table, int value) const;

    QVector<quint8> m_red;
    QVector<quint8> m_green;
    QVector<quint8> m_blue;
    QVector<quint8> m_white;
    float m_scale = 1.0f;
};
