/*
 * Checks the bytes a PusherStrip puts on the wire. Each test builds a PixelPusher record from a
 * synthetic announcement parsed by DeviceHeader, takes its strip 0, and sets pixel type, power
 * scale, correction chains and colours before reading toBytes() as hex. Setters and fill() mark
 * the strip touched, and toBytes() clears the mark. A changed lookup table only reaches the strip
 * after the record's invalidateCorrection(), and setCorrectionEnabled(false) on the record
 * bypasses the chains.
 */
#include "pusherannouncement.h"
#include "testsupport.h"

#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"

using namespace orbeltest;

namespace {

// Counts are narrowed to the announcement's 8-bit strip and 16-bit pixel fields, so values past
// 255 strips or 65535 pixels wrap.
std::shared_ptr<PixelPusher> record(int pixels, int strips = 1)
{
    PusherAnnouncement a;
    a.pixelsPerStrip = quint16(pixels);
    a.strips = quint8(strips);
    std::unique_ptr<DeviceHeader> header = DeviceHeader::parse(a.bytes());
    // The remainder is copied before the header is moved into create(): function arguments may be
    // evaluated in any order.
    const QByteArray part = header->packetRemainder;
    return PixelPusher::create(part, std::move(header));
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A table whose entry i is f(i).
std::unique_ptr<LookupTable> table(int level)
{
    auto t = std::make_unique<LookupTable>(256);
    t->setLevel(level);
    return t;
}

} // namespace

class TestPusherStrip : public QObject
{
    Q_OBJECT

private slots:
    void wireBytes_data();
    void wireBytes();
    void slotsOfFourChannels();
    void settersTouchAndBound();
    void correctionChains();
    void plainGetterWithoutColourChains();
};

void TestPusherStrip::wireBytes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<uint>("colour");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QByteArray>("bytes");
    // Red, blue, green on the wire for "RGB".
    QTest::newRow("RGB") << "RGB" << 0xFF102030u << 1.0f << hex("103020");
    // Bytes follow the type's letters in the order first, third, second, so BGR sends blue, red,
    // green.
    QTest::newRow("BGR") << "BGR" << 0xFF102030u << 1.0f << hex("301020");
    // Scaled channels are truncated: 0xFF * 0.5 = 127.5 gives 0x7f, 0x80 gives 0x40 and 0x01 gives
    // 0.
    QTest::newRow("half power") << "RGB" << 0xFFFF8001u << 0.5f << hex("7f0040");
    // A one-letter type fills only the first byte, and the one-pixel strip still sends three.
    QTest::newRow("luminance of white") << "L" << 0xFFFFFFFFu << 1.0f << hex("ff0000");
    QTest::newRow("luminance scaled as a real number") << "L" << 0xFF0A0A0Au << 0.5f << hex("050000");
    QTest::newRow("white of white") << "W" << 0xFFFFFFFFu << 1.0f << hex("ff0000");
    QTest::newRow("white of red") << "W" << 0xFFFF0000u << 1.0f << hex("000000");
    QTest::newRow("white of black") << "W" << 0xFF000000u << 1.0f << hex("000000");
    QTest::newRow("white of a pale grey-blue") << "W" << 0xFF6464C8u << 1.0f << hex("420000");
    // The dash sends a zero byte; with the letter order first, third, second, red 10 and green 20
    // come before it.
    QTest::newRow("dark channel") << "R-G" << 0xFF102030u << 1.0f << hex("102000");
    QTest::newRow("no letters") << "" << 0xFF102030u << 1.0f << hex("000000");
}

void TestPusherStrip::wireBytes()
{
    QFETCH(QString, type);
    QFETCH(uint, colour);
    QFETCH(float, scale);
    QFETCH(QByteArray, bytes);
    const std::shared_ptr<PixelPusher> r = record(1);
    PusherStrip *s = r->strip(0);
    s->setPixelType(PixelType(type));
    s->setPowerScale(scale);
    // fill() from index 0 covers the strip's only pixel.
    s->fill(0, colour);
    QVERIFY(s->isTouched());
    QCOMPARE(s->toBytes().toHex(), bytes.toHex());
    // Reading the bytes clears the touched flag.
    QVERIFY(!s->isTouched());
}

void TestPusherStrip::slotsOfFourChannels()
{
    // Five pixels keep 15 bytes: colours 0, 1 and 2 in 6-byte slots, the
    // last slot cut after its third byte.
    const std::shared_ptr<PixelPusher> r = record(5);
    PusherStrip *s = r->strip(0);
    s->setPixelType(PixelType(QStringLiteral("RGBW")));
    // Four colours are given, but the fourth has no slot left in 15 bytes and is never written.
    // The white byte follows each colour, 0 for 0x010203 and 3 for 0x040506.
    s->setPixels({0xFF010203, 0xFF040506, 0xFFFFFFFF, 0xFF0A0B0C});
    QCOMPARE(s->toBytes().toHex(), hex("010302000000"
                                       "040605030000"
                                       "ffffff")
                                       .toHex());
}

