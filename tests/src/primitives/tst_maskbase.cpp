// The bitmap mask model: its placement over the target, the render record
// the renderers and the agent packet read, and its saved block.
#include "testsupport.h"
#include "recordbytes.h"
#include "sourcesfixture.h"

#include "primitives/maskbase.h"
#include "processors/parameter.h"
#include "project.h"

#include <QLineF>

#include <cmath>
#include <cstring>

using namespace orbeltest;

namespace {

// A mask whose picture is only a size.
class SizedMask : public MaskBase
{
public:
    SizedMask(WorkContext *context, QSize size) : MaskBase(context), m_size(size) { updateTransform(); }
    QSize maskSize() const override { return m_size; }

private:
    QSize m_size;
};

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

// The placed unit square as a pixel rectangle of the target.
QRectF placedPixels(const MaskBase &mask, QSize target)
{
    const QRectF unit = mask.transform(target.width(), target.height()).mapRect(QRectF(0, 0, 1, 1));
    return QRectF(unit.x() * target.width(), unit.y() * target.height(), unit.width() * target.width(),
                  unit.height() * target.height());
}

QByteArray saved(MaskBase &mask)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    mask.save(out);
    return bytes;
}

// The record's bytes at an offset, read as the little-endian wire form.
template<typename T>
T recordField(const MaskBase &mask, int offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char *>(mask.renderRecord()) + offset, sizeof(T));
    return value;
}

} // namespace

class TestMaskBase : public QObject
{
    Q_OBJECT

private slots:
    void newMaskRecord();
    void placement_data();
    void placement();
    void saveAspectRatioUsesScaleXForBoth();
    void quarterTurnKeepsProportions();
    void pictureWithoutSizeIsPlacedFinite();
    void targetSizeChangeRebuildsRecord();
    void panelParametersRebuildAndAnnounce();
    void savedBlockBytes();
    void saveAndLoadRoundTrip();
    void laterLayoutAndDamagedBlocks();
};

// The base mask without content: the record of the fields table, read at
// its wire offsets.
void TestMaskBase::newMaskRecord()
{
    SourcesFixture fx;
    MaskBase mask(&fx.context);
    QCOMPARE(mask.renderRecord()->size, 108);
    QCOMPARE(recordField<qint32>(mask, 0), 108);
    QCOMPARE(recordField<qint32>(mask, 4), 1);
    QCOMPARE(recordField<quint32>(mask, 8), 0u);
    QCOMPARE(recordField<qint32>(mask, 12), -1);
    QCOMPARE(recordField<qint32>(mask, 16), -1);
    QCOMPARE(recordField<quint32>(mask, 20), 0u);
    QCOMPARE(recordField<qint32>(mask, 24), 1);
    QCOMPARE(recordField<qint32>(mask, 28), 0);
    QCOMPARE(recordField<float>(mask, 96), 0.0f);
    QCOMPARE(recordField<float>(mask, 100), 0.0f);
    // "Offset" 0.5 is neutral.
    QCOMPARE(recordField<float>(mask, 104), 0.0f);
    QCOMPARE(mask.anchorX->toDouble(), 0.5);
    QCOMPARE(mask.anchorY->toDouble(), 0.5);
    QCOMPARE(mask.scaleX->toDouble(), 1.0);
    QCOMPARE(mask.rotate->maximum().toDouble(), 360.0);
    QCOMPARE(mask.offset->groupCaption, QStringLiteral("Mask properties"));
    QVERIFY(mask.offset->groupStart);
    QCOMPARE(mask.parameters(),
             QList<Parameter *>({mask.offset, mask.contrast, mask.threshold, mask.invert, mask.saveAspectRatio}));
}

void TestMaskBase::placement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<QRectF>("pixels");
    const QSize square(300, 300);
    QTest::newRow("square, fitted: centred 768 x 768") << square << false << QPointF() << QRectF(128, 0, 768, 768);
    QTest::newRow("square, filled: the whole target") << square << true << QPointF() << QRectF(0, 0, 1024, 768);
    // d = 0.25 < e = 0.75: the full width and a third of the height.
    QTest::newRow("wide picture, fitted") << QSize(400, 100) << false << QPointF() << QRectF(0, 256, 1024, 256);
    QTest::newRow("tall picture, fitted") << QSize(100, 400) << false << QPointF() << QRectF(416, 0, 192, 768);
    QTest::newRow("same aspect") << QSize(1024, 768) << false << QPointF() << QRectF(0, 0, 1024, 768);
    QTest::newRow("moved by a quarter") << square << false << QPointF(0.25, -0.25) << QRectF(384, -192, 768, 768);
}

