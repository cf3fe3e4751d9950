// Image masks from real image files: the formats, the channels, the pixel
// bytes and the texture, the saved record in both layouts, and what a
// damaged file or record does to a mask.
#include "testsupport.h"
#include "recordbytes.h"
#include "sourcesfixture.h"

#include "primitives/imagemask.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/sourcesfactory.h"

#include <QFile>
#include <QImage>
#include <QOpenGLFunctions>

#include <cmath>
#include <memory>

using namespace orbeltest;

namespace {

// 4 x 2 pixels, the left half black and the right half white, as a GIF
// (Qt reads GIF files but does not write them).
const char *const HalvesGif = "47494638396104000200f00100000000ffffff21f90400000000002c000000000400020000020404128605003b";

QImage halves()
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 2; ++y) {
        image.setPixel(0, y, qRgb(0, 0, 0));
        image.setPixel(1, y, qRgb(0, 0, 0));
    }
    return image;
}

QString written(const TempFolder &folder, const QString &name, const QImage &image)
{
    const QString path = folder.file(name);
    return image.save(path) ? path : QString();
}

QString writtenBytes(const TempFolder &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The mask value of pixel (x, y), row 0 at the bottom of the picture.
int maskValue(const ImageMask &mask, int x, int y)
{
    const QByteArray data = mask.maskData();
    const int offset = (y * mask.maskSize().width() + x) * 4;
    return offset + 3 < data.size() ? quint8(data.at(offset + 3)) : -1;
}

QByteArray saved(MaskBase &mask)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    mask.save(out);
    return bytes;
}

std::unique_ptr<ImageMask> loaded(WorkContext *context, const QByteArray &bytes, quint32 version)
{
    auto mask = std::make_unique<ImageMask>(context, QString());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    mask->load(in, version);
    return in.status() == QDataStream::Ok && in.atEnd() ? std::move(mask) : nullptr;
}

// Every byte but the top one of each pixel is 0.
bool onlyValueBytes(const QByteArray &pixels)
{
    for (int i = 0; i < pixels.size(); ++i) {
        if (i % 4 != 3 && pixels.at(i) != 0)
            return false;
    }
    return true;
}

} // namespace

class TestImageMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void alphaChannelOrBrightness();
    void channelValues_data();
    void channelValues();
    void invertAndChannelReload();
    void recordFollowsContent();
    void textureHoldsTheValues();
    void noTextureWithoutTheCanvasContext();
    void saveAndLoad();
    void olderLayout();
    void channelOutsideTheListUsesBrightness();
    void unreadableFileKeepsThePicture_data();
    void unreadableFileKeepsThePicture();

private:
    std::unique_ptr<GLTestContext> m_gl;
};

void TestImageMask::initTestCase()
{
    m_gl = std::make_unique<GLTestContext>();
    QVERIFY(m_gl->isValid());
}

void TestImageMask::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tolerance");
    for (const char *name : {"halves.png", "halves.bmp", "halves.tif", "halves.xpm", "halves.xbm", "halves.gif"})
        QTest::newRow(name) << QString::fromLatin1(name) << 0;
    QTest::newRow("halves.jpg") << QStringLiteral("halves.jpg") << 40;
}

// Each format gives the 4 x 2 picture; without alpha the channel becomes
// brightness: 0 on the left, 255 on the right.
void TestImageMask::formats()
{
    QFETCH(QString, name);
    QFETCH(int, tolerance);
    TempFolder folder;
    const QString path = name.endsWith(QLatin1String(".gif")) ? writtenBytes(folder, name, hex(HalvesGif))
                                                              : written(folder, name, halves());
    QVERIFY(!path.isEmpty());
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    QCOMPARE(mask.maskSize(), QSize(4, 2));
    QCOMPARE(mask.useChannel->toInt(), int(ImageMask::Brightness));
    QCOMPARE(mask.maskData().size(), 4 * 2 * 4);
    QVERIFY(onlyValueBytes(mask.maskData()));
    for (int y = 0; y < 2; ++y) {
        QVERIFY(maskValue(mask, 0, y) <= tolerance);
        QVERIFY(maskValue(mask, 3, y) >= 255 - tolerance);
    }
}

void TestImageMask::alphaChannelOrBrightness()
{
    TempFolder folder;
    QImage withAlpha(2, 1, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(255, 255, 255, 40));
    withAlpha.setPixel(1, 0, qRgba(0, 0, 0, 200));
    const QString png = written(folder, QStringLiteral("alpha.png"), withAlpha);
    const QString jpeg = written(folder, QStringLiteral("plain.jpg"), halves());
    SourcesFixture fx;

    ImageMask alpha(&fx.context, png);
    QCOMPARE(alpha.useChannel->toInt(), int(ImageMask::Alpha));
    QCOMPARE(alpha.useChannel->items.first(), QStringLiteral("Alpha"));
    QCOMPARE(maskValue(alpha, 0, 0), 40);
    QCOMPARE(maskValue(alpha, 1, 0), 200);

    ImageMask plain(&fx.context, jpeg);
    QCOMPARE(plain.useChannel->toInt(), int(ImageMask::Brightness));
    QCOMPARE(plain.useChannel->items.first(), QStringLiteral("Alpha(not exist)"));

    // A picture with alpha brings the text back; the channel stays.
    plain.fileName->setValue(png);
    plain.loadImage();
    QCOMPARE(plain.useChannel->items.first(), QStringLiteral("Alpha"));
    QCOMPARE(plain.useChannel->toInt(), int(ImageMask::Brightness));
}

