/*
 * Tests the sensor primitives: matrix sensors, auto-map sensors and the line sensor. New sensors
 * take names numbered across all kinds. A matrix sensor's four parameters lay out a grid of sample
 * points inside its output quad, or its group's quad, which updateGeometry recomputes when the
 * sensor is dirty. Changing columns or rows resizes the sample list at once and emits
 * sensorChanged, while size and type only mark the sensor dirty. Each kind's record is read back
 * through PrimitiveRecord, and stored values out of range are refused with a warning.
 */
#include "primitives/automapsensor.h"
#include "primitives/formatversion.h"
#include "primitives/groupprimitives.h"
#include "primitives/linesensor.h"
#include "primitives/matrixsensor.h"
#include "primitives/primitiverecord.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"

#include "primitivefixture.h"
#include "recordbytes.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <cmath>

using orbeltest::hex;
using orbeltest::PrimitiveFixture;
using orbeltest::ReadRecord;
using orbeltest::savedRecord;

namespace {

// Finds a parameter by its display name with a linear search, returning nullptr if absent. Callers
// dereference the result directly, so every name used must exist on the sensor.
Parameter *named(Sensor &sensor, const QString &name)
{
    for (Parameter *p : *sensor.parameters()) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

bool near(const QPointF &a, const QPointF &b)
{
    return std::fabs(a.x() - b.x()) < 1e-6 && std::fabs(a.y() - b.y()) < 1e-6;
}

// Parses what follows the "Sensor " prefix. A name without a number after it yields 0.
int sensorNumber(const Sensor &sensor)
{
    return sensor.name.mid(QStringLiteral("Sensor ").size()).toInt();
}

// A matrix sensor's record with the four values replaced.
QByteArray matrixRecord(WorkContext *context, const QVariant &columns, const QVariant &rows, const QVariant &size,
                        const QVariant &type)
{
    MatrixSensor sensor(context);
    named(sensor, QStringLiteral("Number of columns"))->setValueQuietly(columns);
    named(sensor, QStringLiteral("Number of rows"))->setValueQuietly(rows);
    named(sensor, QStringLiteral("Size of sensor"))->setValueQuietly(size);
    named(sensor, QStringLiteral("Type sensor"))->setValueQuietly(type);
    return savedRecord(sensor);
}

} // namespace

class TestSensors : public QObject
{
    Q_OBJECT

private slots:
    void sensorsAreNumberedAcrossKinds();
    void parametersOfTheKinds();
    void matrixSampleLayout_data();
    void matrixSampleLayout();
    void changingDimensionsResizesAtOnce();
    void sizeAndTypeOnlyInvalidate();
    void autoPointsFollowTheQuad();
    void matrixInsideAGroupFollowsIt();
    void sensorPointStreamForm();
    void matrixRecordRoundTrip();
    void autoRecordRoundTrip();
    void damagedSensorRecordsAreRefused_data();
    void damagedSensorRecordsAreRefused();
    void lineSensorIsReserved();
};

// Numbering is shared by matrix and auto-map sensors: the second sensor made gets the next number
// whatever its kind.
void TestSensors::sensorsAreNumberedAcrossKinds()
{
    PrimitiveFixture fx;
    MatrixSensor first(fx.context.get());
    AutoMapSensor second(fx.context.get());
    QVERIFY(first.name.startsWith(QStringLiteral("Sensor ")));
    QCOMPARE(sensorNumber(second), sensorNumber(first) + 1);

    // A restored sensor keeps its stored name and takes no number.
    first.name = QStringLiteral("Sensor 1");
    ReadRecord<MatrixSensor> read(fx.context.get(), savedRecord(first), FormatVersion::Current);
    QVERIFY(read.ok());
    QCOMPARE(read.primitive->name, QStringLiteral("Sensor 1"));
    MatrixSensor third(fx.context.get());
    QCOMPARE(sensorNumber(third), sensorNumber(second) + 1);
}

void TestSensors::parametersOfTheKinds()
{
    PrimitiveFixture fx;
    MatrixSensor matrix(fx.context.get());
    QCOMPARE(matrix.category, int(MapPrimitive::CategorySensor));
    QCOMPARE(matrix.objectType, int(MapPrimitive::ObjectMatrixSensor));
    QStringList names;
    for (Parameter *p : *matrix.parameters())
        names << p->name();
    // The order of the names is part of the contract, because the first parameter is taken as the
    // columns one below.
    QCOMPARE(names, QStringList({"Number of columns", "Number of rows", "Size of sensor", "Type sensor"}));
    Parameter *columns = matrix.parameters()->first();
    QVERIFY(columns->groupStart);
    QCOMPARE(columns->groupCaption, QStringLiteral("Sensor parameters"));
    QCOMPARE(columns->maximum().toInt(), 512);
    auto *type = static_cast<SelectorParameter *>(named(matrix, QStringLiteral("Type sensor")));
    QCOMPARE(type->type(), int(Parameter::TYPE_SELECTOR));
    QCOMPARE(type->toString(), QStringLiteral("Average Box"));
    // With six items the valid types are 0 to 5. damagedSensorRecordsAreRefused relies on this
    // when type 6 is refused.
    QCOMPARE(type->items.size(), 6);
    QCOMPARE(matrix.columns(), 8);
    QCOMPARE(matrix.rows(), 8);
    QCOMPARE(matrix.sensorSize(), 3.0f);
    QCOMPARE(matrix.sensorType(), 1);
    // The default grid is 8 by 8, so 64 samples exist before any updateGeometry call.
    QCOMPARE(matrix.samplePoints().size(), 64);
    QVERIFY(matrix.iconChanged());
    QVERIFY(matrix.isShown());
    QVERIFY(!matrix.isShownForCurrent());

    AutoMapSensor automatic(fx.context.get());
    QCOMPARE(automatic.objectType, int(MapPrimitive::ObjectAutoMapSensor));
    QCOMPARE(automatic.parameters()->size(), 2);
    // An auto-map sensor has no grid, so columns and rows are -1. Its samples come only from added
    // points, so updateGeometry leaves them empty.
    QCOMPARE(automatic.columns(), -1);
    QCOMPARE(automatic.rows(), -1);
    QCOMPARE(automatic.sensorSize(), 3.0f);
    automatic.updateGeometry();
    QVERIFY(automatic.samplePoints().isEmpty());
}

void TestSensors::matrixSampleLayout_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QPolygonF>("contour");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QList<QPointF>>("positions");

