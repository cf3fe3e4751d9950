#include "sources/sourcerecord.h"

#include "processors/parameter.h"

bool restoreParameterValues(QDataStream &stream, quint32 version, const QList<Parameter *> &parameters)
{
    for (Parameter *parameter : parameters) {
        if (stream.status() != QDataStream::Ok)
            return false;
        parameter->restore(stream, version);
    }
    return stream.status() == QDataStream::Ok;
}