void TestImageMask::channelValues_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QList<int>>("values");
    // Alpha, red, green, blue, brightness.
    QTest::newRow("white") << QColor(255, 255, 255, 255) << QList<int>{255, 255, 255, 255, 255};
    QTest::newRow("red") << QColor(255, 0, 0, 255) << QList<int>{255, 255, 0, 0, 76};
    QTest::newRow("green") << QColor(0, 255, 0, 255) << QList<int>{255, 0, 255, 0, 149};
    QTest::newRow("blue") << QColor(0, 0, 255, 255) << QList<int>{255, 0, 0, 255, 29};
    QTest::newRow("mid grey, half transparent") << QColor(128, 128, 128, 100) << QList<int>{100, 128, 128, 128, 128};
}

void TestImageMask::channelValues()
{
    QFETCH(QColor, colour);
    QFETCH(QList<int>, values);
    TempFolder folder;
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, colour.rgba());
    const QString path = written(folder, QStringLiteral("one.png"), image);
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    for (int channel = 0; channel < ImageMask::ChannelCount; ++channel) {
        mask.useChannel->setValue(channel);
        QCOMPARE(maskValue(mask, 0, 0), values.at(channel));
    }
}

// "Invert" and "Use channel" read the file again; the channel says changed().
void TestImageMask::invertAndChannelReload()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    mask.invert->setValue(true);
    QCOMPARE(maskValue(mask, 0, 0), 255);
    QCOMPARE(maskValue(mask, 3, 0), 0);

    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QVERIFY(red.save(path));
    QSignalSpy changed(&mask, &MaskBase::changed);
    mask.useChannel->setValue(int(ImageMask::Red));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(maskValue(mask, 0, 0), 0);
    mask.invert->setValue(false);
    QCOMPARE(maskValue(mask, 0, 0), 255);
}

// The record takes size, texture and key after a load; the content counts
// as changed once.
void TestImageMask::recordFollowsContent()
{
    TempFolder folder;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 255));
    // The picture's first row is its top: the bottom-left pixel is (0, 1).
    image.setPixel(0, 1, qRgba(0, 0, 0, 77));
    const QString path = written(folder, QStringLiteral("rows.png"), image);
    SourcesFixture fx;
    fx.context.canvasContext = m_gl->context();
    ImageMask mask(&fx.context, path);
    ImageMask twin(&fx.context, path);
    const MaskRenderRecord *record = mask.renderRecord();
    QCOMPARE(record->width, 3);
    QCOMPARE(record->height, 2);
    QCOMPARE(record->texture, mask.textureId());
    QVERIFY(record->texture != 0);
    QCOMPARE(record->contentChanged, 1);
    QCOMPARE(mask.maskData().left(4), hex("0000004D"));
    QCOMPARE(record->contentKey, SourcesFactory::keyHash(path));
    QCOMPARE(twin.contentKey(), mask.contentKey());
    mask.updateTransform();
    QCOMPARE(record->contentChanged, 0);
    fx.context.canvasContext = nullptr;
}

// The texture carries the values in its alpha, rows bottom-up; it goes
// with the mask.
void TestImageMask::textureHoldsTheValues()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    fx.context.canvasContext = m_gl->context();
    auto mask = std::make_unique<ImageMask>(&fx.context, path);
    const GLuint texture = mask->textureId();
    QOpenGLFunctions *gl = m_gl->context()->functions();
    QVERIFY(gl->glIsTexture(texture));
    QByteArray texels(4 * 2 * 4, char(0x7F));
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(texels, mask->maskData());
    mask.reset();
    QVERIFY(!gl->glIsTexture(texture));
    fx.context.canvasContext = nullptr;
}

// A read without the canvas's contexts (a trial read, a headless load)
// keeps the pixels and makes no texture in whatever context is current.
void TestImageMask::noTextureWithoutTheCanvasContext()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    QCOMPARE(mask.textureId(), 0u);
    QCOMPARE(mask.maskData().size(), 32);
}

