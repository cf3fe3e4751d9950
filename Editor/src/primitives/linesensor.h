#pragma once

#include "primitives/sensor.h"

// A sensor along a line, reserved: nothing in the editor creates one yet, and
// the project reader does not read one (its record has no defined
// parameters). It keeps the object type 3 taken.
class LineSensor : public Sensor
{
    Q_OBJECT

public:
    explicit LineSensor(WorkContext *context);

    // Points along the line; unused.
    QList<QPointF> linePoints;
};
