/*
 * Handles a sensor's list of sample points, kept in the sensor's own space. They are saved after
 * the parameter values as a count followed by the points. On restore the count is checked against
 * the data left in the stream. When dirty, updateGeometry maps every point through the current
 * output quad into m_samplePoints. The edit methods change only the list, so a caller must
 * invalidate before updateGeometry will remap.
 */
#include "primitives/automapsensor.h"

#include "processors/parameter.h"
#include "sources/sourcerecord.h"
#include "utils/recordio.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QIcon>

namespace {

const char *const IconPath = ":/img/images/addSensorAutoIcon.png";

} // namespace

AutoMapSensor::AutoMapSensor(WorkContext *context)
    : Sensor(context, 4)
{
    category = CategorySensor;
    objectType = ObjectAutoMapSensor;
    setIcon(resourceIcon(QString::fromLatin1(IconPath)));
    createSizeAndTypeParameters();
}

AutoMapSensor::AutoMapSensor(WorkContext *context, QDataStream &stream, quint32 version)
    : Sensor(context, stream, version)
{
    setIcon(resourceIcon(QString::fromLatin1(IconPath)));
    createSizeAndTypeParameters();
    // Points are read only when the parameter values were read and checked. The sensor is
    // invalidated either way, so its geometry is rebuilt.
    if (restoreParameterValues(stream, version, m_parameters) && checkRestoredValues(stream, "AutoMapSensor"))
        restorePoints(stream);
    invalidate();
}

void AutoMapSensor::restorePoints(QDataStream &stream)
{
    qint32 count = 0;
    stream >> count;
    // A count of zero or less leaves the list empty and the stream as it is.
    if (stream.status() != QDataStream::Ok || count <= 0)
        return;
    if (!RecordIO::countFits(stream, count, SensorPoint::StreamBytes)) {
        RecordIO::refuse(stream, "AutoMapSensor",
                         QStringLiteral("point count %1 does not fit the record").arg(count));
        return;
    }
    if (RecordIO::bytesLeft(stream) >= 0) // the count is checked against the data
        m_points.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        SensorPoint point;
        stream >> point;
        if (stream.status() != QDataStream::Ok)
            return;
        m_points.push_back(point);
    }
}

bool AutoMapSensor::updateGeometry()
{
    if (!dirty)
        return false;
    const QPolygonF quad = outputQuad();
    m_samplePoints.clear();
    m_samplePoints.reserve(int(m_points.size()));
    // Each point is copied, so m_points keeps the sensor-space positions while the copy gets the
    // quad position.
    for (SensorPoint point : m_points) {
        point.position = fromAreaCoords(point.position, quad);
        m_samplePoints.append(point);
    }
    dirty = false;
    return true;
}

void AutoMapSensor::refresh()
{
    invalidateAndRepaint();
}

void AutoMapSensor::save(QDataStream &stream)
{
    saveWithParameters(stream);
    // The count comes first, then the points, matching the order restorePoints reads.
    stream << qint32(m_points.size());
    for (const SensorPoint &point : m_points)
        stream << point;
}

void AutoMapSensor::clearPoints()
{
    m_points.clear();
}

void AutoMapSensor::addPoint(const SensorPoint &point)
{
    m_points.push_back(point);
}

void AutoMapSensor::addPoints(const std::vector<SensorPoint> &list)
{
    m_points.insert(m_points.end(), list.begin(), list.end());
}

void AutoMapSensor::setPoint(int index, const SensorPoint &point)
{
    if (index < 0 || size_t(index) >= m_points.size()) {
        qWarning() << "AutoMapSensor::setPoint: no point" << index << "in" << name;
        return;
    }
    m_points[index] = point;
}
