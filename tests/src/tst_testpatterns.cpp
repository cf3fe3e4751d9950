/*
 * Renders each of the four test patterns into an ARGB image and samples pixels to check them. The
 * samples cover fixed colours at points clear of the drawn marks, grey levels along the gradient
 * bars, and the checker band of a short image. Other cases check that a painter reuses the picture
 * it keeps for a repeated size. patternImage maps 1 to the checkerboard, 2 to the frames and 3 to
 * the vertical bars, and any other number paints the horizontal bars. The cache cases compare
 * constBits pointers, so they tell a kept picture from a freshly painted one.
 */
#include "testsupport.h"

#include "testpatterns.h"

#include <QImage>

namespace {

// The default size; the points in colours_data assume it.
const QSize landscape(1024, 768);

QImage patternImage(int number, QSize size = landscape)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    switch (number) {
    case 1: paintCheckerPattern(image); break;
    case 2: paintFramePattern(image); break;
    // The flag picks the bar variant: true gives the vertical bars of pattern 3, and false gives
    // the horizontal bands of pattern 4.
    case 3: paintBarPattern(image, true); break;
    default: paintBarPattern(image, false); break;
    }
    return image;
}

} // namespace

class TestPatternsTest : public QObject
{
    Q_OBJECT

private slots:
    // Points chosen clear of the lines, circles and numbers drawn over the
    // pattern's main areas (at 1024 x 768: centre 512, 384).
    void colours_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("expected");

        // Checkerboard: white square at the centre, markers p = 1.
        QTest::newRow("1 centre square") << 1 << QPoint(520, 392) << QColor(Qt::white);
        // Squares 64 px away to the right or below the centre square are black.
        QTest::newRow("1 right of centre") << 1 << QPoint(584, 392) << QColor(Qt::black);
        QTest::newRow("1 below centre") << 1 << QPoint(520, 456) << QColor(Qt::black);
        // The centre square is white, yet a drawn line makes row 416 inside it black.
        QTest::newRow("1 line through square") << 1 << QPoint(520, 416) << QColor(Qt::black);
        QTest::newRow("1 red marker") << 1 << QPoint(840, 584) << QColor(255, 0, 0);
        QTest::newRow("1 red marker second quarter") << 1 << QPoint(872, 616) << QColor(255, 0, 0);
        QTest::newRow("1 yellow marker") << 1 << QPoint(200, 584) << QColor(255, 255, 0);
        QTest::newRow("1 blue marker") << 1 << QPoint(136, 136) << QColor(0, 0, 255);
        QTest::newRow("1 cyan marker") << 1 << QPoint(776, 136) << QColor(0, 255, 255);

        // Frames, centre cross, background.
        QTest::newRow("2 top-left frame") << 2 << QPoint(170, 200) << QColor(180, 0, 0);
        QTest::newRow("2 top-right frame") << 2 << QPoint(853, 200) << QColor(180, 0, 180);
        QTest::newRow("2 bottom-right frame") << 2 << QPoint(853, 570) << QColor(0, 0, 180);
        QTest::newRow("2 bottom-left frame") << 2 << QPoint(170, 570) << QColor(0, 180, 0);
        QTest::newRow("2 horizontal cross") << 2 << QPoint(300, 389) << QColor(180, 180, 0);
        QTest::newRow("2 vertical cross") << 2 << QPoint(509, 230) << QColor(0, 180, 180);
        QTest::newRow("2 background") << 2 << QPoint(60, 60) << QColor(Qt::black);

        // Vertical bars and the grey checkerboard beside them.
        QTest::newRow("3 black square") << 3 << QPoint(810, 394) << QColor(Qt::black);
        QTest::newRow("3 grey square") << 3 << QPoint(874, 394) << QColor(128, 128, 128);
        QTest::newRow("3 left red") << 3 << QPoint(288, 100) << QColor(128, 0, 0);
        QTest::newRow("3 left green") << 3 << QPoint(352, 100) << QColor(0, 128, 0);
        QTest::newRow("3 left blue") << 3 << QPoint(416, 60) << QColor(0, 0, 128);
        QTest::newRow("3 right red") << 3 << QPoint(608, 60) << QColor(128, 0, 0);
        QTest::newRow("3 right green") << 3 << QPoint(672, 60) << QColor(0, 128, 0);
        QTest::newRow("3 right blue") << 3 << QPoint(736, 150) << QColor(0, 0, 128);

