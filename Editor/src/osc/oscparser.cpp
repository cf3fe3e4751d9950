#include "oscparser.h"

#include "osc/oscbundle.h"
#include "osc/oscdatagram.h"
#include "osc/oscmessage.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>

namespace {

// One parse: the datagram's bytes and the first fault met. Offsets are 64-bit
// and every read is checked against the end of the element it belongs to.
// Only where things lie is noted; values are decoded when a handler asks.
class DatagramReader
{
public:
    DatagramReader(const uchar *data, QString *problem)
        : m_data(data), m_problem(problem)
    {
    }

    bool readMessage(qint64 begin, qint64 end, OSCMessage::Layout *layout);
    bool readBundle(qint64 begin, qint64 end, int depth, std::vector<OSCMessage::Layout> &into);

    bool fail(const QString &text)
    {
        if (m_problem)
            *m_problem = text;
        return false;
    }

private:
    static qint64 alignedUp(qint64 offset) { return (offset + 3) & ~qint64(3); }

    bool readString(qint64 begin, qint64 end, qint64 *terminator, qint64 *next, bool *ascii = nullptr) const;
    bool zeroPadded(qint64 from, qint64 to) const;
    bool readArgument(char tag, int index, qint64 *position, qint64 end, int *arguments);
    qint32 int32At(qint64 offset) const { return qFromBigEndian<qint32>(m_data + offset); }

    const uchar *m_data;
    QString *m_problem;
};

bool isAscii(const uchar *bytes, qint64 length)
{
    for (qint64 i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

bool isBundleMarker(const uchar *bytes)
{
    return std::memcmp(bytes, "#bundle\0", 8) == 0;
}

// An OSC string from begin: its terminating zero must lie before end and the
// padding after it, up to the next multiple of 4, must be zeros inside end.
// *ascii (if given) tells whether every byte before the zero is below 0x80.
bool DatagramReader::readString(qint64 begin, qint64 end, qint64 *terminator, qint64 *next, bool *ascii) const
{
    if ((begin | end) % 4 == 0) {
        // Elements are word aligned: a word at a time, which for the short
        // strings of OSC beats a call to memchr.
        quint32 highBits = 0;
        for (qint64 at = begin; at < end; at += 4) {
            const quint32 word = qFromLittleEndian<quint32>(m_data + at);
            // The lowest flagged byte is the first zero; flags above it may
            // be false.
            const quint32 zeroBytes = (word - 0x01010101u) & ~word & 0x80808080u;
            if (zeroBytes == 0) {
                highBits |= word;
                continue;
            }
            const int zero = qCountTrailingZeroBits(zeroBytes) / 8;
            const quint32 before = zero == 0 ? 0 : word & (0xFFFFFFFFu >> (32 - 8 * zero));
            highBits |= before;
            *terminator = at + zero;
            *next = at + 4;
            if (ascii)
                *ascii = (highBits & 0x80808080u) == 0;
            // The padding: every byte after the zero.
            return (word & ~(0xFFFFFFFFu >> (24 - 8 * zero))) == 0;
        }
        return false;
    }
    const void *zero = std::memchr(m_data + begin, 0, size_t(end - begin));
    if (!zero)
        return false;
    *terminator = static_cast<const uchar *>(zero) - m_data;
    *next = alignedUp(*terminator + 1);
    if (*next > end)
        return false;
    if (ascii)
        *ascii = isAscii(m_data + begin, *terminator - begin);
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

// Checks one argument and steps over it; *arguments counts those that a
// handler will see.
bool DatagramReader::readArgument(char tag, int index, qint64 *position, qint64 end, int *arguments)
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
        ++*arguments;
        return true;
    case 'i':
    case 'f':
    case 'h':
    case 'd': {
        const qint64 width = (tag == 'i' || tag == 'f') ? 4 : 8;
        if (left < width)
            return passesEnd();
        ++*arguments;
        *position = at + width;
        return true;
    }
    case 's': {
        qint64 terminator = 0;
        if (!readString(at, end, &terminator, position)) {
            return fail(QStringLiteral("string argument %1 is not zero-terminated and zero-padded "
                                       "within the message").arg(index + 1));
        }
        ++*arguments;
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
            ++*arguments;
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

bool DatagramReader::readMessage(qint64 begin, qint64 end, OSCMessage::Layout *layout)
{
    qint64 terminator = 0;
    qint64 position = 0;
    bool ascii = true;
    if (!readString(begin, end, &terminator, &position, &ascii))
        return fail(QStringLiteral("the address is not zero-terminated and zero-padded"));
    if (m_data[begin] != '/')
        return fail(QStringLiteral("the address does not start with '/'"));
    layout->begin = int(begin);
    layout->addressEnd = int(terminator);
    layout->asciiAddress = ascii;
    layout->tagsBegin = layout->tagsEnd = 0;
    layout->argumentCount = 0;
    const auto address = [this, begin, addressEnd = terminator] {
        return OSCMessage::decodeText(reinterpret_cast<const char *>(m_data + begin), int(addressEnd - begin));
    };
    if (position < end) {
        const qint64 tagsBegin = position;
        if (m_data[tagsBegin] != ',' || !readString(tagsBegin, end, &terminator, &position)) {
            return fail(QStringLiteral("the type tags of %1 are not a zero-terminated, zero-padded "
                                       "string starting with ','").arg(address()));
        }
        layout->tagsBegin = int(tagsBegin + 1);
        layout->tagsEnd = int(terminator);
        layout->argumentsBegin = int(position);
        for (qint64 t = tagsBegin + 1; t < terminator; ++t) {
            if (!readArgument(char(m_data[t]), int(t - tagsBegin - 1), &position, end, &layout->argumentCount))
                return fail(address() + QStringLiteral(": ") + *m_problem);
        }
    }
    return true;
}

bool DatagramReader::readBundle(qint64 begin, qint64 end, int depth, std::vector<OSCMessage::Layout> &into)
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
                OSCMessage::Layout layout;
                if (!readMessage(position, position + size, &layout))
                    return false;
                into.push_back(layout);
            }
        }
        position += size;
    }
    return true;
}

} // namespace

