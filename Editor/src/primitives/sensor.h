#pragma once

#include "primitives/mapprimitive.h"
#include "primitives/sensorpoint.h"

#include <QVector>

// A primitive of category 2 that samples the rendered output for pixel
// mapping: a set of points laid over the output frame, recomputed from the
// absolute output contour whenever the sensor is dirty. It has no source, no
// processors and no mesh of its own.
class Sensor : public MapPrimitive
{
    Q_OBJECT

public:
    // A new sensor, named "Sensor n" after a counter all kinds share.
    Sensor(WorkContext *context, int corners);
    // Reads the primitive record; keeps the stored name.
    Sensor(WorkContext *context, QDataStream &stream, quint32 version);
    ~Sensor() override;

    bool isShownForCurrent() const override;
    bool isShown() const override;
    // A sensor's icon is a fixed image, so always current.
    bool iconChanged() const override;
    QList<Parameter *> *parameters() override;
    void save(QDataStream &stream) override;

    // What the pixel mapping reads: -1 columns and rows for kinds without a
    // matrix, the "Size of sensor" and the "Type sensor" index (0 "One
    // pixel" .. 5 "Cross").
    virtual int columns() const;
    virtual int rows() const;
    virtual float sensorSize() const;
    virtual int sensorType() const;
    virtual const QVector<SensorPoint> &samplePoints() const;

    // The items of "Type sensor", in type code order.
    static const QStringList &sensorTypeNames();

signals:
    // The matrix dimensions changed; the sample list already has its new size.
    void sensorChanged();

protected:
    // The output contour as four corners, a short contour padded with its
    // last point.
    QPolygonF outputQuad() const;
    // Checks "Size of sensor" and "Type sensor" after a restore; fails the
    // stream when either is outside its range.
    bool checkRestoredValues(QDataStream &stream, const char *reader) const;

    QList<Parameter *> m_parameters;
    QVector<SensorPoint> m_samplePoints;
    // Set by the kinds that have them.
    Parameter *m_sizeParameter = nullptr;
    Parameter *m_typeParameter = nullptr;

    // "Size of sensor" and "Type sensor", appended to m_parameters.
    void createSizeAndTypeParameters();
    // The refresh of the kinds that sample: rebuild at the next paint, which
    // is asked for now.
    void invalidateAndRepaint();
    // The primitive record, then each parameter's value in list order.
    void saveWithParameters(QDataStream &stream);
};
