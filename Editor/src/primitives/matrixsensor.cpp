/*
 * Builds a sensor of columns × rows sample points over the output quad. Both constructors make the
 * two dimension parameters and the size and type parameters, then size the sample list to columns
 * × rows. The restore constructor also reads the parameter values and refuses a stream whose
 * dimension lies outside 1..512. A dimension change resizes the list, invalidates the sensor and
 * emits sensorChanged(). While dirty, updateGeometry() then places every point again.
 */
#include "primitives/matrixsensor.h"

#include "processors/parameter.h"
#include "sources/sourcerecord.h"
#include "utils/recordio.h"
#include "utils/resourceimages.h"

#include <QIcon>

namespace {

const char *const IconPath = ":/img/images/addSensorMatrixIcon.png";

} // namespace

MatrixSensor::MatrixSensor(WorkContext *context)
    : Sensor(context, 4)
{
    category = CategorySensor;
    objectType = ObjectMatrixSensor;
    createParameters();
    setIcon(resourceIcon(QString::fromLatin1(IconPath)));
    m_samplePoints.resize(columns() * rows());
}

MatrixSensor::MatrixSensor(WorkContext *context, QDataStream &stream, quint32 version)
    : Sensor(context, stream, version)
{
    createParameters();
    setIcon(resourceIcon(QString::fromLatin1(IconPath)));
    // The range check runs only when both the values and their check were read. The loop stops
    // after the first bad dimension, so the stream is refused once.
    if (restoreParameterValues(stream, version, m_parameters) && checkRestoredValues(stream, "MatrixSensor")) {
        for (const Parameter *dimension : {m_columns, m_rows}) {
            bool ok = false;
            const int value = dimension->value().toInt(&ok);
            // A value that is not an integer also fails; for example 0 or 513 is refused.
            if (!ok || value < 1 || value > MaxDimension) {
                RecordIO::refuse(stream, "MatrixSensor",
                                 QStringLiteral("%1 %2 out of range").arg(dimension->name()).arg(value));
                break;
            }
        }
    }
    // Runs even after a refusal. columns() and rows() clamp, so the list holds between 1 and
    // 262144 entries.
    m_samplePoints.resize(columns() * rows());
    invalidate();
}

void MatrixSensor::createParameters()
{
    // One handler serves both parameters and ignores the new value, since onDimensionsChanged()
    // reads both dimensions again.
    const auto dimensionChanged = [this](const QVariant &) { onDimensionsChanged(); };
    m_columns = new Parameter(QStringLiteral("Number of columns"), Parameter::TYPE_INT, true, 8, dimensionChanged);
    m_columns->setMinimum(1);
    m_columns->setMaximum(MaxDimension);
    m_columns->groupStart = true;
    m_columns->groupCaption = QStringLiteral("Sensor parameters");
    m_rows = new Parameter(QStringLiteral("Number of rows"), Parameter::TYPE_INT, true, 8, dimensionChanged);
    m_rows->setMinimum(1);
    m_rows->setMaximum(MaxDimension);
    m_parameters << m_columns << m_rows;
    createSizeAndTypeParameters();
}

void MatrixSensor::onDimensionsChanged()
{
    m_samplePoints.resize(columns() * rows());
    invalidate();
    emit sensorChanged();
}

int MatrixSensor::boundedDimension(const Parameter *parameter)
{
    // Example: 0 gives 1 and 1000 gives 512.
    return qBound(1, parameter->toInt(), MaxDimension);
}

int MatrixSensor::columns() const
{
    return boundedDimension(m_columns);
}

int MatrixSensor::rows() const
{
    return boundedDimension(m_rows);
}

bool MatrixSensor::updateGeometry()
{
    // False means the points are as last placed. True means they were just placed again.
    if (!dirty)
        return false;
    const QPolygonF quad = outputQuad();
    const QPointF &p0 = quad[0];
    const QPointF &p1 = quad[1];
    const QPointF &p2 = quad[2];
    const QPointF &p3 = quad[3];
    const int r = rows();
    const int c = columns();
    // The sample list follows every change of the dimensions at once; this
    // only guards against a list resized behind the sensor's back.
    if (m_samplePoints.size() != r * c)
        m_samplePoints.resize(r * c);
    // The quad's p0→p3 edge is the left one and p1→p2 the right one. Example: r = 2 and a left
    // edge from (0,0) to (0,1) give a step of (0,0.5) and anchors at (0,0.25) and (0,0.75).
    const QPointF leftStep = (p3 - p0) / r;
    const QPointF rightStep = (p2 - p1) / r;
    // Both anchor lists are resized together, only when the row count changes.
    if (leftAnchors.size() != r) {
        leftAnchors.resize(r);
        rightAnchors.resize(r);
    }
    for (int row = 0; row < r; ++row) {
        leftAnchors[row] = p0 + (row + 0.5) * leftStep;
        rightAnchors[row] = p1 + (row + 0.5) * rightStep;
    }
    for (int row = 0; row < r; ++row) {
        // Example: c = 4 between (0,0.25) and (1,0.25) puts points at x = 0.125, 0.375, 0.625 and
        // 0.875.
        const QPointF step = (rightAnchors[row] - leftAnchors[row]) / c;
        for (int column = 0; column < c; ++column) {
            // Row-major index, and pixelIndex is the same as the point's place in the list.
            const int k = column + c * row;
            m_samplePoints[k].position = leftAnchors[row] + (column + 0.5) * step;
            m_samplePoints[k].pixelIndex = k;
        }
    }
    dirty = false;
    return true;
}

void MatrixSensor::refresh()
{
    invalidateAndRepaint();
}

void MatrixSensor::save(QDataStream &stream)
{
    saveWithParameters(stream);
}
