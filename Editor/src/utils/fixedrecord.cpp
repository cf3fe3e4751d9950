#include "utils/fixedrecord.h"

#include "utils/recordio.h"
#include "utils/recordwriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

FixedRecord::FixedRecord(int size)
    : m_size(std::clamp(size, 0, MaxSize))
{
    Q_ASSERT(size <= MaxSize);
    std::memset(m_bytes, 0, size_t(m_size));
}

qint32 FixedRecord::int32(int offset) const
{
    // A read that would run past the record gives 0 instead of bytes beyond m_size.
    return fits(offset, 4) ? qFromLittleEndian<qint32>(m_bytes + offset) : 0;
}

quint16 FixedRecord::uint16(int offset) const
{
    return fits(offset, 2) ? qFromLittleEndian<quint16>(m_bytes + offset) : 0;
}

double FixedRecord::float64(int offset) const
{
    if (!fits(offset, 8))
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(m_bytes + offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void FixedRecord::write(QDataStream &stream) const
{
    stream.writeBytes(m_bytes, uint(m_size));
}

void FixedRecord::write(RecordWriter &out) const
{
    out.writeBytes(m_bytes, uint(m_size));
}

bool FixedRecord::read(QDataStream &stream, quint32 *storedLength)
{
    // Zeroing first means a short or failed read leaves every missing field 0.
    std::memset(m_bytes, 0, size_t(m_size));
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (length == 0xffffffffu) // how a null blob is written
        length = 0;
    // A length that RecordIO::countFits refuses for this stream is also marked corrupt, before any
    // buffer is allocated.
    if (length > MaxBlobBytes || !RecordIO::countFits(stream, length, 1)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    QByteArray blob(int(length), '\0');
    if (stream.readRawData(blob.data(), int(length)) != int(length)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    // The blob is read whole so the stream stays aligned, and only the first m_size bytes are
    // kept. A 64-byte record reading an 80-byte blob consumes all 80 bytes and keeps 64.
    std::copy_n(blob.constData(), std::min(blob.size(), m_size), m_bytes);
    if (storedLength)
        *storedLength = length;
    return true;
}
