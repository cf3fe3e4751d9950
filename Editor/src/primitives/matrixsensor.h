#pragma once

#include "primitives/sensor.h"

// A sensor of columns x rows sample points, each at the centre of its cell
// of the bilinear subdivision of the output quad, in row-major order from the
// left top.
class MatrixSensor : public Sensor
{
    Q_OBJECT

public:
    explicit MatrixSensor(WorkContext *context);
    // The primitive record, then the four parameter values. Dimensions
    // outside 1..512 fail the stream.
    MatrixSensor(WorkContext *context, QDataStream &stream, quint32 version);

    bool updateGeometry() override;
    void refresh() override;
    void save(QDataStream &stream) override;
    // "Number of columns" and "Number of rows", kept within 1..512 (a value
    // outside cannot be sampled).
    int columns() const override;
    int rows() const override;

    static constexpr int MaxDimension = 512;

    // One point per row on the left and on the right edge.
    QVector<QPointF> leftAnchors;
    QVector<QPointF> rightAnchors;

private:
    void createParameters();
    void onDimensionsChanged();
    static int boundedDimension(const Parameter *parameter);

    Parameter *m_columns = nullptr;
    Parameter *m_rows = nullptr;
};
