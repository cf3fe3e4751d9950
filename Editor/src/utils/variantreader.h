#pragma once

#include <QDataStream>
#include <QVariant>

// Reads one QVariant in the stream encoding (type id, null flag, value), but
// only of the plain value types that saved parameters hold: invalid, bool,
// the integer types, double, float, QString and QByteArray. Qt's own variant
// reader reserves container sizes from unchecked counts and builds GUI types,
// which saved data from outside must not reach. Any other type id fails the
// stream (ReadCorruptData) with a logged warning and leaves value untouched.
bool readPlainVariant(QDataStream &stream, QVariant &value);
