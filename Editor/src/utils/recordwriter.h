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

    RecordWriter &operator<<(qint8 value);
    RecordWriter &operator<<(quint8 value) { return *this << qint8(value); }
    RecordWriter &operator<<(bool value) { return *this << qint8(value); }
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
    char *room(int length);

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
    if (!m_gather) {
        m_stream << value;
        return *this;
    }
    qToBigEndian<Integer>(value, room(int(sizeof(Integer))));
    return *this;
}
