/*
 * Builds one sample per line point, in list order, with pixel index equal to the point's position,
 * so the sensor maps to a single row.
 */
#include "primitives/linesensor.h"

LineSensor::LineSensor(WorkContext *context)
    : Sensor(context, 2)
{
    category = CategorySensor;
    objectType = ObjectLineSensor;
}

int LineSensor::pointsCount() const
{
    return m_samplePoints.size();
}

void LineSensor::setLinePoints(const QList<QPointF> &points)
{
    linePoints = points;
    m_samplePoints.resize(points.size());
    for (int i = 0; i < points.size(); ++i) {
        m_samplePoints[i].position = points.at(i);
        m_samplePoints[i].pixelIndex = i;
    }
    emit sensorChanged();
}