void TestPusherStrip::settersTouchAndBound()
{
    const std::shared_ptr<PixelPusher> r = record(4);
    PusherStrip *s = r->strip(0);
    // Writing starts at pixel 2 of 4, so blue and green land in pixels 2 and 3 and red is dropped.
    // Blue is the second byte on the wire, so it goes out as 00 ff 00.
    s->setPixels(2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    QCOMPARE(s->toBytes().toHex(), hex("00000000000000ff000000ff").toHex());
    s->setPixels(4, {0xFFFFFFFF}); // past the end: nothing, but touched
    QVERIFY(s->isTouched());
    // A negative start skips the first two colours, leaving only 0xFF010101 at pixel 0.
    s->setPixels(-2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF010101});
    QCOMPARE(s->colour(0), QRgb(0xFF010101));
    // fill() from index 3 covers only the last pixel, and colour() past the end reads 0.
    s->fill(3, 0xFF111111);
    QCOMPARE(s->colour(3), QRgb(0xFF111111));
    QCOMPARE(s->colour(4), QRgb(0));
    s->clear();
    QCOMPARE(s->toBytes(), QByteArray(12, '\0'));
    // setLength clamps to Capacity, and with three bytes per pixel the output grows to match.
    s->setLength(100000);
    QCOMPARE(s->length(), PusherStrip::Capacity);
    s->fill(0, 0xFFFFFFFF);
    QCOMPARE(s->toBytes().size(), 3 * PusherStrip::Capacity);
}

void TestPusherStrip::correctionChains()
{
    // One pixel of four channels: red, blue, green, white, two bytes left.
    const std::shared_ptr<PixelPusher> r = record(2);
    PusherStrip *s = r->strip(0);
    // table(128) maps 255 to 128 and 200 to 100, and gamma 2.0 keeps 255 at 255.
    auto half = table(128);
    auto gamma = std::make_unique<LookupTable>(256);
    gamma->setGamma(2.0);
    auto dark = table(0);
    CorrectionChain red, green, blue, white;
    // The last table first: red 255 -> gamma 255 -> half 128.
    red.setTables({half.get(), gamma.get()});
    blue.setTables({half.get()});
    white.setTables({dark.get()});
    s->setCorrectionChains(red, green, blue, white);
    s->setPixelType(PixelType(QStringLiteral("RGBW")));
    // Red 0xFF, green 0x40 and blue 0xC8 come out as red 0x80, blue 0x64 (200 halved), green 0x40
    // untouched because its chain is empty, and white 0 from the dark table.
    const QRgb colour = 0xFFFF40C8;
    s->fill(0, colour);
    QCOMPARE(s->toBytes().toHex(), hex("806440000000").toHex());

    // A changed table reaches the strip once the chains are invalidated.
    half->setLevel(64);
    s->fill(0, colour);
    // Without invalidation the old level still applies.
    QCOMPARE(s->toBytes().toHex(), hex("806440000000").toHex());
    r->invalidateCorrection();
    s->fill(0, colour);
    // At level 64, red 255 becomes 0x40 and blue 200 becomes 0x32.
    QCOMPARE(s->toBytes().toHex(), hex("403240000000").toHex());

    // Correction off: the plain values, the whiteness among them.
    r->setCorrectionEnabled(false);
    s->fill(0, colour);
    // Red, blue and green come out as given, and the white byte 0x2b is still derived from the
    // colour rather than left at zero.
    QCOMPARE(s->toBytes().toHex(), hex("ffc8402b0000").toHex());
}

void TestPusherStrip::plainGetterWithoutColourChains()
{
    const std::shared_ptr<PixelPusher> r = record(2);
    PusherStrip *s = r->strip(0);
    auto dark = table(0);
    CorrectionChain none, white;
    white.setTables({dark.get()});
    s->setCorrectionChains(none, none, none, white);
    s->setPixelType(PixelType(QStringLiteral("W")));
    // Filling from 0 covers both pixels, so each 3-byte slot starts with ff, where the dark white
    // table would have given 0.
    s->fill(0, 0xFFFFFFFF);
    // The white chain alone does not switch correction on.
    QCOMPARE(s->toBytes().toHex(), hex("ff0000ff0000").toHex());
}

QTEST_GUILESS_MAIN(TestPusherStrip)
#include "tst_pusherstrip.moc"
