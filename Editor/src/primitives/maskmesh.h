#pragma once

#include "primitives/meshdata.h"

#include <QByteArray>
#include <QList>

class WorkContext;

// The tessellated mesh of one side's vector masks: trapezoids of three
// float32 each vertex (x, y, ramp 0), four vertices a trapezoid, in absolute
// normalised coordinates, drawn by the renderers as quads.
namespace MaskMesh {

// Builds the vertex array from the side's outlines, in list order. Plain
// outlines are filled as they are. Inverted outlines are united and cut out
// of the unit square; that region is filled once, at the first inverted
// outline. Filling is odd-even.
QByteArray build(const QList<MeshData> &outlines);

// Uploads size bytes of data into the array buffer *bufferId in the canvas context,
// creating the buffer while *bufferId is 0. False when no buffer could be
// made (then nothing is uploaded).
bool upload(WorkContext *context, const char *data, int size, quint32 *bufferId);

// Frees the buffer in the canvas context and sets *bufferId to 0.
void release(WorkContext *context, quint32 *bufferId);

} // namespace MaskMesh
