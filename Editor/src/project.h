#pragma once

#include <QHash>
#include <QObject>
#include <QSize>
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

    // Stores the output frame size; a negative width or height gives the
    // size of a new project. Always announces it, also when it is unchanged.
    void setTargetSize(QSize size);

    // Next object id. Saved with the file; clearing the document keeps it.
    qint32 idCounter = 0;

    // Every primitive of the document by its id.
    QHash<int, MapPrimitive *> primitives;

    // The primitive being edited; may be null. Set directly by the parts
    // that change it.
    MapPrimitive *currentPrimitive = nullptr;

    // Multiplies the opacity of every slice.
    float globalOpacity = 1.0f;

    // Size of the output frame in pixels.
    QSize targetSize = QSize(1024, 768);

    // The agent key the editor serves; empty in a normal editor.
    const QString instanceName;

signals:
    // Primitives were added, removed, reordered or replaced, or a mesh
    // changed its quality.
    void areasChanged();
    void targetSizeChanged();
    // The current primitive changed, or changed so much that tools and
    // panels showing it must read it again.
    void currentPrimitiveChanged();
};
