#include "utils/fixedrecord.h"

#include "utils/recordio.h"
#include "utils/recordwriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

FixedRecord::FixedRecord(int size)
    : m_bytes(std::max(size, 0), '\0')
{
}

qint32 FixedRecord::int32(int offset) const
{
    return fits(offset, 4) ? qFromLittleEndian<qint32>(m_bytes.constData() + offset) : 0;
}

quint16 FixedRecord::uint16(int offset) const
{
    return fits(offset, 2) ? qFromLittleEndian<quint16>(m_bytes.constData() + offset) : 0;
}

double FixedRecord::float64(int offset) const
{
    if (!fits(offset, 8))
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(m_bytes.constData() + offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void FixedRecord::setInt32(int offset, qint32 value)
{
    if (fits(offset, 4))
        qToLittleEndian<qint32>(value, m_bytes.data() + offset);
}

void FixedRecord::setUInt16(int offset, quint16 value)
{
    if (fits(offset, 2))
        qToLittleEndian<quint16>(value, m_bytes.data() + offset);
}

void FixedRecord::setFloat64(int offset, double value)
{
    if (!fits(offset, 8))
        return;
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, m_bytes.data() + offset);
}

void FixedRecord::write(QDataStream &stream) const
{
    stream.writeBytes(m_bytes.constData(), uint(m_bytes.size()));
}

void FixedRecord::write(RecordWriter &out) const
{
    out.writeBytes(m_bytes.constData(), uint(m_bytes.size()));
}

bool FixedRecord::read(QDataStream &stream, quint32 *storedLength)
{
    m_bytes.fill('\0');
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (length == 0xffffffffu) // how a null blob is written
        length = 0;
    if (length > MaxBlobBytes || !RecordIO::countFits(stream, length, 1)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    QByteArray blob(int(length), '\0');
    if (stream.readRawData(blob.data(), int(length)) != int(length)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    std::copy_n(blob.constData(), std::min(blob.size(), m_bytes.size()), m_bytes.data());
    if (storedLength)
        *storedLength = length;
    return true;
}
