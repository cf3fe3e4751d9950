/*
 * Tests PixelType, a short array of channel letters plus a count. It is parsed from text, saved
 * and loaded as seven qint32 values, and used by fillPixel to write one byte per channel from a
 * colour through a SubPixelGetter. The parsing rows check which characters survive, case folding,
 * the six-letter cap and which warnings appear. The stream tests check the record layout, that the
 * count is clamped on load, and that a cut record leaves the type unchanged. The fill tests check
 * the byte each letter writes, an optional order array, and that no byte past the pixel is
 * touched.
 */
#include "pixMapDevices/pixeltype.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDataStream>

namespace {

// Distinct values per letter, so a byte tells which letter filled it.
class TaggedGetter : public SubPixelGetter
{
public:
    // Red, green, blue and alpha pass the colour's own component through; white and luminance
    // return fixed values no test colour component uses, so such a byte shows W or L filled it.
    int red(QRgb c) const override { return qRed(c); }
    int green(QRgb c) const override { return qGreen(c); }
    int blue(QRgb c) const override { return qBlue(c); }
    int white(QRgb) const override { return 0x77; }
    int luminance(QRgb) const override { return 0x4C; }
    int alpha(QRgb c) const override { return qAlpha(c); }
};

// Every reader in these tests sets the same Qt_5_3 version, so each qint32 takes four big-endian
// bytes and a record of seven is 28 bytes.
QByteArray streamBytes(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    write(out);
    return bytes;
}

// Builds a raw stored record from plain integers, for load tests that need counts or letters no
// text parse would give.
QByteArray qint32s(std::initializer_list<qint32> values)
{
    return streamBytes([&](QDataStream &out) {
        for (qint32 v : values)
            out << v;
    });
}

} // namespace

class TestPixelType : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data();
    void parsing();
    void defaultIsRgb();
    void saveWritesSevenInts();
    void loadHoldsTheCount_data();
    void loadHoldsTheCount();
    void cutRecordChangesNothing();
    void fillPixelFollowsLettersAndOrder_data();
    void fillPixelFollowsLettersAndOrder();
    void storedAlphaAndStrangeLetters();
};

void TestPixelType::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("letters");
    // Each listed character must produce exactly one "Unknow pixel type" warning; valid letters
    // past the cap are dropped without one.
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("lower case") << "rgbw" << "RGBW" << QStringList();
    QTest::newRow("alpha dropped") << "RGBA" << "RGB" << QStringList{"A"};
    QTest::newRow("dark channel") << "R-G" << "R-G" << QStringList();
    QTest::newRow("six at most") << "RRRRRRRR" << "RRRRRR" << QStringList();
    QTest::newRow("empty") << "" << "" << QStringList();
    QTest::newRow("luminance") << "l" << "L" << QStringList();
    // Letters are upper-cased before the check, so the warnings name "X" rather than "x"; space
    // and digit also warn, and B, G, R keep their order.
    QTest::newRow("others dropped, rest kept") << "x1Bg r" << "BGR" << QStringList{"X", "1", " "};
    QTest::newRow("seventh valid letter dropped silently") << "RGBWL-G" << "RGBWL-" << QStringList();
}

void TestPixelType::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, letters);
    QFETCH(QStringList, dropped);

    for (const QString &c : dropped)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unknow pixel type: '%1'").arg(c)));
    const PixelType type(text);
    QCOMPARE(type.toString(), letters);
    QCOMPARE(type.channelCount(), letters.size());
    // The slot right after the last letter is zero, so letters reads as a terminated string.
    QCOMPARE(type.letters[type.count], 0);
    for (int i = 0; i < letters.size(); ++i)
        QCOMPARE(type.letter(i), int(letters.at(i).unicode()));
}

void TestPixelType::defaultIsRgb()
{
    QCOMPARE(PixelType().toString(), QStringLiteral("RGB"));
    QCOMPARE(PixelType(), PixelType(QStringLiteral("RGB")));
}

void TestPixelType::saveWritesSevenInts()
{
    const QByteArray bytes = streamBytes([](QDataStream &out) { PixelType(QStringLiteral("BGR")).save(out); });
    // Count 3, then the three letter codes in text order, then three zero slots padding to six
    // letters: seven qint32 values.
    QCOMPARE(bytes, qint32s({3, 66, 71, 82, 0, 0, 0}));

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    // Starting from "L" shows that load replaced the letters instead of leaving them.
    PixelType loaded(QStringLiteral("L"));
    loaded.load(in);
    QCOMPARE(in.status(), QDataStream::Ok);
    // Reaching the end proves load reads exactly the seven values and no more.
    QVERIFY(in.atEnd());
    QCOMPARE(loaded.toString(), QStringLiteral("BGR"));
}

