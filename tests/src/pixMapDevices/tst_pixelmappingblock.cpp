/*
 * Tests the binary pixel-mapping block: a header word and entry count, each sensor entry with its
 * bindings and optional switched-off pixels, and then the device data. The writer side is
 * writeHeader plus writeEntry per entry. The reader side is read, given a callback that tells the
 * layout of each entry by sensor id. read records in panelOffset where the device data starts. For
 * ids the callback does not know, the reader must find the layout from the bytes themselves. On
 * damage, read returns false, sets problem, keeps the entries read before the damage and leaves
 * panelOffset at -1.
 */
#include "testsupport.h"

#include "pixMapDevices/pixelmappingblock.h"

#include <QRandomGenerator>

using namespace orbeltest;

namespace {

using Layout = PixelMappingBlock::Layout;

// Derives every field from the index so the bytes are predictable. For index 3 this gives device
// key 0x1234567B and start pixel 9, and the pixel count is the pixel list length plus 2.
PixelMappingBinding binding(qint32 type, qint32 index, QVector<qint32> pixels)
{
    PixelMappingBinding b;
    b.controllerType = type;
    b.pixelCount = pixels.size() + 2;
    b.deviceKey = 0x12345678 + index;
    b.index = index;
    b.startPixel = index * 3;
    b.wrapOrder = 0x21;
    b.pixels = std::move(pixels);
    return b;
}

// Bindings alternate controller types 1 and 2, each with pixels {i, i + 1, 7}. Switched-off pixels
// {1, 6} are present only when toggled is set.
PixelMappingSensorEntry entry(qint32 id, bool toggled, int bindings)
{
    PixelMappingSensorEntry e;
    e.sensorId = id;
    for (int i = 0; i < bindings; ++i)
        e.bindings << binding(1 + i % 2, i, {i, i + 1, 7});
    e.hasToggledPixels = toggled;
    if (toggled)
        e.toggledPixels = {1, 6};
    return e;
}

// A whole block: entries, then devices data of (type, two ints) each.
QByteArray block(const QVector<PixelMappingSensorEntry> &entries, const QVector<qint32> &deviceTypes)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream version; the reader must read what this writes.
    out.setVersion(QDataStream::Qt_5_3);
    PixelMappingBlock::writeHeader(out, entries.size());
    for (const PixelMappingSensorEntry &e : entries)
        PixelMappingBlock::writeEntry(out, e);
    // The device part is a count, then per device its type, the int 99 and the vector {4, 5}.
    out << qint32(deviceTypes.size());
    for (qint32 type : deviceTypes)
        out << type << qint32(99) << QVector<qint32>{4, 5};
    return bytes;
}

// With no devices, the block ends in the 4-byte device count alone, so the size minus 4 is the
// offset where device data begins.
int panelStart(const QVector<PixelMappingSensorEntry> &entries)
{
    return block(entries, {}).size() - 4;
}

// Compares entries by the bytes writeEntry makes for each side. The toggled flag is compared on
// its own first.
bool sameEntries(const QVector<PixelMappingSensorEntry> &a, const QVector<PixelMappingSensorEntry> &b)
{
    if (a.size() != b.size())
        return false;
    QByteArray x;
    QByteArray y;
    QDataStream ox(&x, QIODevice::WriteOnly);
    QDataStream oy(&y, QIODevice::WriteOnly);
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].hasToggledPixels != b[i].hasToggledPixels)
            return false;
        PixelMappingBlock::writeEntry(ox, a[i]);
        PixelMappingBlock::writeEntry(oy, b[i]);
    }
    return x == y;
}

} // namespace

// Lets QVector<PixelMappingSensorEntry> serve as a QTest data column.
Q_DECLARE_METATYPE(PixelMappingSensorEntry)

class TestPixelMappingBlock : public QObject
{
    Q_OBJECT

private slots:
    void writesTheDocumentedLayout();
    void readsEveryLayout_data();
    void readsEveryLayout();
    void manyOrphansStayAligned_data();
    void manyOrphansStayAligned();
    void damagedBlocks_data();
    void damagedBlocks();
};