bool OSCParser::parse(const QByteArray &datagram, int size, OSCDatagram &into, QString *problem) const
{
    QString ownProblem;
    QString *report = problem ? problem : &ownProblem;
    if (!report->isNull())
        report->clear();
    into.clear();
    const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());
    DatagramReader reader(bytes, report);

    if (size < 0 || size > datagram.size()) {
        return reader.fail(QStringLiteral("size %1 is outside the %2 bytes received")
                               .arg(size).arg(datagram.size()));
    }
    if (size == 0)
        return reader.fail(QStringLiteral("the datagram is empty"));
    if (size % 4 != 0)
        return reader.fail(QStringLiteral("its size %1 is not a multiple of 4").arg(size));

    into.m_wire = bytes;
    if (datagram.at(0) != '#') {
        OSCMessage::Layout layout;
        if (!reader.readMessage(0, size, &layout)) {
            into.clear();
            return false;
        }
        into.m_layouts.push_back(layout);
        return true;
    }
    into.m_bundle = true;
    if (!reader.readBundle(0, size, 1, into.m_layouts) || into.m_layouts.empty()) {
        into.clear();
        return false;
    }
    return true;
}

OSCPacket *OSCParser::parse(const QByteArray &datagram, int size, QString *problem) const
{
    OSCDatagram views;
    if (!parse(datagram, size, views, problem))
        return nullptr;
    const auto owned = [&](int index) {
        const OSCMessage view = views.message(index);
        return new OSCMessage(view.address(), view.arguments());
    };
    if (!views.isBundle())
        return owned(0);
    auto *bundle = new OSCBundle;
    for (int i = 0; i < views.messageCount(); ++i)
        bundle->addPacket(owned(i));
    return bundle;
}
