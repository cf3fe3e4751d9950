/*
 * Describes the channel order of one LED as up to MaxLetters letter codes: it is read from text or
 * a stream, written back, and used to turn one colour into that many output bytes. The letters sit
 * in letters[0..count) with a 0 after them, so append and load both keep a terminator at
 * letters[count] or letters[MaxLetters].
 */
#include "pixMapDevices/pixeltype.h"

#include "utils/loadedvalues.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

bool isChannelLetter(QChar c)
{
    return c == QLatin1Char('R') || c == QLatin1Char('G') || c == QLatin1Char('B')
        || c == QLatin1Char('W') || c == QLatin1Char('L') || c == QLatin1Char('-');
}

} // namespace

PixelType::PixelType()
{
    append('R');
    append('G');
    append('B');
}

// Case is ignored and each unknown character is warned about and skipped, so "rgbx" gives RGB;
// letters past MaxLetters are dropped without a word.
PixelType::PixelType(const QString &text)
{
    const QString upper = text.toUpper();
    for (const QChar c : upper) {
        if (!isChannelLetter(c)) {
            qWarning().noquote() << "Unknow pixel type:" << QStringLiteral("'%1'").arg(c);
            continue;
        }
        if (count < MaxLetters)
            append(c.unicode());
    }
}

// The caller must keep count below MaxLetters, since the terminator is written one slot further
// on.
void PixelType::append(int code)
{
    letters[count++] = code;
    letters[count] = 0;
}

QString PixelType::toString() const
{
    QString text;
    for (int i = 0; i < count && letters[i] != 0; ++i) {
        const int code = letters[i];
        text.append(code > 0 && code <= 0xFFFF ? QChar(code) : QChar(QChar::ReplacementCharacter));
    }
    return text;
}

// Every one of the MaxLetters slots is written whatever count is, so each record has the same
// size.
void PixelType::save(QDataStream &stream) const
{
    stream << qint32(count);
    for (int i = 0; i < MaxLetters; ++i)
        stream << qint32(letters[i]);
}

// The whole record is read before any of it is used. The count is held to 0..MaxLetters (told also
// reports it), and slots from count onwards are zeroed.
void PixelType::load(QDataStream &stream, const LoadedValues *told)
{
    qint32 storedCount = 0;
    stream >> storedCount;
    qint32 stored[MaxLetters] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < MaxLetters; ++i)
        stream >> stored[i];
    if (stream.status() != QDataStream::Ok) {
        // Nothing of a cut record is taken: the caller sees the failed stream.
        return;
    }
    const QString what = QCoreApplication::translate("PixelType", "letter count of the pixel type");
    count = told ? told->held(what, storedCount, 0, MaxLetters) : qBound(0, int(storedCount), MaxLetters);
    for (int i = 0; i < MaxLetters; ++i)
        letters[i] = i < count ? int(stored[i]) : 0;
    letters[MaxLetters] = 0;
}

// Writes count bytes: slot i gets the letter at order[i], so RGB with order {1, 0, 2} gives G, R,
// B. An out-of-range position or an unknown letter leaves its byte as it was.
void PixelType::fillPixel(unsigned char *out, QRgb colour, const SubPixelGetter &getter,
                          const int *order) const
{
    for (int i = 0; i < count; ++i) {
        const int position = order ? order[i] : i;
        if (position < 0 || position >= count)
            continue;
        switch (letters[position]) {
        case '-': out[i] = 0; break;
        case 'R': out[i] = static_cast<unsigned char>(getter.red(colour)); break;
        case 'G': out[i] = static_cast<unsigned char>(getter.green(colour)); break;
        case 'B': out[i] = static_cast<unsigned char>(getter.blue(colour)); break;
        case 'W': out[i] = static_cast<unsigned char>(getter.white(colour)); break;
        case 'L': out[i] = static_cast<unsigned char>(getter.luminance(colour)); break;
        case 'A': out[i] = static_cast<unsigned char>(getter.alpha(colour)); break;
        default: break;
        }
    }
}

// Only the first count letters are compared.
bool PixelType::operator==(const PixelType &other) const
{
    if (count != other.count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (letters[i] != other.letters[i])
            return false;
    }
    return true;
}
