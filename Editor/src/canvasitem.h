#pragma once

#include <QHash>
#include <QLineF>
#include <QPointF>
#include <QVector>

class MapPrimitive;

// One editable point of a canvas item: an own contour point or a vertex of
// a vector mask.
struct ControlPoint
{
    enum Kind { OwnPoint = 1, MaskVertex = 2, Reserved = 4 };

    int kind = OwnPoint;
    // Canvas units, as the point was when the items were built.
    QPointF position;
    // The pending displacement of a drag or nudge.
    QPointF offset;
    bool selected = false;
    bool hovered = false;
    // Own point: its index in the contour; mask vertex: its index inside
    // its mask figure.
    int index = 0;
    // -1 for own points, else the index of the mask figure.
    int group = -1;

    QPointF canvasPosition() const { return position + offset; }
};

// The edit model of one primitive, rebuilt from the project whenever the
// canvas is dirty.
struct CanvasItem
{
    static constexpr int MaxCorners = 4;

    MapPrimitive *primitive = nullptr;
    bool editable = false;
    bool visible = false;
    bool shownForCurrent = false;
    bool shown = false;

    // Geometry cache in widget pixels.
    QPointF centre;
    double handleRadius = 10;
    QPointF cornerPositions[MaxCorners];
    // Per own point: the stub toward the previous own point, then the one
    // toward the next.
    QLineF edgeStubs[MaxCorners][2];

    int ownCount = 0;
    // Own points first, then the mask vertices.
    QVector<ControlPoint> points;
};

struct PointRef
{
    int item = 0;
    int point = 0;
    bool operator==(const PointRef &o) const { return item == o.item && point == o.point; }
};

inline uint qHash(const PointRef &ref, uint seed = 0)
{
    return qHash(qMakePair(ref.item, ref.point), seed);
}

struct SelectedPoint
{
    MapPrimitive *primitive = nullptr;
    int group = -1;
    int index = 0;
    int kind = ControlPoint::OwnPoint;
};
