#include "cameraview.h"

#include <assimp/camera.h>

#include <cmath>

namespace meshgate {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The importer's own defaults, used where a file gives values that cannot
// make a picture.
constexpr double kDefaultNear = 0.1;
constexpr double kDefaultFar = 1000.0;
constexpr double kDefaultFov = kPi / 2.0;

SceneVector vector(const aiVector3D &v)
{
    return {v.x, v.y, v.z};
}

bool usable(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A unit vector at right angles to forward, as close to wanted as can be.
SceneVector upright(const SceneVector &forward, const SceneVector &wanted)
{
    SceneVector right = forward.cross(wanted).normalised();
    if (right.length() == 0.0) {
        // The up direction lies along the view: any side will do, take the
        // one nearest to the scene's own axes.
        right = forward.cross(SceneVector{0, 1, 0}).normalised();
        if (right.length() == 0.0)
            right = forward.cross(SceneVector{1, 0, 0}).normalised();
    }
    return right.cross(forward).normalised();
}

} // namespace

CameraView::CameraView(const aiCamera &camera, const SceneMatrix &global, bool fovIsFullAngle)
    : m_camera(camera)
    , m_global(global)
    , m_fovIsFullAngle(fovIsFullAngle)
{
    m_eye = global.map(vector(camera.mPosition));
    m_forward = global.rotate(vector(camera.mLookAt)).normalised();
    if (m_forward.length() == 0.0)
        m_forward = global.rotate(SceneVector{0, 0, 1}).normalised();
    if (m_forward.length() == 0.0)
        m_forward = SceneVector{0, 0, -1};
    m_up = upright(m_forward, global.rotate(vector(camera.mUp)));
}

double CameraView::aspectRatio(int windowWidth, int windowHeight) const
{
    if (usable(m_camera.mAspect))
        return m_camera.mAspect;
    if (windowWidth > 0 && windowHeight > 0)
        return double(windowWidth) / double(windowHeight);
    return 1.0;
}

void CameraView::clipPlanes(double &zNear, double &zFar) const
{
    // The planes are distances in the camera node's space: the node's
    // scaling (and the unit conversion of the scene) stretches them.
    const double scale = m_global.scalingPart().z;
    zNear = usable(m_camera.mClipPlaneNear) ? m_camera.mClipPlaneNear : kDefaultNear;
    zFar = usable(m_camera.mClipPlaneFar) && m_camera.mClipPlaneFar > zNear ? m_camera.mClipPlaneFar
                                                                             : std::max(kDefaultFar, zNear * 2.0);
    if (usable(scale)) {
        zNear *= scale;
        zFar *= scale;
    }
}

SceneMatrix CameraView::projection(int windowWidth, int windowHeight) const
{
    const double aspect = aspectRatio(windowWidth, windowHeight);
    double zNear = 0.0;
    double zFar = 0.0;
    clipPlanes(zNear, zFar);

    if (usable(m_camera.mOrthographicWidth)) {
        const double halfWidth = m_camera.mOrthographicWidth;
        const double halfHeight = halfWidth / aspect;
        return SceneMatrix::orthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, zNear, zFar);
    }

    double fov = m_fovIsFullAngle ? m_camera.mHorizontalFOV : 2.0 * m_camera.mHorizontalFOV;
    if (!usable(fov) || fov >= kPi)
        fov = kDefaultFov;
    // The picture keeps the horizontal angle: the vertical one follows from
    // the aspect ratio.
    const double fovy = 2.0 * std::atan(std::tan(fov * 0.5) / aspect) * 180.0 / kPi;
    return SceneMatrix::perspective(fovy, aspect, zNear, zFar);
}

SceneMatrix CameraView::view() const
{
    return SceneMatrix::lookAt(m_eye, m_eye + m_forward, m_up);
}

} // namespace meshgate