void TestPixelMappingBlock::writesTheDocumentedLayout()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    PixelMappingBlock::writeHeader(out, 1);
    PixelMappingSensorEntry e;
    e.sensorId = 7;
    e.bindings << binding(2, 3, {5, 4});
    e.hasToggledPixels = true;
    e.toggledPixels = {1, 6};
    PixelMappingBlock::writeEntry(out, e);

    // Field by field, big-endian: header word, entry count 1, sensor id 7, binding count 1, then
    // the binding. The binding is controller type 2, pixel count 4 (two pixels + 2), 64-bit device
    // key 0x1234567B, index 3, start 9, wrap order 0x21, and pixels 2: 5, 4. The entry ends with
    // switched-off pixels 2: 1, 6.
    const QByteArray expected = QByteArray::fromHex("00020102"
                                                    "00000001"
                                                    "00000007"
                                                    "00000001"
                                                    "00000002"
                                                    "00000004"
                                                    "000000001234567b"
                                                    "00000003"
                                                    "00000009"
                                                    "00000021"
                                                    "00000002"
                                                    "00000005"
                                                    "00000004"
                                                    "00000002"
                                                    "00000001"
                                                    "00000006");
    // Compared as hex so a mismatch shows which bytes differ.
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void TestPixelMappingBlock::readsEveryLayout_data()
{
    // knownIds lists the sensors that still exist; entries with other ids stand for deleted
    // sensors, whose layout the reader must work out.
    QTest::addColumn<QVector<PixelMappingSensorEntry>>("entries");
    QTest::addColumn<QVector<int>>("knownIds");
    QTest::addColumn<QVector<qint32>>("devices");

    QTest::newRow("no sensors, devices only") << QVector<PixelMappingSensorEntry>() << QVector<int>()
                                              << QVector<qint32>{2, 1};
    QTest::newRow("known matrix and camera")
        << QVector<PixelMappingSensorEntry>{entry(3, true, 2), entry(4, false, 1)} << QVector<int>{3, 4}
        << QVector<qint32>{2};
    QTest::newRow("gone matrix between known ones")
        << QVector<PixelMappingSensorEntry>{entry(3, true, 1), entry(8, true, 2), entry(4, false, 1)}
        << QVector<int>{3, 4} << QVector<qint32>{1};
    QTest::newRow("gone camera between known ones")
        << QVector<PixelMappingSensorEntry>{entry(3, true, 1), entry(8, false, 2), entry(4, true, 1)}
        << QVector<int>{3, 4} << QVector<qint32>{2, 1};
    QTest::newRow("gone matrix last, no devices")
        << QVector<PixelMappingSensorEntry>{entry(3, true, 1), entry(8, true, 0)} << QVector<int>{3}
        << QVector<qint32>();
    QTest::newRow("gone camera last, a device")
        << QVector<PixelMappingSensorEntry>{entry(3, true, 1), entry(8, false, 3)} << QVector<int>{3}
        << QVector<qint32>{2};
    QTest::newRow("every sensor gone")
        << QVector<PixelMappingSensorEntry>{entry(5, false, 1), entry(6, true, 1), entry(7, false, 0),
                                            entry(9, true, 2)}
        << QVector<int>() << QVector<qint32>{1, 2};
}

void TestPixelMappingBlock::readsEveryLayout()
{
    QFETCH(QVector<PixelMappingSensorEntry>, entries);
    QFETCH(QVector<int>, knownIds);
    QFETCH(QVector<qint32>, devices);

    const QByteArray bytes = block(entries, devices);
    // Known ids answer with their entry's layout; any other id answers Unknown.
    const auto layoutOf = [&](qint32 id) {
        if (!knownIds.contains(id))
            return Layout::Unknown;
        for (const PixelMappingSensorEntry &e : entries) {
            if (e.sensorId == id)
                return e.hasToggledPixels ? Layout::WithToggledPixels : Layout::WithoutToggledPixels;
        }
        return Layout::Unknown;
    };
    PixelMappingBlock reader;
    QVERIFY2(reader.read(bytes, layoutOf), qPrintable(reader.problem));
    QCOMPARE(reader.version, PixelMappingBlock::Version);
    QVERIFY(sameEntries(reader.entries, entries));
    // A correct panelOffset shows the reader stepped over every entry, deleted ones included, to
    // the device data.
    QCOMPARE(reader.panelOffset, panelStart(entries));
}

