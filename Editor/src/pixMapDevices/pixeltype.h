#pragma once

#include <QDataStream>
#include <QRgb>
#include <QString>

class LoadedValues;

// The colour values one LED pixel can carry, read from its 32-bit colour.
// The PixelPusher strips give their own (corrected) values; only the low
// byte of each result goes on the wire.
class SubPixelGetter
{
public:
    virtual ~SubPixelGetter() = default;
    virtual int red(QRgb colour) const = 0;
    virtual int green(QRgb colour) const = 0;
    virtual int blue(QRgb colour) const = 0;
    virtual int white(QRgb colour) const = 0;
    virtual int luminance(QRgb colour) const = 0;
    virtual int alpha(QRgb colour) const = 0;
};

// The channel order of one LED pixel: which colour value goes into each byte
// the pixel takes on the wire. Written by users as a short text ("RGB",
// "BGR", "RGBW", "L", "R-G"); R, G, B are the colour components, W the
// whiteness, L the luminance and "-" a channel left dark. A plain value.
class PixelType
{
public:
    static constexpr int MaxLetters = 6;

    // "RGB".
    PixelType();
    // Upper-cased; letters other than R, G, B, W, L and "-" are dropped with
    // a warning, and at most six are kept.
    explicit PixelType(const QString &text);

    // The letters up to the terminator ("RGB" for the default).
    QString toString() const;
    // Channels (bytes) of one pixel.
    int channelCount() const { return count; }
    // The letter code at position i (0 .. channelCount() - 1).
    int letter(int i) const { return letters[i]; }

    // count, then letter slots 0 to 5: seven qint32, 28 bytes.
    void save(QDataStream &stream) const;
    // Reads what save wrote. The count comes from outside: it is held to
    // 0 .. 6 (and told through told, naming the fixture, when given), and
    // the slots past it read as the terminator.
    void load(QDataStream &stream, const LoadedValues *told = nullptr);

    // Writes the channelCount() bytes of one pixel: byte i takes the value
    // of letter order[i] (the identity without an order table). Letters the
    // getter has no value for, and order entries outside the letters, leave
    // their byte as it was.
    void fillPixel(unsigned char *out, QRgb colour, const SubPixelGetter &getter,
                   const int *order = nullptr) const;

    bool operator==(const PixelType &other) const;
    bool operator!=(const PixelType &other) const { return !(*this == other); }

    int count = 0;
    // Character codes; the slot after the last letter holds 0.
    int letters[MaxLetters + 1] = {0, 0, 0, 0, 0, 0, 0};

private:
    void append(int code);
};