    // The corners run top-left, top-right, bottom-right, bottom-left, which fixes where the grid
    // starts.
    const QPolygonF unit(QVector<QPointF>{{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    // Each cell is 1/8 wide, and a sample sits at its cell's centre. Sample 0 is at (1/16, 1 -
    // 1/16), sample 7 ends the top row, sample 8 starts the next one at y = 0.8125, and sample 63
    // is at the bottom right.
    QTest::newRow("8 x 8 full frame") << 8 << 8 << unit << QList<int>({0, 7, 8, 63})
                                      << QList<QPointF>({{0.0625, 0.9375}, {0.9375, 0.9375}, {0.0625, 0.8125},
                                                         {0.9375, 0.0625}});
    const QPolygonF kite(QVector<QPointF>{{0.1, 0.9}, {0.7, 1.0}, {0.9, 0.2}, {0.0, 0.0}});
    // A single sample lands where the lines joining opposite side midpoints cross. That is the
    // corners' mean: x = (0.1+0.7+0.9+0)/4 = 0.425 and y = (0.9+1.0+0.2+0)/4 = 0.525.
    QTest::newRow("1 x 1 at the mid-lines' crossing") << 1 << 1 << kite << QList<int>({0})
                                                      << QList<QPointF>({{0.425, 0.525}});
    // Columns are 1/4 wide and rows 1/2 high, so the first centre is at (0.125, 0.75). Index 4
    // begins the second row.
    QTest::newRow("4 x 2, row-major from the left top")
        << 4 << 2 << unit << QList<int>({0, 3, 4}) << QList<QPointF>({{0.125, 0.75}, {0.875, 0.75}, {0.125, 0.25}});
}

void TestSensors::matrixSampleLayout()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QPolygonF, contour);
    QFETCH(QList<int>, indices);
    QFETCH(QList<QPointF>, positions);

    PrimitiveFixture fx;
    MatrixSensor sensor(fx.context.get());
    named(sensor, QStringLiteral("Number of columns"))->setValue(columns);
    named(sensor, QStringLiteral("Number of rows"))->setValue(rows);
    sensor.setOutputPolygon(contour);
    // The first call does the work and returns true. The second finds nothing dirty and returns
    // false.
    QVERIFY(sensor.updateGeometry());
    QVERIFY(!sensor.updateGeometry());
    const QVector<SensorPoint> &samples = sensor.samplePoints();
    QCOMPARE(samples.size(), columns * rows);
    for (int i = 0; i < samples.size(); ++i)
        QCOMPARE(samples[i].pixelIndex, i);
    for (int i = 0; i < indices.size(); ++i) {
        const QPointF actual = samples[indices[i]].position;
        QVERIFY2(near(actual, positions[i]), qPrintable(QStringLiteral("sample %1 at (%2, %3)")
                                                            .arg(indices[i])
                                                            .arg(actual.x())
                                                            .arg(actual.y())));
    }
}

// Changing columns from the default 8 to 3 makes 3 × 8 = 24 samples immediately, with a single
// sensorChanged. Their positions still wait for updateGeometry.
void TestSensors::changingDimensionsResizesAtOnce()
{
    PrimitiveFixture fx;
    MatrixSensor sensor(fx.context.get());
    sensor.updateGeometry();
    QSignalSpy changed(&sensor, &Sensor::sensorChanged);
    named(sensor, QStringLiteral("Number of columns"))->setValue(3);
    QCOMPARE(sensor.samplePoints().size(), 24);
    QCOMPARE(changed.count(), 1);
    QVERIFY(sensor.dirty);
    sensor.updateGeometry();
    // Sample 2 is the third column's centre, at x = 2.5/3 = 5/6. Its y is the top row of eight,
    // 0.9375.
    QVERIFY(near(sensor.samplePoints()[2].position, QPointF(5.0 / 6.0, 0.9375)));

    // A value beyond the range (as no editor sets it) is sampled at the limit.
    named(sensor, QStringLiteral("Number of rows"))->setValue(100000);
    QCOMPARE(sensor.rows(), 512);
    QCOMPARE(sensor.samplePoints().size(), 3 * 512);
}

// Size and type change how samples are read, not how many there are. They therefore mark the
// sensor dirty and emit no sensorChanged.
void TestSensors::sizeAndTypeOnlyInvalidate()
{
    PrimitiveFixture fx;
    MatrixSensor sensor(fx.context.get());
    sensor.updateGeometry();
    QSignalSpy changed(&sensor, &Sensor::sensorChanged);
    named(sensor, QStringLiteral("Size of sensor"))->setValue(7.5);
    QVERIFY(sensor.dirty);
    sensor.updateGeometry();
    named(sensor, QStringLiteral("Type sensor"))->setValue(5);
    QVERIFY(sensor.dirty);
    QCOMPARE(sensor.sensorSize(), 7.5f);
    QCOMPARE(sensor.sensorType(), 5);
    QCOMPARE(changed.count(), 0);
}

// Points are given in the unit square and mapped onto the output quad. (0, 0) lands on the fourth
// corner (0.1, 0.2) and (1, 1) on the second (0.6, 0.9).
void TestSensors::autoPointsFollowTheQuad()
{
    PrimitiveFixture fx;
    AutoMapSensor sensor(fx.context.get());
    sensor.setOutputPolygon(QPolygonF(QVector<QPointF>{{0.2, 0.8}, {0.6, 0.9}, {0.7, 0.3}, {0.1, 0.2}}));
    SensorPoint corner;
    corner.elementKey = 77;
    corner.pixelIndex = 3;
    SensorPoint opposite = corner;
    opposite.position = QPointF(1, 1);
    sensor.addPoints({corner, opposite});
    // The sensor is invalidated explicitly so that updateGeometry recomputes from the points just
    // added.
    sensor.invalidate();
    sensor.updateGeometry();
    QCOMPARE(sensor.samplePoints().size(), 2);
    QVERIFY(near(sensor.samplePoints()[0].position, QPointF(0.1, 0.2)));
    QVERIFY(near(sensor.samplePoints()[1].position, QPointF(0.6, 0.9)));
    QCOMPARE(sensor.samplePoints()[1].elementKey, 77);

    // The point list changes without marking the sensor dirty.
    sensor.setPoint(1, corner);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no point 5"));
    sensor.setPoint(5, corner);
    QVERIFY(!sensor.dirty);
    sensor.clearPoints();
    QVERIFY(sensor.points().isEmpty());
}

// Both primitives are put in the project's map, so that the sensor and group can be found by each
// other's id.
void TestSensors::matrixInsideAGroupFollowsIt()
{
    PrimitiveFixture fx;
    auto *group = new GroupPrimitives(fx.context.get());
    auto *sensor = new MatrixSensor(fx.context.get());
    fx.project->primitives.insert(group->id(), group);
    fx.project->primitives.insert(sensor->id(), sensor);
    group->setOutputPolygon(QPolygonF(QVector<QPointF>{{0, 1}, {0.5, 1}, {0.5, 0.5}, {0, 0.5}}));
    sensor->setGroupId(group->id());
    group->setChildIds({sensor->id()});
    named(*sensor, QStringLiteral("Number of columns"))->setValue(1);
    named(*sensor, QStringLiteral("Number of rows"))->setValue(1);
    sensor->updateGeometry();
    // The one sample sits at the centre of the group's quad, (0.25, 0.75), not at the centre of
    // the sensor's own unit square.
    QVERIFY(near(sensor->samplePoints()[0].position, QPointF(0.25, 0.75)));
    group->setOutputPolygon(QPolygonF(QVector<QPointF>{{0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5}}));
    // Moving the group does not update the sensor by itself. The group is invalidated, and the
    // sensor's next updateGeometry then follows the new quad to (0.75, 0.75).
    group->invalidate();
    sensor->updateGeometry();
    QVERIFY(near(sensor->samplePoints()[0].position, QPointF(0.75, 0.75)));
}

void TestSensors::sensorPointStreamForm()
{
    SensorPoint point;
    point.position = QPointF(0.5, -1.0);
    point.elementKey = -2;
    point.pixelIndex = 258;
    point.flag = true;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << point;
    }
    // The stream form is two big-endian doubles, two 32-bit ints and one flag byte: 8 + 8 + 4 + 4
    // + 1 = 25 bytes.
    QCOMPARE(bytes.size(), SensorPoint::StreamBytes);
    QCOMPARE(bytes.toHex(), hex("3FE0000000000000 BFF0000000000000 FFFFFFFE 00000102 01").toHex());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    SensorPoint back;
    // The flag is cleared first, so the comparison proves it was read from the stream and not left
    // over from the original.
    back.flag = false;
    in >> back;
    QVERIFY(back == point);
}

