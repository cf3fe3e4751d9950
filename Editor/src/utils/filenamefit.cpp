#include "utils/filenamefit.h"

#include <QFile>

namespace {

// The editor's string hash (h = 31 h + code unit, from 0): stable across
// runs and builds, as a name found on the disk again must be.
quint32 nameHash(const QString &name)
{
    quint32 h = 0;
    for (const QChar c : name)
        h = 31u * h + c.unicode();
    return h;
}

} // namespace

int fileNameBytes(const QString &name)
{
    return QFile::encodeName(name).size();
}

QString fittedFileName(const QString &name, int maxBytes)
{
    if (fileNameBytes(name) <= maxBytes)
        return name;
    const QString mark = QStringLiteral("~%1").arg(nameHash(name), 8, 16, QLatin1Char('0'));
    const int budget = maxBytes - fileNameBytes(mark);
    // Whole characters only: a cut inside a surrogate pair would leave half
    // a character, which no encoding can write.
    QString start;
    int used = 0;
    for (int i = 0; i < name.size();) {
        const int length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const int bytes = fileNameBytes(name.mid(i, length));
        if (used + bytes > budget)
            break;
        start += name.midRef(i, length);
        used += bytes;
        i += length;
    }
    return start + mark;
}
