#pragma once

#include <QDataStream>
#include <QVariant>

// Reads one QVariant in the stream encoding (type id, null flag, value), but
// only of the plain value types that saved parameters hold: invalid, bool,
// the integer types, double, float, QString, QByteArray, and the fixed-size
// geometry and colour values (points, sizes, rectangles, lines, QColor). Qt's own variant
// reader reserves container sizes from unchecked counts and builds GUI types,
// which saved data from outside must not reach. Any other type id fails the
// stream (ReadCorruptData) with a logged warning and leaves value untouched.
bool readPlainVariant(QDataStream &stream, QVariant &value);

// Reads one QVariant from a stream of outside data (project files, undo
// snapshots, clipboard records) without letting its counts drive memory.
//
// Qt's own reader reserves room for a list or polygon by the count it finds
// in the stream before it reads any element, and recurses once per level of
// nesting, so a few crafted bytes can ask for gigabytes or overflow the
// stack. On a seekable device this first walks the value's structure and
// checks every container count against the bytes that are left and the
// nesting depth; a value that fails is not read, the stream's status becomes
// ReadCorruptData and false is returned. Accepted are the plain kinds that
// stored values have: numbers, characters, text and bytes, colours, points,
// sizes, rectangles, lines, polygons, and lists and maps of these. Other
// kinds (pictures, pens, dates, user types) are refused, since their own
// readers trust the sizes they find. A sequential device cannot be walked
// ahead; there the value is read by Qt unchecked.
bool readBoundedVariant(QDataStream &stream, QVariant &value);
