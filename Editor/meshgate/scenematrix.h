#pragma once

#include <array>

namespace meshgate {

struct SceneVector
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    SceneVector operator+(const SceneVector &o) const { return {x + o.x, y + o.y, z + o.z}; }
    SceneVector operator-(const SceneVector &o) const { return {x - o.x, y - o.y, z - o.z}; }
    SceneVector operator*(double k) const { return {x * k, y * k, z * k}; }
    double dot(const SceneVector &o) const { return x * o.x + y * o.y + z * o.z; }
    SceneVector cross(const SceneVector &o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const;
    // The unit vector, or the zero vector for a vector too short to have a
    // direction.
    SceneVector normalised() const;
};

// A 4 by 4 matrix of doubles in the column-major order of OpenGL; the
// builders produce the matrices of the fixed-function calls of the same
// names (glTranslate, gluPerspective, glOrtho, gluLookAt).
class SceneMatrix
{
public:
    SceneMatrix(); // identity

    static SceneMatrix fromRows(const std::array<double, 16> &rows);
    static SceneMatrix translation(double x, double y, double z);
    static SceneMatrix scaling(double k);
    static SceneMatrix perspective(double fovyDegrees, double aspect, double zNear, double zFar);
    static SceneMatrix orthographic(double left, double right, double bottom, double top,
                                    double zNear, double zFar);
    static SceneMatrix lookAt(const SceneVector &eye, const SceneVector &centre, const SceneVector &up);

    double at(int row, int column) const { return m_values[column * 4 + row]; }
    const double *data() const { return m_values.data(); }

    SceneMatrix operator*(const SceneMatrix &o) const;
    bool operator==(const SceneMatrix &o) const { return m_values == o.m_values; }

    // The point (x, y, z, 1) times the matrix, divided by the resulting w.
    SceneVector map(const SceneVector &point) const;
    // The direction (x, y, z, 0) times the matrix.
    SceneVector mapDirection(const SceneVector &direction) const;
    SceneVector translationPart() const;
    // The lengths of the first three columns: the scaling of a transform
    // built from translation, rotation and scaling.
    SceneVector scalingPart() const;
    // The rotation of such a transform, applied to a direction. A mirroring
    // transform's rotation turns the x axis around, as a decomposition into
    // a proper rotation and a negative scaling does.
    SceneVector rotate(const SceneVector &direction) const;

private:
    std::array<double, 16> m_values;
};

} // namespace meshgate
