/*
 * Supplies the double-precision vector and 4x4 matrix arithmetic that places meshes and projects
 * them through cameras. Matrices are stored column by column, and fromRows transposes row-major
 * input into that order. The projection and lookAt builders follow the OpenGL conventions: the
 * camera looks down -Z and clip space runs from -1 to 1. Products compose right to left, so (a *
 * b).map(p) applies b first.
 */
#include "scenematrix.h"

#include <cmath>

namespace meshgate {

namespace {
constexpr double kTiny = 1e-12;
constexpr double kPi = 3.14159265358979323846;
}

double SceneVector::length() const
{
    return std::sqrt(dot(*this));
}

SceneVector SceneVector::normalised() const
{
    const double l = length();
    // The negated test also catches a NaN length. A zero or near-zero vector comes back as the
    // zero vector instead of being divided.
    if (!(l > kTiny) || !std::isfinite(l))
        return {};
    return *this * (1.0 / l);
}

SceneMatrix::SceneMatrix()
    : m_values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
{
}

SceneMatrix SceneMatrix::fromRows(const std::array<double, 16> &rows)
{
    SceneMatrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m_values[c * 4 + r] = rows[r * 4 + c];
    return m;
}

SceneMatrix SceneMatrix::translation(double x, double y, double z)
{
    return fromRows({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1});
}

SceneMatrix SceneMatrix::scaling(double k)
{
    return fromRows({k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1});
}

SceneMatrix SceneMatrix::perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    // Half the vertical angle in radians: 90 degrees gives tan 45° = 1, so f = 1.
    const double f = 1.0 / std::tan(fovyDegrees * kPi / 360.0);
    const double depth = zNear - zFar;
    // With zNear 1 and zFar 3, depth is -2 and row 2 is (0, 0, -2, -3). A point at z = -1 has w 1
    // and maps to z -1, the near plane.
    return fromRows({f / aspect, 0, 0, 0,
                     0, f, 0, 0,
                     0, 0, (zFar + zNear) / depth, 2.0 * zFar * zNear / depth,
                     0, 0, -1, 0});
}

SceneMatrix SceneMatrix::orthographic(double left, double right, double bottom, double top,
                                      double zNear, double zFar)
{
    return fromRows({2.0 / (right - left), 0, 0, -(right + left) / (right - left),
                     0, 2.0 / (top - bottom), 0, -(top + bottom) / (top - bottom),
                     0, 0, -2.0 / (zFar - zNear), -(zFar + zNear) / (zFar - zNear),
                     0, 0, 0, 1});
}

SceneMatrix SceneMatrix::lookAt(const SceneVector &eye, const SceneVector &centre, const SceneVector &up)
{
    const SceneVector f = (centre - eye).normalised();
    const SceneVector s = f.cross(up).normalised();
    const SceneVector u = s.cross(f);
    const SceneMatrix rotation = fromRows({s.x, s.y, s.z, 0,
                                           u.x, u.y, u.z, 0,
                                           -f.x, -f.y, -f.z, 0,
                                           0, 0, 0, 1});
    // The eye is first moved to the origin; the rows then turn the side, up and negated view
    // directions onto X, Y and Z. An up along the view direction makes the side vector zero.
    return rotation * translation(-eye.x, -eye.y, -eye.z);
}

SceneMatrix SceneMatrix::operator*(const SceneMatrix &o) const
{
    SceneMatrix r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += at(row, k) * o.at(k, c);
            r.m_values[c * 4 + row] = sum;
        }
    return r;
}

SceneVector SceneMatrix::map(const SceneVector &p) const
{
    const double x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    const double y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    const double z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    const double w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    // w is zero for a point on a perspective camera's plane, and the division then yields the
    // infinities or NaN that callers test for.
    return {x / w, y / w, z / w};
}

SceneVector SceneMatrix::mapDirection(const SceneVector &d) const
{
    return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
            at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
            at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

SceneVector SceneMatrix::translationPart() const
{
    return {at(0, 3), at(1, 3), at(2, 3)};
}

SceneVector SceneMatrix::scalingPart() const
{
    const SceneVector c0{at(0, 0), at(1, 0), at(2, 0)};
    const SceneVector c1{at(0, 1), at(1, 1), at(2, 1)};
    const SceneVector c2{at(0, 2), at(1, 2), at(2, 2)};
    return {c0.length(), c1.length(), c2.length()};
}

SceneVector SceneMatrix::rotate(const SceneVector &d) const
{
    SceneVector c0 = SceneVector{at(0, 0), at(1, 0), at(2, 0)}.normalised();
    const SceneVector c1 = SceneVector{at(0, 1), at(1, 1), at(2, 1)}.normalised();
    const SceneVector c2 = SceneVector{at(0, 2), at(1, 2), at(2, 2)}.normalised();
    // A negative triple product means the matrix mirrors. Flipping the first axis keeps the result
    // a pure rotation, since normalising the columns has already removed the scale.
    if (c0.cross(c1).dot(c2) < 0.0)
        c0 = c0 * -1.0;
    return c0 * d.x + c1 * d.y + c2 * d.z;
}

} // namespace meshgate
