#pragma once

#include "primitives/sensor.h"

// A sensor of free sample points found by the camera auto-mapping, stored in
// the sensor's own (u, v) space so that they follow the quad when it moves.
class AutoMapSensor : public Sensor
{
    Q_OBJECT

public:
    explicit AutoMapSensor(WorkContext *context);
    // The primitive record, the two parameter values, then the points. A
    // point count beyond the data fails the stream.
    AutoMapSensor(WorkContext *context, QDataStream &stream, quint32 version);

    bool updateGeometry() override;
    void refresh() override;
    void save(QDataStream &stream) override;

    // None of these marks the sensor dirty: the caller invalidates and
    // refreshes once it is done.
    void clearPoints();
    void addPoint(const SensorPoint &point);
    void addPoints(const QVector<SensorPoint> &list);
    // index must name an existing point; others are ignored with a warning.
    void setPoint(int index, const SensorPoint &point);

    const QVector<SensorPoint> &points() const { return m_points; }

private:
    void restorePoints(QDataStream &stream);

    QVector<SensorPoint> m_points;
};
