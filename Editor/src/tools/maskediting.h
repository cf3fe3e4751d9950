#pragma once

#include "primitives/meshdata.h"
#include "primitives/vectorfigure.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>

class Area;
class Canvas;
class MapPrimitive;
class Project;

// What the mask tools share: the side of a slice they work on, looking a
// slice up by its id at the moment of use (a pointer kept from an earlier
// event may name a slice that an undo or an OSC command replaced), and the
// canvas's pixel measures.
namespace MaskEditing {

// The slice of that id in the project, or null.
Area *sliceById(const Project *project, int id);
// The project's current primitive when it is a slice, else null.
Area *currentSlice(const Project *project);

QList<VectorFigure> &figures(Area *slice, bool inputSide);
const QList<MeshData> &outlines(const Area *slice, bool inputSide);
// The absolute contour the side's (u, v) space is spanned by.
QPolygonF contour(const MapPrimitive *primitive, bool inputSide);

// Canvas units per widget pixel of the more magnified axis.
double unitsPerPixel(const Canvas *canvas);
double manhattan(const QPointF &a, const QPointF &b);
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b);
bool isFinite(const QPointF &p);

} // namespace MaskEditing
