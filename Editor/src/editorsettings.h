#pragma once

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>

// The editor's settings file, shared by the start-up, the main window and
// the plug-in ("KORDALIN", "Orbel2Pro").
QSettings editorSettings();

// The application parameter map as the settings value "parameters" holds it.
QByteArray serialiseParameters(const QMap<QString, QString> &parameters);
// False, with the map left empty, when the bytes do not hold a whole map.
bool readParameters(const QByteArray &bytes, QMap<QString, QString> *parameters);
