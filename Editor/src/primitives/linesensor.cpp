#include "primitives/linesensor.h"

LineSensor::LineSensor(WorkContext *context)
    : Sensor(context, 2)
{
    category = CategorySensor;
    objectType = ObjectLineSensor;
}
