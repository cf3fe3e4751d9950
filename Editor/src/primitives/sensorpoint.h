#pragma once

#include <QDataStream>
#include <QPointF>

// One sample point of a sensor. In an auto-map sensor's own list the
// position is in the sensor's (u, v) space; among the sample points it is
// absolute, in the output frame.
struct SensorPoint
{
    QPointF position;
    // False for every point the editor makes.
    bool flag = false;
    // The pixel-mapping element an auto-mapped point belongs to; 0 otherwise.
    qint32 elementKey = 0;
    // The pixel's index within that element; a matrix sample's own index.
    qint32 pixelIndex = 0;

    // Bytes of the stream form: position (two doubles), elementKey,
    // pixelIndex, flag (one byte).
    static constexpr int StreamBytes = 25;

    bool operator==(const SensorPoint &other) const
    {
        return position == other.position && flag == other.flag && elementKey == other.elementKey
            && pixelIndex == other.pixelIndex;
    }
};

QDataStream &operator<<(QDataStream &stream, const SensorPoint &point);
// Reads into a zeroed point.
QDataStream &operator>>(QDataStream &stream, SensorPoint &point);
