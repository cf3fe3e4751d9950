#pragma once

#include "scenematrix.h"

struct aiMetadata;

namespace meshgate {

// What the FBX reader leaves in the scene's metadata about the file's
// coordinate system: its axes and its unit. The scene is brought into the
// OpenGL system (Y up, Z towards the viewer, X to the right) in
// centimetres, as modelling programs exchange it.
class SceneAxes
{
public:
    explicit SceneAxes(const aiMetadata *metadata);

    // The scene was read by the FBX reader, or by the COLLADA reader.
    bool readAsFbx() const { return m_fbx; }
    bool readAsCollada() const { return m_collada; }

    // The transform that takes the file's coordinates into the OpenGL
    // system and centimetres; identity when the file says nothing usable.
    SceneMatrix conversion() const;

private:
    bool axis(const char *key, int &value) const;
    bool sign(const char *key, int &value) const;

    const aiMetadata *m_metadata;
    bool m_fbx = false;
    bool m_collada = false;
};

} // namespace meshgate