void TestSensors::matrixRecordRoundTrip()
{
    PrimitiveFixture fx;
    MatrixSensor sensor(fx.context.get());
    named(sensor, QStringLiteral("Number of columns"))->setValue(12);
    named(sensor, QStringLiteral("Number of rows"))->setValue(3);
    named(sensor, QStringLiteral("Size of sensor"))->setValue(11.5);
    named(sensor, QStringLiteral("Type sensor"))->setValue(4);
    sensor.setOutputPolygon(QPolygonF(QVector<QPointF>{{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}));

    ReadRecord<MatrixSensor> read(fx.context.get(), savedRecord(sensor), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    MatrixSensor &copy = *read.primitive;
    QCOMPARE(copy.objectType, int(MapPrimitive::ObjectMatrixSensor));
    QCOMPARE(copy.columns(), 12);
    QCOMPARE(copy.rows(), 3);
    QCOMPARE(copy.sensorSize(), 11.5f);
    QCOMPARE(copy.sensorType(), 4);
    // 12 × 3 = 36 samples exist straight after reading, sized from the stored parameters.
    QCOMPARE(copy.samplePoints().size(), 36);
    // The copy comes back dirty, so its positions must be recomputed before they are compared with
    // the original's.
    QVERIFY(copy.dirty);
    copy.updateGeometry();
    sensor.updateGeometry();
    QCOMPARE(copy.samplePoints(), sensor.samplePoints());
}

void TestSensors::autoRecordRoundTrip()
{
    PrimitiveFixture fx;
    AutoMapSensor sensor(fx.context.get());
    named(sensor, QStringLiteral("Size of sensor"))->setValue(2.0);
    QVector<SensorPoint> points(3);
    for (int i = 0; i < points.size(); ++i) {
        points[i].position = QPointF(0.25 * i, 1.0 - 0.25 * i);
        points[i].elementKey = 1000 + i;
        points[i].pixelIndex = 7 * i;
        points[i].flag = i == 1;
    }
    sensor.addPoints(points);

    ReadRecord<AutoMapSensor> read(fx.context.get(), savedRecord(sensor), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    // The whole point list must survive, including element keys, pixel indices and the single set
    // flag.
    QCOMPARE(read.primitive->points(), points);
    QCOMPARE(read.primitive->sensorSize(), 2.0f);
    QCOMPARE(read.primitive->objectType, int(MapPrimitive::ObjectAutoMapSensor));
}

// Each row stores one value the reader must refuse. The text "many" reads as 0 columns, and 513
// rows is one over the maximum of 512.
void TestSensors::damagedSensorRecordsAreRefused_data()
{
    QTest::addColumn<QVariant>("columns");
    QTest::addColumn<QVariant>("rows");
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QString>("message");

    QTest::newRow("no columns") << QVariant(0) << QVariant(8) << QVariant(3.0) << QVariant(1) << "Number of columns 0";
    QTest::newRow("513 rows") << QVariant(8) << QVariant(513) << QVariant(3.0) << QVariant(1) << "Number of rows 513";
    QTest::newRow("columns as text") << QVariant("many") << QVariant(8) << QVariant(3.0) << QVariant(1)
                                     << "Number of columns 0";
    QTest::newRow("type 6") << QVariant(8) << QVariant(8) << QVariant(3.0) << QVariant(6) << "sensor type 6";
    QTest::newRow("size NaN") << QVariant(8) << QVariant(8) << QVariant(std::nan("")) << QVariant(1) << "sensor size";
    QTest::newRow("size 26") << QVariant(8) << QVariant(8) << QVariant(26.0) << QVariant(1) << "sensor size 26";
}

// The reader warns with the matching message and returns null.
void TestSensors::damagedSensorRecordsAreRefused()
{
    QFETCH(QVariant, columns);
    QFETCH(QVariant, rows);
    QFETCH(QVariant, size);
    QFETCH(QVariant, type);
    QFETCH(QString, message);

    PrimitiveFixture fx;
    const QByteArray bytes = matrixRecord(fx.context.get(), columns, rows, size, type);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
    QVERIFY(!PrimitiveRecord::read<MatrixSensor>(fx.context.get(), in, FormatVersion::Current));
}

// The line sensor has two corners, no parameters and no grid.
void TestSensors::lineSensorIsReserved()
{
    PrimitiveFixture fx;
    LineSensor line(fx.context.get());
    QCOMPARE(line.objectType, int(MapPrimitive::ObjectLineSensor));
    QCOMPARE(line.category, int(MapPrimitive::CategorySensor));
    QCOMPARE(line.cornerCount(), 2);
    QCOMPARE(line.columns(), -1);
    QCOMPARE(line.sensorSize(), 0.0f);
    QCOMPARE(line.sensorType(), 0);
    QVERIFY(line.parameters()->isEmpty());
    // Writes the primitive record alone, which reads back as such.
    ReadRecord<GroupPrimitives> read(fx.context.get(), savedRecord(line), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    QCOMPARE(read.primitive->cornerCount(), 2);
}

ORBEL_TEST_MAIN(TestSensors)
#include "tst_sensors.moc"
