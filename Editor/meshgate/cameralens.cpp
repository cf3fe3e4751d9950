#include "cameralens.h"

#include "colladacamerareader.h"
#include "fbxcamerareader.h"

#include <assimp/camera.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace meshgate {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The importer's own defaults, used where a file gives values that cannot
// make a picture.
constexpr double kDefaultNear = 0.1;
constexpr double kDefaultFar = 1000.0;
// A right angle up the picture (or a box one unit high).
constexpr double kDefaultExtent = 1.0;

// Half the side of the FBX format's orthographic box, in centimetres.
constexpr double kFixedBox = 178.0;
// The ways an FBX camera gives its field of view.
enum ApertureMode { HorizontalAndVertical = 0, Horizontal = 1, Vertical = 2, FocalLength = 3 };
constexpr double kMillimetresPerInch = 25.4;

bool usable(double value)
{
    return std::isfinite(value) && value > 0.0;
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// The tangent of half of a whole angle in degrees; not a number for an
// angle that makes no picture.
double halfTangent(double degrees)
{
    if (!(degrees > 0.0 && degrees < 180.0))
        return kNaN;
    return std::tan(degrees * kPi / 360.0);
}

// A property that holds a small whole number; -1 for anything else.
int enumValue(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 16.0 ? int(value) : -1;
}

} // namespace

CameraLens::CameraLens()
    : m_across(kNaN)
    , m_up(kNaN)
    , m_aspect(kNaN)
    , m_statedAspect(kNaN)
    , m_zNear(kNaN)
    , m_zFar(kNaN)
{
}

CameraLens CameraLens::perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    CameraLens lens;
    lens.m_up = halfTangent(fovyDegrees);
    lens.m_aspect = aspect;
    lens.m_zNear = zNear;
    lens.m_zFar = zFar;
    return lens;
}

CameraLens CameraLens::orthographic(double halfHeight, double aspect, double zNear, double zFar)
{
    CameraLens lens;
    lens.m_kind = Kind::Orthographic;
    lens.m_up = halfHeight;
    lens.m_aspect = aspect;
    lens.m_zNear = zNear;
    lens.m_zFar = zFar;
    return lens;
}

CameraLens CameraLens::fromFbx(const FbxCameraSettings &camera)
{
    CameraLens lens;
    lens.m_zNear = camera.value("NearPlane");
    lens.m_zFar = camera.value("FarPlane");
    lens.m_roll = finiteOr(camera.value("Roll"), 0.0);
    // The film's aspect as the file states it, else as its size makes it.
    if (camera.states("FilmAspectRatio"))
        lens.m_statedAspect = camera.value("FilmAspectRatio");
    if (camera.value("CameraProjectionType") != 0.0) {
        lens.m_kind = Kind::FixedBox;
        lens.m_pixelRatio = camera.value("PixelAspectRatio");
        return lens;
    }

    const double squeeze = camera.value("FilmSqueezeRatio");
    const double filmWidth = camera.value("FilmWidth") * squeeze;
    const double filmHeight = camera.value("FilmHeight");
    // Height over width: turns a horizontal angle's tangent into the
    // vertical one's.
    const double ratio = filmHeight / filmWidth;
    switch (enumValue(camera.value("ApertureMode"))) {
    case Vertical:
        lens.m_up = halfTangent(camera.value("FieldOfView"));
        break;
    case Horizontal:
        lens.m_up = halfTangent(camera.value("FieldOfView")) * ratio;
        break;
    case FocalLength: {
        const double focal = camera.value("FocalLength");
        // The horizontal angle of the lens on the film, then up the film.
        lens.m_up = focal != 0.0 ? filmWidth * kMillimetresPerInch / focal * 0.5 * ratio : kNaN;
        break;
    }
    case HorizontalAndVertical:
        lens.m_up = halfTangent(camera.value("FieldOfViewY"));
        break;
    default:
        break;
    }
    lens.m_aspect = 1.0 / ratio;
    // The film's offset, in halves of the film.
    lens.m_offsetX = finiteOr(camera.value("FilmOffsetX") / filmWidth * 2.0, 0.0);
    lens.m_offsetY = finiteOr(camera.value("FilmOffsetY") / filmHeight * 2.0, 0.0);
    return lens;
}

CameraLens CameraLens::fromCollada(const ColladaOptics &optics)
{
    CameraLens lens;
    lens.m_zNear = optics.zNear;
    lens.m_zFar = optics.zFar;
    lens.m_aspect = optics.aspectRatio;
    if (optics.orthographic) {
        lens.m_kind = Kind::Orthographic;
        lens.m_across = optics.x;
        lens.m_up = optics.y;
    } else {
        lens.m_across = halfTangent(optics.x);
        lens.m_up = halfTangent(optics.y);
    }
    return lens;
}

