/*
 * Tests StoreBlock, which frames a section of an outer QDataStream. On writing, the marker appears
 * as soon as the block is constructed; once the block is destroyed the bytes read marker, byte
 * count, payload, as the expected hex rows show. On reading, the constructor or
 * StoreBlock::prepare consumes one frame and hands back its payload, leaving the outer stream just
 * past it, so a sentinel written after the block reads back even when fields stay unread. Bad
 * markers, short input and counts that run past the end set the outer stream's status and yield an
 * empty payload, some with a logged message. A block over such a frame reads only defaults.
 */
#include "testsupport.h"
#include "utils/storeblock.h"

#include <QBuffer>
#include <QVariant>

#include <cstring>

namespace {

// Written right after each block, so reading it back proves that the outer stream stopped exactly
// at the frame's end.
const qint32 Sentinel = 0x5EED1E55;

// A stream of unknown length (like a socket): it hands out its bytes once and
// cannot tell how many remain.
class SequentialSource : public QIODevice
{
public:
    // Opens itself read-only at once, so it can be handed straight to a QDataStream.
    explicit SequentialSource(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly); }
    // Being sequential, this device cannot report a meaningful position, which is why its rows
    // carry -1 for consumed.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *to, qint64 max) override
    {
        // n is what remains, capped at max; at the end it is 0, which QIODevice takes as no more
        // data.
        const qint64 n = qMin(max, qint64(m_data.size()) - m_at);
        std::memcpy(to, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // Read-only: every write reports an error.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// All streams here share one version; writesFrameBytes expects StoreBlock::version() to report it.
void setStreamVersion(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_5_3);
}

} // namespace

class TestStoreBlock : public QObject
{
    Q_OBJECT

private slots:
    void writesFrameBytes_data();
    void writesFrameBytes();
    void roundTripKeepsFieldsAndPosition();
    void readerSkipsUnknownTrailingFields();
    void prepareReadsOrRefusesFrame_data();
    void prepareReadsOrRefusesFrame();
    void readingBlockOverRefusedFrameGivesDefaults();
};

void TestStoreBlock::writesFrameBytes_data()
{
    QTest::addColumn<QVariant>("field");
    QTest::addColumn<QByteArray>("expected");

    // The second group is the payload byte count: 0 for nothing, 4 for a qint32, and 6 for a
    // one-character QString (a 4-byte length plus two UTF-16 bytes).
    QTest::newRow("nothing written") << QVariant() << QByteArray::fromHex("BDEAFFFF 00000000");
    QTest::newRow("qint32") << QVariant(qint32(7))
                            << QByteArray::fromHex("BDEAFFFF 00000004 00000007");
    // Big-endian UTF-16 with a byte count: the inner stream's own settings.
    QTest::newRow("QString") << QVariant(QStringLiteral("A"))
                             << QByteArray::fromHex("BDEAFFFF 00000006 00000002 0041");
}

void TestStoreBlock::writesFrameBytes()
{
    QFETCH(QVariant, field);
    QFETCH(QByteArray, expected);

    QByteArray bytes;
    QDataStream outer(&bytes, QIODevice::WriteOnly);
    setStreamVersion(outer);
    {
        // Only the marker exists right after construction; the count and payload are checked after
        // the scope ends.
        StoreBlock block(&outer);
        QCOMPARE(block.version(), int(QDataStream::Qt_5_3));
        QCOMPARE(bytes, QByteArray::fromHex("BDEAFFFF"));
        // Only the Int and String rows write a field; the invalid-variant row leaves the payload
        // empty.
        if (field.type() == QVariant::Int)
            block << field.value<qint32>();
        else if (field.type() == QVariant::String)
            block << field.toString();
    }
    QCOMPARE(bytes, expected);
}

void TestStoreBlock::roundTripKeepsFieldsAndPosition()
{
    const QVariant variant(2.5);
    const QByteArray raw("\x00\x01\xff", 3);

    QByteArray bytes;
    {
        QDataStream outer(&bytes, QIODevice::WriteOnly);
        setStreamVersion(outer);
        {
            StoreBlock block(&outer);
            block << qint32(-42) << QStringLiteral("Mask 1") << raw << variant;
        }
        // Written after the block's destructor has finished the frame.
        outer << Sentinel;
    }

    QDataStream outer(bytes);
    setStreamVersion(outer);
    {
        // formatVersion() returns the second argument unchanged, while version() follows the outer
        // stream.
        StoreBlock block(&outer, 0x20102);
        QVERIFY(block.isValid());
        QCOMPARE(block.version(), int(QDataStream::Qt_5_3));
        QCOMPARE(block.formatVersion(), quint32(0x20102));
        qint32 number = 0;
        QString text;
        QByteArray data;
        QVariant value;
        block >> number >> text >> data >> value;
        QCOMPARE(block.status(), QDataStream::Ok);
        // atEnd after the last field shows that the block sees only this frame's payload and not
        // the sentinel after it.
        QVERIFY(block.atEnd());
        QCOMPARE(number, -42);
        QCOMPARE(text, QStringLiteral("Mask 1"));
        QCOMPARE(data, raw);
        QCOMPARE(value, variant);
    }
    qint32 after = 0;
    // Read outside the block's scope, so it shows where the block left the outer stream.
    outer >> after;
    QCOMPARE(after, Sentinel);
    QVERIFY(outer.atEnd());
    QCOMPARE(outer.status(), QDataStream::Ok);
}

void TestStoreBlock::readerSkipsUnknownTrailingFields()
{
    QByteArray bytes;
    {
        QDataStream outer(&bytes, QIODevice::WriteOnly);
        setStreamVersion(outer);
        {
            StoreBlock block(&outer);
            block << qint32(1) << QStringLiteral("two") << QVariant(3.0);
        }
        outer << Sentinel;
    }

    QDataStream outer(bytes);
    setStreamVersion(outer);
    {
        // Reads two of the three fields; the sentinel check afterwards shows the unread variant is
        // skipped when the block closes.
        StoreBlock block(&outer, 1);
        qint32 first = 0;
        QString second;
        block >> first >> second;
        QCOMPARE(first, 1);
        QCOMPARE(second, QStringLiteral("two"));
        QVERIFY(!block.atEnd());
    }
    qint32 after = 0;
    outer >> after;
    QCOMPARE(after, Sentinel);
    QCOMPARE(outer.status(), QDataStream::Ok);
}

void TestStoreBlock::prepareReadsOrRefusesFrame_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("consumed"); // -1: not measurable on a sequential device

