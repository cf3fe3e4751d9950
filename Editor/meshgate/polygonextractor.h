#pragma once

#include "meshgate.h"
#include "scenematrix.h"

#include <cstddef>
#include <vector>

struct aiMesh;

namespace meshgate {

// Flattens the polygons of a mesh into records whose corners are projected
// through the output camera and the input camera.
class PolygonExtractor
{
public:
    // sameCamera: the input camera is the output camera (or both are none);
    // the source coordinates then equal the output ones.
    PolygonExtractor(const SceneMatrix &outputProjection, const SceneMatrix &outputView,
                     const SceneMatrix &inputProjection, const SceneMatrix &inputView, bool sameCamera);

    // Appends the records of mesh, placed in the scene by global, to out, up
    // to limit records in out. A polygon of more than four corners becomes a
    // fan of triangles; a polygon without corners, or one whose projection is
    // not finite (a corner on the camera's plane), gives no record. Answers
    // the number of polygons of one or two corners (points and lines), which
    // are recorded with that count.
    std::size_t extract(const aiMesh &mesh, const SceneMatrix &global, int textureIndex,
                        std::vector<ScenePrimitive> &out, std::size_t limit) const;

private:
    bool fillCorner(const aiMesh &mesh, unsigned vertex, const SceneMatrix &global, bool withUV,
                    ScenePrimitiveVertex &corner) const;
    bool record(const aiMesh &mesh, const unsigned *indices, unsigned count, const SceneMatrix &global,
                int textureIndex, ScenePrimitive &out) const;

    SceneMatrix m_outputProjection;
    SceneMatrix m_outputView;
    SceneMatrix m_inputProjection;
    SceneMatrix m_inputView;
    bool m_sameCamera;
};

} // namespace meshgate