void TestPixelType::loadHoldsTheCount_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("letters");

    QTest::newRow("as stored") << qint32s({4, 'R', 'G', 'B', 'W', 0, 0}) << 4 << "RGBW";
    // A stored count of 9 is clamped to 6, the most letters a type can hold.
    QTest::newRow("count past six") << qint32s({9, 'R', 'G', 'B', 'W', 'L', '-'}) << 6 << "RGBWL-";
    // A negative count becomes 0 and every letter slot is cleared, though the record carries R, G,
    // B.
    QTest::newRow("negative count") << qint32s({-3, 'R', 'G', 'B', 0, 0, 0}) << 0 << "";
    QTest::newRow("slots past the count ignored") << qint32s({1, 'G', 'B', 'R', 0, 0, 0}) << 1 << "G";
    // The count stays 3, but toString stops at the first zero letter, giving "R".
    QTest::newRow("count past the letters") << qint32s({3, 'R', 0, 0, 0, 0, 0}) << 3 << "R";
}

void TestPixelType::loadHoldsTheCount()
{
    QFETCH(QByteArray, record);
    QFETCH(int, count);
    QFETCH(QString, letters);

    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    PixelType type;
    type.load(in);
    QCOMPARE(type.count, count);
    QCOMPARE(type.toString(), letters);
    // From count up to and including MaxLetters every slot must be zero, so stored letters beyond
    // the count never linger.
    for (int i = count; i <= PixelType::MaxLetters; ++i)
        QCOMPARE(type.letters[i], 0);
}

void TestPixelType::cutRecordChangesNothing()
{
    QByteArray record = qint32s({2, 'G', 'R', 0, 0, 0, 0});
    // Dropping three bytes cuts the last qint32 short; the stream errors and the type keeps
    // "RGBW", so load changes nothing unless the whole record is read.
    record.chop(3);
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    PixelType type(QStringLiteral("RGBW"));
    type.load(in);
    QVERIFY(in.status() != QDataStream::Ok);
    QCOMPARE(type.toString(), QStringLiteral("RGBW"));
}

void TestPixelType::fillPixelFollowsLettersAndOrder_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QVector<int>>("order");
    QTest::addColumn<QByteArray>("expected");

    // Colour: alpha 0xA0, red 0x11, green 0x22, blue 0x33.
    const QVector<int> none;
    QTest::newRow("RGB") << "RGB" << none << QByteArray("\x11\x22\x33", 3);
    QTest::newRow("RBG") << "RBG" << none << QByteArray("\x11\x33\x22", 3);
    QTest::newRow("GRB") << "GRB" << none << QByteArray("\x22\x11\x33", 3);
    QTest::newRow("GBR") << "GBR" << none << QByteArray("\x22\x33\x11", 3);
    QTest::newRow("BRG") << "BRG" << none << QByteArray("\x33\x11\x22", 3);
    QTest::newRow("BGR") << "BGR" << none << QByteArray("\x33\x22\x11", 3);
    QTest::newRow("RGBW") << "RGBW" << none << QByteArray("\x11\x22\x33\x77", 4);
    QTest::newRow("WRGB") << "WRGB" << none << QByteArray("\x77\x11\x22\x33", 4);
    QTest::newRow("L") << "L" << none << QByteArray("\x4C", 1);
    QTest::newRow("R-G") << "R-G" << none << QByteArray("\x11\x00\x22", 3);
    // Byte i takes the letter at order[i]: with order {2, 1, 0} over RGB, byte 0 gets B (0x33),
    // byte 1 G and byte 2 R.
    QTest::newRow("order reverses") << "RGB" << QVector<int>{2, 1, 0} << QByteArray("\x33\x22\x11", 3);
    QTest::newRow("order repeats") << "RGBW" << QVector<int>{3, 3, 0, 1} << QByteArray("\x77\x77\x11\x22", 4);
    // Index 7 and -1 name no letter, so bytes 1 and 2 keep the 0xEE they started with.
    QTest::newRow("order outside leaves byte") << "RGB" << QVector<int>{0, 7, -1} << QByteArray("\x11\xEE\xEE", 3);
}

void TestPixelType::fillPixelFollowsLettersAndOrder()
{
    QFETCH(QString, letters);
    QFETCH(QVector<int>, order);
    QFETCH(QByteArray, expected);

    const PixelType type(letters);
    // One byte more than any pixel can use, all 0xEE, so any write past the pixel's channels would
    // show in the tail.
    QByteArray out(PixelType::MaxLetters + 1, char(0xEE));
    type.fillPixel(reinterpret_cast<unsigned char *>(out.data()), qRgba(0x11, 0x22, 0x33, 0xA0), TaggedGetter(),
                   order.isEmpty() ? nullptr : order.constData());
    QCOMPARE(out.left(expected.size()), expected);
    // Never more than the pixel's own bytes.
    QCOMPARE(out.mid(expected.size()), QByteArray(out.size() - expected.size(), char(0xEE)));
}


void TestPixelType::storedAlphaAndStrangeLetters()
{
    // Only a stored value can hold "A" or codes no text gives.
    const QByteArray record = qint32s({3, 'A', '?', 'B', 0, 0, 0});
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_3);
    PixelType type;
    type.load(in);
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    type.fillPixel(out, qRgba(0x11, 0x22, 0x33, 0xA0), TaggedGetter());
    QCOMPARE(int(out[0]), 0xA0);
    QCOMPARE(int(out[1]), 0xEE);
    QCOMPARE(int(out[2]), 0x33);
}

ORBEL_TEST_MAIN(TestPixelType)
#include "tst_pixeltype.moc"
