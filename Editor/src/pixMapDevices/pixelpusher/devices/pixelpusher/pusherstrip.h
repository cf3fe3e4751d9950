#pragma once

#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/pixeltype.h"

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <atomic>
#include <memory>

class PixelPusher;
class PusherSubPixelGetter;
class PusherWCorrSubPixelGetter;

// One LED strip of a controller: the colours the output controller wrote,
// the strip's channel order and correction chains, and their conversion
// into the bytes of a pixel datagram. Every setter holds the owner's
// record lock and marks the strip touched, also when it changes nothing;
// the sender sends touched strips only. A setter that changes what the
// strip would send also marks it changed, until its bytes are taken.
//
// A highlight lies over the written colours: the LEDs it lights show its
// colour, the others what was written, and written colours land beneath
// it, so that its end shows them at once.
class PusherStrip
{
public:
    // Colours the strip keeps, whatever length is announced.
    static constexpr int Capacity = 2048;

    PusherStrip(PixelPusher *owner, int stripNumber, int length);
    ~PusherStrip();

    PusherStrip(const PusherStrip &) = delete;
    PusherStrip &operator=(const PusherStrip &) = delete;

    int stripNumber() const { return m_stripNumber; }
    int length() const;
    // Held to 0 .. Capacity.
    void setLength(int length);

    // Colours start .. length - 1.
    void fill(int start, QRgb colour);
    void clear();
    // Copies from position 0, as many as fit.
    void setPixels(const QVector<QRgb> &colours);
    // Copies from position start on, as many as fit; positions before 0 are
    // skipped.
    void setPixels(int start, const QVector<QRgb> &colours);
    // What the LED shows: the highlight's colour where one lights it, else
    // the colour written.
    QRgb colour(int position) const;

    // The LED at position shows the colour over what is written, until
    // clearHighlight. Positions outside the strip light nothing.
    void setHighlight(int position, QRgb colour);
    // Every LED shows what is written again.
    void clearHighlight();
    bool isHighlighted() const;

    void setPixelType(const PixelType &type);
    PixelType pixelType() const;

    // The strip's chains take the given chains' table lists and compose
    // them again at the next conversion.
    void setCorrectionChains(const CorrectionChain &red, const CorrectionChain &green, const CorrectionChain &blue,
                             const CorrectionChain &white);
    void invalidateCorrection();
    CorrectionChain &redChain() { return m_red; }
    CorrectionChain &greenChain() { return m_green; }
    CorrectionChain &blueChain() { return m_blue; }
    CorrectionChain &whiteChain() { return m_white; }

    void setUseCorrection(bool use);
    bool useCorrection() const;
    // Every value the strip sends is multiplied by it (the power budget).
    void setPowerScale(float scale);
    float powerScale() const;

    bool isTouched() const { return m_touched; }
    // What the strip sends changed since its bytes were last taken.
    bool isChanged() const { return m_changed; }

    // length x 3 bytes: one slot of 3 bytes per colour for up to three
    // channels, of 6 bytes for four or more; in each slot the second and
    // third letters trade places (so do the fifth and sixth). Clears
    // touched and changed. On the sender's thread.
    QByteArray toBytes();

private:
    void touch() { m_touched = true; }
    // Under the record lock.
    void write(int position, QRgb colour);
    QRgb shown(int position) const;
    int usable() const;

    PixelPusher *const m_owner;
    const int m_stripNumber;
    int m_length = 0;
    PixelType m_pixelType;
    std::unique_ptr<PusherSubPixelGetter> m_plain;
    std::unique_ptr<PusherWCorrSubPixelGetter> m_corrected;
    QVector<QRgb> m_colours;
    // Lit by a highlight where not 0 (its colours are opaque).
    QVector<QRgb> m_lit;
    int m_litCount = 0;
    std::atomic<bool> m_touched{false};
    std::atomic<bool> m_changed{false};
    float m_powerScale = 1.0f;
    bool m_useCorrection = true;
    CorrectionChain m_red;
    CorrectionChain m_green;
    CorrectionChain m_blue;
    CorrectionChain m_white;
};
