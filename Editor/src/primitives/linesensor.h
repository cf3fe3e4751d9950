#pragma once

#include "primitives/sensor.h"

// A sensor along a line, reserved: nothing in the editor creates one yet, and
// the project reader does not read one (its record has no defined
// parameters). It keeps the object type 3 taken. The pixel mapping serves it
// as one row of as many pixels as it has points.
class LineSensor : public Sensor
{
    Q_OBJECT

public:
    explicit LineSensor(WorkContext *context);

    // The number of its points, the length of its single row.
    int pointsCount() const;
    // Places its points (normalised output frame coordinates, in row order)
    // and announces the change.
    void setLinePoints(const QList<QPointF> &points);

    // Points along the line.
    QList<QPointF> linePoints;
};
