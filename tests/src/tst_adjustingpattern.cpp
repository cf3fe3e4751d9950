#include "testsupport.h"

#include "adjustingpattern.h"
#include "orbelresources.h"

#include <QImage>

namespace {

const int cell = 36;

// The pattern is painted bottom-up: the pixel at (x, y) of that system is
// image row H - 1 - y.
QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, image.height() - 1 - y);
}

QImage pattern(QSize size, bool phase)
{
    QImage image(size, QImage::Format_ARGB32);
    makeAdjustingPattern(image, phase);
    return image;
}

// The expected colour of the cell k columns and m rows from the centre cell.
QColor cellColour(int k, int m, bool phase)
{
    const bool white = (qAbs(m) % 2) == ((qAbs(k) + (phase ? 1 : 0)) % 2);
    return white ? QColor(Qt::white) : QColor(Qt::black);
}

QByteArray readTexture(GLuint texture, QSize size)
{
    QByteArray pixels(size.width() * size.height() * 4, '\0');
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace

class AdjustingPatternTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initOrbelResources();
    }

    void labelAndFont()
    {
        const QString &label = adjustingPatternLabel();
        QCOMPARE(label.size(), 90);
        QVERIFY(label.startsWith(QStringLiteral("ORBEL2ORBEL2")));
        QCOMPARE(label.count(QStringLiteral("ORBEL2")), 15);
        QCOMPARE(adjustingPatternFont().pixelSize(), 30);
        QCOMPARE(adjustingPatternFont().family(), QString::fromLatin1(adjustingPatternFontFamily));
    }

    // Away from the labelled rows and the markers the cells form a
    // checkerboard from the centre; the two phases are each other's inverse.
    void checkerboardByPhase_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("cell");
        QTest::newRow("landscape above centre") << QSize(400, 200) << QPoint(0, 1);
        QTest::newRow("landscape up right") << QSize(400, 200) << QPoint(3, 2);
        QTest::newRow("landscape down left") << QSize(400, 200) << QPoint(-4, -2);
        QTest::newRow("landscape far right") << QSize(400, 200) << QPoint(5, 1);
        QTest::newRow("portrait right") << QSize(200, 400) << QPoint(1, 0);
        QTest::newRow("portrait up right") << QSize(200, 400) << QPoint(2, 3);
        QTest::newRow("portrait down right") << QSize(200, 400) << QPoint(1, -4);
    }

    void checkerboardByPhase()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, cell);
        const int x = size.width() / 2 + cell.x() * ::cell + ::cell / 2;
        const int y = size.height() / 2 + cell.y() * ::cell + ::cell / 2;
        for (bool phase : { true, false })
            QCOMPARE(at(pattern(size, phase), x, y), cellColour(cell.x(), cell.y(), phase));
    }

    // Markers: two quarter discs of a 60-pixel circle in a black square, the
    // upper right and lower left with phase, the other two without; white at
    // the centre, yellow and cyan an eighth of the long side from its ends.
    void markers_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("centre") << QSize(400, 200) << QPoint(200, 100) << QColor(Qt::white);
        QTest::newRow("landscape yellow") << QSize(400, 200) << QPoint(50, 100) << QColor(255, 255, 0);
        QTest::newRow("landscape cyan") << QSize(400, 200) << QPoint(350, 100) << QColor(0, 255, 255);
        QTest::newRow("portrait yellow") << QSize(200, 400) << QPoint(100, 50) << QColor(255, 255, 0);
        QTest::newRow("portrait cyan") << QSize(200, 400) << QPoint(100, 350) << QColor(0, 255, 255);
    }

    void markers()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, centre);
        QFETCH(QColor, colour);
        const QColor black(Qt::black);
        const int cx = centre.x();
        const int cy = centre.y();

        const QImage withPhase = pattern(size, true);
        QCOMPARE(at(withPhase, cx + 15, cy + 15), colour);
        QCOMPARE(at(withPhase, cx - 15, cy - 15), colour);
        QCOMPARE(at(withPhase, cx - 15, cy + 15), black);
        QCOMPARE(at(withPhase, cx + 15, cy - 15), black);
        QCOMPARE(at(withPhase, cx + 33, cy + 33), black);

        const QImage withoutPhase = pattern(size, false);
        QCOMPARE(at(withoutPhase, cx - 15, cy + 15), colour);
        QCOMPARE(at(withoutPhase, cx + 15, cy - 15), colour);
        QCOMPARE(at(withoutPhase, cx + 15, cy + 15), black);
        QCOMPARE(at(withoutPhase, cx - 15, cy - 15), black);
    }

    // A one-pixel frame on the outermost rows and columns, its colour by phase.
    void border()
    {
        const QSize size(300, 120);
        for (bool phase : { true, false }) {
            const QImage image = pattern(size, phase);
            const QColor expected = phase ? QColor(255, 127, 0) : QColor(0, 128, 255);
            for (QPoint p : { QPoint(0, 0), QPoint(299, 119), QPoint(150, 0), QPoint(150, 119), QPoint(0, 60),
                              QPoint(299, 60) })
                QCOMPARE(image.pixelColor(p), expected);
            QVERIFY(image.pixelColor(150, 1) != expected);
        }
    }

    // More lettered columns than the label has letters: the letters start
    // over instead of reading past the label's end.
    void labelWrapsOnWideImage()
    {
        const QImage image = pattern(QSize(36 * 2 * 95, 80), true);
        QVERIFY(!image.isNull());
    }

    void nullImageIsLeftAlone()
    {
        QImage image;
        makeAdjustingPattern(image, true);
        QVERIFY(image.isNull());
    }

    // The texture holds the picture row 0 first with the colours as painted:
    // the border's orange stays orange, the cyan marker stays cyan.
    void textureKeepsColours()
    {
        orbeltest::GLTestContext gl;
        QVERIFY(gl.isValid());
        const QSize size(400, 200);
        const GLuint texture = makeAdjustingPatternTexture(size.width(), size.height(), true);
        QVERIFY(texture != 0);
        const QByteArray pixels = readTexture(texture, size);
        const auto rgba = [&](int x, int row) {
            const auto *p = reinterpret_cast<const uchar *>(pixels.constData()) + (row * size.width() + x) * 4;
            return QColor(p[0], p[1], p[2], p[3]);
        };
        QCOMPARE(rgba(0, 0), QColor(255, 127, 0));
        const QImage image = pattern(size, true);
        // The upper right quarter of the cyan marker, as an image row.
        const int cyanRow = size.height() - 1 - (100 + 15);
        QCOMPARE(rgba(350 + 15, cyanRow), image.pixelColor(350 + 15, cyanRow));
        QCOMPARE(rgba(350 + 15, cyanRow), QColor(0, 255, 255));
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        QCOMPARE(filter, GLint(GL_LINEAR));
        glDeleteTextures(1, &texture);
    }

    void zeroSizeTexture()
    {
        orbeltest::GLTestContext gl;
        QVERIFY(gl.isValid());
        const GLuint texture = makeAdjustingPatternTexture(0, 40, false);
        QVERIFY(texture != 0);
        GLint width = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        QCOMPARE(width, 0);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &texture);
    }
};

ORBEL_TEST_MAIN(AdjustingPatternTest)
#include "tst_adjustingpattern.moc"