// Saved and read back at the current version: the same bytes again.
void TestImageMask::saveAndLoad()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    mask.fillTarget = true;
    mask.inputSide = true;
    mask.useChannel->setValue(int(ImageMask::Green));
    mask.rotate->setValue(30.0);
    mask.threshold->setValue(0.25);
    const QByteArray bytes = saved(mask);
    // The file name and the channel follow the block, outside it.
    QVERIFY(bytes.endsWith(hex("00000002 00 00000002")));

    std::unique_ptr<ImageMask> back = loaded(&fx.context, bytes, 0x20102);
    QVERIFY(back);
    QCOMPARE(back->fileName->toString(), path);
    QCOMPARE(back->useChannel->toInt(), int(ImageMask::Green));
    QVERIFY(back->fillTarget && back->inputSide);
    QCOMPARE(back->rotate->toDouble(), 30.0);
    QCOMPARE(back->maskSize(), QSize(4, 2));
    QCOMPARE(saved(*back), bytes);
}

// Up to 0x200FF: twelve values one after another, no block; the mask is
// then an output-side mask fitted to the target.
void TestImageMask::olderLayout()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_3);
        out << QVariant(path) << QVariant(0.1) << QVariant(0.2) << QVariant(0.5) << QVariant(0.75) << QVariant(45.0)
            << QVariant(true) << QVariant(false) << QVariant(int(ImageMask::Blue)) << QVariant(0.6) << QVariant(0.3)
            << QVariant(0.2);
    }
    SourcesFixture fx;
    std::unique_ptr<ImageMask> mask = loaded(&fx.context, bytes, 0x200FF);
    QVERIFY(mask);
    QCOMPARE(mask->fileName->toString(), path);
    QCOMPARE(mask->moveY->toDouble(), 0.2);
    QCOMPARE(mask->scaleY->toDouble(), 0.75);
    QCOMPARE(mask->rotate->toDouble(), 45.0);
    QVERIFY(mask->invert->toBool());
    QCOMPARE(mask->useChannel->toInt(), int(ImageMask::Blue));
    QCOMPARE(mask->threshold->toDouble(), 0.2);
    QVERIFY(!mask->fillTarget && mask->active && !mask->inputSide);
    // Blue of black is 0, inverted 255.
    QCOMPARE(maskValue(*mask, 0, 0), 255);
}

// A channel number no option has (a damaged file) is read as brightness:
// every pixel byte is written.
void TestImageMask::channelOutsideTheListUsesBrightness()
{
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    ImageMask mask(&fx.context, path);
    mask.useChannel->setValue(int(ImageMask::Red));
    QByteArray bytes = saved(mask);
    bytes.replace(bytes.size() - 4, 4, hex("00000007"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("channel 7 does not exist"));
    std::unique_ptr<ImageMask> back = loaded(&fx.context, bytes, 0x20102);
    QVERIFY(back);
    QCOMPARE(back->useChannel->toInt(), int(ImageMask::Brightness));
    QCOMPARE(back->maskData().size(), 32);
    QVERIFY(onlyValueBytes(back->maskData()));
    QCOMPARE(maskValue(*back, 0, 0), 0);
    QCOMPARE(maskValue(*back, 3, 1), 255);
}

void TestImageMask::unreadableFileKeepsThePicture_data()
{
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an image") << QByteArray("no picture in here") << QStringLiteral("cannot be read");
    // A PNG header announcing 20000 x 20000 pixels, and no pixel data.
    QTest::newRow("announced larger than a texture")
        << hex("89504E470D0A1A0A 0000000D 49484452 00004E20 00004E20 0806000000 E3704639"
               " 00000008 49444154 789C030000000001 480689D2 00000000 49454E44 AE426082")
        << QStringLiteral("larger than");
    QTest::newRow("a folder") << QByteArray() << QStringLiteral("not a regular file");
}

// Loading, then reloading from a file that cannot be read: picture, pixels,
// texture and record keep showing the first picture.
void TestImageMask::unreadableFileKeepsThePicture()
{
    QFETCH(QByteArray, replacement);
    QFETCH(QString, message);
    TempFolder folder;
    const QString path = written(folder, QStringLiteral("halves.png"), halves());
    SourcesFixture fx;
    fx.context.canvasContext = m_gl->context();
    ImageMask mask(&fx.context, path);
    const QByteArray pixels = mask.maskData();
    const GLuint texture = mask.textureId();

    QVERIFY(QFile::remove(path));
    if (replacement.isEmpty())
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("halves.png")));
    else
        QVERIFY(!writtenBytes(folder, QStringLiteral("halves.png"), replacement).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    mask.invert->setValue(true);

    QCOMPARE(mask.maskSize(), QSize(4, 2));
    QCOMPARE(mask.maskData(), pixels);
    QCOMPARE(mask.textureId(), texture);
    QCOMPARE(mask.renderRecord()->width, 4);
    QCOMPARE(mask.renderRecord()->texture, texture);
    QVERIFY(m_gl->context()->functions()->glIsTexture(texture));
    fx.context.canvasContext = nullptr;
}

ORBEL_TEST_MAIN(TestImageMask)
#include "tst_imagemask.moc"
