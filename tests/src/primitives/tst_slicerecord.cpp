/*
 * Tests how a slice (Area) is saved and read back: it builds slices, writes them with savedRecord,
 * reads them through ReadRecord or PrimitiveRecord::read under a chosen format version, and
 * compares the fields. Hand-written hex records cover the older layouts (0x20002, and 0x20003 to
 * 0x200ff) as well as damaged and truncated input. Many tests put the Trailer word after a record
 * and read it back, which proves the reader stopped exactly at the record's end. Each test builds
 * its own SourcesFixture, whose context and factory the reader uses to bind sources; initTestCase
 * must run first.
 */
#include "primitives/area.h"
#include "primitives/formatversion.h"
#include "primitives/imagemask.h"
#include "primitives/primitiverecord.h"
#include "processors/parameter.h"
#include "processors/perspectivecorrector.h"
#include "processors/selectorparameter.h"
#include "sources/areasource.h"
#include "utils/bernsteintable.h"

#include "recordbytes.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <memory>

using orbeltest::hex;
using orbeltest::ReadRecord;
using orbeltest::savedRecord;
using orbeltest::SourcesFixture;

namespace {

// Sets the in and out handles onto the point itself, so the path segments between such points are
// straight.
PathPoint corner(double x, double y)
{
    PathPoint p;
    p.x = p.inX = p.outX = x;
    p.y = p.inY = p.outY = y;
    return p;
}

// The shift moves the first two corners right and the third one down, so figures made with
// different shifts have different polygons. Each point goes into both the path and the polygon,
// which lets QPolygonF(figure) comparisons see the corners.
VectorFigure triangleFigure(double shift, bool inverted)
{
    VectorFigure figure;
    for (const PathPoint &p : {corner(0.1 + shift, 0.1), corner(0.5 + shift, 0.9), corner(0.9, 0.1 + shift)}) {
        figure.path.append(p);
        figure.append(p.position());
    }
    figure.invert.setValue(inverted);
    return figure;
}

// Bytes of the primitive part alone, to find the slice header after it.
int primitivePartSize(Area &slice)
{
    // Uses the same Qt_5_3 stream version as the readers, so the count matches the offset at which
    // savedRecord puts the slice header's length word.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    slice.MapPrimitive::save(out);
    return bytes.size();
}

// Turns the parameters into plain numbers so that QCOMPARE compares values rather than Parameter
// pointers.
QList<double> values(const QList<Parameter *> &list)
{
    QList<double> out;
    for (Parameter *p : list)
        out << p->toDouble();
    return out;
}

// Reads one word from the reader's own stream, so the result shows where the reader stopped.
quint32 next32(QDataStream &stream)
{
    quint32 value = 0;
    stream >> value;
    return value;
}

QByteArray record(std::initializer_list<const char *> parts)
{
    QByteArray bytes;
    for (const char *part : parts)
        bytes += hex(part);
    return bytes;
}

// Values as one QVariant each: a double.
QByteArray doubles(std::initializer_list<const char *> bigEndian)
{
    QByteArray bytes;
    for (const char *value : bigEndian)
        bytes += hex("00000006 00") + hex(value);
    return bytes;
}

const char *const Half = "3FE0000000000000";
const char *const One = "3FF0000000000000";
const char *const Quarter = "3FD0000000000000";
// Appended after a record; reading 0xCAFEBABE next shows the reader consumed the record and
// nothing more.
const char *const Trailer = "CAFEBABE";
const char *const EmptyChain = "00000008 | 08000000 00000000";

// The primitive part of a 0x20003..0x20100 record: slice 7, four corners.
const char *const PrimitivePart =
    "00000018 | 18000000 07000000 0100 0100 00000000 04000000 46000000"
    " 00000002 0051"
    " 00000004 0000000000000000 3FF0000000000000 3FF0000000000000 3FF0000000000000"
    "          3FF0000000000000 0000000000000000 0000000000000000 0000000000000000"
    " 00000004 0000000000000000 3FF0000000000000 3FF0000000000000 3FF0000000000000"
    "          3FF0000000000000 0000000000000000 0000000000000000 0000000000000000"
    " 00000008 | 08000000 00000000";
// Comes between the primitive part and the slice header in the 0x20100 layout and in the damaged
// records.
const char *const NoMembersNoMasks = "FFFFFFFF 00000000 00000000";

// The 44-byte slice header: quality 1, not hidden, no figures, one image
// mask on each side (counts at 24 and 28), default source, 800 x 600.
const char *const SliceHeaderWithMasks =
    "0000002C | 2C000000 05000000 01000000 00000000 00000000 00000000 01000000 01000000"
    "           00000000 20030000 58020000";
// Two image masks of the older layout: twelve values each, no block. The
// first is moved right by a quarter, the second takes the green channel.
const char *const TwoImageMasks =
    "0000000A 00 FFFFFFFF  00000006 00 3FD0000000000000  00000006 00 0000000000000000"
    " 00000006 00 3FF0000000000000  00000006 00 3FF0000000000000  00000006 00 0000000000000000"
    " 00000001 00 00  00000001 00 00  00000002 00 00000004  00000006 00 3FE0000000000000"
    " 00000006 00 0000000000000000  00000006 00 0000000000000000"
    " 0000000A 00 FFFFFFFF  00000006 00 0000000000000000  00000006 00 0000000000000000"
    " 00000006 00 3FF0000000000000  00000006 00 3FF0000000000000  00000006 00 0000000000000000"
    " 00000001 00 00  00000001 00 00  00000002 00 00000002  00000006 00 3FE0000000000000"
    " 00000006 00 0000000000000000  00000006 00 0000000000000000";

// Thirteen colour values, where the oldest layout has ten. The mask tests expect opacity and
// blendCenterOffset to read back as 0.5 from these.
QByteArray thirteenValues()
{
    return doubles({Half, One, One, One, One, One, Half, Half, One, Quarter, One, One, Half});
}

} // namespace

class TestSliceRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripKeepsTheSlice();
    void defaultSourceIsSavedAsZero();
    void rectangleInputComesBack();
    void lockComesBack_data();
    void lockComesBack();
    void headerOfOtherLength_data();
    void headerOfOtherLength();
    void oldestLayout();
    void imageMasksInTheSlicePartUntil0x200ff_data();
    void imageMasksInTheSlicePartUntil0x200ff();
    void damagedSliceRecordsAreRefused_data();
    void damagedSliceRecordsAreRefused();
    void everyTruncationIsRefused();
};

// Runs once before all tests. roundTripKeepsTheSlice expects a read slice to have a perspective
// corrector, which relies on the one registered here.
void TestSliceRecord::initTestCase()
{
    initBernsteinTable();
    Computer::registerProcessor(new PerspectiveCorrector);
}

// Every field is set away from its default, and each colour becomes half its value plus 0.1, so a
// reader that fell back to defaults would fail the comparisons.
void TestSliceRecord::roundTripKeepsTheSlice()
{
    SourcesFixture fx;
    AreaSource *colour = fx.factory->create(AreaSource::COLOR_GEN, QStringLiteral("{colour}"), QVariant());
    Area slice(&fx.context, 4);
    slice.setSource(colour);
    slice.name = QStringLiteral("Left wall");
    slice.sliceIndex = 5;
    slice.targetSize = QSize(1920, 1080);
    slice.hideSlice->setValue(true);
    slice.meshQualityParameter->setValue(2);
    slice.outFigures << triangleFigure(0, false) << triangleFigure(0.05, true);
    slice.inFigures << triangleFigure(0.02, false);
    slice.inFigures[0].edgeSmooth.setValue(0.5);
    const QList<Parameter *> colours = slice.colorParameters();
    for (int i = 0; i < colours.size(); ++i)
        colours[i]->setValue(colours[i]->toDouble() * 0.5 + 0.1);
    const int usesBefore = colour->refCount();

    // atEnd proves the reader used up the whole record.
    ReadRecord<Area> read(&fx.context, savedRecord(slice), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    Area &copy = *read.primitive;
    QCOMPARE(copy.id(), slice.id());
    QCOMPARE(copy.name, slice.name);
    QCOMPARE(copy.category, int(MapPrimitive::CategorySlice));
    QCOMPARE(copy.objectType, int(MapPrimitive::ObjectArea));
    // sliceIndex is not carried through the record: the read slice has -1, not 5.
    QCOMPARE(copy.sliceIndex, -1);
    QCOMPARE(copy.targetSize, QSize(1920, 1080));
    QCOMPARE(copy.meshQuality(), 2);
    QCOMPARE(copy.meshQualityParameter->toInt(), 2);
    QVERIFY(copy.hideSlice->toBool());
    // The reader binds the same source object rather than a new one, and it takes one more use of
    // it.
    QCOMPARE(copy.source(), colour);
    QCOMPARE(colour->refCount(), usesBefore + 1);
    QCOMPARE(values(copy.colorParameters()), values(colours));
    QCOMPARE(copy.renderDescriptor.saturation, slice.renderDescriptor.saturation);
    QVERIFY(copy.perspectiveCorrector);
    QCOMPARE(copy.outFigures.size(), 2);
    QCOMPARE(copy.inFigures.size(), 1);
    QCOMPARE(QPolygonF(copy.outFigures[1]), QPolygonF(slice.outFigures[1]));
    QVERIFY(copy.outFigures[1].isInverted());
    QCOMPARE(copy.inFigures[0].edgeSmooth.toDouble(), 0.5);
    // A slice that has just been read is marked dirty.
    QVERIFY(copy.dirty);
}

void TestSliceRecord::defaultSourceIsSavedAsZero()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    const QByteArray bytes = savedRecord(slice);
    // The primitive part ends where the slice header's length word begins. Here that word is 0x2c
    // (44 bytes), and the source field is 32 bytes into the header, after the 4-byte length word.
    const int header = primitivePartSize(slice);
    QCOMPARE(bytes.mid(header, 4).toHex(), QByteArray("0000002c"));
    QCOMPARE(bytes.mid(header + 4 + 32, 4).toHex(), QByteArray("00000000"));
    ReadRecord<Area> read(&fx.context, bytes, FormatVersion::Current);
    QVERIFY(read.ok());
    // A zero source field is read back as the factory's default source.
    QCOMPARE(read.primitive->source(), fx.factory->defaultSource());
}

