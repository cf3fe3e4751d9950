/*
 * Checks how the player picks the picture format it asks libvlc for and how it sizes the picture
 * memory. chromaFor maps a proposed four-character code to RV24, or to RGBA for codes that carry
 * alpha. layout turns one of those codes and a size into a row pitch in bytes, a row count and an
 * alpha flag. A refused layout reads zero in all three.
 */
#include "player/pictureplanes.h"

#include <QtTest>

class TestPicturePlanes : public QObject
{
    Q_OBJECT

private slots:
    void chromaChoice_data();
    void chromaChoice();
    void layout_data();
    void layout();
};

void TestPicturePlanes::chromaChoice_data()
{
    QTest::addColumn<QByteArray>("proposed");
    QTest::addColumn<QByteArray>("asked");
    QTest::newRow("I420") << QByteArray("I420") << QByteArray("RV24");
    QTest::newRow("J420") << QByteArray("J420") << QByteArray("RV24");
    QTest::newRow("RV32") << QByteArray("RV32") << QByteArray("RV24");
    QTest::newRow("YUVA") << QByteArray("YUVA") << QByteArray("RGBA");
    QTest::newRow("I40A") << QByteArray("I40A") << QByteArray("RGBA");
    QTest::newRow("I42A") << QByteArray("I42A") << QByteArray("RGBA");
    QTest::newRow("RGBA") << QByteArray("RGBA") << QByteArray("RGBA");
    QTest::newRow("ARGB") << QByteArray("ARGB") << QByteArray("RGBA");
    QTest::newRow("BGRA") << QByteArray("BGRA") << QByteArray("RGBA");
    // Only the first four bytes count; a short code is no alpha code.
    QTest::newRow("longer") << QByteArray("RGBAxyz") << QByteArray("RGBA");
    QTest::newRow("short") << QByteArray("RG") << QByteArray("RV24");
    QTest::newRow("empty") << QByteArray() << QByteArray("RV24");
}

void TestPicturePlanes::chromaChoice()
{
    QFETCH(QByteArray, proposed);
    QFETCH(QByteArray, asked);
    QCOMPARE(PicturePlanes::chromaFor(proposed.constData()), asked);
}

void TestPicturePlanes::layout_data()
{
    QTest::addColumn<QByteArray>("chroma");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("alpha");
    // Rows are padded to 8 pixels, the row count to 32 plus 2 rows.
    QTest::newRow("1918x1080 RV24") << QByteArray("RV24") << 1918 << 1080 << 5760 << 1090 << false;
    QTest::newRow("1918x1080 RGBA") << QByteArray("RGBA") << 1918 << 1080 << 7680 << 1090 << true;
    QTest::newRow("64x48 RV24") << QByteArray("RV24") << 64 << 48 << 192 << 66 << false;
    // 1 pixel pads to 8, and 8 × 4 = 32. 1 row pads to 32, and 32 + 2 = 34.
    QTest::newRow("1x1 RGBA") << QByteArray("RGBA") << 1 << 1 << 32 << 34 << true;
    // 8192 is the largest side that is accepted. 8192 × 4 = 32768, and 8192 + 2 = 8194.
    QTest::newRow("largest") << QByteArray("RGBA") << 8192 << 8192 << 32768 << 8194 << true;
    QTest::newRow("too wide") << QByteArray("RV24") << 8193 << 10 << 0 << 0 << false;
    QTest::newRow("too tall") << QByteArray("RV24") << 10 << 8193 << 0 << 0 << false;
    QTest::newRow("empty") << QByteArray("RV24") << 0 << 10 << 0 << 0 << false;
    QTest::newRow("negative") << QByteArray("RGBA") << -4 << 10 << 0 << 0 << false;
    // layout accepts the codes that chromaFor answers with, not a proposed code such as I420.
    QTest::newRow("unknown chroma") << QByteArray("I420") << 64 << 48 << 0 << 0 << false;
}

void TestPicturePlanes::layout()
{
    QFETCH(QByteArray, chroma);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, pitch);
    QFETCH(int, lines);
    QFETCH(bool, alpha);
    const PicturePlanes planes = PicturePlanes::layout(chroma, width, height);
    // A pitch of 0 in the table marks a refused layout.
    QCOMPARE(planes.isValid(), pitch > 0);
    QCOMPARE(planes.pitch, pitch);
    QCOMPARE(planes.lines, lines);
    QCOMPARE(planes.alpha, alpha);
    // bytes() equals pitch times lines, taken in 64 bits.
    QCOMPARE(planes.bytes(), qint64(pitch) * lines);
}

QTEST_GUILESS_MAIN(TestPicturePlanes)
#include "tst_pictureplanes.moc"
