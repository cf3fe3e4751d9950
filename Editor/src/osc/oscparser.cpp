#include "oscparser.h"

#include "osc/oscbundle.h"
#include "osc/oscmessage.h"

#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

// One parse: the datagram's bytes and the first fault met. Offsets are 64-bit
// and every read is checked against the end of the element it belongs to.
class DatagramReader
{
public:
    DatagramReader(const uchar *data, QString *problem)
        : m_data(data), m_problem(problem)
    {
    }

    std::unique_ptr<OSCMessage> readMessage(qint64 begin, qint64 end);
    bool readBundle(qint64 begin, qint64 end, int depth, OSCBundle &into);

    bool fail(const QString &text)
    {
        if (m_problem)
            *m_problem = text;
        return false;
    }

private:
    static qint64 alignedUp(qint64 offset) { return (offset + 3) & ~qint64(3); }

    bool readString(qint64 begin, qint64 end, qint64 *terminator, qint64 *next) const;
    bool zeroPadded(qint64 from, qint64 to) const;
    bool readArgument(char tag, int index, qint64 *position, qint64 end, QList<QVariant> &arguments);
    QVariant numberAt(char tag, qint64 offset) const;
    qint32 int32At(qint64 offset) const { return qFromBigEndian<qint32>(m_data + offset); }
    qint64 int64At(qint64 offset) const { return qFromBigEndian<qint64>(m_data + offset); }
    const char *charsAt(qint64 offset) const { return reinterpret_cast<const char *>(m_data + offset); }

    const uchar *m_data;
    QString *m_problem;
};

// Addresses and most strings are ASCII, which Latin-1 decoding reads faster.
QString decodeUtf8(const char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return QString::fromUtf8(bytes, length);
    }
    return QString::fromLatin1(bytes, length);
}

bool isBundleMarker(const uchar *bytes)
{
    return std::memcmp(bytes, "#bundle\0", 8) == 0;
}

// An OSC string from begin: its terminating zero must lie before end and the
// padding after it, up to the next multiple of 4, must be zeros inside end.
bool DatagramReader::readString(qint64 begin, qint64 end, qint64 *terminator, qint64 *next) const
{
    const void *zero = std::memchr(m_data + begin, 0, size_t(end - begin));
    if (!zero)
        return false;
    *terminator = static_cast<const uchar *>(zero) - m_data;
    *next = alignedUp(*terminator + 1);
    if (*next > end)
        return false;
    return zeroPadded(*terminator + 1, *next);
}

bool DatagramReader::zeroPadded(qint64 from, qint64 to) const
{
    for (qint64 i = from; i < to; ++i) {
        if (m_data[i] != 0)
            return false;
    }
    return true;
}

