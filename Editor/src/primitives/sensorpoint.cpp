/*
 * Streams a SensorPoint as position, elementKey, pixelIndex, then flag. Reading first resets the
 * point to its defaults.
 */
#include "primitives/sensorpoint.h"

QDataStream &operator<<(QDataStream &stream, const SensorPoint &point)
{
    return stream << point.position << point.elementKey << point.pixelIndex << point.flag;
}

QDataStream &operator>>(QDataStream &stream, SensorPoint &point)
{
    point = SensorPoint();
    return stream >> point.position >> point.elementKey >> point.pixelIndex >> point.flag;
}
