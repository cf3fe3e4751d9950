#pragma once

#include <QDataStream>
#include <QList>

class Parameter;

// Reads the parameter values of a source's record, each one QVariant, in
// list order. A saved value is a number, a flag or a text; any other kind
// (lists, maps, bit arrays and the like, whose stream form carries counts
// that would size memory before anything checks them) marks the stream
// corrupt unread, and reading stops at the first value that fails, so the
// section reader refuses the section. True when every value was read.
bool restoreParameterValues(QDataStream &stream, quint32 version, const QList<Parameter *> &parameters);
