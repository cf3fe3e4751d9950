/*
 * Tests the render packet reader on a sample packet built by PacketBuilder. The whole packet must
 * read back with its slice, mask, blobs and header size, and its blob spans must match the built
 * blobs. A data-driven test then mutates a fresh copy of the sample's bytes, one row at a time.
 * Each row changes a count, size, index or length, and read must refuse the result with a
 * non-empty error. Field positions come from packetoffset constants plus fixed offsets within the
 * header, area and mask records.
 */
#include "packetbuilder.h"
#include "renderpacketreader.h"
#include "testsupport.h"

#include <functional>

namespace {

// One slice with an input-side image mask and a picture, six blobs.
PacketBuilder sample()
{
    PacketBuilder builder;
    builder.header.imageWidth = 8;
    builder.header.imageHeight = 4;
    PacketBuilder::Area &area = builder.addSlice(QRectF(0, 0, 0.5, 1));
    // The picture blob is 8 * 4 * 4 = 128 bytes, four bytes for each pixel of the 8 x 4 header
    // image. The row that sets width 9 relies on this exact match.
    area.record.imageBlob = builder.addBlob(QByteArray(8 * 4 * 4, char(0x40)));
    area.record.maskMeshes.outputVertexBytes = 48;
    // The output buffer blob is exactly as long as outputVertexBytes. Declaring even one byte more
    // than the blob holds must therefore overrun it.
    area.record.maskMeshes.outputBuffer = quint32(builder.addBlob(QByteArray(48, 0)));
    builder.addImageMask(area, 4, 2, true);
    return builder;
}

using Mutation = std::function<void(QByteArray &)>;

} // namespace

// Lets QTest data columns and QFETCH carry a std::function mutation.
Q_DECLARE_METATYPE(Mutation)

class TestRenderPacketReader : public QObject
{
    Q_OBJECT

private slots:
    void wholePacketReads();
    void hostilePacketsAreRefused_data();
    void hostilePacketsAreRefused();
};

void TestRenderPacketReader::wholePacketReads()
{
    const PacketBuilder builder = sample();
    const QByteArray bytes = builder.bytes();
    RenderPacketReader::Packet packet;
    QString error;
    // QVERIFY2 prints the reader's own error text if the sample is refused.
    QVERIFY2(RenderPacketReader::read(bytes, &packet, &error), qPrintable(error));
    QCOMPARE(packet.areas.size(), 1);
    QCOMPARE(packet.areas.at(0).masks.size(), 1);
    QCOMPARE(packet.blobs.size(), builder.blobs.size());
    QCOMPARE(packet.header.size(), renderdata::HeaderBytesRead);
    // Blobs are found by their place in the packet, whatever their own
    // index field says.
    QByteArray renumbered = bytes;
    // The first blob record follows the area's single mask record. Its field at +4 is the blob's
    // own index, overwritten here with 77.
    const int firstBlob = packetoffset::afterFirstArea + int(sizeof(MaskRenderRecord));
    pokeField<qint32>(renumbered, firstBlob + 4, 77);
    QVERIFY2(RenderPacketReader::read(renumbered, &packet, &error), qPrintable(error));
    for (int i = 0; i < builder.blobs.size(); ++i) {
        const RenderPacketReader::Span span = packet.blobs.at(i);
        // Only a 4-byte index field changed, so blob payloads sit at the same offsets in both byte
        // arrays. The spans read from the renumbered copy can therefore be checked against the
        // original bytes.
        QCOMPARE(bytes.mid(span.offset, span.length), builder.blobs.at(i));
    }
    // An empty project is a packet too.
    QVERIFY(RenderPacketReader::read(PacketBuilder().bytes(), &packet, &error));
    QCOMPARE(packet.areas.size(), 0);
}

