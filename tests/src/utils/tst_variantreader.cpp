/*
 * Tests readPlainVariant, which reads one QVariant from a QDataStream but accepts only certain
 * plain types. The round-trip test writes a variant with Qt's own operator, followed by a marker.
 * It then checks the value read, its exact user type, and that the stream stops just before the
 * marker. Other encodings must be refused with a "not a plain value" warning and ReadCorruptData,
 * leaving the target untouched: a list with an enormous count, an image and a user type. A
 * truncated double also fails without changing the target.
 */
#include "utils/variantreader.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColor>

class TestVariantReader : public QObject
{
    Q_OBJECT

private slots:
    void plainValuesRoundTrip_data();
    void plainValuesRoundTrip();
    void otherTypesAreRefused_data();
    void otherTypesAreRefused();
    void truncatedValueFails();
};

void TestVariantReader::plainValuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("int") << QVariant(-7);
    // A uint value whose exact type is checked by userType below.
    QTest::newRow("uint colour") << QVariant(0xFF102030u);
    QTest::newRow("int64") << QVariant(qint64(1) << 40);
    QTest::newRow("uint64") << QVariant(quint64(1) << 63);
    QTest::newRow("double") << QVariant(0.125);
    QTest::newRow("float") << QVariant(1.5f);
    QTest::newRow("text") << QVariant(QStringLiteral("Fade In, sec"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\x02", 3));
    QTest::newRow("point") << QVariant(QPointF(1.5, -2));
    QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4));
    QTest::newRow("colour") << QVariant(QColor(10, 20, 30, 40));
}

void TestVariantReader::plainValuesRoundTrip()
{
    QFETCH(QVariant, value);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << value << qint32(0x5EED);
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Pre-filled, so a read that returned true without storing anything would show as a mismatch.
    QVariant read(QStringLiteral("untouched"));
    QVERIFY(readPlainVariant(in, read));
    QCOMPARE(read, value);
    // QVariant equality can convert between numeric types, so the exact type is compared on its
    // own.
    QCOMPARE(read.userType(), value.userType());
    qint32 sentinel = 0;
    in >> sentinel;
    // The marker was written straight after the value, so reading it back shows nothing extra was
    // consumed.
    QCOMPARE(sentinel, 0x5EED); // positioned exactly after the value
}

void TestVariantReader::otherTypesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A list claiming 0x7FFFFFFF entries: Qt's reader would reserve them all.
    QTest::newRow("huge list") << QByteArray::fromHex("00000009" "00" "7fffffff");
    // The rows follow the Qt_5_3 variant layout: a 32-bit type id, a one-byte null flag, then the
    // payload.
    QTest::newRow("image") << QByteArray::fromHex("00000046" "00" "00000000");
    QTest::newRow("user type") << QByteArray::fromHex("0000007f" "00" "00000005" "4f6f707300");
}

void TestVariantReader::otherTypesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QVariant read(QStringLiteral("untouched"));
    // Matched as a pattern, so the rest of the warning text may vary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a plain value")));
    QVERIFY(!readPlainVariant(in, read));
    // ReadCorruptData marks a refusal, apart from simply running out of data.
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QCOMPARE(read, QVariant(QStringLiteral("untouched")));
}

void TestVariantReader::truncatedValueFails()
{
    const QByteArray bytes = QByteArray::fromHex("00000006" "00" "3ff000"); // a double cut short
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QVariant read(1);
    // Running out of data mid-value gives false and leaves read at its old value 1.
    QVERIFY(!readPlainVariant(in, read));
    QCOMPARE(read, QVariant(1));
}

ORBEL_TEST_MAIN(TestVariantReader)
#include "tst_variantreader.moc"
