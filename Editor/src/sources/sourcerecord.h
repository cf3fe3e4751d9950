#pragma once

#include <QDataStream>
#include <QList>

class Parameter;

// Reads the parameter values of a source's record, each one QVariant, in
// list order, stopping at the first value that fails (a damaged record, or a
// value that is not a plain number, flag or text), so that the section reader
// refuses the section. True when every value was read.
bool restoreParameterValues(QDataStream &stream, quint32 version, const QList<Parameter *> &parameters);
