// The record every primitive starts with, read through the group (whose
// record is that part alone).
#include "primitives/formatversion.h"
#include "primitives/groupprimitives.h"
#include "primitives/imagemask.h"
#include "primitives/primitiverecord.h"
#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"

#include "primitivefixture.h"
#include "recordbytes.h"
#include "testsupport.h"

using orbeltest::hex;
using orbeltest::PrimitiveFixture;
using orbeltest::ReadRecord;
using orbeltest::savedRecord;

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The parts of a hand-built record, as the tables give them. The header is
// a length-prefixed little-endian block; everything else is big-endian.
const char *const HeaderFlags0 = "00000018 | 18000000 07000000 0100 0100 00000000 04000000 46000000";
// HeaderFlagsAll differs from HeaderFlags0 only in the flag word, the one
// flagWordOfEditableDeletableLocked expects. Reading the header against olderLayouts, the words
// give id 7, category 1, object type 1, flags, corner count 4 and order 70. A big-endian length of
// 0x18 (24) comes first, and the blob's own little-endian size repeats it.
const char *const HeaderFlagsAll = "00000018 | 18000000 07000000 0100 0100 01030100 04000000 46000000";
// A string of two bytes holding one UTF-16 unit. olderLayouts expects it to read back as the name
// "Q".
const char *const NameQ = "00000002 0051";
// (0, 1), (1, 1), (1, 0), (0, 0)
const char *const UnitContour = "00000004"
                                " 0000000000000000 3FF0000000000000  3FF0000000000000 3FF0000000000000"
                                " 3FF0000000000000 0000000000000000  0000000000000000 0000000000000000";
// (0, 1), (0.5, 1), (0.5, 0), (0, 0)
const char *const HalfContour = "00000004"
                                " 0000000000000000 3FF0000000000000  3FE0000000000000 3FF0000000000000"
                                " 3FE0000000000000 0000000000000000  0000000000000000 0000000000000000";
// The processor chain is an empty framed block: a length of 8, then eight bytes of little-endian
// words.
const char *const EmptyChain = "00000008 | 08000000 00000000";
// Group 3, members 9 and 10.
const char *const Members = "00000003 00000002 00000009 0000000A";
// A mask count of zero, so no mask frames follow.
const char *const NoMasks = "00000000";
// Placed after the record proper, it is read back by next32 to prove the reader left the stream
// exactly at the record's end.
const char *const Trailer = "CAFEBABE";

// Joins the hex parts in order. Each part goes through orbeltest::hex, so the spaces and the "|"
// inside the strings only lay the bytes out for the reader.
QByteArray record(std::initializer_list<const char *> parts)
{
    QByteArray bytes;
    for (const char *part : parts)
        bytes += hex(part);
    return bytes;
}

// Writes only the shared mask block, at the same stream version the readers in this file set. The
// tests then splice it into hand-built mask frames.
QByteArray savedMask(MaskBase &mask)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_3);
    mask.save(out);
    return bytes;
}

// The value starts at zero so that a read past the end gives 0, never a leftover value. That makes
// the 0xCAFEBABE checks fail cleanly on a stream that is out of step.
quint32 next32(QDataStream &stream)
{
    quint32 value = 0;
    stream >> value;
    return value;
}

} // namespace

// Checks the bytes of the common primitive record. It covers the round trip, the flag word, the
// layouts older versions read, header size mismatches, mask frames and refusal of damaged or
// truncated input.
class TestPrimitiveRecord : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsEverything_data();
    void roundTripKeepsEverything();
    void flagWordOfEditableDeletableLocked();
    void olderLayouts_data();
    void olderLayouts();
    void oldestLayoutReadsNothing();
    void shortHeaderReadsAsZero();
    void longHeaderKeepsStreamInStep();
    void masksOfEveryKind();
    void damagedRecordsAreRefused_data();
    void damagedRecordsAreRefused();
    void everyTruncationIsRefused();
    void rawPointSettersTakeTheCornerCount();
};

