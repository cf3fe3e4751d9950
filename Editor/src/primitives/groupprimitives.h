#pragma once

#include "primitives/mapprimitive.h"
#include "primitives/meshbufferinfo.h"

// A four-corner primitive that carries other primitives: its members store
// their contours in the group's (u, v) space, so moving or reshaping the
// group's corners moves and reshapes every member (recursively, for groups
// inside groups). Its record is the shared primitive record alone.
class GroupPrimitives : public MapPrimitive
{
    Q_OBJECT

public:
    explicit GroupPrimitives(WorkContext *context);
    GroupPrimitives(WorkContext *context, QDataStream &stream, quint32 version);
    // Groups are never copied; this keeps the shared part only.
    GroupPrimitives(const GroupPrimitives &other);

    bool isShownForCurrent() const override;
    bool isShown() const override;
    bool updateGeometry() override;
    void save(QDataStream &stream) override;
    // The group's own mesh: all zero until it builds one.
    void *renderState() override;

    // Whether the group builds a drawable mesh of its own grid; the Kinect
    // group sets it.
    bool ownMesh = false;
    MeshBufferInfo meshBuffers;
};
