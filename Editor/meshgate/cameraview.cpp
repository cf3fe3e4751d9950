#include "cameraview.h"

#include <assimp/camera.h>

#include <cmath>

namespace meshgate {

namespace {

constexpr double kPi = 3.14159265358979323846;

SceneVector vector(const aiVector3D &v)
{
    return {v.x, v.y, v.z};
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

CameraView::CameraView(const aiCamera &camera, const SceneMatrix &global, const CameraLens &lens)
    : m_global(global)
    , m_lens(lens)
{
    m_eye = global.map(vector(camera.mPosition));
    m_forward = global.rotate(vector(camera.mLookAt)).normalised();
    if (m_forward.length() == 0.0)
        m_forward = global.rotate(SceneVector{0, 0, 1}).normalised();
    if (m_forward.length() == 0.0)
        m_forward = SceneVector{0, 0, -1};
    m_up = upright(m_forward, global.rotate(vector(camera.mUp)));
    // The roll turns the picture about the view, the top towards the right.
    const double roll = lens.roll() * kPi / 180.0;
    if (roll != 0.0) {
        const SceneVector right = m_forward.cross(m_up).normalised();
        m_up = (m_up * std::cos(roll) + right * std::sin(roll)).normalised();
    }
}

double CameraView::aspectRatio(int windowWidth, int windowHeight) const
{
    return m_lens.aspectRatio(windowWidth, windowHeight);
}

SceneMatrix CameraView::projection(int windowWidth, int windowHeight) const
{
    return m_lens.projection(m_global.scalingPart(), windowWidth, windowHeight);
}

SceneMatrix CameraView::view() const
{
    return SceneMatrix::lookAt(m_eye, m_eye + m_forward, m_up);
}

} // namespace meshgate
