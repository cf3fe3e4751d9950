/*
 * Small lookups and measures shared by the mask tools: finding a slice by its id at the moment of
 * use, picking the input or output side's masks, outlines and contour, and measuring distances in
 * canvas units.
 */
#include "tools/maskediting.h"

#include "canvas.h"
#include "primitives/area.h"
#include "project.h"

#include <algorithm>
#include <cmath>

namespace MaskEditing {

Area *sliceById(const Project *project, int id)
{
    // A null project or a negative id gives null before any lookup; a primitive that is not a
    // slice gives null too.
    if (!project || id < 0)
        return nullptr;
    auto *slice = qobject_cast<Area *>(project->primitives.value(id));
    return slice && slice->category == MapPrimitive::CategorySlice ? slice : nullptr;
}

Area *currentSlice(const Project *project)
{
    if (!project || !project->currentPrimitive)
        return nullptr;
    return sliceById(project, project->currentPrimitive->id());
}

QList<VectorFigure> &figures(Area *slice, bool inputSide)
{
    return inputSide ? slice->inFigures : slice->outFigures;
}

const QList<MeshData> &outlines(const Area *slice, bool inputSide)
{
    return inputSide ? slice->inContours : slice->outContours;
}

QPolygonF contour(const MapPrimitive *primitive, bool inputSide)
{
    return inputSide ? primitive->inputPolygon() : primitive->outputPolygon();
}

double unitsPerPixel(const Canvas *canvas)
{
    // scaleY is negated, so a flipped y axis still counts. With scaleX 2 and scaleY -4 this gives
    // 0.25 units per pixel; non-positive scales fall back to 1.
    const double scale = std::max(canvas->scaleX, -canvas->scaleY);
    return scale > 0 ? 1.0 / scale : 1.0;
}

double manhattan(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}

bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace MaskEditing
