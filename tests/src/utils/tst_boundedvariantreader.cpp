/*
 * Checks readBoundedVariant, which reads one QVariant from a Qt 5.3 QDataStream. Well-formed
 * values of the plain types listed must come back equal and leave the stream just past their own
 * bytes. Streams that claim more elements or bytes than they hold, nest lists too deep, carry
 * other types or stop early must return false, log a warning and set the stream to
 * ReadCorruptData. The last test checks that a Parameter restored from such a stream keeps the
 * value it already had.
 */
#include "processors/parameter.h"
#include "testsupport.h"
#include "utils/variantreader.h"

#include <QColor>
#include <QLineF>
#include <QPen>
#include <QPolygonF>

namespace {

QByteArray written(const QVariant &v)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << v;
    return bytes;
}

// A variant header (type, not-null) followed by raw big-endian words.
QByteArray crafted(quint32 type, std::initializer_list<quint32> words)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    out << type << qint8(0);
    for (quint32 w : words)
        out << w;
    return bytes;
}

// Wraps a one-element list in further lists until there are depth levels: depth 3 gives [[[1]]].
QByteArray nestedLists(int depth)
{
    QVariant v = QVariantList{1};
    for (int i = 1; i < depth; ++i)
        v = QVariantList{v};
    return written(v);
}

} // namespace

class TestBoundedVariantReader : public QObject
{
    Q_OBJECT

private slots:
    void plainValuesRoundTrip_data();
    void plainValuesRoundTrip();
    void damagedValuesAreRefused_data();
    void damagedValuesAreRefused();
    void parameterKeepsItsValueOnDamage();
};

void TestBoundedVariantReader::plainValuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("double") << QVariant(0.25);
    QTest::newRow("float") << QVariant(1.5f);
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("colour word") << QVariant(0xff102030u);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("long long") << QVariant(qlonglong(1) << 40);
    QTest::newRow("char") << QVariant(QChar(u'x'));
    QTest::newRow("text") << QVariant(QStringLiteral("Slice 1"));
    QTest::newRow("null text") << QVariant(QString());
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02\x03", 3));
    QTest::newRow("colour") << QVariant(QColor(10, 20, 30, 40));
    QTest::newRow("point") << QVariant(QPointF(0.5, 0.25));
    QTest::newRow("rect") << QVariant(QRectF(0, 0, 2, 3));
    QTest::newRow("line") << QVariant(QLineF(0, 0, 1, 1));
    QTest::newRow("polygon") << QVariant(QPolygonF(QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}}));
    QTest::newRow("text list") << QVariant(QStringList{"a", "bc"});
    QTest::newRow("mixed list") << QVariant(QVariantList{1, 2.5, QStringLiteral("x"), QVariantList{true}});
    QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{2, 3}}});
}

void TestBoundedVariantReader::plainValuesRoundTrip()
{
    QFETCH(QVariant, value);
    QByteArray bytes = written(value);
    // The tail after the value shows that the reader consumed exactly the value's bytes, no more
    // and no fewer.
    bytes += "tail";
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QVariant read;
    QVERIFY(readBoundedVariant(in, read));
    QCOMPARE(read, value);
    char tail[4];
    QCOMPARE(in.readRawData(tail, 4), 4);
    QCOMPARE(QByteArray(tail, 4), QByteArray("tail"));
}

void TestBoundedVariantReader::damagedValuesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each count here far exceeds what the few words after it could hold.
    QTest::newRow("list of 2^31 values") << crafted(QMetaType::QVariantList, {0x7fffffff});
    QTest::newRow("list of 2^32 - 1 values") << crafted(QMetaType::QVariantList, {0xffffffff, 0, 0});
    QTest::newRow("polygon of 2^28 points") << crafted(QMetaType::QPolygonF, {0x10000000, 0, 0, 0, 0});
    QTest::newRow("text list of 2^30") << crafted(QMetaType::QStringList, {0x40000000, 0});
    // One element: a list (type 9, not null) counting 2^31 - 1 values.
    QTest::newRow("huge list inside a list")
        << crafted(QMetaType::QVariantList, {1}) + QByteArray::fromHex("00000009" "00" "7fffffff" "00000000");
    // The string claims 0x1000 bytes of text, but only one four-byte word follows.
    QTest::newRow("text longer than the data") << crafted(QMetaType::QString, {0x1000, 0x00410042});
    QTest::newRow("lists nested 40 deep") << nestedLists(40);
    // Qt writes a pen and a date correctly, yet the reader must still refuse them because their
    // types are not among those it takes.
    QTest::newRow("a pen") << written(QVariant(QPen(Qt::red)));
    QTest::newRow("a date") << written(QVariant(QDate(2020, 1, 1)));
    // A double variant takes 13 bytes here: 4 for the type, 1 for the null flag and 8 for the
    // value, so keeping 8 leaves only 3 bytes of the double.
    QTest::newRow("cut short") << written(QVariant(0.5)).left(8);
}

void TestBoundedVariantReader::damagedValuesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // read starts as 42; only the return value and the stream status are checked, not what read
    // holds afterwards.
    QVariant read(42);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("readBoundedVariant: a stored value is"));
    QVERIFY(!readBoundedVariant(in, read));
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
}

void TestBoundedVariantReader::parameterKeepsItsValueOnDamage()
{
    // The stream below is refused, so restore must leave the 0.75 set here.
    Parameter p(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, true, 0.75, nullptr);
    const QByteArray bytes = crafted(QMetaType::QVariantList, {0x7fffffff});
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Both warnings must appear, one matching each pattern, or the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain value"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
    p.restore(in, 0x20102);
    QCOMPARE(p.value(), QVariant(0.75));
}

ORBEL_TEST_MAIN(TestBoundedVariantReader)
#include "tst_boundedvariantreader.moc"