void TestPixelMappingBlock::manyOrphansStayAligned_data()
{
    QTest::addColumn<quint32>("seed");
    // Ten fixed seeds, 17 to 26, so every run reads the same blocks.
    for (quint32 seed = 17; seed < 27; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestPixelMappingBlock::manyOrphansStayAligned()
{
    QFETCH(quint32, seed);
    // Four hundred sensors, every one gone, of mixed kinds, then two
    // devices: far more ways to read them than the reader keeps side by
    // side.
    QRandomGenerator random(seed);
    QVector<PixelMappingSensorEntry> entries;
    for (int i = 0; i < 400; ++i) {
        // Each entry is toggled or not at random and has 0 to 2 bindings.
        const bool toggled = random.bounded(2) == 1;
        const int bindings = int(random.bounded(3));
        entries << entry(100 + i, toggled, bindings);
    }
    PixelMappingBlock reader;
    // An empty callback answers no layout for any sensor, so all 400 entries are read as deleted
    // ones.
    QVERIFY2(reader.read(block(entries, {2, 1}), {}), qPrintable(reader.problem));
    QCOMPARE(reader.panelOffset, panelStart(entries));
    QVERIFY(sameEntries(reader.entries, entries));
}

void TestPixelMappingBlock::damagedBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entriesKept");

    const QVector<PixelMappingSensorEntry> two{entry(3, true, 2), entry(4, true, 1)};
    const QByteArray whole = block(two, {2});
    // firstEnd is where the second entry starts in whole. Both blocks have the same header size,
    // and the one-entry block ends in a 4-byte device count.
    const int firstEnd = block({two[0]}, {}).size() - 4;

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("header cut") << whole.left(6) << 0;
    QByteArray negative = whole;
    // Bytes 4 to 7 hold the sensor count 2; setting bytes 4 and 7 to 0xFF makes it 0xFF0000FF,
    // which is negative.
    negative[7] = char(0xFF);
    negative[4] = char(0xFF);
    QTest::newRow("negative sensor count") << negative << 0;
    QByteArray huge = whole;
    // 0x10 in the top byte makes the count 0x10000002, far more entries than the bytes can hold.
    huge[4] = char(0x10);
    QTest::newRow("sensor count beyond the bytes") << huge << 0;
    // Second entry's binding count (after its id) made negative.
    QByteArray badBindings = whole;
    // The second entry's id fills bytes +0 to +3, so +4 is the top byte of its binding count; 0x80
    // there makes it negative.
    badBindings[firstEnd + 4] = char(0x80);
    QTest::newRow("negative binding count in the second entry") << badBindings << 1;
    // Second entry's first binding: its pixel count field.
    QByteArray badPixelCount = whole;
    // The binding starts at +8 with its type (4 bytes), so +12 is the top byte of its pixel count.
    badPixelCount[firstEnd + 12] = char(0xFF);
    QTest::newRow("negative LED count in the second entry") << badPixelCount << 1;
    // Second entry's first binding: its pixel vector count.
    QByteArray badVector = whole;
    // Past the binding's type, pixel count, 8-byte device key, index, start and wrap order (28
    // bytes) comes the pixel vector's count; 0x7F makes it huge.
    badVector[firstEnd + 8 + 28] = char(0x7F);
    QTest::newRow("pixel vector beyond the bytes") << badVector << 1;
    // +20 falls inside the second entry's device key, which spans +16 to +23.
    QTest::newRow("cut inside the second entry") << whole.left(firstEnd + 20) << 1;
}

void TestPixelMappingBlock::damagedBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entriesKept);
    PixelMappingBlock reader;
    // Every entry built for these rows is toggled, so this callback matches the first entry that
    // must be kept.
    QVERIFY(!reader.read(bytes, [](qint32) { return Layout::WithToggledPixels; }));
    QVERIFY(!reader.problem.isEmpty());
    QCOMPARE(reader.entries.size(), entriesKept);
    // A failed read never reports a device offset.
    QCOMPARE(reader.panelOffset, -1);
}

ORBEL_TEST_MAIN(TestPixelMappingBlock)
#include "tst_pixelmappingblock.moc"
