#pragma once

#include "scenematrix.h"

struct aiCamera;

namespace meshgate {

class FbxCameraSettings;
struct ColladaOptics;

// How a scene camera's view space becomes its picture, as the camera's file
// defines it. A picture is given by its extent across and up (the tangents
// of the half angles of a perspective camera, the half width and height of
// an orthographic one) and its aspect ratio (width over height): any two
// make the third; where the file gives only one, the window's aspect
// completes it.
class CameraLens
{
public:
    // The whole vertical angle in degrees and width over height; a value
    // that is not a positive number is left to the window.
    static CameraLens perspective(double fovyDegrees, double aspect, double zNear, double zFar);
    // A box halfHeight up and down from the view's axis, aspect times as
    // wide.
    static CameraLens orthographic(double halfHeight, double aspect, double zNear, double zFar);
    // From the camera's properties: the field of view as its aperture mode
    // gives it, the film's aspect and offset, the roll; an orthographic
    // camera shows the format's fixed box, whose width follows the window.
    static CameraLens fromFbx(const FbxCameraSettings &camera);
    static CameraLens fromCollada(const ColladaOptics &optics);
    // What the importer made of a camera of another format: the whole
    // horizontal angle (or, orthographic, the half width) and the aspect.
    static CameraLens fromImporter(const aiCamera &camera);

    // The projection for a camera node scaled by scale (which stretches the
    // clipping planes and an orthographic box) in a window of that size.
    SceneMatrix projection(const SceneVector &scale, int windowWidth, int windowHeight) const;
    // Width over height of the picture (for a camera from FBX, its film's
    // stated aspect ratio).
    double aspectRatio(int windowWidth, int windowHeight) const;
    // Degrees the picture turns about the view direction.
    double roll() const { return m_roll; }
    bool orthographic() const { return m_kind != Kind::Perspective; }

private:
    enum class Kind { Perspective, Orthographic, FixedBox };

    CameraLens();
    void extents(int windowWidth, int windowHeight, double &across, double &up, double &aspect) const;
    void clipPlanes(double scale, double &zNear, double &zFar) const;
    SceneMatrix fixedBox(int windowWidth, int windowHeight, double zNear, double zFar) const;

    Kind m_kind = Kind::Perspective;
    double m_across;
    double m_up;
    double m_aspect;
    double m_statedAspect;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
    double m_pixelRatio = 1.0;
    double m_zNear;
    double m_zFar;
    double m_roll = 0.0;
};

} // namespace meshgate
