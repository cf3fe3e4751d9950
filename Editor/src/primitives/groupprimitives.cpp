/*
 * Implements a group primitive whose record is the shared primitive part alone. It always reports
 * itself as shown. When dirty, it updates the shared geometry. Only if ownMesh is set, the group
 * is visible and its indices are ready does it also rebuild the mesh that renderState returns.
 */
#include "primitives/groupprimitives.h"

#include <QDebug>

GroupPrimitives::GroupPrimitives(WorkContext *context)
    : MapPrimitive(context, 4)
{
    category = CategoryGroup;
    objectType = ObjectGroup;
    name = QStringLiteral("Group");
}

GroupPrimitives::GroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version)
    : MapPrimitive(context, stream, version)
{
}

GroupPrimitives::GroupPrimitives(const GroupPrimitives &other)
    : MapPrimitive(other)
{
    qWarning() << "GroupPrimitives copy contrustor is not implemented";
}

bool GroupPrimitives::isShownForCurrent() const
{
    return true;
}

bool GroupPrimitives::isShown() const
{
    return true;
}

bool GroupPrimitives::updateGeometry()
{
    if (!dirty)
        return false;
    MapPrimitive::updateGeometry();
    if (isVisible() && ownMesh && indicesReady())
        updateMeshBuffers(meshBuffers, true, false);
    return true;
}

void GroupPrimitives::save(QDataStream &stream)
{
    MapPrimitive::save(stream);
}

void *GroupPrimitives::renderState()
{
    return &meshBuffers;
}
