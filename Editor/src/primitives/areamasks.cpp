// The vector masks of a slice: outlines from the figures and the upload of
// the tessellated mask meshes.

#include "primitives/area.h"

#include "primitives/maskmesh.h"

namespace {

void buildContours(MapPrimitive &slice, QList<VectorFigure> &figures, QList<MeshData> &contours, bool input)
{
    contours.clear();
    for (VectorFigure &figure : figures) {
        MeshData outline = figure.outline();
        slice.contourFromArea(outline.points, input);
        contours.append(outline);
    }
}

} // namespace

void Area::updateMaskContours()
{
    buildContours(*this, outFigures, outContours, false);
    buildContours(*this, inFigures, inContours, true);
}

void Area::updateMaskGLVertexBuffer(const char *data, int size, quint32 *bufferId)
{
    MaskMesh::upload(context(), data, size, bufferId);
}
