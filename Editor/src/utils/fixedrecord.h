#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QtGlobal>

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
    explicit FixedRecord(int size);

    int size() const { return m_bytes.size(); }
    const QByteArray &bytes() const { return m_bytes; }

    qint32 int32(int offset) const;
    quint16 uint16(int offset) const;
    double float64(int offset) const;
    void setInt32(int offset, qint32 value);
    void setUInt16(int offset, quint16 value);
    void setFloat64(int offset, double value);

    void write(QDataStream &stream) const;
    void write(RecordWriter &out) const;

    // Reads the next blob into the zeroed record; *storedLength receives the
    // blob's own length. False, with the stream failed, when the blob cannot
    // be read: cut short, or longer than MaxBlobBytes, which no record of
    // ours comes near.
    bool read(QDataStream &stream, quint32 *storedLength);

    static constexpr quint32 MaxBlobBytes = 64 * 1024;

private:
    bool fits(int offset, int bytes) const { return offset >= 0 && offset + bytes <= m_bytes.size(); }

    QByteArray m_bytes;
};
