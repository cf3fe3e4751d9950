/*
 * Holds one strip's written colours and its highlight overlay in two arrays of Capacity entries,
 * and turns them into the strip's share of a pixel datagram. Colours arrive through fill, clear
 * and setPixels and highlights through setHighlight, each taking the owning controller's lock and
 * raising m_changed only when what the strip would send differs. toBytes then picks the plain or
 * the corrected sub-pixel getter, prepares it with the power scale and packs each shown colour
 * into slots through the pixel type, clearing the touched and changed flags for the sender.
 */
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"

#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pushersubpixelgetter.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherwcorrsubpixelgetter.h"

#include <QMutexLocker>

#include <cstring>

namespace {

// Per byte of a pixel, the letter it takes: the second and third letters
// trade places, and so do the fifth and sixth.
const int WireOrder[PixelType::MaxLetters] = {0, 2, 1, 3, 5, 4};

} // namespace

// Both arrays get Capacity zeroed entries at once, so length changes never reallocate and a 0 in
// m_lit reads as unlit; a length of -5 is kept as 0, one of 5000 as Capacity.
PusherStrip::PusherStrip(PixelPusher *owner, int stripNumber, int length)
    : m_owner(owner)
    , m_stripNumber(stripNumber)
    , m_length(qBound(0, length, Capacity))
    , m_plain(std::make_unique<PusherSubPixelGetter>())
    , m_corrected(std::make_unique<PusherWCorrSubPixelGetter>())
    , m_colours(Capacity, 0)
    , m_lit(Capacity, 0)
{
}

PusherStrip::~PusherStrip() = default;

int PusherStrip::length() const
{
    QMutexLocker locker(m_owner->lock());
    return m_length;
}

void PusherStrip::setLength(int length)
{
    QMutexLocker locker(m_owner->lock());
    m_length = qBound(0, length, Capacity);
}

int PusherStrip::usable() const
{
    return qMin(m_length, Capacity);
}

// An equal colour is skipped so a repeated frame leaves the strip unchanged. Under a highlight the
// new colour lands beneath it without a change, since the LED keeps showing the highlight. Callers
// bound position and touch the strip themselves.
void PusherStrip::write(int position, QRgb colour)
{
    if (m_colours.at(position) == colour)
        return;
    m_colours[position] = colour;
    if (m_lit.at(position) == 0)
        m_changed = true;
}

QRgb PusherStrip::shown(int position) const
{
    const QRgb lit = m_lit.at(position);
    return lit != 0 ? lit : m_colours.at(position);
}

void PusherStrip::fill(int start, QRgb colour)
{
    QMutexLocker locker(m_owner->lock());
    // A negative start begins at 0; a start at or past the length writes nothing but still touches
    // the strip.
    for (int i = qMax(0, start); i < usable(); ++i)
        write(i, colour);
    touch();
}

void PusherStrip::clear()
{
    QMutexLocker locker(m_owner->lock());
    for (int i = 0; i < usable(); ++i)
        write(i, 0);
    touch();
}

void PusherStrip::setPixels(const QVector<QRgb> &colours)
{
    setPixels(0, colours);
}

void PusherStrip::setPixels(int start, const QVector<QRgb> &colours)
{
    QMutexLocker locker(m_owner->lock());
    const int end = usable();
    for (int c = 0; c < colours.size(); ++c) {
        // Widened to 64 bits so a start near the int maximum cannot overflow. With start -2, five
        // colours and length 2, the first two are skipped, the next two land at 0 and 1, and the
        // fifth ends the loop.
        const qint64 position = qint64(start) + c;
        if (position >= end)
            break;
        if (position >= 0)
            write(int(position), colours.at(c));
    }
    touch();
}

QRgb PusherStrip::colour(int position) const
{
    QMutexLocker locker(m_owner->lock());
    // Bounded by Capacity rather than the length, so a position past the length still reports the
    // colour kept there; positions outside the arrays give 0.
    return position >= 0 && position < Capacity ? shown(position) : 0;
}

void PusherStrip::setHighlight(int position, QRgb colour)
{
    QMutexLocker locker(m_owner->lock());
    // A colour of 0 would read as unlit in m_lit, so it is refused. Lighting a position that is
    // already lit replaces its colour without counting it twice.
    if (position < 0 || position >= usable() || colour == 0)
        return;
    if (m_lit.at(position) == 0)
        ++m_litCount;
    if (shown(position) != colour)
        m_changed = true;
    m_lit[position] = colour;
    touch();
}

