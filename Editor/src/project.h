#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class MapPrimitive;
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

    // Every primitive of the document by its id.
    QHash<int, MapPrimitive *> primitives;

signals:
    // Primitives were added, removed, reordered or replaced, or a mesh
    // changed its quality.
    void areasChanged();
};