void TestPrimitiveRecord::roundTripKeepsEverything_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("rectangleInput");
    QTest::addColumn<bool>("inputEditable");
    QTest::addColumn<bool>("outputEditable");
    QTest::addColumn<bool>("deletable");
    // The four rows vary the five flags independently, so a flag saved into or read from the wrong
    // bit shows up in at least one row.
    QTest::newRow("all set") << true << true << true << true << true;
    QTest::newRow("none set") << false << false << false << false << false;
    QTest::newRow("input only") << false << true << true << false << false;
    QTest::newRow("output only") << true << false << false << true << true;
}

// Saves a fully populated group and reads it back at the current version. ReadRecord must consume
// the whole buffer (atEnd).
void TestPrimitiveRecord::roundTripKeepsEverything()
{
    QFETCH(bool, locked);
    QFETCH(bool, rectangleInput);
    QFETCH(bool, inputEditable);
    QFETCH(bool, outputEditable);
    QFETCH(bool, deletable);

    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    group.name = QStringLiteral("Stage left");
    group.order = 123;
    group.locked = locked;
    group.rectangleInput = rectangleInput;
    group.inputEditable = inputEditable;
    group.outputEditable = outputEditable;
    group.deletable = deletable;
    group.setInputPolygon(poly({{0.1, 0.9}, {0.8, 0.95}, {0.9, 0.1}, {0.2, 0.05}}));
    group.setOutputPolygon(poly({{-0.5, 1.5}, {1.5, 1.25}, {1.0, 0.0}, {0.0, -0.25}}));
    group.setGroupId(41);
    group.setChildIds({5, 6, 8});

    // The counter is recorded so the test can show that reading keeps the stored id and draws no
    // fresh one. Compare oldestLayoutReadsNothing, where the counter advances.
    const int counter = fx.project->idCounter;
    ReadRecord<GroupPrimitives> read(fx.context.get(), savedRecord(group), FormatVersion::Current);
    QVERIFY(read.ok());
    QVERIFY(read.atEnd());
    const GroupPrimitives &copy = *read.primitive;
    QCOMPARE(fx.project->idCounter, counter);
    QCOMPARE(copy.id(), group.id());
    QCOMPARE(copy.order, 123);
    QCOMPARE(copy.name, group.name);
    QCOMPARE(copy.category, int(MapPrimitive::CategoryGroup));
    QCOMPARE(copy.objectType, int(MapPrimitive::ObjectGroup));
    QCOMPARE(copy.cornerCount(), 4);
    QCOMPARE(copy.storedInputPolygon(), group.storedInputPolygon());
    QCOMPARE(copy.storedOutputPolygon(), group.storedOutputPolygon());
    QCOMPARE(copy.groupId(), 41);
    QCOMPARE(copy.childIds(), QList<int>({5, 6, 8}));
    QCOMPARE(copy.locked, locked);
    QCOMPARE(copy.rectangleInput, rectangleInput);
    QCOMPARE(copy.inputEditable, inputEditable);
    QCOMPARE(copy.outputEditable, outputEditable);
    QCOMPARE(copy.deletable, deletable);
    // Four corners with two coordinates each give 8 parameters. Index 2 is 1.5, the second output
    // corner's x, provided the coordinates run x, y per corner.
    QCOMPARE(copy.inputCornerParameters().size(), 8);
    QCOMPARE(copy.outputCornerParameters().at(2)->toDouble(), 1.5);
}