void TestMaskBase::placement()
{
    QFETCH(QSize, picture);
    QFETCH(bool, fill);
    QFETCH(QPointF, move);
    QFETCH(QRectF, pixels);
    SourcesFixture fx;
    SizedMask mask(&fx.context, picture);
    mask.fillTarget = fill;
    mask.moveX->setValue(move.x());
    mask.moveY->setValue(move.y());
    const QRectF placed = placedPixels(mask, QSize(1024, 768));
    QVERIFY2(near(placed.topLeft(), pixels.topLeft(), 1e-6) && near(placed.bottomRight(), pixels.bottomRight(), 1e-6),
             qPrintable(QStringLiteral("placed at %1, %2, %3 x %4")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())));
}

void TestMaskBase::saveAspectRatioUsesScaleXForBoth()
{
    SourcesFixture fx;
    SizedMask mask(&fx.context, QSize(300, 300));
    mask.scaleX->setValue(0.5);
    mask.scaleY->setValue(0.25);
    QCOMPARE(placedPixels(mask, QSize(1024, 768)).size(), QSizeF(384, 192));
    mask.saveAspectRatio->setValue(true);
    QCOMPARE(placedPixels(mask, QSize(1024, 768)).size(), QSizeF(384, 384));
    // The stored "scaleY" comes back when the switch goes off.
    mask.saveAspectRatio->setValue(false);
    QCOMPARE(placedPixels(mask, QSize(1024, 768)).size(), QSizeF(384, 192));

    // setScale sets both factors and rebuilds the record at once.
    const float before = mask.renderRecord()->matrix[0];
    mask.setScale(1.0);
    QCOMPARE(mask.scaleY->toDouble(), 1.0);
    QCOMPARE(mask.renderRecord()->matrix[0], before * 2);
    mask.setScale(0.5, 2.0);
    QCOMPARE(placedPixels(mask, QSize(1024, 768)).size(), QSizeF(384, 1536));
}

// A 2:1 picture turned by 90 degrees on a 4:3 target stays a 2:1 rectangle
// in pixels, standing upright, about the anchor.
void TestMaskBase::quarterTurnKeepsProportions()
{
    SourcesFixture fx;
    SizedMask mask(&fx.context, QSize(200, 100));
    mask.rotate->setValue(90.0);
    const QTransform t = mask.transform(1024, 768);
    const auto px = [&](const QPointF &unit) {
        const QPointF p = t.map(unit);
        return QPointF(p.x() * 1024, p.y() * 768);
    };
    const QLineF along(px(QPointF(0, 0)), px(QPointF(1, 0)));
    const QLineF across(px(QPointF(0, 0)), px(QPointF(0, 1)));
    QVERIFY(std::abs(along.length() - 2 * across.length()) < 1e-6);
    QVERIFY(std::abs(along.dx()) < 1e-6);
    QVERIFY(std::abs(QPointF::dotProduct(QPointF(along.dx(), along.dy()), QPointF(across.dx(), across.dy()))) < 1e-6);
    QVERIFY(near(px(QPointF(0.5, 0.5)), QPointF(512, 384), 1e-6));
}

