/*
 * Implements the base sensor: its numbered name, the shared "Size of sensor" and "Type sensor"
 * parameters, their range check after a restore, and the fixed answers for shown state, icon and
 * matrix size. Sensor kinds that sample call createSizeAndTypeParameters() first, because
 * checkRestoredValues and sensorType() rely on the two parameter pointers it sets, and
 * saveWithParameters writes the list it fills. The sensor owns every parameter in m_parameters and
 * deletes them when destroyed.
 */
#include "primitives/sensor.h"

#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <cmath>

namespace {

// Numbers the sensors of the process: Sensor 1, Sensor 2, ...
int sensorCounter = 1;

// These match the minimum and maximum that createSizeAndTypeParameters gives the size parameter,
// so a restored value is held to the same range as an edited one.
constexpr double MinSensorSize = 1.0;
constexpr double MaxSensorSize = 25.0;

} // namespace

Sensor::Sensor(WorkContext *context, int corners)
    : MapPrimitive(context, corners)
{
    // The counter is shared by every sensor kind and only grows; the stream constructor leaves it
    // untouched.
    name = QStringLiteral("Sensor %1").arg(sensorCounter++);
}

Sensor::Sensor(WorkContext *context, QDataStream &stream, quint32 version)
    : MapPrimitive(context, stream, version)
{
}

Sensor::~Sensor()
{
    // The size and type parameters are in this list too, so they are freed here.
    qDeleteAll(m_parameters);
}

const QStringList &Sensor::sensorTypeNames()
{
    static const QStringList names{
        QStringLiteral("One pixel"), QStringLiteral("Average Box"),    QStringLiteral("H line"),
        QStringLiteral("V line"),    QStringLiteral("Diagonal cross"), QStringLiteral("Cross"),
    };
    return names;
}

void Sensor::createSizeAndTypeParameters()
{
    // Default 3.0. Any change calls invalidate(), so the samples are rebuilt from the new size.
    m_sizeParameter = new Parameter(QStringLiteral("Size of sensor"), Parameter::TYPE_DOUBLE, true, 3.0,
                                    [this](const QVariant &) { invalidate(); });
    m_sizeParameter->setMinimum(1);
    m_sizeParameter->setMaximum(25);
    // Default index 1, which is "Average Box" in sensorTypeNames().
    m_typeParameter = new SelectorParameter(QStringLiteral("Type sensor"), true, 1, sensorTypeNames(),
                                            [this](const QVariant &) { invalidate(); });
    m_parameters << m_sizeParameter << m_typeParameter;
}

bool Sensor::checkRestoredValues(QDataStream &stream, const char *reader) const
{
    if (stream.status() != QDataStream::Ok)
        return false;
    // Precondition: createSizeAndTypeParameters() has run, since neither pointer is checked for
    // null here.
    const double size = m_sizeParameter->toDouble();
    // Written so that NaN fails the test.
    if (!(size >= MinSensorSize && size <= MaxSensorSize)) {
        RecordIO::refuse(stream, reader, QStringLiteral("sensor size %1 out of range").arg(size));
        return false;
    }
    bool ok = false;
    // The ok flag rejects a value that is not a number. The index must fall within the six names,
    // so 0..5.
    const int type = m_typeParameter->value().toInt(&ok);
    if (!ok || type < 0 || type >= sensorTypeNames().size()) {
        RecordIO::refuse(stream, reader, QStringLiteral("sensor type %1 out of range").arg(type));
        return false;
    }
    return true;
}

bool Sensor::isShownForCurrent() const
{
    return false;
}

bool Sensor::isShown() const
{
    return true;
}

bool Sensor::iconChanged() const
{
    return true;
}

QList<Parameter *> *Sensor::parameters()
{
    return &m_parameters;
}

void Sensor::save(QDataStream &stream)
{
    MapPrimitive::save(stream);
}

int Sensor::columns() const
{
    return -1;
}

int Sensor::rows() const
{
    return -1;
}

float Sensor::sensorSize() const
{
    // Kinds without the parameter report 0.
    return m_sizeParameter ? float(m_sizeParameter->toDouble()) : 0.0f;
}

int Sensor::sensorType() const
{
    return m_typeParameter ? m_typeParameter->toInt() : 0;
}

const QVector<SensorPoint> &Sensor::samplePoints() const
{
    return m_samplePoints;
}

void Sensor::invalidateAndRepaint()
{
    invalidate();
    context()->updateCanvas();
}

void Sensor::saveWithParameters(QDataStream &stream)
{
    MapPrimitive::save(stream);
    // Values follow the record in list order. A reader must restore them in the same order.
    for (Parameter *parameter : qAsConst(m_parameters))
        parameter->save(stream);
}

QPolygonF Sensor::outputQuad() const
{
    QPolygonF quad = outputPolygon();
    // A triangle (p0, p1, p2) becomes (p0, p1, p2, p2). An empty contour becomes four points at
    // the origin.
    while (quad.size() < 4)
        quad.append(quad.isEmpty() ? QPointF() : quad.last());
    return quad;
}
