#pragma once

#include "primitives/vectorfigure.h"

#include <QLineF>
#include <QList>
#include <QPolygonF>

class Area;
class CutLine;

// Cutting the vector masks of a slice along a straight line. A mask that the
// line crosses an even number of times falls into parts, one on each side of
// the line, joined along it; bezier segments are split at the crossing so
// that both parts keep the curve. A mask crossed an odd number of times (the
// line ends inside it) stays whole.
namespace MaskCutting {

struct Result
{
    QList<VectorFigure> parts;
    int crossings = 0;
};

// One share of a cut slice: the slice that takes the masks lying in it and
// its outline on the side being cut, in canvas coordinates.
struct Share
{
    Area *owner = nullptr;
    QPolygonF region;
};

// Below this overlap (in canvas units squared) a mask does not count as
// lying in the cut slice's share.
constexpr double MinOverlap = 0.0001;

// Cuts one figure along the line; figure and line are in one coordinate
// space. Crossed an even number of times: the two new figures (the second
// only when it has points), both with the figure's inversion and the other
// values at their defaults. Otherwise the figure itself, with the points
// that split its curves.
Result cutFigure(const VectorFigure &figure, const CutLine &line);

// Every figure cut along each line in turn.
QList<VectorFigure> cutFigures(const QList<VectorFigure> &figures, const QList<QLineF> &lines);

// The masks of one side of the slice in canvas coordinates, through the
// slice's contour of that side as it is now.
QList<VectorFigure> masksOnCanvas(const Area *slice, bool inputSide);

// Which share a figure (canvas coordinates) lies in, judged by the area its
// sampled outline has in common with each share's region: the first share
// when that is at least MinOverlap or the most of all, else the share with
// the most; a figure outside all of them goes to the second share.
int shareOf(const VectorFigure &figure, const QList<Share> &shares);

// Empties the side's mask lists of the shares' owners, cuts the figures
// (canvas coordinates, as the slice had them before the cut) along each line
// in turn and gives every part to the owner of its share, in the owner's
// own (u, v) space. The owners' contours must be their new ones.
void handOutMasks(const QList<VectorFigure> &figures, const QList<QLineF> &lines, const QList<Share> &shares,
                  bool inputSide);

} // namespace MaskCutting

// Cuts the masks of one side of slice in place along line, given in the
// slice's (u, v) space of that side (mask editing).
void splitVectorMasks(Area *slice, const QLineF &line, bool inputSide);

// The area of a polygon, closed if it is not, whatever its orientation.
double polygonArea(const QPolygonF &polygon);
