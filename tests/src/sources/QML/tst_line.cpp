/*
 * Tests a line item that sizes itself from two end points and a pen width, paints between those
 * ends, emits change signals only on real changes, and has a QML support object available once a
 * sketch source exists. Each slot builds its own line or engine, so slots do not depend on one
 * another.
 */
#include "sourcesfixture.h"
#include "testsupport.h"

#include "sources/QML/line.h"
#include "sources/QML/orbelsupportclass.h"
#include "sources/qmleditorsource.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

class TestLine : public QObject
{
    Q_OBJECT

private slots:
    void placesItselfAroundTheLine_data();
    void placesItselfAroundTheLine();
    void paintsFromEndToEnd();
    void announcesOnlyChanges();
    void supportObjectOfASketchHasNoWindow();
};

void TestLine::placesItselfAroundTheLine_data()
{
    QTest::addColumn<QVector<int>>("line"); // x1, y1, x2, y2, pen width
    QTest::addColumn<QRectF>("item");
    // Worked example: x runs 4..10 and y 20..50; pen 3 gives x 4-1=3, width 6+3=9, y 20-1=19,
    // height 30+3=33, so the box grows by the pen width and shifts by half of it rounded down.
    QTest::newRow("odd pen, ends swapped") << QVector<int>{10, 20, 4, 50, 3} << QRectF(3, 19, 9, 33);
    // Pen 4 on a flat line: x 0-2=-2, width 100+4=104, y 5-2=3, height 0+4=4.
    QTest::newRow("even pen, horizontal") << QVector<int>{0, 5, 100, 5, 4} << QRectF(-2, 3, 104, 4);
    // A negative pen width is expected to give an empty item at 15, 15, not a box grown from the
    // ends.
    QTest::newRow("negative pen width") << QVector<int>{0, 0, 10, 0, -30} << QRectF(15, 15, 0, 0);
    // INT_MAX-INT_MIN is 4294967295, plus pen 2 gives 4294967297, which does not fit in an int, so
    // the geometry must be computed without int overflow.
    QTest::newRow("ends far apart") << QVector<int>{INT_MIN, 0, INT_MAX, 0, 2}
                                    << QRectF(double(INT_MIN) - 1, -1, 4294967297.0, 2);
}

void TestLine::placesItselfAroundTheLine()
{
    QFETCH(QVector<int>, line);
    QFETCH(QRectF, item);
    Line l;
    l.setPenWidth(line[4]);
    l.setX1(line[0]);
    l.setY1(line[1]);
    l.setX2(line[2]);
    l.setY2(line[3]);
    QCOMPARE(QRectF(l.x(), l.y(), l.width(), l.height()), item);
}

void TestLine::paintsFromEndToEnd()
{
    Line l;
    l.setColor(QColor(255, 0, 0));
    l.setPenWidth(3);
    l.setX1(10);
    l.setY1(20);
    l.setX2(4);
    l.setY2(50);
    // The image matches the item size from the first data row, so the item's local coordinates map
    // one to one onto pixels.
    QImage image(9, 33, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that painting ends before the pixels are read.
        QPainter painter(&image);
        l.paint(&painter);
    }
    // From (7, 1) to (1, 31) in the item's own coordinates.
    for (const QPoint &p : {QPoint(7, 1), QPoint(4, 16), QPoint(1, 31)})
        QCOMPARE(image.pixelColor(p), QColor(255, 0, 0));
    // Corners away from the line stay transparent, so the paint draws the stroke and does not fill
    // the whole item.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(8, 32).alpha(), 0);
}

void TestLine::announcesOnlyChanges()
{
    Line l;
    QSignalSpy x1(&l, &Line::x1Changed);
    QSignalSpy colour(&l, &Line::colorChanged);
    l.setX1(5);
    // A repeated value must not emit again, so each spy counts exactly one signal.
    l.setX1(5);
    l.setColor(Qt::blue);
    l.setColor(Qt::blue);
    QCOMPARE(x1.size(), 1);
    QCOMPARE(colour.size(), 1);
}

void TestLine::supportObjectOfASketchHasNoWindow()
{
    // A sketch source registers the module.
    orbeltest::SourcesFixture fx;
    // Without this the import below fails, create() returns null and the error string explains
    // why.
    fx.factory->create(AreaSource::QML_EDITOR, QStringLiteral("/sketches/Any.qml"), QVariant());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import orbel.support 1.0\nOrbelSupportClass {}", QUrl());
    std::unique_ptr<QObject> support(component.create());
    QVERIFY2(support, qPrintable(component.errorString()));
    // The object is never shown in a window, and its pixel ratio is expected to be 1.0.
    QCOMPARE(support->property("pixelRatio").toDouble(), 1.0);
    QCOMPARE(support->property("ContentForOrbel").toString(), QStringLiteral("CONTENT_FOR_ORBEL"));
}

ORBEL_TEST_MAIN(TestLine)
#include "tst_line.moc"
