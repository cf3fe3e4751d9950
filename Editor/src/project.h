#pragma once

#include <QObject>
#include <QString>

class WorkContext;

// The document of the editor.
class Project : public QObject
{
    Q_OBJECT

public:
    Project(WorkContext *context, const QString &instanceName);

    // The next object id; the counter advances by one.
    int nextId();

    // Next object id. Saved with the file; clearing the document keeps it.
    qint32 idCounter = 0;
};
