/*
 * Gathers values into a fixed block in the stream's own encoding and writes the block out when the
 * next value does not fit, on flush, and before stream() hands out the stream. Each operator first
 * checks m_gather and, when it is false, passes the value straight to the stream's own operator.
 */
#include "recordwriter.h"

#include <QtEndian>

namespace {

// The settings whose bytes this writer reproduces: the variant form of
// Qt 5 (type id as it is, a null flag), strings and byte arrays with a null
// marker, single-precision values widened to doubles.
bool encodedHere(const QDataStream &stream)
{
    // Checked once, in the constructor: settings changed on the stream later do not change whether
    // this writer gathers.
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

char *RecordWriter::roomAfterFlush(int length)
{
    flush();
    // Called when the fast path found no room. The block is now empty, so only a piece larger than
    // the whole block gets null, and the caller writes that piece straight to the stream.
    if (length > Capacity)
        return nullptr;
    m_used = length;
    return m_block;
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

RecordWriter &RecordWriter::writeVariantThroughStream(const QVariant &value)
{
    stream() << value;
    return *this;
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
    const QChar *units = text.constData();
    int done = 0;
    while (done < length) {
        // In pieces that fit the block, so a long text needs no block of its
        // own size.
        const int piece = qMin(length - done, Capacity / 2);
        // Example: 3000 characters go out as pieces of 2048 and 952, each at most 4096 bytes, so
        // room() never returns null here.
        char *out = room(piece * 2);
        for (int i = 0; i < piece; ++i)
            qToBigEndian<quint16>(units[done + i].unicode(), out + 2 * i);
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
