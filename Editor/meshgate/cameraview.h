#pragma once

#include "scenematrix.h"

struct aiCamera;

namespace meshgate {

// The projection and view of one scene camera. The importer gives a camera
// its place, viewing direction and up direction in the space of its node, a
// horizontal field of view, an aspect ratio (0 when the file has none), the
// clipping planes and, for orthographic cameras, the half width of the view.
class CameraView
{
public:
    // global: the camera node's transform into the scene. fovIsFullAngle:
    // the field of view is the whole horizontal angle (as the FBX reader
    // delivers it) rather than half of it.
    CameraView(const aiCamera &camera, const SceneMatrix &global, bool fovIsFullAngle);

    // Width over height of the picture; the window's ratio when the camera
    // has none.
    double aspectRatio(int windowWidth, int windowHeight) const;
    SceneMatrix projection(int windowWidth, int windowHeight) const;
    SceneMatrix view() const;

    const SceneVector &eye() const { return m_eye; }
    const SceneVector &forward() const { return m_forward; }
    const SceneVector &up() const { return m_up; }

private:
    void clipPlanes(double &zNear, double &zFar) const;

    const aiCamera &m_camera;
    SceneMatrix m_global;
    bool m_fovIsFullAngle;
    SceneVector m_eye;
    SceneVector m_forward;
    SceneVector m_up;
};

} // namespace meshgate