        // Horizontal bands.
        QTest::newRow("4 black square") << 4 << QPoint(60, 60) << QColor(Qt::black);
        QTest::newRow("4 grey square") << 4 << QPoint(60, 124) << QColor(128, 128, 128);
        QTest::newRow("4 top red") << 4 << QPoint(100, 160) << QColor(128, 0, 0);
        QTest::newRow("4 top green") << 4 << QPoint(100, 224) << QColor(0, 128, 0);
        QTest::newRow("4 top blue") << 4 << QPoint(60, 288) << QColor(0, 0, 128);
        QTest::newRow("4 bottom blue") << 4 << QPoint(100, 608) << QColor(0, 0, 128);
    }

    void colours()
    {
        QFETCH(int, pattern);
        QFETCH(QPoint, point);
        QFETCH(QColor, expected);
        const QImage image = patternImage(pattern);
        QCOMPARE(image.pixelColor(point), expected);
    }

    // The gradient bars run from black to white along the bar, the second in
    // the other direction.
    void gradients_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<double>("share");

        // The expected share is the row's pixel centre over the height. For example, (600 + 0.5) /
        // 768 × 255 ≈ 199.4 for the rising bar and ≈ 55.6 for the falling one.
        QTest::newRow("3 rising") << 3 << QPoint(480, 600) << 600.5 / 768;
        QTest::newRow("3 falling") << 3 << QPoint(544, 600) << 1 - 600.5 / 768;
        QTest::newRow("3 rising top") << 3 << QPoint(480, 10) << 10.5 / 768;
        // Pattern 4's bars run along x: (1000 + 0.5) / 1024 × 255 ≈ 249.2.
        QTest::newRow("4 rising") << 4 << QPoint(1000, 350) << 1000.5 / 1024;
        QTest::newRow("4 falling") << 4 << QPoint(1000, 420) << 1 - 1000.5 / 1024;
        QTest::newRow("4 falling left") << 4 << QPoint(150, 420) << 1 - 150.5 / 1024;
    }

    void gradients()
    {
        QFETCH(int, pattern);
        QFETCH(QPoint, point);
        QFETCH(double, share);
        const QColor colour = patternImage(pattern).pixelColor(point);
        // Equal red, green and blue means the pixel is grey, and its level must lie within 3 of
        // 255 × share.
        QCOMPARE(colour.red(), colour.green());
        QCOMPARE(colour.red(), colour.blue());
        QVERIFY2(qAbs(colour.red() - 255 * share) <= 3,
                 qPrintable(QStringLiteral("grey %1, expected %2").arg(colour.red()).arg(255 * share)));
    }

    // Less than 128 rows still paint the band H/2 .. H/2 + 63: one row of the
    // checkerboard, white at column W/2, its neighbours turned by the XOR.
    void checkerOnShortImage()
    {
        // With a height of 100, H/2 is 50 and W/2 is 150. Row 60 lies in the band, where column
        // 152 is white and column 100, 52 px left, is black. Row 40, above the band, has both
        // colours swapped.
        const QImage image = patternImage(1, QSize(300, 100));
        QCOMPARE(image.pixelColor(152, 60), QColor(Qt::white));
        QCOMPARE(image.pixelColor(100, 60), QColor(Qt::black));
        QCOMPARE(image.pixelColor(152, 40), QColor(Qt::black));
        QCOMPARE(image.pixelColor(100, 40), QColor(Qt::white));
    }

    // The cache hands out the picture it keeps (shared data) for the same
    // size, and paints anew for another size.
    void cachedPerSize_data()
    {
        QTest::addColumn<int>("pattern");
        for (int pattern = 1; pattern <= 4; ++pattern)
            QTest::addRow("pattern %d", pattern) << pattern;
    }

    void cachedPerSize()
    {
        QFETCH(int, pattern);
        const QImage first = patternImage(pattern, QSize(320, 240));
        const QImage second = patternImage(pattern, QSize(320, 240));
        // The same size hands back the kept picture, so both images share the same pixel data.
        QCOMPARE(second.constBits(), first.constBits());

        // Another width is painted to its own size, in new memory.
        const QImage other = patternImage(pattern, QSize(200, 240));
        QCOMPARE(other.size(), QSize(200, 240));
        QVERIFY(other.constBits() != first.constBits());
        // After the 200-wide request, asking for 320 × 240 again paints afresh: the bits differ
        // from the first picture, but the pixels are equal.
        const QImage again = patternImage(pattern, QSize(320, 240));
        QVERIFY(again.constBits() != first.constBits());
        QCOMPARE(again, first);
    }

    // Patterns 3 and 4 keep a picture each: asking for one leaves the other's.
    void barVariantsCachedApart()
    {
        const QImage vertical = patternImage(3, QSize(256, 256));
        const QImage horizontal = patternImage(4, QSize(256, 256));
        QVERIFY(vertical != horizontal);
        // Asking for pattern 4 did not replace pattern 3's kept picture, because the repeated
        // request returns the same bits.
        QCOMPARE(patternImage(3, QSize(256, 256)).constBits(), vertical.constBits());
    }
};

ORBEL_TEST_MAIN(TestPatternsTest)
#include "tst_testpatterns.moc"
