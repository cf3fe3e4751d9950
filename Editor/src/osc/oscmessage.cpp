/*
 * Encodes OSC messages into a writer and decodes received ones lazily from their datagram. A
 * message built in code starts with its address and arguments already decoded. One made over wire
 * bytes keeps only the byte pointer and a Layout, and address(), argument() and arguments() decode
 * on request into mutable caches. encode writes the address, then ',' with one tag per argument,
 * then padding, then the values in the same order, so writeTags and writeValue must agree type by
 * type. A change first goes through takeOwnership and then invalidateEncoding.
 */
#include "oscmessage.h"

#include "osc/oscwriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The tag of one argument; none for types OSC output does not carry. Bools
// carry no tag inside a list.
void writeTags(OSCWriter &writer, const QVariant &value, bool inList)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        if (!inList)
            writer.writeChar(value.toBool() ? 'T' : 'F');
        break;
    case QMetaType::Int: writer.writeChar('i'); break;
    case QMetaType::LongLong: writer.writeChar('h'); break;
    case QMetaType::Double: writer.writeChar('d'); break;
    case QMetaType::QChar: writer.writeChar('c'); break;
    case QMetaType::QString: writer.writeChar('s'); break;
    case QMetaType::Float: writer.writeChar('f'); break;
    case QMetaType::QVariantList:
        writer.writeChar('[');
        for (const QVariant &element : value.toList())
            writeTags(writer, element, true);
        writer.writeChar(']');
        break;
    default:
        break;
    }
}

// Writes one argument's payload in the order writeTags gave its tag; bools and any type without a
// case write no bytes. A list writes its elements back to back, because its only framing is the
// '[' and ']' in the tags.
void writeValue(OSCWriter &writer, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int: writer.writeInt32(value.toInt()); break;
    case QMetaType::LongLong: writer.writeInt64(value.toLongLong()); break;
    // Doubles and floats go out as their IEEE bit pattern through the integer writers, so they get
    // the same byte order as integers of their width; memcpy copies the bits without aliasing.
    case QMetaType::Double: {
        const double d = value.toDouble();
        qint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        writer.writeInt64(bits);
        break;
    }
    // A QChar is sent as its UTF-16 code unit in a 32-bit word.
    case QMetaType::QChar: writer.writeInt32(value.toChar().unicode()); break;
    case QMetaType::QString: writer.writeString(value.toString()); break;
    case QMetaType::Float: {
        const float f = value.toFloat();
        qint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        writer.writeInt32(bits);
        break;
    }
    case QMetaType::QVariantList:
        for (const QVariant &element : value.toList())
            writeValue(writer, element);
        break;
    default:
        break;
    }
}


qint32 int32At(const uchar *at) { return qFromBigEndian<qint32>(at); }
qint64 int64At(const uchar *at) { return qFromBigEndian<qint64>(at); }
// Rounds up to a multiple of 4, e.g. 13 gives 16 and 16 stays 16.
int alignedUp(int offset) { return (offset + 3) & ~3; }

// One argument of a checked message: its value (invalid for tags that add
// none) and the offset after it.
QVariant wireArgument(const uchar *wire, char tag, int at, int *next)
{
    *next = at;
    // *next stays at `at` for tags that carry no data (T F N I [ ]).
    switch (tag) {
    case 'T':
    case 'F':
        return QVariant(tag == 'T');
    case 'i':
        *next = at + 4;
        return QVariant(int(int32At(wire + at)));
    case 'h':
        *next = at + 8;
        return QVariant(qlonglong(int64At(wire + at)));
    case 'f': {
        *next = at + 4;
        const qint32 bits = int32At(wire + at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Widened to double, so float and double arguments reach handlers as the same QVariant
        // type.
        return QVariant(double(value));
    }
    case 'd': {
        *next = at + 8;
        const qint64 bits = int64At(wire + at);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return QVariant(value);
    }
    case 's':
    case 'S': {
        const char *text = reinterpret_cast<const char *>(wire + at);
        const int length = int(std::strlen(text));
        *next = alignedUp(at + length + 1);
        // A symbol is stepped over but yields no argument, matching the parser's count.
        if (tag == 'S')
            return QVariant();
        // An empty string is an argument: it must not become a null QString.
        return length == 0 ? QVariant(QStringLiteral("")) : QVariant(OSCMessage::decodeText(text, length));
    }
    case 'b': {
        const int length = int(int32At(wire + at));
        *next = alignedUp(at + 4 + length);
        // An empty blob is invalid here because the parser did not count it as an argument.
        if (length == 0)
            return QVariant();
        return QVariant(QByteArray(reinterpret_cast<const char *>(wire + at + 4), length));
    }
    case 'c':
    case 'r':
    case 'm':
        *next = at + 4;
        return QVariant();
    case 't':
        *next = at + 8;
        return QVariant();
    default: // N I [ ]
        return QVariant();
    }
}

} // namespace