// Checks the saved bytes directly rather than through a reader, so a reader and writer that agree
// on a wrong layout are still caught.
void TestPrimitiveRecord::flagWordOfEditableDeletableLocked()
{
    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    group.locked = true;
    group.deletable = true;
    group.inputEditable = true;
    group.outputEditable = true;
    group.rectangleInput = false;
    const QByteArray bytes = savedRecord(group);
    // Length word, then the header: the flags sit at offset 12.
    QCOMPARE(bytes.mid(0, 8).toHex(), QByteArray("0000001818000000"));
    // The offset is 4 for the big-endian length word plus 12 into the header blob.
    QCOMPARE(bytes.mid(4 + 12, 4).toHex(), QByteArray("01030100"));
}

// All rows share the same header and contours. Only the version and the presence of the group,
// member and mask fields differ.
void TestPrimitiveRecord::olderLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("inputEditable");
    QTest::addColumn<bool>("outputEditable");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("deletable");
    QTest::addColumn<int>("groupId");
    QTest::addColumn<QList<int>>("children");

    // Before 0x20100 the editable bits are not taken and no group, member or
    // mask fields follow the chain.
    const QByteArray older = record({HeaderFlags0, NameQ, UnitContour, HalfContour, EmptyChain, Trailer});
    // The older rows expect inputEditable and outputEditable to come out true whatever the flag
    // word holds. They also expect group id -1 and no children, since those fields are absent.
    QTest::newRow("0x20003, flags 0") << older << 0x20003u << true << true << false << false << -1 << QList<int>();
    QTest::newRow("0x200ff, flags 0") << older << 0x200FFu << true << true << false << false << -1 << QList<int>();
    const QByteArray olderAll = record({HeaderFlagsAll, NameQ, UnitContour, HalfContour, EmptyChain, Trailer});
    // With every flag set, an older version still takes locked and deletable from the flag word.
    QTest::newRow("0x20003, all flags") << olderAll << 0x20003u << true << true << true << true << -1 << QList<int>();
    const QByteArray current = record({HeaderFlags0, NameQ, UnitContour, HalfContour, EmptyChain, Members, NoMasks, Trailer});
    // At 0x20100 the same zero flag word clears all four flags. The group id 3 and children 9 and
    // 10 come from Members.
    QTest::newRow("0x20100, flags 0") << current << 0x20100u << false << false << false << false << 3
                                      << QList<int>({9, 10});
}

