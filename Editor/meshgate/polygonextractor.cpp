/*
 * Turns an importer mesh into fixed-size polygon records. extract walks the faces, fans any face
 * of more than four corners into triangles, and calls record for each polygon. record clears the
 * record and calls fillCorner once per corner. fillCorner carries a point through the node's
 * global matrix into world space, then through the output camera's view and projection and, unless
 * the cameras are the same, the input camera's. A corner with a non-finite projection drops the
 * whole polygon.
 */
#include "polygonextractor.h"

#include <assimp/mesh.h>

#include <cmath>

namespace meshgate {

namespace {

SceneVector vector(const aiVector3D &v)
{
    return {v.x, v.y, v.z};
}

// The division by w in SceneMatrix::map gives infinities or NaN for a point on the camera's plane;
// this test catches such corners.
bool finite(const SceneVector &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

PolygonExtractor::PolygonExtractor(const SceneMatrix &outputProjection, const SceneMatrix &outputView,
                                   const SceneMatrix &inputProjection, const SceneMatrix &inputView,
                                   bool sameCamera)
    : m_outputProjection(outputProjection)
    , m_outputView(outputView)
    , m_inputProjection(inputProjection)
    , m_inputView(inputView)
    , m_sameCamera(sameCamera)
{
}

bool PolygonExtractor::fillCorner(const aiMesh &mesh, unsigned vertex, const SceneMatrix &global,
                                  bool withUV, ScenePrimitiveVertex &corner) const
{
    const SceneVector point = vector(mesh.mVertices[vertex]);
    const SceneVector world = global.map(point);
    const SceneVector viewed = m_outputView.map(world);
    const SceneVector output = m_outputProjection.map(viewed);
    SceneVector source = output;
    if (!m_sameCamera)
        source = m_inputProjection.map(m_inputView.map(world));
    if (!finite(output) || !finite(source))
        return false;

    corner.position[0] = float(point.x);
    corner.position[1] = float(point.y);
    corner.position[2] = float(point.z);
    corner.output[0] = float(output.x);
    corner.output[1] = float(output.y);
    corner.output[2] = float(output.z);
    corner.source[0] = float(source.x);
    corner.source[1] = float(source.y);
    if (withUV) {
        // Only the first texture coordinate set is read, and its third component is dropped.
        const aiVector3D &uv = mesh.mTextureCoords[0][vertex];
        corner.u = uv.x;
        corner.v = uv.y;
    }
    if (mesh.mNormals) {
        // The normal's tip goes through the same transforms as the point:
        // the difference is the normal in the output camera's view space.
        // Points and lines have no normal (the importer marks it not a
        // number); their corners keep zero.
        const SceneVector tip = m_outputView.map(global.map(point + vector(mesh.mNormals[vertex])));
        const SceneVector normal = tip - viewed;
        if (finite(normal)) {
            corner.normal[0] = float(normal.x);
            corner.normal[1] = float(normal.y);
            corner.normal[2] = float(normal.z);
        }
    }
    return true;
}

bool PolygonExtractor::record(const aiMesh &mesh, const unsigned *indices, unsigned count,
                              const SceneMatrix &global, int textureIndex, ScenePrimitive &out) const
{
    // Clearing first keeps the unused corner slots, the reserved block and the normals of a mesh
    // without normals at zero.
    out = ScenePrimitive{};
    const bool withUV = mesh.HasTextureCoords(0);
    double depth = 0.0;
    for (unsigned j = 0; j < count; ++j) {
        // An index past the vertex array drops the polygon instead of being read.
        if (indices[j] >= mesh.mNumVertices)
            return false;
        if (!fillCorner(mesh, indices[j], global, withUV, out.vertices[j]))
            return false;
        depth += out.vertices[j].output[2];
    }
    out.vertexCount = int32_t(count);
    out.hasUV = withUV ? 1 : 0;
    out.hasNormals = mesh.mNormals ? 1 : 0;
    out.textureIndex = textureIndex;
    // count is never zero here because extract skips empty faces. A triangle with output z 0.2,
    // 0.4 and 0.6 gets meanDepth 0.4.
    out.meanDepth = float(depth / count);
    return true;
}

std::size_t PolygonExtractor::extract(const aiMesh &mesh, const SceneMatrix &global, int textureIndex,
                                      std::vector<ScenePrimitive> &out, std::size_t limit) const
{
    std::size_t pointsAndLines = 0;
    if (!mesh.mVertices || !mesh.mFaces)
        return 0;
    ScenePrimitive primitive;
    // limit is checked before each face and each fan triangle, so out never grows past it. A large
    // polygon may be cut off part way, and dropped polygons do not count against the limit.
    for (unsigned f = 0; f < mesh.mNumFaces && out.size() < limit; ++f) {
        const aiFace &face = mesh.mFaces[f];
        const unsigned n = face.mNumIndices;
        if (n == 0 || !face.mIndices)
            continue;
        if (n <= 4) {
            // Points and lines are counted whether or not their record passes the finite test.
            if (n < 3)
                ++pointsAndLines;
            if (record(mesh, face.mIndices, n, global, textureIndex, primitive))
                out.push_back(primitive);
            continue;
        }
        // Four slots hold at most a quad: a larger polygon is cut into the
        // triangles of a fan around its first corner.
        for (unsigned k = 1; k + 1 < n && out.size() < limit; ++k) {
            // A pentagon with corners 0 to 4 gives k = 1, 2 and 3: the triangles (0,1,2), (0,2,3)
            // and (0,3,4).
            const unsigned triangle[3] = {face.mIndices[0], face.mIndices[k], face.mIndices[k + 1]};
            if (record(mesh, triangle, 3, global, textureIndex, primitive))
                out.push_back(primitive);
        }
    }
    return pointsAndLines;
}

} // namespace meshgate