    // The value -1 means both "no message expected" and "position not measurable".
    const int none = -1;
    const QString pastEnd = QStringLiteral("Block payload of %1 bytes runs past the end of the data");
    const QByteArray abc("abc");

    // 4 marker bytes + 4 count bytes + 3 payload bytes = 11 consumed; the trailing byte is left
    // unread.
    QTest::newRow("good frame") << QByteArray::fromHex("BDEAFFFF 00000003 616263 55") << false << none << QString()
                                << abc << int(QDataStream::Ok) << 11;
    QTest::newRow("wrong id still reads payload")
        << QByteArray::fromHex("BDEA0001 00000003 616263 55") << false << int(QtWarningMsg)
        << QStringLiteral("It is wrong block id") << abc << int(QDataStream::Ok) << 11;
    // A count of all ones yields a default QByteArray and consumes only the 8 header bytes.
    QTest::newRow("null payload") << QByteArray::fromHex("BDEAFFFF FFFFFFFF 55") << false << none << QString()
                                  << QByteArray() << int(QDataStream::Ok) << 8;
    // A bad marker stops after its 4 bytes with ReadCorruptData and reads no count.
    QTest::newRow("bad marker reads no payload")
        << QByteArray::fromHex("1234FFFF 00000003 616263") << false << int(QtCriticalMsg)
        << QStringLiteral("It is wrong block marker") << QByteArray() << int(QDataStream::ReadCorruptData) << 4;
    // Input that ends inside the marker (2 bytes) or the count (6 bytes) gives ReadPastEnd with no
    // message, and everything there is has been consumed.
    QTest::newRow("marker cut short") << QByteArray::fromHex("BDEA") << false << none << QString() << QByteArray()
                                      << int(QDataStream::ReadPastEnd) << 2;
    QTest::newRow("count cut short") << QByteArray::fromHex("BDEAFFFF 0000") << false << none << QString()
                                     << QByteArray() << int(QDataStream::ReadPastEnd) << 6;
    // A count of 16 with only 3 bytes left is refused before any payload byte is taken, so the
    // position stays at 8.
    QTest::newRow("payload cut short") << QByteArray::fromHex("BDEAFFFF 00000010 616263") << false
                                       << int(QtWarningMsg) << pastEnd.arg(16) << QByteArray()
                                       << int(QDataStream::ReadPastEnd) << 8;
    // 0xFFFFFFFE is reported as an unsigned byte count, separate from the all-ones null case.
    QTest::newRow("huge count") << QByteArray::fromHex("BDEAFFFF FFFFFFFE 616263") << false << int(QtWarningMsg)
                                << pastEnd.arg(0xFFFFFFFEu) << QByteArray() << int(QDataStream::ReadPastEnd) << 8;
    QTest::newRow("sequential good frame") << QByteArray::fromHex("BDEAFFFF 00000003 616263 55") << true << none
                                           << QString() << abc << int(QDataStream::Ok) << none;
    // With no known length, a count of 0x7FFF0000 followed by 3 bytes still ends in the same
    // warning and ReadPastEnd.
    QTest::newRow("sequential payload cut short")
        << QByteArray::fromHex("BDEAFFFF 7FFF0000 616263") << true << int(QtWarningMsg) << pastEnd.arg(0x7FFF0000)
        << QByteArray() << int(QDataStream::ReadPastEnd) << none;
}