void PusherStrip::clearHighlight()
{
    QMutexLocker locker(m_owner->lock());
    // With nothing lit the strip is not touched. A lit LED whose highlight equals the written
    // colour shows no change once cleared, so it does not mark the strip changed.
    if (m_litCount == 0)
        return;
    for (int i = 0; i < Capacity; ++i) {
        if (m_lit.at(i) != 0 && m_lit.at(i) != m_colours.at(i))
            m_changed = true;
    }
    std::fill(m_lit.begin(), m_lit.end(), QRgb(0));
    m_litCount = 0;
    touch();
}

bool PusherStrip::isHighlighted() const
{
    QMutexLocker locker(m_owner->lock());
    return m_litCount > 0;
}

void PusherStrip::setPixelType(const PixelType &type)
{
    QMutexLocker locker(m_owner->lock());
    if (!(m_pixelType == type))
        m_changed = true;
    m_pixelType = type;
}

PixelType PusherStrip::pixelType() const
{
    QMutexLocker locker(m_owner->lock());
    return m_pixelType;
}

void PusherStrip::setCorrectionChains(const CorrectionChain &red, const CorrectionChain &green,
                                      const CorrectionChain &blue, const CorrectionChain &white)
{
    QMutexLocker locker(m_owner->lock());
    m_red.setTables(red.tables());
    m_green.setTables(green.tables());
    m_blue.setTables(blue.tables());
    m_white.setTables(white.tables());
}

// Drops each chain's composed table so the next toBytes composes it again, and marks the strip
// changed so that conversion is sent.
void PusherStrip::invalidateCorrection()
{
    m_red.invalidate();
    m_green.invalidate();
    m_blue.invalidate();
    m_white.invalidate();
    m_changed = true;
}

void PusherStrip::setUseCorrection(bool use)
{
    QMutexLocker locker(m_owner->lock());
    if (m_useCorrection != use)
        m_changed = true;
    m_useCorrection = use;
}

bool PusherStrip::useCorrection() const
{
    QMutexLocker locker(m_owner->lock());
    return m_useCorrection;
}

void PusherStrip::setPowerScale(float scale)
{
    QMutexLocker locker(m_owner->lock());
    m_powerScale = scale;
}

float PusherStrip::powerScale() const
{
    QMutexLocker locker(m_owner->lock());
    return m_powerScale;
}

QByteArray PusherStrip::toBytes()
{
    QMutexLocker locker(m_owner->lock());
    const int blockSize = m_length * 3;
    QByteArray block(blockSize, '\0');
    const int channels = m_pixelType.channelCount();
    const int slot = channels <= 3 ? 3 : 6;
    const SubPixelGetter *getter = m_plain.get();
    // The corrected getter is used only when a red, green or blue chain has tables; a white chain
    // alone leaves the plain getter.
    if (m_useCorrection && !(m_red.isEmpty() && m_green.isEmpty() && m_blue.isEmpty())) {
        m_corrected->prepare(m_red, m_green, m_blue, m_white, m_powerScale);
        getter = m_corrected.get();
    } else {
        m_plain->prepare(m_powerScale);
    }
    auto *out = reinterpret_cast<unsigned char *>(block.data());
    unsigned char pixel[PixelType::MaxLetters];
    // The block holds length x 3 bytes whatever the slot size, so with four or more channels a
    // strip of length 4 gives 12 bytes carrying colours 0 and 1 at offsets 0 and 6.
    for (int k = 0; k * slot < blockSize && k < Capacity; ++k) {
        // Zeroing first leaves channels the pixel type does not fill at 0; the copy takes the
        // channel count, cut short at the block's end, and the rest of a slot keeps the block's
        // zeros.
        std::memset(pixel, 0, sizeof(pixel));
        m_pixelType.fillPixel(pixel, shown(k), *getter, WireOrder);
        const int offset = k * slot;
        std::memcpy(out + offset, pixel, size_t(qMin(channels, blockSize - offset)));
    }
    m_touched = false;
    m_changed = false;
    return block;
}
