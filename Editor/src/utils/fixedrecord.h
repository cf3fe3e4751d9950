#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

class RecordWriter;

// A fixed header record of the file format: a zeroed block of a set size
// whose fields are little-endian at fixed byte offsets (the 32-bit layout the
// files were defined with). In the stream it is one length-prefixed blob, as
// QDataStream::writeBytes writes it.
//
// Reading is bounded: a stored blob shorter than the record leaves the
// missing fields 0, a longer one is read whole (so the stream stays in step)
// and its tail is ignored. Accessors outside the record read 0 and write
// nothing.
class FixedRecord
{
public:
    // The longest record of the format; a larger size is cut to it.
    static constexpr int MaxSize = 256;

    explicit FixedRecord(int size);

    int size() const { return m_size; }
    QByteArray bytes() const { return QByteArray(m_bytes, m_size); }

    qint32 int32(int offset) const;
    quint16 uint16(int offset) const;
    double float64(int offset) const;
    // Inline: a record is filled field by field on every save.
    void setInt32(int offset, qint32 value)
    {
        if (fits(offset, 4))
            qToLittleEndian<qint32>(value, m_bytes + offset);
    }
    void setUInt16(int offset, quint16 value)
    {
        if (fits(offset, 2))
            qToLittleEndian<quint16>(value, m_bytes + offset);
    }
    void setFloat64(int offset, double value)
    {
        if (!fits(offset, 8))
            return;
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian<quint64>(bits, m_bytes + offset);
    }

    void write(QDataStream &stream) const;
    void write(RecordWriter &out) const;

    // Reads the next blob into the zeroed record; *storedLength receives the
    // blob's own length. False, with the stream failed, when the blob cannot
    // be read: cut short, or longer than MaxBlobBytes, which no record of
    // ours comes near.
    bool read(QDataStream &stream, quint32 *storedLength);

    static constexpr quint32 MaxBlobBytes = 64 * 1024;

private:
    bool fits(int offset, int bytes) const { return offset >= 0 && offset + bytes <= m_size; }

    // On the stack: records are made per save of every primitive.
    int m_size;
    char m_bytes[MaxSize];
};
