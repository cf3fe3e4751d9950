/*
 * Opens the editor's shared settings store and converts the parameter map to and from bytes with
 * one fixed stream version, so that reading and writing agree.
 */
#include "editorsettings.h"

#include <QDataStream>

QSettings editorSettings()
{
    return QSettings(QStringLiteral("KORDALIN"), QStringLiteral("Orbel2Pro"));
}

QByteArray serialiseParameters(const QMap<QString, QString> &parameters)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << parameters;
    return bytes;
}

bool readParameters(const QByteArray &bytes, QMap<QString, QString> *parameters)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QMap<QString, QString> map;
    in >> map;
    // Short or corrupt bytes set the stream status, and the caller's map is then cleared rather
    // than half filled.
    if (in.status() != QDataStream::Ok) {
        parameters->clear();
        return false;
    }
    *parameters = map;
    return true;
}
