#include "recordwriter.h"

#include <QtEndian>

namespace {

// The settings whose bytes this writer reproduces: the variant form of
// Qt 5 (type id as it is, a null flag), strings and byte arrays with a null
// marker, single-precision values widened to doubles.
bool encodedHere(const QDataStream &stream)
{
    return stream.byteOrder() == QDataStream::BigEndian
           && stream.floatingPointPrecision() == QDataStream::DoublePrecision
           && stream.version() >= QDataStream::Qt_5_0;
}

constexpr quint32 NullMarker = 0xffffffffu;

} // namespace

RecordWriter::RecordWriter(QDataStream &stream)
    : m_stream(stream)
    , m_gather(encodedHere(stream))
{
}

char *RecordWriter::room(int length)
{
    if (m_used + length > Capacity)
        flush();
    if (length > Capacity)
        return nullptr;
    char *at = m_block + m_used;
    m_used += length;
    return at;
}

void RecordWriter::flush()
{
    if (m_used > 0)
        m_stream.writeRawData(m_block, m_used);
    m_used = 0;
}

QDataStream &RecordWriter::stream()
{
    flush();
    return m_stream;
}

RecordWriter &RecordWriter::operator<<(qint8 value)
{
    if (!m_gather) {
        m_stream << value;
        return *this;
    }
    *room(1) = char(value);
    return *this;
}

RecordWriter &RecordWriter::operator<<(double value)
{
    if (!m_gather) {
        m_stream << value;
        return *this;
    }
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return integer(bits);
}

RecordWriter &RecordWriter::operator<<(float value)
{
    if (!m_gather) {
        m_stream << value;
        return *this;
    }
    return *this << double(value);
}

RecordWriter &RecordWriter::operator<<(const QString &text)
{
    if (!m_gather) {
        m_stream << text;
        return *this;
    }
    if (text.isNull())
        return integer(NullMarker);
    const int length = text.size();
    integer(quint32(length * 2));
    const ushort *units = text.utf16();
    int done = 0;
    while (done < length) {
        // In pieces that fit the block, so a long text needs no block of its
        // own size.
        const int piece = qMin(length - done, Capacity / 2);
        char *out = room(piece * 2);
        for (int i = 0; i < piece; ++i)
            qToBigEndian<quint16>(units[done + i], out + 2 * i);
        done += piece;
    }
    return *this;
}

RecordWriter &RecordWriter::operator<<(const QByteArray &bytes)
{
    if (!m_gather) {
        m_stream << bytes;
        return *this;
    }
    if (bytes.isNull())
        return integer(NullMarker);
    writeBytes(bytes.constData(), uint(bytes.size()));
    return *this;
}

RecordWriter &RecordWriter::operator<<(const QPointF &point)
{
    return *this << double(point.x()) << double(point.y());
}

RecordWriter &RecordWriter::operator<<(const QPolygonF &polygon)
{
    if (!m_gather) {
        m_stream << polygon;
        return *this;
    }
    integer(quint32(polygon.size()));
    for (const QPointF &point : polygon)
        *this << point;
    return *this;
}

RecordWriter &RecordWriter::operator<<(const QVariant &value)
{
    const int type = value.userType();
    bool plain = false;
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        // A null value's flag byte is Qt's to decide.
        plain = m_gather && !value.isNull();
        break;
    default:
        break;
    }
    if (!plain) {
        stream() << value;
        return *this;
    }
    integer(quint32(type));
    *this << qint8(0);
    switch (type) {
    case QMetaType::Bool:
        return *this << *static_cast<const bool *>(value.constData());
    case QMetaType::Int:
        return *this << *static_cast<const qint32 *>(value.constData());
    case QMetaType::UInt:
        return *this << *static_cast<const quint32 *>(value.constData());
    case QMetaType::LongLong:
        return *this << *static_cast<const qint64 *>(value.constData());
    case QMetaType::ULongLong:
        return *this << *static_cast<const quint64 *>(value.constData());
    case QMetaType::Double:
        return *this << *static_cast<const double *>(value.constData());
    case QMetaType::Float:
        return *this << *static_cast<const float *>(value.constData());
    default:
        return *this << *static_cast<const QString *>(value.constData());
    }
}

void RecordWriter::writeBytes(const char *data, uint length)
{
    if (!m_gather) {
        m_stream.writeBytes(data, length);
        return;
    }
    integer(quint32(length));
    writeRawData(data, int(length));
}

void RecordWriter::writeRawData(const char *data, int length)
{
    if (length <= 0)
        return;
    if (!m_gather) {
        m_stream.writeRawData(data, length);
        return;
    }
    if (char *out = room(length))
        std::memcpy(out, data, size_t(length));
    else
        m_stream.writeRawData(data, length);
}
