#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstring>

// Writes the bytes QDataStream's own operators would write to a stream, but
// gathers them in a block of its own and hands them over in few large
// writes: every write to a stream's device costs far more than the dozen
// bytes a value takes, and a project body is thousands of them.
//
// The encoding done here is the one of the stream settings that project
// data uses (big-endian, double precision). A stream with other settings
// gets every value through its own operator, so the bytes are the stream's
// in every case. Everything gathered is written when the writer goes out of
// scope, on flush(), and before stream() hands out the stream.
class RecordWriter
{
public:
    explicit RecordWriter(QDataStream &stream);
    ~RecordWriter() { flush(); }
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    RecordWriter &operator<<(qint8 value) { return integer(value); }
    RecordWriter &operator<<(quint8 value) { return integer(qint8(value)); }
    RecordWriter &operator<<(bool value) { return integer(qint8(value)); }
    RecordWriter &operator<<(qint16 value) { return integer(value); }
    RecordWriter &operator<<(quint16 value) { return integer(value); }
    RecordWriter &operator<<(qint32 value) { return integer(value); }
    RecordWriter &operator<<(quint32 value) { return integer(value); }
    RecordWriter &operator<<(qint64 value) { return integer(value); }
    RecordWriter &operator<<(quint64 value) { return integer(value); }
    RecordWriter &operator<<(double value);
    RecordWriter &operator<<(float value);
    RecordWriter &operator<<(const QString &text);
    RecordWriter &operator<<(const QByteArray &bytes);
    RecordWriter &operator<<(const QPointF &point);
    RecordWriter &operator<<(const QPolygonF &polygon);
    // The QVariant form: the plain kinds a value takes are written here, any
    // other through Qt's own writer.
    RecordWriter &operator<<(const QVariant &value);

    // A length-prefixed blob, as QDataStream::writeBytes writes it.
    void writeBytes(const char *data, uint length);
    void writeRawData(const char *data, int length);

    // The stream, with everything gathered so far written to it: for parts
    // that write themselves.
    QDataStream &stream();
    void flush();

    // Whether values are encoded here; false when the stream's settings are
    // not the ones this writer encodes.
    bool gathers() const { return m_gather; }

private:
    template<typename Integer>
    RecordWriter &integer(Integer value);
    // Room for length more bytes, written to the stream first when full;
    // null when the piece does not fit even an empty block.
    char *room(int length)
    {
        if (Q_LIKELY(length <= Capacity - m_used)) {
            char *at = m_block + m_used;
            m_used += length;
            return at;
        }
        return roomAfterFlush(length);
    }
    char *roomAfterFlush(int length);
    RecordWriter &writeVariantThroughStream(const QVariant &value);
    // A variant's type id and null flag, and room for valueBytes after them.
    char *variantHead(quint32 type, int valueBytes);
    template<typename Value>
    RecordWriter &plainVariant(quint32 type, Value value);

    static constexpr int Capacity = 4096;

    QDataStream &m_stream;
    bool m_gather;
    int m_used = 0;
    char m_block[Capacity];
};

// Asks for the first two cache lines of each object before a writer walks
// them: a record's values sit in many small objects spread over the heap,
// and waiting for them one after another costs more than writing them.
template<typename List>
void prefetchObjects(const List &objects)
{
    for (const auto *object : objects) {
        __builtin_prefetch(object);
        __builtin_prefetch(reinterpret_cast<const char *>(object) + 64);
    }
}

template<typename Integer>
RecordWriter &RecordWriter::integer(Integer value)
{
    if (Q_UNLIKELY(!m_gather)) {
        m_stream << value;
        return *this;
    }
    qToBigEndian<Integer>(value, room(int(sizeof(Integer))));
    return *this;
}

inline RecordWriter &RecordWriter::operator<<(double value)
{
    if (Q_UNLIKELY(!m_gather)) {
        m_stream << value;
        return *this;
    }
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian<quint64>(bits, room(8));
    return *this;
}

inline RecordWriter &RecordWriter::operator<<(float value)
{
    if (Q_UNLIKELY(!m_gather)) {
        m_stream << value;
        return *this;
    }
    return *this << double(value);
}

inline RecordWriter &RecordWriter::operator<<(const QPointF &point)
{
    if (Q_UNLIKELY(!m_gather)) {
        m_stream << point;
        return *this;
    }
    quint64 bits[2];
    const double xy[2] = {point.x(), point.y()};
    std::memcpy(bits, xy, sizeof bits);
    char *out = room(16);
    qToBigEndian<quint64>(bits[0], out);
    qToBigEndian<quint64>(bits[1], out + 8);
    return *this;
}

inline char *RecordWriter::variantHead(quint32 type, int valueBytes)
{
    char *out = room(4 + 1 + valueBytes);
    qToBigEndian<quint32>(type, out);
    out[4] = 0;
    return out + 5;
}

// Type id, null flag and value in one piece of the block.
template<typename Value>
RecordWriter &RecordWriter::plainVariant(quint32 type, Value value)
{
    qToBigEndian<Value>(value, variantHead(type, int(sizeof(Value))));
    return *this;
}

inline RecordWriter &RecordWriter::operator<<(const QVariant &value)
{
    // Read through the variant's own fields: the accessors are calls into
    // Qt, and a record is mostly variants. A null value's flag byte, and
    // every kind but the plain ones, are Qt's to write.
    const QVariant::Private &d = value.data_ptr();
    if (Q_UNLIKELY(!m_gather || d.is_null || d.is_shared))
        return writeVariantThroughStream(value);
    switch (d.type) {
    case QMetaType::Bool:
        return plainVariant<qint8>(d.type, qint8(d.data.b));
    case QMetaType::Int:
        return plainVariant<qint32>(d.type, d.data.i);
    case QMetaType::UInt:
        return plainVariant<quint32>(d.type, d.data.u);
    case QMetaType::LongLong:
        return plainVariant<qint64>(d.type, d.data.ll);
    case QMetaType::ULongLong:
        return plainVariant<quint64>(d.type, d.data.ull);
    case QMetaType::Double: {
        quint64 bits = 0;
        std::memcpy(&bits, &d.data.d, sizeof bits);
        return plainVariant<quint64>(d.type, bits);
    }
    case QMetaType::Float: {
        const double wide = double(d.data.f);
        quint64 bits = 0;
        std::memcpy(&bits, &wide, sizeof bits);
        return plainVariant<quint64>(d.type, bits);
    }
    case QMetaType::QString:
        variantHead(d.type, 0);
        return *this << *reinterpret_cast<const QString *>(&d.data);
    default:
        return writeVariantThroughStream(value);
    }
}
