#pragma once

#include <QString>
#include <QStringList>

// Names that a stored key may have become through one flipped bit: a file's
// named block that cannot be found under its own key is looked for among
// these, so that its loss is told instead of passing for an older file
// that never held it.
namespace DamagedName {

// The names in `names` of the same length as `key` that differ from it in
// exactly one bit.
QStringList oneBitFrom(const QString &key, const QStringList &names);

} // namespace DamagedName
