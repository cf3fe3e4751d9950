#pragma once

#include "cameralens.h"
#include "scenematrix.h"

struct aiCamera;

namespace meshgate {

// The projection and view of one scene camera. The importer gives a camera
// its place, viewing direction and up direction in the space of its node;
// the lens gives its picture.
class CameraView
{
public:
    // global: the camera node's transform into the scene.
    CameraView(const aiCamera &camera, const SceneMatrix &global, const CameraLens &lens);

    // Width over height of the picture.
    double aspectRatio(int windowWidth, int windowHeight) const;
    SceneMatrix projection(int windowWidth, int windowHeight) const;
    SceneMatrix view() const;

    const SceneVector &eye() const { return m_eye; }
    const SceneVector &forward() const { return m_forward; }
    const SceneVector &up() const { return m_up; }

private:
    SceneMatrix m_global;
    CameraLens m_lens;
    SceneVector m_eye;
    SceneVector m_forward;
    SceneVector m_up;
};

} // namespace meshgate