// The fixed values are those placed in the header words. The final trailer check shows that each
// layout consumed exactly its own fields and nothing after them.
void TestPrimitiveRecord::olderLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, version);
    QFETCH(bool, inputEditable);
    QFETCH(bool, outputEditable);
    QFETCH(bool, locked);
    QFETCH(bool, deletable);
    QFETCH(int, groupId);
    QFETCH(QList<int>, children);

    PrimitiveFixture fx;
    ReadRecord<GroupPrimitives> read(fx.context.get(), bytes, version);
    QVERIFY(read.ok());
    const GroupPrimitives &p = *read.primitive;
    QCOMPARE(p.id(), 7);
    QCOMPARE(p.order, 70);
    QCOMPARE(p.category, 1);
    QCOMPARE(p.objectType, 1);
    QCOMPARE(p.name, QStringLiteral("Q"));
    QCOMPARE(p.storedInputPolygon(), poly({{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    QCOMPARE(p.storedOutputPolygon(), poly({{0, 1}, {0.5, 1}, {0.5, 0}, {0, 0}}));
    QCOMPARE(p.inputEditable, inputEditable);
    QCOMPARE(p.outputEditable, outputEditable);
    QCOMPARE(p.locked, locked);
    QCOMPARE(p.deletable, deletable);
    QCOMPARE(p.groupId(), groupId);
    QCOMPARE(p.childIds(), children);
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

// At this version the reader consumes no bytes at all: the buffer holds only the trailer, which
// must still be next. The id is drawn from the project's counter, which moves from 12 to 13.
void TestPrimitiveRecord::oldestLayoutReadsNothing()
{
    PrimitiveFixture fx;
    fx.project->idCounter = 12;
    ReadRecord<GroupPrimitives> read(fx.context.get(), hex(Trailer), FormatVersion::OldSliceLayout);
    QVERIFY(read.ok());
    QCOMPARE(read.primitive->id(), 12);
    QCOMPARE(read.primitive->order, 120);
    QCOMPARE(read.primitive->objectType, int(MapPrimitive::ObjectArea));
    QCOMPARE(fx.project->idCounter, 13);
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

// The header blob says 20 bytes while the reader expects 24, so it warns. The missing order reads
// as 0, and the fields after the header are still found, as the child ids show.
void TestPrimitiveRecord::shortHeaderReadsAsZero()
{
    // 20 bytes: the order field is missing.
    const QByteArray bytes = record({"00000014 | 14000000 07000000 0100 0100 00000000 04000000", NameQ, UnitContour,
                                     HalfContour, EmptyChain, Members, NoMasks});
    PrimitiveFixture fx;
    QTest::ignoreMessage(QtWarningMsg, "MapPrimitive::MapPrimitive - len != sizeof(PrimitiveDataHeader)");
    ReadRecord<GroupPrimitives> read(fx.context.get(), bytes, 0x20100);
    QVERIFY(read.ok());
    QCOMPARE(read.primitive->order, 0);
    QCOMPARE(read.primitive->id(), 7);
    QCOMPARE(read.primitive->childIds(), QList<int>({9, 10}));
}

// The blob declares 28 bytes, four more than the header needs. The reader warns, skips the extra
// word and still reads order 70. The trailer check shows the name and everything after it were
// read in step.
void TestPrimitiveRecord::longHeaderKeepsStreamInStep()
{
    const QByteArray bytes = record({"0000001C | 18000000 07000000 0100 0100 00000000 04000000 46000000 DEADBEEF",
                                     NameQ, UnitContour, HalfContour, EmptyChain, Members, NoMasks, Trailer});
    PrimitiveFixture fx;
    QTest::ignoreMessage(QtWarningMsg, "MapPrimitive::MapPrimitive - len != sizeof(PrimitiveDataHeader)");
    ReadRecord<GroupPrimitives> read(fx.context.get(), bytes, 0x20100);
    QVERIFY(read.ok());
    QCOMPARE(read.primitive->order, 70);
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
}

// An image mask, a depth mask and one of a kind nobody knows: the first two
// are made and read, the third is passed over by its frame. Written back,
// the depth mask's blocks are the bytes read, a longer base block of a
// later layout included.
void TestPrimitiveRecord::masksOfEveryKind()
{
    // The base mask block is built by saving a real MaskBase, so these frames match whatever the
    // writer produces.
    PrimitiveFixture fx;
    // The shared block of a mask on the input side, as written here, and
    // one of a later layout with two bytes more.
    QByteArray inputBlock;
    QByteArray laterBlock;
    {
        MaskBase base(fx.context.get());
        base.inputSide = true;
        inputBlock = savedMask(base);
        base.inputSide = false;
        laterBlock = savedMask(base);
        // The base block's length word ends at byte 7, after the 4-byte marker. Raising it by two
        // makes the block cover the two bytes appended next, which a reader of this layout must
        // pass over.
        laterBlock[7] = char(laterBlock.at(7) + 2);
        laterBlock += hex("CAFE");
    }
    // Mask type 1, an image mask, is followed by its input-side base block and the image-specific
    // fields. The test expects those fields to give useChannel 3.
    const QByteArray imageMask = hex("00000001") + inputBlock + hex("0000000A 00 FFFFFFFF  00000002 00 00000003");
    // Mask type 2, a depth mask, uses the later base block, then a marker-framed block of four
    // bytes.
    const QByteArray depthMask = hex("00000002") + laterBlock + hex("BDEAFFFF 00000004 01020304");
    // The mask count is 3: image, depth, and a third of type 0x63 (99). That third one is framed
    // by the marker with a length of 2, so the reader can skip its two bytes before the trailer.
    const QByteArray bytes = record({HeaderFlags0, NameQ, UnitContour, HalfContour, EmptyChain, Members, "00000003"})
        + imageMask + depthMask + record({"00000063 BDEAFFFF 00000002 0102", Trailer});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown mask type 99"));
    ReadRecord<GroupPrimitives> read(fx.context.get(), bytes, 0x20100);
    QVERIFY(read.ok());
    QCOMPARE(next32(read.stream), 0xCAFEBABEu);
    const QList<MaskBase *> &masks = read.primitive->masks;
    // Only the two known masks are kept, in stream order. The unknown one is dropped after its
    // warning.
    QCOMPARE(masks.size(), 2);
    QCOMPARE(masks.at(0)->maskType, int(MaskBase::ImageMaskType));
    QVERIFY(masks.at(0)->inputSide && masks.at(0)->active && !masks.at(0)->fillTarget);
    QCOMPARE(static_cast<ImageMask *>(masks.at(0))->useChannel->toInt(), 3);
    QCOMPARE(masks.at(1)->maskType, int(MaskBase::KinectMaskType));
    QVERIFY(masks.at(1)->active && !masks.at(1)->inputSide);
    // inputMasks() and outputMasks(type) split the list by inputSide, and outputMasks also by
    // maskType.
    QCOMPARE(read.primitive->inputMasks(), QList<MaskBase *>{masks.at(0)});
    QCOMPARE(read.primitive->outputMasks(MaskBase::KinectMaskType), QList<MaskBase *>{masks.at(1)});
    QVERIFY(read.primitive->outputMasks(MaskBase::ImageMaskType).isEmpty());
    QVERIFY(read.primitive->hasInputMasks() && read.primitive->hasOutputMasks());

    const QByteArray again = savedRecord(*read.primitive);
    // Saving again must reproduce both known mask frames byte for byte. That includes the later
    // base block's extra bytes, and nothing of the skipped mask may follow them.
    QVERIFY(again.endsWith(imageMask + depthMask));
}

void TestPrimitiveRecord::damagedRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // After the empty chain comes a group id of -1, then the tail, which begins with the member
    // count. So "00000000" in a tail means no members, and the next word is the mask count.
    const auto withMasks = [](const char *tail) {
        return record({HeaderFlags0, NameQ, UnitContour, HalfContour, EmptyChain, "FFFFFFFF", tail});
    };
    // A member count of 0x7FFFFFFF is followed by a single id, so it can never be satisfied. The
    // reader must refuse it rather than try to allocate for it.
    QTest::newRow("member count beyond the data") << withMasks("7FFFFFFF 00000001") << "member count";
    QTest::newRow("negative member count") << withMasks("FFFFFFFE") << "member count";
    QTest::newRow("mask count beyond the data") << withMasks("00000000 10000000") << "mask count";
    QTest::newRow("negative mask count") << withMasks("00000000 80000000") << "mask count";
    // Members 0, masks 1, type 1, but the frame's marker word is wrong. Without the marker the
    // frame's length cannot be trusted.
    QTest::newRow("mask frame without its marker") << withMasks("00000000 00000001 00000001 12345678 00000000")
                                                   << "wrong block marker";
    // The marker is right, but the length 0x7FFFFFFF goes past the bytes left.
    QTest::newRow("mask frame longer than the data") << withMasks("00000000 00000001 00000001 BDEAFFFF 7FFFFFFF")
                                                     << "runs past the end";
    // Only the header's corner count is changed, to 9.
    QTest::newRow("corner count 9")
        << record({"00000018 | 18000000 07000000 0100 0100 00000000 09000000 46000000", NameQ, UnitContour,
                   HalfContour, EmptyChain, Members, NoMasks})
        << "corner count 9";
    // The input contour has five points and the output has four, which do not match.
    QTest::newRow("contour of five points")
        << record({HeaderFlags0, NameQ,
                   "00000005 0000000000000000 0000000000000000 0000000000000000 0000000000000000"
                   " 0000000000000000 0000000000000000 0000000000000000 0000000000000000"
                   " 0000000000000000 0000000000000000",
                   HalfContour, EmptyChain, Members, NoMasks})
        << "contours of 5 and 4 points";
    // An empty message means no warning is expected. The test then only requires that the read
    // fails and the stream leaves Ok.
    QTest::newRow("contour count beyond the data")
        << record({HeaderFlags0, NameQ, "FFFFFFF0 0000000000000000", HalfContour}) << "";
    QTest::newRow("header blob beyond the data") << record({"7FFFFFFF 18000000"}) << "header cannot be read";
    // A string of 3 bytes cannot hold whole UTF-16 units. As with the row above, no warning is
    // expected, only a failed stream.
    QTest::newRow("name of odd byte length") << record({HeaderFlags0, "00000003 005100", UnitContour}) << "";
    // The chain block has its usual length of 8, but its count word is out of range.
    QTest::newRow("chain count out of range")
        << record({HeaderFlags0, NameQ, UnitContour, HalfContour, "00000008 | 08000000 FFFFFF7F", Members, NoMasks})
        << "processor count";
}

// Every row reads at 0x20100 and must yield a null primitive with the stream in an error state. A
// null result alone would not show that later reads are stopped.
void TestPrimitiveRecord::damagedRecordsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    PrimitiveFixture fx;
    // A frame without its marker cannot be passed over at all: critical.
    const QtMsgType type = message.contains("marker") ? QtCriticalMsg : QtWarningMsg;
    if (!message.isEmpty())
        QTest::ignoreMessage(type, QRegularExpression(QRegularExpression::escape(message)));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    const auto group = PrimitiveRecord::read<GroupPrimitives>(fx.context.get(), in, 0x20100);
    QVERIFY(!group);
    QVERIFY(in.status() != QDataStream::Ok);
}

// The record has every flag, members, and one image mask whose base block is marker-framed. The
// whole buffer must read successfully first, so the prefix check below cannot pass just because
// the full record was already broken.
void TestPrimitiveRecord::everyTruncationIsRefused()
{
    const QByteArray bytes = record({HeaderFlagsAll, NameQ, UnitContour, HalfContour, EmptyChain, Members,
                                     "00000001 00000001 BDEAFFFF 00000002 0102 0000000A 00 FFFFFFFF 00000002 00 00000000"});
    PrimitiveFixture fx;
    {
        QDataStream whole(bytes);
        whole.setVersion(QDataStream::Qt_5_3);
        QVERIFY(PrimitiveRecord::read<GroupPrimitives>(fx.context.get(), whole, 0x20100));
    }
    // The helper is expected to give -1 here, which by the test's name means that no truncated
    // prefix of the record was accepted.
    QCOMPARE(orbeltest::firstAcceptedPrefix<GroupPrimitives>(fx.context.get(), bytes, 0x20100), -1);
}

// The raw setters take a point count that becomes the corner count. The later call wins:
// setOutputPoints with 2 brings the group down from 3 corners to 2.
void TestPrimitiveRecord::rawPointSettersTakeTheCornerCount()
{
    PrimitiveFixture fx;
    GroupPrimitives group(fx.context.get());
    const QPointF triangle[3] = {{0, 1}, {1, 1}, {0.5, 0}};
    group.setInputPoints(triangle, 3);
    QCOMPARE(group.cornerCount(), 3);
    QCOMPARE(group.storedInputPolygon(), poly({{0, 1}, {1, 1}, {0.5, 0}}));
    group.setOutputPoints(triangle, 2);
    QCOMPARE(group.cornerCount(), 2);
    QCOMPARE(group.storedOutputPolygon().size(), 2);
}

ORBEL_TEST_MAIN(TestPrimitiveRecord)
#include "tst_primitiverecord.moc"