void TestStoreBlock::prepareReadsOrRefusesFrame()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, sequential);
    QFETCH(int, messageType);
    QFETCH(QString, message);
    QFETCH(QByteArray, payload);
    QFETCH(int, status);
    QFETCH(int, consumed);

    // Both devices wrap the same input; only the one chosen is read.
    QBuffer buffer(&input);
    SequentialSource source(input);
    QIODevice *device = &source;
    if (!sequential) {
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        device = &buffer;
    }
    QDataStream outer(device);
    setStreamVersion(outer);

    // QTest fails the row unless this exact message is printed; rows with -1 expect none.
    if (messageType != -1)
        QTest::ignoreMessage(QtMsgType(messageType), qPrintable(message));
    // The returned payload is owned by the caller and freed by unique_ptr; every row here expects
    // it to be non-null.
    std::unique_ptr<QByteArray> read(StoreBlock::prepare(&outer, StoreBlock::DefaultId));
    QVERIFY(read);
    QCOMPARE(*read, payload);
    QCOMPARE(int(outer.status()), status);
    if (consumed != -1)
        QCOMPARE(device->pos(), qint64(consumed));

    // A refused frame leaves no trustworthy position: later blocks read nothing.
    if (status != QDataStream::Ok) {
        const qint64 position = device->pos();
        // With outer's status no longer Ok, a second prepare yields an empty payload and leaves
        // the device where it was.
        std::unique_ptr<QByteArray> next(StoreBlock::prepare(&outer, StoreBlock::DefaultId));
        QVERIFY(next->isEmpty());
        QCOMPARE(device->pos(), position);
    }
}

void TestStoreBlock::readingBlockOverRefusedFrameGivesDefaults()
{
    // The count asks for 256 bytes, but only 4 follow.
    const QByteArray input = QByteArray::fromHex("BDEAFFFF 00000100 00000007");
    QDataStream outer(input);
    setStreamVersion(outer);

    // Set before construction, because the constructor is what reads the frame and logs the
    // warning.
    QTest::ignoreMessage(QtWarningMsg, "Block payload of 256 bytes runs past the end of the data");
    StoreBlock block(&outer, 7);
    QVERIFY(!block.isValid());
    // Even an invalid block returns the format version it was given.
    QCOMPARE(block.formatVersion(), quint32(7));
    qint32 number = -1;
    QString text = QStringLiteral("old");
    QByteArray data("old");
    QVariant value(1);
    // Each read replaces the old value set above with its type's default.
    block >> number >> text >> data >> value;
    QCOMPARE(number, 0);
    QVERIFY(text.isEmpty());
    QVERIFY(data.isEmpty());
    QVERIFY(!value.isValid());
    // The outer stream keeps the ReadPastEnd status from the refused frame.
    QCOMPARE(outer.status(), QDataStream::ReadPastEnd);
}

ORBEL_TEST_MAIN(TestStoreBlock)
#include "tst_storeblock.moc"