void TestSliceRecord::rectangleInputComesBack()
{
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    slice.rectangleInputParameter->setValue(true);
    // Setting the parameter updates the rectangleInput member at once.
    QVERIFY(slice.rectangleInput);
    ReadRecord<Area> read(&fx.context, savedRecord(slice), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.primitive->rectangleInput);
    QVERIFY(read.primitive->rectangleInputParameter->toBool());
}

void TestSliceRecord::lockComesBack_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("copied"); // the copy constructor instead of a record
    QTest::newRow("locked, record") << true << false;
    QTest::newRow("locked, copy") << true << true;
    QTest::newRow("unlocked, record") << false << false;
}

// A locked slice refuses what a locked slice refuses (corners, colours, hide)
// however it was made: read from a file or an undo snapshot, or copied.
void TestSliceRecord::lockComesBack()
{
    // Hide and opacity are set before locking, since a locked slice refuses changes to them.
    QFETCH(bool, locked);
    QFETCH(bool, copied);
    SourcesFixture fx;
    Area slice(&fx.context, 4);
    slice.hideSlice->setValue(true);
    slice.opacity->setNormalizedValue(0.75);
    slice.setLocked(locked);

    std::unique_ptr<Area> made;
    // The record is read in every row, even when the copy constructor supplies the slice under
    // test.
    ReadRecord<Area> read(&fx.context, savedRecord(slice), FormatVersion::Current);
    QVERIFY(read.ok());
    // made owns the copy for the rest of the test; in the record rows the ReadRecord owns the
    // slice.
    Area &back = copied ? *(made = std::make_unique<Area>(slice)) : *read.primitive;
    QCOMPARE(back.locked, locked);
    QVERIFY(back.hideSlice->toBool());
    QCOMPARE(back.opacity->normalizedValue(), 0.75);

    Parameter *corner = back.outputCornerParameters().value(0);
    QVERIFY(corner);
    const double cornerBefore = corner->normalizedValue();
    corner->setNormalizedValue(0.5);
    back.opacity->setNormalizedValue(0.25);
    back.hideSlice->setValue(false);
    // Each attempted change must be ignored exactly when the slice is locked: with locked true,
    // the corner keeps cornerBefore, opacity stays 0.75 and hide stays on.
    QCOMPARE(corner->normalizedValue() == cornerBefore, locked);
    QCOMPARE(back.opacity->normalizedValue() == 0.75, locked);
    QCOMPARE(back.hideSlice->toBool(), locked);
}

