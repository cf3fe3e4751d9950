/*
 * Bounds-checked reading helpers. bytesLeft asks the stream's device how much remains, and
 * countFits compares a count just read with that. readPolygon uses both before it reserves any
 * memory, and refuse logs a reason and fails the stream so that callers stop.
 */
#include "utils/recordio.h"

#include <QDebug>
#include <QIODevice>

namespace RecordIO {

qint64 bytesLeft(const QDataStream &stream)
{
    const QIODevice *device = stream.device();
    if (!device || device->isSequential())
        return -1;
    return device->bytesAvailable();
}

bool countFits(const QDataStream &stream, qint64 count, qint64 minItemBytes)
{
    if (count < 0)
        return false;
    const qint64 left = bytesLeft(stream);
    if (left < 0 || minItemBytes <= 0)
        return true;
    // Dividing instead of multiplying cannot overflow. Example: count 100 with 16-byte items and
    // 800 bytes left gives 800 / 16 = 50, which is less than 100, so false.
    return count <= left / minItemBytes;
}

void refuse(QDataStream &stream, const char *reader, const QString &why)
{
    qWarning().noquote() << reader << "-" << why << "; the record is refused";
    stream.setStatus(QDataStream::ReadCorruptData);
}

bool readPolygon(QDataStream &stream, QPolygonF &polygon)
{
    polygon.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!countFits(stream, count, 16)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // On a sequential device the count could not be checked, so nothing is reserved and the
    // polygon grows point by point instead.
    if (bytesLeft(stream) >= 0) // the count is checked against the data
        polygon.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        stream >> x >> y;
        if (stream.status() != QDataStream::Ok) {
            polygon.clear();
            return false;
        }
        polygon.append(QPointF(x, y));
    }
    return true;
}

} // namespace RecordIO