// The value of an 'i', 'f', 'h' or 'd' argument whose bytes are known to lie
// within the message. A float is widened to double.
QVariant DatagramReader::numberAt(char tag, qint64 offset) const
{
    switch (tag) {
    case 'i':
        return QVariant(int(int32At(offset)));
    case 'h':
        return QVariant(qlonglong(int64At(offset)));
    case 'f': {
        const qint32 bits = int32At(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return QVariant(double(value));
    }
    default: {
        const qint64 bits = int64At(offset);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return QVariant(value);
    }
    }
}

bool DatagramReader::readArgument(char tag, int index, qint64 *position, qint64 end,
                                  QList<QVariant> &arguments)
{
    const qint64 at = *position;
    const qint64 left = end - at;
    const auto passesEnd = [&] {
        return fail(QStringLiteral("argument %1 ('%2') passes the end of the message")
                        .arg(index + 1).arg(QLatin1Char(tag)));
    };
    switch (tag) {
    case 'T':
    case 'F':
        arguments.append(QVariant(tag == 'T'));
        return true;
    case 'i':
    case 'f':
    case 'h':
    case 'd': {
        const qint64 width = (tag == 'i' || tag == 'f') ? 4 : 8;
        if (left < width)
            return passesEnd();
        arguments.append(numberAt(tag, at));
        *position = at + width;
        return true;
    }
    case 's': {
        qint64 terminator = 0;
        if (!readString(at, end, &terminator, position)) {
            return fail(QStringLiteral("string argument %1 is not zero-terminated and zero-padded "
                                       "within the message").arg(index + 1));
        }
        const int length = int(terminator - at);
        // An empty string is an argument: it must not become a null QString.
        arguments.append(length == 0 ? QVariant(QStringLiteral(""))
                                     : QVariant(decodeUtf8(charsAt(at), length)));
        return true;
    }
    case 'b': {
        if (left < 4)
            return passesEnd();
        const qint64 length = int32At(at);
        const qint64 next = alignedUp(at + 4 + length);
        if (length < 0 || next > end) {
            return fail(QStringLiteral("blob argument %1 has length %2, outside the message")
                            .arg(index + 1).arg(length));
        }
        if (!zeroPadded(at + 4 + length, next))
            return fail(QStringLiteral("blob argument %1 is not zero-padded").arg(index + 1));
        if (length > 0)
            arguments.append(QVariant(QByteArray(charsAt(at + 4), int(length))));
        *position = next;
        return true;
    }
    // Tags of OSC 1.0's optional set and of OSC 1.1 that carry nothing a
    // handler reads: skipped by their size, adding no argument. A tag whose
    // size is unknown leaves every later argument unreadable, so it still
    // drops the message.
    case 'N': // nil
    case 'I': // infinitum
    case '[': // array begin
    case ']': // array end
        return true;
    case 'c': // character
    case 'r': // RGBA colour
    case 'm': // MIDI message
    case 't': { // time tag
        const qint64 width = tag == 't' ? 8 : 4;
        if (left < width)
            return passesEnd();
        *position = at + width;
        return true;
    }
    case 'S': { // symbol, laid out as a string
        qint64 terminator = 0;
        if (!readString(at, end, &terminator, position)) {
            return fail(QStringLiteral("symbol argument %1 is not zero-terminated and zero-padded "
                                       "within the message").arg(index + 1));
        }
        return true;
    }
    default:
        return fail(QStringLiteral("unknown type tag '%1'").arg(QLatin1Char(tag)));
    }
}

std::unique_ptr<OSCMessage> DatagramReader::readMessage(qint64 begin, qint64 end)
{
    qint64 terminator = 0;
    qint64 position = 0;
    if (!readString(begin, end, &terminator, &position)) {
        fail(QStringLiteral("the address is not zero-terminated and zero-padded"));
        return nullptr;
    }
    if (m_data[begin] != '/') {
        fail(QStringLiteral("the address does not start with '/'"));
        return nullptr;
    }
    QString address = decodeUtf8(charsAt(begin), int(terminator - begin));
    QList<QVariant> arguments;
    if (position < end) {
        const qint64 tagsBegin = position;
        if (m_data[tagsBegin] != ',' || !readString(tagsBegin, end, &terminator, &position)) {
            fail(QStringLiteral("the type tags of %1 are not a zero-terminated, zero-padded "
                                "string starting with ','").arg(address));
            return nullptr;
        }
        arguments.reserve(int(terminator - tagsBegin - 1));
        for (qint64 t = tagsBegin + 1; t < terminator; ++t) {
            if (!readArgument(char(m_data[t]), int(t - tagsBegin - 1), &position, end, arguments)) {
                fail(address + QStringLiteral(": ") + *m_problem);
                return nullptr;
            }
        }
    }
    return std::make_unique<OSCMessage>(std::move(address), std::move(arguments));
}

bool DatagramReader::readBundle(qint64 begin, qint64 end, int depth, OSCBundle &into)
{
    if (depth > OSCParser::MaxBundleDepth) {
        return fail(QStringLiteral("bundles are nested deeper than %1 levels")
                        .arg(OSCParser::MaxBundleDepth));
    }
    if (end - begin < 16 || !isBundleMarker(m_data + begin))
        return fail(QStringLiteral("an element starting with '#' is not a bundle"));

    qint64 position = begin + 16; // past the marker and the time tag
    while (position < end) {
        if (end - position < 4)
            return fail(QStringLiteral("a bundle element size passes the end of its bundle"));
        const qint64 size = int32At(position);
        position += 4;
        if (size < 0 || size % 4 != 0 || size > end - position) {
            return fail(QStringLiteral("bundle element size %1 at offset %2 is negative, not a "
                                       "multiple of 4 or past the end of its bundle")
                            .arg(size).arg(position - 4));
        }
        if (size > 0) {
            if (m_data[position] == '#') {
                if (!readBundle(position, position + size, depth + 1, into))
                    return false;
            } else {
                std::unique_ptr<OSCMessage> message = readMessage(position, position + size);
                if (!message)
                    return false;
                into.addPacket(message.release());
            }
        }
        position += size;
    }
    return true;
}

} // namespace

OSCPacket *OSCParser::parse(const QByteArray &datagram, int size, QString *problem) const
{
    QString ownProblem;
    QString *report = problem ? problem : &ownProblem;
    report->clear();
    DatagramReader reader(reinterpret_cast<const uchar *>(datagram.constData()), report);

    if (size < 0 || size > datagram.size()) {
        reader.fail(QStringLiteral("size %1 is outside the %2 bytes received")
                        .arg(size).arg(datagram.size()));
        return nullptr;
    }
    if (size == 0) {
        reader.fail(QStringLiteral("the datagram is empty"));
        return nullptr;
    }
    if (size % 4 != 0) {
        reader.fail(QStringLiteral("its size %1 is not a multiple of 4").arg(size));
        return nullptr;
    }

    if (datagram.at(0) != '#')
        return reader.readMessage(0, size).release();

    auto bundle = std::make_unique<OSCBundle>();
    if (!reader.readBundle(0, size, 1, *bundle) || bundle->packets().isEmpty())
        return nullptr;
    return bundle.release();
}
