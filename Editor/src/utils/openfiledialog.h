#pragma once

#include <QString>

class QWidget;

// Asks for one existing file in a file dialog with the system's file icons;
// the chosen path, or an empty text when the user cancels. The dialog runs
// through the prompt layer, so tests can answer it.
QString askExistingFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