void TestRenderPacketReader::hostilePacketsAreRefused_data()
{
    QTest::addColumn<Mutation>("mutate");
    // Mutation rows address fields relative to the first area record, its first mask record and
    // the first blob record.
    constexpr int area = packetoffset::firstArea;
    constexpr int mask = packetoffset::afterFirstArea;
    constexpr int firstBlob = mask + int(sizeof(MaskRenderRecord));

    QTest::newRow("empty") << Mutation([](QByteArray &b) { b.clear(); });
    QTest::newRow("cut inside the header") << Mutation([](QByteArray &b) { b.truncate(100); });
    // Dropping the final byte leaves the last blob one byte short of its stated length.
    QTest::newRow("cut inside the last blob") << Mutation([](QByteArray &b) { b.chop(1); });
    // Offset 0 holds the header's own size. A value of 4 is smaller than the header fields the
    // reader needs.
    QTest::newRow("header size too small") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 0, 4); });
    QTest::newRow("header size past the end") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 0, 1 << 30); });
    QTest::newRow("negative slice count") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 24, -1); });
    QTest::newRow("huge slice count") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 24, 0x7fffffff); });
    // Forty slices cannot fit in the bytes that follow the header, even though the count is
    // positive.
    QTest::newRow("more slices than bytes") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 24, 40); });
    QTest::newRow("negative blob count") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 28, -5); });
    QTest::newRow("more blobs than bytes") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 28, 9000); });
    QTest::newRow("record smaller than a slice") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area, 100); });
    QTest::newRow("record past the end") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area, 1 << 28); });
    QTest::newRow("negative mask count") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area + 528, -1); });
    QTest::newRow("too many masks") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area + 528, 100000); });
    QTest::newRow("mask record too small") << Mutation([](QByteArray &b) { pokeField<qint32>(b, mask, 8); });
    QTest::newRow("mask record past the end") << Mutation([](QByteArray &b) { pokeField<qint32>(b, mask, 1 << 29); });
    QTest::newRow("unknown mask kind") << Mutation([](QByteArray &b) { pokeField<qint32>(b, mask + 4, 3); });
    QTest::newRow("mask wider than its pixels") << Mutation([](QByteArray &b) { pokeField<qint32>(b, mask + 12, 5); });
    QTest::newRow("mask of no width") << Mutation([](QByteArray &b) { pokeField<qint32>(b, mask + 12, 0); });
    // 0x40000000 squared is 2^60, far beyond 32 bits. Any pixel-size check must not wrap around to
    // a small value.
    QTest::newRow("mask size overflowing") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, mask + 12, 0x40000000);
        pokeField<qint32>(b, mask + 16, 0x40000000);
    });
    // Index 99 points past every blob the sample adds.
    QTest::newRow("mask pixels not a blob") << Mutation([](QByteArray &b) { pokeField<quint32>(b, mask + 8, 99); });
    QTest::newRow("more indices than the blob") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area + 84, 5); });
    QTest::newRow("negative index count") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area + 84, -4); });
    QTest::newRow("index blob out of range") << Mutation([](QByteArray &b) { pokeField<quint32>(b, area + 92, 6); });
    QTest::newRow("more vertex bytes than the blob") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, area + 88, 65);
    });
    QTest::newRow("vertex blob out of range") << Mutation([](QByteArray &b) {
        pokeField<quint32>(b, area + 96, 0xffffffffu);
    });
    QTest::newRow("mask polygons beyond their blob") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, area + 216, 49);
    });
    QTest::newRow("negative mask polygon bytes") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, area + 224, -12);
    });
    QTest::newRow("image blob out of range") << Mutation([](QByteArray &b) { pokeField<qint32>(b, area + 532, 42); });
    // Width 9 at offset 16 no longer matches the 128-byte picture blob.
    QTest::newRow("image size not its blob") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 16, 9); });
    QTest::newRow("image of no height") << Mutation([](QByteArray &b) { pokeField<qint32>(b, 20, 0); });
    QTest::newRow("blob header too small") << Mutation([](QByteArray &b) { pokeField<qint32>(b, firstBlob, 4); });
    QTest::newRow("blob longer than the packet") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, firstBlob + 8, 1 << 30);
    });
    QTest::newRow("negative blob length") << Mutation([](QByteArray &b) {
        pokeField<qint32>(b, firstBlob + 8, -16);
    });
}

void TestRenderPacketReader::hostilePacketsAreRefused()
{
    QFETCH(Mutation, mutate);
    // Each row starts from a fresh sample, so mutations never accumulate across rows.
    QByteArray bytes = sample().bytes();
    mutate(bytes);
    RenderPacketReader::Packet packet;
    QString error;
    QVERIFY(!RenderPacketReader::read(bytes, &packet, &error));
    // Refusing is not enough: the reader must also report a reason.
    QVERIFY(!error.isEmpty());
}

ORBEL_TEST_MAIN(TestRenderPacketReader)
#include "tst_renderpacketreader.moc"