// The header holds width and height in its last eight bytes. A 40-byte header loses the height, so
// 800 x 600 reads back as 800 x 0. A 48-byte header keeps both values and has four extra bytes.
void TestSliceRecord::headerOfOtherLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("height");
    QTest::newRow("40 bytes") << 40 << 0;
    QTest::newRow("48 bytes") << 48 << 600;
}

void TestSliceRecord::headerOfOtherLength()
{
    QFETCH(int, length);
    QFETCH(int, height);

    SourcesFixture fx;
    Area slice(&fx.context, 4);
    slice.targetSize = QSize(800, 600);
    slice.outFigures << triangleFigure(0, false);
    QByteArray bytes = savedRecord(slice);
    const int at = primitivePartSize(slice);
    // Skips the 4-byte length word and takes the 44-byte header.
    QByteArray header = bytes.mid(at + 4, 44);
    // Cuts the header to 40 bytes, or pads the 44 bytes to 48 with 0x7f.
    header = header.left(length).leftJustified(length, '\x7f');
    QByteArray blob;
    {
        QDataStream out(&blob, QIODevice::WriteOnly);
        // writeBytes puts a 32-bit length in front of the bytes, the same form as the original
        // header.
        out.writeBytes(header.constData(), uint(header.size()));
    }
    // Replaces the original length word plus the 44-byte header (48 bytes) with the new blob.
    bytes.replace(at, 48, blob);
    bytes += hex(Trailer);

    // A header of another length is accepted with a warning. The reader must still skip exactly
    // the blob's length, which the trailer check proves.
    QTest::ignoreMessage(QtWarningMsg, "Area::restore - len != sizeof(areaDataHeader2)");
    ReadRecord<Area> read(&fx.context, bytes, FormatVersion::Current);
    QVERIFY(read.ok());
    QCOMPARE(read.primitive->targetSize, QSize(800, height));
    QCOMPARE(read.primitive->outFigures.size(), 1);
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

void TestSliceRecord::oldestLayout()
{
    // Version 0x20002: no primitive part, the 168-byte header with flags
    // locked | triangle | rectangle input, quality High, then the target
    // size, one output figure of no points, the chain and ten values.
    const QByteArray bytes =
        record({"000000A8",
                "A8000000 00000000 02000000 19000000",
                // input P0..P3: (0, 1) (1, 1) (0.5, 0) and an unused fourth
                "0000000000000000 000000000000F03F 000000000000F03F 000000000000F03F"
                " 000000000000E03F 0000000000000000 0000000000000000 0000000000000000",
                // output P0..P3: (0.25, 1) (1, 1) (0.5, 0.5) and an unused fourth
                "000000000000D03F 000000000000F03F 000000000000F03F 000000000000F03F"
                " 000000000000E03F 000000000000E03F 0000000000000000 0000000000000000",
                "01000000 00000000 00000000 00000000 00000000 00000000",
                "00000400 00000300",
                "00000000 00000001 00 01 00000006 00 0000000000000000", EmptyChain})
        + doubles({Half, One, One, One, One, One, Half, Half, One, Quarter}) + hex(Trailer);

    SourcesFixture fx;
    // The record carries no id, so the slice takes the next one from the project counter: 40.
    fx.project.idCounter = 40;
    ReadRecord<Area> read(&fx.context, bytes, FormatVersion::OldSliceLayout);
    QVERIFY(read.ok());
    Area &slice = *read.primitive;
    QCOMPARE(slice.id(), 40);
    QCOMPARE(slice.order, 400);
    // Four corners are stored but only three are used, and there are six input corner parameters,
    // two coordinates for each corner.
    QCOMPARE(slice.cornerCount(), 3);
    QCOMPARE(slice.storedInputPolygon(), QPolygonF(QVector<QPointF>{{0, 1}, {1, 1}, {0.5, 0}}));
    QCOMPARE(slice.storedOutputPolygon(), QPolygonF(QVector<QPointF>{{0.25, 1}, {1, 1}, {0.5, 0.5}}));
    QCOMPARE(slice.inputCornerParameters().size(), 6);
    QVERIFY(slice.locked);
    // The lock flag in the old header also makes the hide parameter read-only.
    QVERIFY(slice.hideSlice->readOnly);
    QVERIFY(slice.rectangleInput);
    QVERIFY(slice.rectangleInputParameter->toBool());
    QVERIFY(!slice.hideSlice->toBool());
    QCOMPARE(slice.meshQuality(), 2);
    QCOMPARE(slice.targetSize, QSize(1024, 768));
    QCOMPARE(slice.outFigures.size(), 1);
    QVERIFY(slice.outFigures[0].isInverted());
    // A slice in this layout gets no perspective corrector.
    QVERIFY(!slice.perspectiveCorrector);
    QCOMPARE(slice.opacity->toDouble(), 0.5);
    QCOMPARE(slice.blackLevel->toDouble(), 0.25);
    QCOMPARE(slice.blendGamma->toDouble(), 2.0);
    QCOMPARE(slice.blendCurvature->toDouble(), 2.0);
    QCOMPARE(slice.blendCenterOffset->toDouble(), 0.5);
    QCOMPARE(slice.source(), fx.factory->defaultSource());
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

// Up to 0x200ff the image masks follow the slice header, and their counts come from header offsets
// 24 and 28. At 0x20100 the NoMembersNoMasks words come before the header, and the test expects no
// masks to be read even though the header counts one mask on each side.
void TestSliceRecord::imageMasksInTheSlicePartUntil0x200ff_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("masks");

    const QByteArray head = record({PrimitivePart});
    QTest::newRow("0x20003 reads the counts at 24 and 28")
        << 0x20003u << head + hex(SliceHeaderWithMasks) + hex(TwoImageMasks) + thirteenValues() + hex(Trailer) << 2;
    QTest::newRow("0x200ff likewise")
        << 0x200FFu << head + hex(SliceHeaderWithMasks) + hex(TwoImageMasks) + thirteenValues() + hex(Trailer) << 2;
    QTest::newRow("0x20100 reads no masks in the slice part")
        << 0x20100u << head + hex(NoMembersNoMasks) + hex(SliceHeaderWithMasks) + thirteenValues() + hex(Trailer)
        << 0;
}

void TestSliceRecord::imageMasksInTheSlicePartUntil0x200ff()
{
    QFETCH(uint, version);
    QFETCH(QByteArray, bytes);
    QFETCH(int, masks);

    SourcesFixture fx;
    ReadRecord<Area> read(&fx.context, bytes, version);
    QVERIFY(read.ok());
    const QList<MaskBase *> &readMasks = read.primitive->masks;
    QCOMPARE(readMasks.size(), masks);
    // Only the first two rows have masks. Their values come from the TwoImageMasks comment: a move
    // of a quarter, and the green channel, which reads as 2.
    if (masks == 2) {
        // The output-side ones come first.
        QVERIFY(!readMasks.at(0)->inputSide && readMasks.at(1)->inputSide);
        QCOMPARE(readMasks.at(0)->moveX->toDouble(), 0.25);
        QCOMPARE(static_cast<ImageMask *>(readMasks.at(1))->useChannel->toInt(), 2);
        QCOMPARE(readMasks.at(1)->renderRecord()->flags, 1);
    }
    // The id 7 comes from the primitive part.
    QCOMPARE(read.primitive->id(), 7);
    QCOMPARE(read.primitive->targetSize, QSize(800, 600));
    QCOMPARE(read.primitive->opacity->toDouble(), 0.5);
    QCOMPARE(read.primitive->blendCenterOffset->toDouble(), 0.5);
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

// Each row is a 0x20100 record with one broken field, plus the warning text the reader must give.
// An empty message means no warning is expected.
void TestSliceRecord::damagedSliceRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray head = record({PrimitivePart, NoMembersNoMasks});
    QTest::newRow("mesh quality 3")
        << head + hex("0000002C | 2C000000 00000000 03000000 00000000 00000000 00000000 00000000 00000000"
                      " 00000000 20030000 58020000")
               + thirteenValues()
        << "mesh quality 3";
    QTest::newRow("figure count beyond the data")
        << head + hex("0000002C | 2C000000 00000000 01000000 00000000 FFFFFF00 00000000 00000000 00000000"
                      " 00000000 20030000 58020000")
               + thirteenValues()
        << "figure counts";
    QTest::newRow("negative figure count")
        << head + hex("0000002C | 2C000000 00000000 01000000 00000000 00000000 FFFFFFFF 00000000 00000000"
                      " 00000000 20030000 58020000")
               + thirteenValues()
        << "figure counts";
    // The header's length word claims far more bytes than the record holds.
    QTest::newRow("header blob beyond the data") << head + hex("7FFFFFFF 2C000000") << "";
    // The first colour value after a valid header has a container type where a plain value must
    // be.
    QTest::newRow("colour value of a container kind")
        << head + hex(SliceHeaderWithMasks) + hex("00000008 00 00000000") << "not a plain value";
}

// Reads through PrimitiveRecord::read directly, so the test can check both the null result and the
// stream's failed status.
void TestSliceRecord::damagedSliceRecordsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    SourcesFixture fx;
    if (!message.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
    // Uses Qt_5_3, the stream version the records are written with.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    QVERIFY(!PrimitiveRecord::read<Area>(&fx.context, in, 0x20100));
    QVERIFY(in.status() != QDataStream::Ok);
}

void TestSliceRecord::everyTruncationIsRefused()
{
    SourcesFixture fx;
    AreaSource *colour = fx.factory->create(AreaSource::COLOR_GEN, QStringLiteral("{colour}"), QVariant());
    // The test holds its own use of the source, so the count it expects after each read is 1.
    colour->acquire();
    QByteArray bytes;
    {
        Area slice(&fx.context, 4);
        slice.setSource(colour);
        slice.outFigures << triangleFigure(0, true);
        slice.inFigures << triangleFigure(0, false);
        bytes = savedRecord(slice);
    }
    // Destroying the slice at the end of the block released its use of the source.
    QCOMPARE(colour->refCount(), 1);
    // Expects firstAcceptedPrefix to report -1 for these bytes.
    QCOMPARE(orbeltest::firstAcceptedPrefix<Area>(&fx.context, bytes, FormatVersion::Current), -1);
    // Every refused slice let go of the source it had bound.
    QCOMPARE(colour->refCount(), 1);
}

// Because the Q_OBJECT class is declared in this .cpp file, the moc output for it is included
// below.
ORBEL_TEST_MAIN(TestSliceRecord)
#include "tst_slicerecord.moc"
