/*
 * Checks that RecordWriter produces exactly the bytes a plain QDataStream would. compareWith runs
 * one generic lambda twice for each AllSettings entry: once against a prepared stream and once
 * against a RecordWriter that wraps an identically prepared stream. It then compares the two
 * buffers and reports where they differ through orbeltest::difference. The test slots feed it
 * integer extremes, floating-point edge values, texts and byte blocks, polygons and a table of
 * variants. streamInterleavesInOrder separately checks that writes through the writer and through
 * its stream() land in call order.
 */
#include "utils/recordwriter.h"

#include "recordbytes.h"

#include <QColor>
#include <QRectF>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// One combination of stream settings under which the writer and the direct stream must agree; name
// only labels the failure message.
struct Settings
{
    const char *name;
    QDataStream::Version version;
    QDataStream::ByteOrder order;
    QDataStream::FloatingPointPrecision precision;
};

// The settings of project data first; the others must come out as the
// stream's own operators write them too.
const Settings AllSettings[] = {
    {"project data", QDataStream::Qt_5_3, QDataStream::BigEndian, QDataStream::DoublePrecision},
    {"newest version", QDataStream::Qt_5_15, QDataStream::BigEndian, QDataStream::DoublePrecision},
    {"little-endian", QDataStream::Qt_5_3, QDataStream::LittleEndian, QDataStream::DoublePrecision},
    {"single precision", QDataStream::Qt_5_3, QDataStream::BigEndian, QDataStream::SinglePrecision},
    {"Qt 4 variants", QDataStream::Qt_4_8, QDataStream::BigEndian, QDataStream::DoublePrecision},
};

// Applies all three settings before anything is written, so both streams in compareWith encode
// alike; the version also decides how Qt serializes types such as QVariant.
void prepare(QDataStream &stream, const Settings &settings)
{
    stream.setVersion(settings.version);
    stream.setByteOrder(settings.order);
    stream.setFloatingPointPrecision(settings.precision);
}

// Writes the same values to a stream directly and through a writer; both
// sides take the values through operator<<, so each case is written once.
template<typename Write>
void compareWith(const Write &write)
{
    // Each settings entry gets fresh buffers, so a failure names the combination that differs.
    for (const Settings &settings : AllSettings) {
        QByteArray direct;
        {
            // The inner scope destroys the stream before its buffer is compared.
            QDataStream stream(&direct, QIODevice::WriteOnly);
            prepare(stream, settings);
            write(stream);
        }
        QByteArray gathered;
        {
            QDataStream stream(&gathered, QIODevice::WriteOnly);
            prepare(stream, settings);
            // Built after prepare, so it wraps a stream that already has its final settings, and
            // destroyed at the end of this scope, before gathered is compared.
            RecordWriter out(stream);
            write(out);
        }
        // QVERIFY2 needs a C string, so the settings name and the difference report are joined
        // into one QByteArray first.
        QVERIFY2(gathered == direct,
                 QByteArray(settings.name + QByteArray(": ") + orbeltest::difference(gathered, direct)).constData());
    }
}

// Code units run from 0x20 to 0x20 + 4999 = 0x13A7; since i stays below 0x3000 the modulo never
// wraps, and no surrogate values appear.
QString longText()
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QChar(ushort(0x20 + i % 0x3000));
    return text;
}

} // namespace

class TestRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void numbers();
    void textsAndBlobs();
    void geometry();
    void variants();
    void variants_data();
    void streamInterleavesInOrder();
};

void TestRecordWriter::numbers()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    compareWith([&](auto &s) {
        // Each integer width appears at an extreme of its range, so sign handling and byte order
        // show in every byte.
        s << qint8(-3) << quint8(255) << true << false << qint16(-32768) << quint16(65535)
          << qint32(std::numeric_limits<qint32>::min()) << quint32(0xDEADBEEFu)
          << qint64(std::numeric_limits<qint64>::min()) << quint64(0x0123456789ABCDEFull);
        // NaN, negative zero, infinities and the subnormal 1e-310 test bit-exact output; under the
        // single-precision entry QDataStream narrows the doubles, and under double precision it
        // widens the floats.
        s << 1.0 / 3.0 << -0.0 << nan << -inf << 1e-310 << float(1.0 / 3.0) << float(-inf) << float(nan);
    });
}

