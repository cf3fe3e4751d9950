/*
 * Turns the importer's axis and unit metadata into one matrix. The constructor reads the source
 * format string to learn which reader built the scene. conversion then builds a signed axis
 * permutation and multiplies in a uniform scale taken from the unit factor.
 */
#include "sceneaxes.h"

#include <assimp/commonMetaData.h>
#include <assimp/scene.h>

#include <array>
#include <cmath>
#include <string>

namespace meshgate {

namespace {

// Scales beyond these are no unit of length; such a file is left unscaled.
constexpr double kSmallestUnit = 1e-6;
constexpr double kLargestUnit = 1e9;

} // namespace

SceneAxes::SceneAxes(const aiMetadata *metadata)
    : m_metadata(metadata)
{
    aiString format;
    if (m_metadata && m_metadata->Get(AI_METADATA_SOURCE_FORMAT, format)) {
        const std::string name(format.C_Str());
        m_fbx = name.find("FBX") != std::string::npos;
        m_collada = name.find("Collada") != std::string::npos;
    }
}

bool SceneAxes::axis(const char *key, int &value) const
{
    int32_t v = 0;
    // Only 0, 1 or 2 is an axis. A missing key, or a value stored as another type, makes the whole
    // axis set unusable.
    if (!m_metadata->Get(std::string(key), v) || v < 0 || v > 2)
        return false;
    value = v;
    return true;
}

bool SceneAxes::sign(const char *key, int &value) const
{
    int32_t v = 0;
    if (!m_metadata->Get(std::string(key), v) || (v != 1 && v != -1))
        return false;
    value = v;
    return true;
}

SceneMatrix SceneAxes::conversion() const
{
    if (!m_fbx || !m_metadata)
        return SceneMatrix();

    SceneMatrix result;
    int up = 0, upSign = 0, front = 0, frontSign = 0, coord = 0, coordSign = 0;
    // A bad sign, a missing key or two roles on one axis leaves the rotation at identity, but the
    // unit scale below still applies.
    const bool axesKnown = axis("UpAxis", up) && sign("UpAxisSign", upSign) && axis("FrontAxis", front)
        && sign("FrontAxisSign", frontSign) && axis("CoordAxis", coord) && sign("CoordAxisSign", coordSign)
        && up != front && up != coord && front != coord;
    if (axesKnown) {
        // Each row picks the file's axis that becomes X, Y or Z.
        std::array<double, 16> rows{};
        // For example, up 2 (+1), front 1 (-1) and coord 0 (+1) give the rows (1,0,0), (0,0,1) and
        // (0,-1,0). Y then takes the file's Z, and Z takes minus the file's Y.
        rows[0 * 4 + coord] = coordSign;
        rows[1 * 4 + up] = upSign;
        rows[2 * 4 + front] = frontSign;
        rows[15] = 1.0;
        result = SceneMatrix::fromRows(rows);
    }

    // The factor is the file's unit in centimetres.
    double unit = 1.0;
    float unitFloat = 1.0f;
    // Get refuses a stored type that differs, so a float is tried first and then a double. A
    // factor of 100 multiplies every coordinate by 100.
    if (m_metadata->Get(std::string("UnitScaleFactor"), unitFloat))
        unit = unitFloat;
    else if (!m_metadata->Get(std::string("UnitScaleFactor"), unit))
        unit = 1.0;
    if (std::isfinite(unit) && unit != 1.0 && unit >= kSmallestUnit && unit <= kLargestUnit)
        result = SceneMatrix::scaling(unit) * result;
    return result;
}

} // namespace meshgate
