#pragma once

#include <QDataStream>
#include <QPolygonF>

// Bounded reading of the framework types and counts in project records.
// Qt's own readers reserve room for whatever count they find, which outside
// data must not decide; these check every count against the bytes the
// stream still holds first.
namespace RecordIO {

// Bytes left in the stream's device, or -1 when the device cannot say
// (a sequential device).
qint64 bytesLeft(const QDataStream &stream);

// Whether count items of at least minItemBytes each can still be in the
// stream: false for a negative count, and for one larger than the bytes left
// allow. A device that cannot say how much is left only takes the count.
bool countFits(const QDataStream &stream, qint64 count, qint64 minItemBytes);

// Logs why a record is refused, with the reader's name, and fails the
// stream (ReadCorruptData) so that the caller stops at this record.
void refuse(QDataStream &stream, const char *reader, const QString &why);

// A QPolygonF in Qt's stream form (count, then x and y of each point as
// doubles). False, with the stream failed, for a count beyond the data.
bool readPolygon(QDataStream &stream, QPolygonF &polygon);

} // namespace RecordIO
