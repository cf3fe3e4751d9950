#include "oscmessage.h"

#include "osc/oscwriter.h"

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

void writeValue(OSCWriter &writer, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int: writer.writeInt32(value.toInt()); break;
    case QMetaType::LongLong: writer.writeInt64(value.toLongLong()); break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        qint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        writer.writeInt64(bits);
        break;
    }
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

} // namespace

OSCMessage::OSCMessage(QString address)
    : OSCPacket(false)
    , m_address(std::move(address))
{
}

OSCMessage::OSCMessage(QString address, QList<QVariant> arguments)
    : OSCPacket(false)
    , m_arguments(std::move(arguments))
    , m_address(std::move(address))
{
    const auto isNull = [](const QVariant &value) { return value.isNull(); };
    if (std::any_of(m_arguments.cbegin(), m_arguments.cend(), isNull))
        m_arguments.erase(std::remove_if(m_arguments.begin(), m_arguments.end(), isNull), m_arguments.end());
}

void OSCMessage::addArgument(const QVariant &value)
{
    if (value.isNull())
        return;
    m_arguments.append(value);
    invalidateEncoding();
}

void OSCMessage::encode(OSCWriter &writer) const
{
    writer.writeString(m_address);
    writer.writeChar(',');
    for (const QVariant &value : m_arguments)
        writeTags(writer, value, false);
    writer.pad();
    for (const QVariant &value : m_arguments)
        writeValue(writer, value);
}