void TestRecordWriter::textsAndBlobs()
{
    compareWith([](auto &s) {
        // Null and empty QString or QByteArray values differ on the wire, so both kinds are
        // written.
        s << QString() << QString(QLatin1String("")) << QString::fromUtf8("Slice \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80")
          << longText();
        s << QByteArray() << QByteArray("") << QByteArray(10000, 'x');
        // writeBytes adds a length before its bytes, including the empty nullptr case;
        // writeRawData adds none, and 9000 bytes go through in one call.
        s.writeBytes("\x01\x02\x03", 3);
        s.writeBytes(nullptr, 0);
        s.writeRawData("raw", 3);
        s.writeRawData(QByteArray(9000, 'r').constData(), 9000);
    });
}

void TestRecordWriter::geometry()
{
    QPolygonF triangle;
    // A large negative coordinate and the repeating fraction 1/7 make any rounding visible.
    triangle << QPointF(0.1, 0.2) << QPointF(-1e9, 3.5) << QPointF(0, 1.0 / 7.0);
    QPolygonF many;
    for (int i = 0; i < 600; ++i)
        many << QPointF(i * 0.5, -i * 0.25);
    // An empty polygon, three points and 600 points cover the zero, small and long cases of the
    // polygon's count field.
    compareWith([&](auto &s) { s << QPointF(1.5, -2.25) << QPolygonF() << triangle << many; });
}

void TestRecordWriter::variants_data()
{
    QTest::addColumn<QVariant>("value");
    // The rows mix plain types, null-typed variants built from a type alone, and containers or GUI
    // types that hold other values.
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("int") << QVariant(-17);
    QTest::newRow("uint") << QVariant(4000000000u);
    QTest::newRow("long long") << QVariant(-(qint64(1) << 40));
    QTest::newRow("unsigned long long") << QVariant(quint64(1) << 63);
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("double not a number") << QVariant(std::nan(""));
    QTest::newRow("float") << QVariant(0.1f);
    QTest::newRow("string") << QVariant(QStringLiteral("clips/a.mov"));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String("")));
    QTest::newRow("null string") << QVariant(QString());
    QTest::newRow("null typed double") << QVariant(QVariant::Double);
    QTest::newRow("null typed string") << QVariant(QVariant::String);
    QTest::newRow("colour") << QVariant(QColor(10, 20, 30, 40));
    QTest::newRow("byte array") << QVariant(QByteArray("\x00\x01", 2));
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("point") << QVariant(QPointF(0.5, 0.25));
    QTest::newRow("rectangle") << QVariant(QRectF(1, 2, 3, 4));
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), 1.5}});
    QTest::newRow("short") << QVariant::fromValue<short>(-5);
    QTest::newRow("char") << QVariant(QChar(0x4e2d));
    QTest::newRow("polygon") << QVariant::fromValue(QPolygonF({QPointF(1, 2)}));
}

void TestRecordWriter::variants()
{
    // Writing the value twice also checks that repeating a variant gives the same bytes both
    // times.
    QFETCH(QVariant, value);
    // Between other values, so that a variant handed to Qt's writer keeps
    // its place among the gathered ones.
    compareWith([&](auto &s) { s << qint32(7) << value << value << 2.5; });
}

// Mixes writes through the writer and straight through stream(); the expected hex is the three
// big-endian qint32 values 1, 2, 3 in call order.
void TestRecordWriter::streamInterleavesInOrder()
{
    QByteArray gathered;
    QDataStream stream(&gathered, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_3);
    {
        RecordWriter out(stream);
        out << qint32(1);
        out.stream() << qint32(2);
        out << qint32(3);
    }
    // Compared after the writer's scope has closed.
    QCOMPARE(gathered.toHex(), QByteArray("000000010000000200000003"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
