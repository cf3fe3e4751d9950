/*
 * Two readers of a QVariant from outside data. readPlainVariant reads the type id and null flag
 * itself, then does a typed read for each accepted type. readBoundedVariant first lets
 * VariantScanner walk the encoded value on the device, skipping bytes and checking each count
 * against what is left and against the nesting depth. Only when the walk finds that the value fits
 * does it seek back to the start and hand the read to Qt's own operator.
 */
#include "variantreader.h"

#include <QDebug>
#include <QIODevice>

namespace {

template<typename T>
bool readAs(QDataStream &stream, QVariant &value)
{
    T v{};
    stream >> v;
    // A failed read leaves value as it was.
    if (stream.status() != QDataStream::Ok)
        return false;
    value = QVariant::fromValue(v);
    return true;
}

// Value types whose stream form has a fixed size and no counts: Qt's own
// reader is safe for them.
bool isFixedSizeValue(quint32 typeId)
{
    switch (typeId) {
    case QMetaType::QChar:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

bool readFixedSize(QDataStream &stream, quint32 typeId, QVariant &value)
{
    // A default-constructed variant of the type gives storage that QMetaType::load fills in place.
    // value only changes after both the load and the stream succeed.
    QVariant v(int(typeId), nullptr);
    if (!QMetaType::load(stream, int(typeId), v.data()) || stream.status() != QDataStream::Ok)
        return false;
    value = v;
    return true;
}

} // namespace

bool readPlainVariant(QDataStream &stream, QVariant &value)
{
    quint32 typeId = 0;
    qint8 isNull = 0;
    stream >> typeId >> isNull;
    if (stream.status() != QDataStream::Ok)
        return false;

    switch (typeId) {
    case QMetaType::UnknownType:
        // An invalid type id has no value bytes after its flag.
        value = QVariant();
        return true;
    case QMetaType::Bool: return readAs<bool>(stream, value);
    case QMetaType::Int: return readAs<qint32>(stream, value);
    case QMetaType::UInt: return readAs<quint32>(stream, value);
    case QMetaType::LongLong: return readAs<qint64>(stream, value);
    case QMetaType::ULongLong: return readAs<quint64>(stream, value);
    case QMetaType::Double: return readAs<double>(stream, value);
    case QMetaType::Float: return readAs<float>(stream, value);
    case QMetaType::QString: return readAs<QString>(stream, value);
    case QMetaType::QByteArray: return readAs<QByteArray>(stream, value);
    default:
        if (isFixedSizeValue(typeId))
            return readFixedSize(stream, typeId, value);
        // The type id is logged, and the stream is failed so that callers stop reading this
        // record.
        qWarning() << "Saved value of type" << typeId << "is not a plain value; the data is refused";
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
}

namespace {

// Deeper than anything the editor writes; shallow enough for Qt's recursion.
constexpr int MaxNesting = 32;

// The result of walking one variant; only Fits lets the value be read.
enum class Scan {
    Fits,    // the value's counts fit the bytes that are left
    Broken,  // a count is impossible, the nesting too deep, or the data ends
    Unknown, // a type whose layout is not walked here
};

// Pictures, pens, brushes, dates and user types have readers of their own
// that trust counts and sizes (a pen's dash list, an image's dimensions);
// stored parameter values never are of those kinds.

class VariantScanner
{
public:
    explicit VariantScanner(QDataStream &stream) : m_stream(stream), m_device(stream.device()) {}

    Scan variant(int depth)
    {
        // Depth rises by one per list or map level, so at most 33 nested variants are walked
        // before the value counts as broken.
        if (depth > MaxNesting)
            return Scan::Broken;
        quint32 type = 0;
        qint8 isNull = 0;
        m_stream >> type >> isNull;
        if (m_stream.status() != QDataStream::Ok)
            return Scan::Broken;
        return value(type, depth);
    }

private:
    // Meaningful only on a seekable device, which readBoundedVariant makes sure of before it
    // builds a scanner.
    qint64 remaining() const { return m_device->size() - m_device->pos(); }

    bool skip(qint64 bytes)
    {
        // A length beyond the data is refused before any seek, so a bogus length never moves the
        // device past its end.
        if (bytes < 0 || bytes > remaining())
            return false;
        return m_device->seek(m_device->pos() + bytes);
    }

    // A count of elements of at least minimumSize bytes each, checked
    // against what is left.
    bool count(qint64 minimumSize, quint32 *n)
    {
        m_stream >> *n;
        // The product is taken in 64 bits. Example: 4294967295 elements of 16 bytes is about 68.7
        // GB, far above any remaining size, so the check fails instead of wrapping.
        return m_stream.status() == QDataStream::Ok && qint64(*n) * minimumSize <= remaining();
    }

    // QString and QByteArray: a byte length, 0xffffffff for null.
    bool lengthPrefixed()
    {
        quint32 length = 0;
        m_stream >> length;
        if (m_stream.status() != QDataStream::Ok)
            return false;
        // A null marker is followed by no bytes.
        return length == 0xffffffffu || skip(length);
    }

    Scan fitsIf(bool ok) { return ok ? Scan::Fits : Scan::Broken; }

    Scan value(quint32 type, int depth)
    {
        // A float is written in the stream's precision: 8 bytes under DoublePrecision, 4
        // otherwise.
        const qint64 real = m_stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
        quint32 n = 0;
        switch (type) {
        case QMetaType::UnknownType:
            return Scan::Fits;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return fitsIf(skip(1));
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::QChar:
            return fitsIf(skip(2));
        case QMetaType::Int:
        case QMetaType::UInt:
            return fitsIf(skip(4));
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return fitsIf(skip(8));
        case QMetaType::Float:
            return fitsIf(skip(real));
        case QMetaType::QPoint:
        case QMetaType::QSize:
            return fitsIf(skip(8));
        case QMetaType::QPointF:
        case QMetaType::QSizeF:
        case QMetaType::QRect:
        case QMetaType::QLine:
            return fitsIf(skip(16));
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            return fitsIf(skip(32));
        case QMetaType::QColor:
            return fitsIf(skip(11));
        case QMetaType::QString:
        case QMetaType::QByteArray:
            return fitsIf(lengthPrefixed());
        case QMetaType::QStringList:
        case QMetaType::QByteArrayList:
            // Each string or byte array needs at least its 4-byte length, hence the minimum of 4.
            if (!count(4, &n))
                return Scan::Broken;
            for (quint32 i = 0; i < n; ++i) {
                if (!lengthPrefixed())
                    return Scan::Broken;
            }
            return Scan::Fits;
        case QMetaType::QPolygon:
            return fitsIf(count(8, &n) && skip(qint64(n) * 8));
        case QMetaType::QPolygonF:
            return fitsIf(count(16, &n) && skip(qint64(n) * 16));
        case QMetaType::QVariantList:
            // Each element is at least a 4-byte type id and a 1-byte null flag, hence 5. The
            // elements themselves are then walked one by one.
            if (!count(5, &n))
                return Scan::Broken;
            for (quint32 i = 0; i < n; ++i) {
                // Inside a container an unknown layout cannot be stepped over.
                if (variant(depth + 1) != Scan::Fits)
                    return Scan::Broken;
            }
            return Scan::Fits;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            // Each entry is at least a 4-byte key length plus a 5-byte variant head, hence 9.
            if (!count(9, &n))
                return Scan::Broken;
            for (quint32 i = 0; i < n; ++i) {
                if (!lengthPrefixed() || variant(depth + 1) != Scan::Fits)
                    return Scan::Broken;
            }
            return Scan::Fits;
        default:
            // At the top level this still fails readBoundedVariant, with its own warning.
            return Scan::Unknown;
        }
    }

    QDataStream &m_stream;
    QIODevice *m_device;
};

} // namespace

bool readBoundedVariant(QDataStream &stream, QVariant &value)
{
    QIODevice *device = stream.device();
    if (stream.status() != QDataStream::Ok)
        return false;
    if (device && !device->isSequential()) {
        const qint64 start = device->pos();
        const Scan scan = VariantScanner(stream).variant(0);
        if (scan != Scan::Fits) {
            qWarning() << (scan == Scan::Broken
                               ? "readBoundedVariant: a stored value is damaged (a count beyond the data, or too deep)"
                               : "readBoundedVariant: a stored value is of a kind that is not accepted");
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        // The walk consumed the value's bytes, so seeking back to start lets Qt's reader read the
        // same value again from its first byte.
        stream.resetStatus();
        device->seek(start);
    }
    stream >> value;
    return stream.status() == QDataStream::Ok;
}