CameraLens CameraLens::fromImporter(const aiCamera &camera)
{
    CameraLens lens;
    lens.m_zNear = camera.mClipPlaneNear;
    lens.m_zFar = camera.mClipPlaneFar;
    lens.m_aspect = camera.mAspect;
    if (usable(camera.mOrthographicWidth)) {
        lens.m_kind = Kind::Orthographic;
        lens.m_across = camera.mOrthographicWidth;
    } else {
        lens.m_across = halfTangent(camera.mHorizontalFOV * 180.0 / kPi);
    }
    return lens;
}

void CameraLens::extents(int windowWidth, int windowHeight, double &across, double &up, double &aspect) const
{
    const double window = windowWidth > 0 && windowHeight > 0 ? double(windowWidth) / double(windowHeight) : 1.0;
    across = usable(m_across) ? m_across : kNaN;
    up = usable(m_up) ? m_up : kNaN;
    aspect = usable(m_aspect) ? m_aspect : kNaN;
    if (usable(up)) {
        if (!usable(aspect))
            aspect = usable(across) ? across / up : window;
        across = up * aspect;
    } else if (usable(across)) {
        if (!usable(aspect))
            aspect = window;
        up = across / aspect;
    } else {
        if (!usable(aspect))
            aspect = window;
        up = kDefaultExtent;
        across = up * aspect;
    }
}

void CameraLens::clipPlanes(double scale, double &zNear, double &zFar) const
{
    // The planes are distances in the camera node's space: the node's
    // scaling (and the unit conversion of the scene) stretches them.
    zNear = usable(m_zNear) ? m_zNear : kDefaultNear;
    zFar = usable(m_zFar) && m_zFar > zNear ? m_zFar : std::max(kDefaultFar, zNear * 2.0);
    if (usable(scale)) {
        zNear *= scale;
        zFar *= scale;
    }
}

// The box follows the window: 356 units high (wide, in a window taller
// than wide), the other way as wide as the window's shape and the pixels'
// aspect make it.
SceneMatrix CameraLens::fixedBox(int windowWidth, int windowHeight, double zNear, double zFar) const
{
    const double pixelRatio = usable(m_pixelRatio) ? m_pixelRatio : 1.0;
    const double w = std::max(1, windowWidth);
    const double h = std::max(1, windowHeight);
    if (w < h)
        return SceneMatrix::orthographic(-kFixedBox * pixelRatio, kFixedBox * pixelRatio, -kFixedBox * h / w,
                                         kFixedBox * h / w, zNear, zFar);
    // The pixels across, a whole number.
    const double pixels = std::max(1.0, std::floor(std::min(pixelRatio * w, 1e12)));
    return SceneMatrix::orthographic(-kFixedBox * pixels / h, kFixedBox * pixels / h, -kFixedBox, kFixedBox, zNear,
                                     zFar);
}

SceneMatrix CameraLens::projection(const SceneVector &scale, int windowWidth, int windowHeight) const
{
    double zNear = 0.0;
    double zFar = 0.0;
    clipPlanes(scale.z, zNear, zFar);
    if (m_kind == Kind::FixedBox)
        return fixedBox(windowWidth, windowHeight, zNear, zFar);

    double across = 0.0;
    double up = 0.0;
    double aspect = 0.0;
    extents(windowWidth, windowHeight, across, up, aspect);
    if (m_kind == Kind::Orthographic) {
        // The box is measured in the camera node's space, as the planes are.
        const double sx = usable(scale.x) ? scale.x : 1.0;
        const double sy = usable(scale.y) ? scale.y : 1.0;
        return SceneMatrix::orthographic(-across * sx, across * sx, -up * sy, up * sy, zNear, zFar);
    }
    const double fovy = 2.0 * std::atan(up) * 180.0 / kPi;
    return SceneMatrix::translation(m_offsetX, m_offsetY, 0.0) * SceneMatrix::perspective(fovy, aspect, zNear, zFar);
}

double CameraLens::aspectRatio(int windowWidth, int windowHeight) const
{
    if (usable(m_statedAspect))
        return m_statedAspect;
    if (m_kind == Kind::FixedBox) {
        const SceneMatrix box = fixedBox(windowWidth, windowHeight, 1.0, 2.0);
        return box.at(1, 1) / box.at(0, 0);
    }
    double across = 0.0;
    double up = 0.0;
    double aspect = 0.0;
    extents(windowWidth, windowHeight, across, up, aspect);
    return aspect;
}

} // namespace meshgate