// A picture that never loaded has no aspect: its placement is still made
// of numbers (the record goes to the GPU and into the agent packet).
void TestMaskBase::pictureWithoutSizeIsPlacedFinite()
{
    SourcesFixture fx;
    for (const QSize &size : {QSize(0, 0), QSize(0, 50), QSize(50, 0)}) {
        for (bool fill : {false, true}) {
            SizedMask mask(&fx.context, size);
            mask.fillTarget = fill;
            mask.updateTransform();
            for (float m : mask.renderRecord()->matrix)
                QVERIFY2(std::isfinite(m), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
    }
}

void TestMaskBase::targetSizeChangeRebuildsRecord()
{
    SourcesFixture fx;
    SizedMask mask(&fx.context, QSize(300, 300));
    QCOMPARE(mask.renderRecord()->matrix[0], 0.75f);
    fx.project.setTargetSize(QSize(800, 800));
    QCOMPARE(mask.renderRecord()->matrix[0], 1.0f);
}

// Each of the five panel parameters rebuilds the record and says changed();
// the placement parameters do neither until updateTransform().
void TestMaskBase::panelParametersRebuildAndAnnounce()
{
    SourcesFixture fx;
    SizedMask mask(&fx.context, QSize(300, 300));
    QSignalSpy changed(&mask, &MaskBase::changed);
    mask.offset->setValue(0.75);
    mask.contrast->setValue(0.5);
    mask.threshold->setValue(0.25);
    mask.invert->setValue(true);
    mask.saveAspectRatio->setValue(true);
    QCOMPARE(changed.count(), 5);
    QCOMPARE(mask.renderRecord()->bright, 0.25f);
    QCOMPARE(mask.renderRecord()->contrast, 0.5f);
    QCOMPARE(mask.renderRecord()->threshold, 0.25f);

    const float dx = mask.renderRecord()->matrix[12];
    mask.moveX->setValue(0.5);
    QCOMPARE(changed.count(), 5);
    QCOMPARE(mask.renderRecord()->matrix[12], dx);
    mask.inputSide = true;
    mask.updateTransform();
    QCOMPARE(mask.renderRecord()->matrix[12], dx + 0.5f);
    QCOMPARE(mask.renderRecord()->flags, 1);
}

// Marker, payload length, the three flags and ten variants (double 6, bool 1).
void TestMaskBase::savedBlockBytes()
{
    SourcesFixture fx;
    MaskBase mask(&fx.context);
    mask.fillTarget = true;
    mask.inputSide = true;
    mask.moveX->setValue(0.5);
    mask.invert->setValue(true);
    const QByteArray expected = hex("BDEAFFFF 00000077  01 01 01"
                                    " 00000006 00 3FE0000000000000" // moveX
                                    " 00000006 00 0000000000000000" // moveY
                                    " 00000006 00 3FF0000000000000" // scaleX
                                    " 00000006 00 3FF0000000000000" // scaleY
                                    " 00000006 00 0000000000000000" // rotate
                                    " 00000001 00 01"               // Invert
                                    " 00000001 00 00"               // Save aspect ratio
                                    " 00000006 00 3FE0000000000000" // Offset
                                    " 00000006 00 0000000000000000" // Contrast
                                    " 00000006 00 0000000000000000"); // Threshold
    QCOMPARE(saved(mask).toHex(), expected.toHex());
}

void TestMaskBase::saveAndLoadRoundTrip()
{
    SourcesFixture fx;
    MaskBase mask(&fx.context);
    mask.fillTarget = true;
    mask.active = false;
    mask.inputSide = true;
    const QList<Parameter *> values = {mask.moveX,  mask.moveY,           mask.scaleX, mask.scaleY,   mask.rotate,
                                       mask.invert, mask.saveAspectRatio, mask.offset, mask.contrast, mask.threshold};
    for (int i = 0; i < values.size(); ++i) {
        if (values.at(i)->type() == Parameter::TYPE_BOOL)
            values.at(i)->setValue(true);
        else
            values.at(i)->setValue(0.1 * (i + 1));
    }
    mask.anchorX->setValue(0.2);
    const QByteArray bytes = saved(mask);

    MaskBase back(&fx.context);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    back.load(in, 0x20102);
    QVERIFY(in.atEnd());
    QVERIFY(back.fillTarget && !back.active && back.inputSide);
    const QList<Parameter *> read = {back.moveX,  back.moveY,           back.scaleX, back.scaleY,   back.rotate,
                                     back.invert, back.saveAspectRatio, back.offset, back.contrast, back.threshold};
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(read.at(i)->value(), values.at(i)->value());
    // The anchor is not saved.
    QCOMPARE(back.anchorX->toDouble(), 0.5);
    QCOMPARE(saved(back), bytes);
}

// A longer payload (a later layout) loads, the stream goes on after it; a
// block without its marker fails the stream and leaves the mask as it was.
void TestMaskBase::laterLayoutAndDamagedBlocks()
{
    SourcesFixture fx;
    MaskBase mask(&fx.context);
    mask.scaleX->setValue(0.5);
    QByteArray bytes = saved(mask);
    // Four more payload bytes and a word after the block.
    bytes.append(hex("CAFEBABE"));
    bytes[7] = char(bytes.at(7) + 4);
    bytes.insert(bytes.size() - 4, hex("01020304"));
    {
        MaskBase back(&fx.context);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        back.load(in, 0x20102);
        quint32 after = 0;
        in >> after;
        QCOMPARE(after, 0xCAFEBABEu);
        QCOMPARE(back.scaleX->toDouble(), 0.5);
    }
    {
        QByteArray damaged = bytes;
        damaged[0] = 0x12;
        MaskBase back(&fx.context);
        back.inputSide = true;
        QDataStream in(damaged);
        in.setVersion(QDataStream::Qt_5_3);
        QTest::ignoreMessage(QtCriticalMsg, "It is wrong block marker");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("mask block cannot be read"));
        back.load(in, 0x20102);
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(back.inputSide);
        QCOMPARE(back.scaleX->toDouble(), 1.0);
    }
}

ORBEL_TEST_MAIN(TestMaskBase)
#include "tst_maskbase.moc"