OSCMessage::OSCMessage(QString address)
    : OSCPacket(false)
    , m_addressDecoded(true)
    , m_argumentsDecoded(true)
    , m_address(std::move(address))
{
}

// Both flags start true and m_wire stays null, so the accessors read the members directly.
OSCMessage::OSCMessage(QString address, QList<QVariant> arguments)
    : OSCPacket(false)
    , m_addressDecoded(true)
    , m_argumentsDecoded(true)
    , m_arguments(std::move(arguments))
    , m_address(std::move(address))
{
    // The scan uses const iterators, so a list with no nulls is never detached by the non-const
    // begin/end that remove_if needs.
    const auto isNull = [](const QVariant &value) { return value.isNull(); };
    if (std::any_of(m_arguments.cbegin(), m_arguments.cend(), isNull))
        m_arguments.erase(std::remove_if(m_arguments.begin(), m_arguments.end(), isNull), m_arguments.end());
}

OSCMessage::OSCMessage(const uchar *wire, const Layout &layout)
    : OSCPacket(false)
    , m_wire(wire)
    , m_layout(layout)
{
}

QString OSCMessage::decodeText(const char *bytes, int length)
{
    // Any byte of 0x80 or above makes the whole text UTF-8. For example, "/a" is read as Latin-1,
    // while a string holding 0xC3 is read as UTF-8.
    for (int i = 0; i < length; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return QString::fromUtf8(bytes, length);
    }
    return QString::fromLatin1(bytes, length);
}

const QString &OSCMessage::address() const
{
    if (!m_addressDecoded) {
        // The range stops before the terminating zero.
        m_address = decodeText(reinterpret_cast<const char *>(m_wire + m_layout.begin),
                               m_layout.addressEnd - m_layout.begin);
        m_addressDecoded = true;
    }
    return m_address;
}

std::string_view OSCMessage::encodedAddress() const
{
    // Bytes that are not valid UTF-8 match as the text they decode to.
    if (m_addressUtf8.isNull())
        m_addressUtf8 = address().toUtf8();
    return std::string_view(m_addressUtf8.constData(), size_t(m_addressUtf8.size()));
}

bool OSCMessage::addressIsEmpty() const
{
    // A view answers from offsets without decoding the address.
    return m_wire ? m_layout.addressEnd == m_layout.begin : m_address.isEmpty();
}

int OSCMessage::argumentCount() const
{
    return m_argumentsDecoded ? m_arguments.size() : m_layout.argumentCount;
}

QVariant OSCMessage::argument(int index) const
{
    if (m_argumentsDecoded)
        return m_arguments.value(index);
    // Only valid values count toward index. For tags "Nif" and index 1, N yields nothing, i moves
    // index to 0, and f is returned. Each call walks from the first tag and decodes every earlier
    // argument again.
    if (index < 0 || index >= m_layout.argumentCount)
        return QVariant();
    int at = m_layout.argumentsBegin;
    for (int t = m_layout.tagsBegin; t < m_layout.tagsEnd; ++t) {
        QVariant value = wireArgument(m_wire, char(m_wire[t]), at, &at);
        if (value.isValid() && index-- == 0)
            return value;
    }
    return QVariant();
}

QList<QVariant> OSCMessage::arguments() const
{
    if (!m_argumentsDecoded) {
        // The parser's count of valid tags is exactly the number of values appended below.
        m_arguments.reserve(m_layout.argumentCount);
        int at = m_layout.argumentsBegin;
        for (int t = m_layout.tagsBegin; t < m_layout.tagsEnd; ++t) {
            QVariant value = wireArgument(m_wire, char(m_wire[t]), at, &at);
            if (value.isValid())
                m_arguments.append(std::move(value));
        }
        m_argumentsDecoded = true;
    }
    return m_arguments;
}

void OSCMessage::takeOwnership()
{
    if (!m_wire)
        return;
    // Both caches are filled while the wire bytes still exist; once m_wire is null, addressUtf8,
    // addressIsEmpty and argumentCount fall back to the decoded members.
    address();
    arguments();
    m_wire = nullptr;
    m_addressUtf8 = QByteArray();
}

void OSCMessage::addArgument(const QVariant &value)
{
    if (value.isNull())
        return;
    takeOwnership();
    m_arguments.append(value);
    // Clearing the flag makes encoded() rebuild the bytes with the new argument.
    invalidateEncoding();
}

void OSCMessage::encode(OSCWriter &writer) const
{
    writer.writeString(address());
    writer.writeChar(',');
    // Copied once so the tags and the values iterate the same list.
    const QList<QVariant> values = arguments();
    for (const QVariant &value : values)
        writeTags(writer, value, false);
    writer.pad();
    for (const QVariant &value : values)
        writeValue(writer, value);
}
