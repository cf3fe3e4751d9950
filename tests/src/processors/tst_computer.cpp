/*
 * Tests the processor registry and the Computer chain using RecordingProcessor prototypes, which
 * log each call to runLog and report their order value. Computer::createProcessor clones a
 * registered prototype by its typeId. add() puts that clone into the chain's processors map and
 * then calls updateOrder. The tests check that the chain runs processors by ascending order, skips
 * bypassed ones, stops applyBefore at a given processor, and forwards control items. Save and
 * restore go through shared Qt_5_3 streams, and ChainWriter builds byte streams by hand to feed
 * restoreData unknown ids, uneven value counts and damaged data.
 */
#include "processors/computer.h"
#include "processors/parameter.h"
#include "testsupport.h"

#include <QBuffer>
#include <QtEndian>

namespace {

// What the stand-in processors did, in order.
QStringList runLog;

// A processor that records its calls and marks the grid with its order, so
// that tests see which ran and in what sequence. Its settings are n real
// parameters "v0", "v1", ...
class RecordingProcessor : public Processor
{
public:
    // Each parameter starts at 0.0, so a test can tell whether restore wrote a value or left it
    // alone, as valueCountsDifferingFromParameters does.
    RecordingProcessor(const QString &typeId, int order, int valueCount)
        : Processor(typeId.toLower(), typeId, order)
    {
        for (int i = 0; i < valueCount; ++i)
            parameters.append(new Parameter(QStringLiteral("v%1").arg(i), Parameter::TYPE_DOUBLE, true, 0.0, nullptr));
    }

    void update() override { runLog << QStringLiteral("update ") + typeId; }
    void afterUpdate() override { runLog << QStringLiteral("afterUpdate ") + typeId; }
    void apply(GridPoints &grid) override
    {
        runLog << QStringLiteral("apply ") + typeId;
        // Adds the processor's order to one grid point, so a grid that went through several
        // processors holds the sum of their orders.
        grid[0][0] += QPointF(order, 0);
    }
    QList<ControlItem> controlItems(int, int) override
    {
        ControlItem item;
        item.owner = this;
        // Uses the order as the item id, so forwardsHandlesInOrder can tell which processor
        // produced each item.
        item.id = order;
        return {item};
    }
    Processor *clone() override
    {
        // Builds the copy with the same value count, then copies the values across, including
        // bypass, which cloneCopiesValuesQuietly checks.
        auto *copy = new RecordingProcessor(typeId, order, parameters.size());
        copy->copyValuesFrom(*this);
        return copy;
    }
};

const QString Perspective = QStringLiteral("PERSPCORR");
const QString Spline = QStringLiteral("BEZIERROCESSOR");
const QString Warp = QStringLiteral("WARPRROCESSOR");
const QString Blend = QStringLiteral("BLENDPROC");

void add(Computer &chain, const QString &typeId)
{
    // Returns a fresh clone of the registered prototype; the QVERIFY fails the test when no
    // prototype is registered under that id.
    Processor *p = Computer::createProcessor(typeId);
    QVERIFY(p);
    chain.processors.insert(typeId, p);
    // Rebuilds orderedProcessors from the map, so the run order follows each processor's order
    // value rather than the order of insertion.
    chain.updateOrder();
}

QDataStream *stream(QByteArray *bytes, QIODevice::OpenMode mode)
{
    auto *s = new QDataStream(bytes, mode);
    // Every helper uses this one version, so strings and QVariants encode the same way on save and
    // restore, and the byte comparisons in the tests hold.
    s->setVersion(QDataStream::Qt_5_3);
    return s;
}

QByteArray saved(const Computer &chain)
{
    QByteArray bytes;
    std::unique_ptr<QDataStream> out(stream(&bytes, QIODevice::WriteOnly));
    chain.save(*out);
    return bytes;
}

// Hand-made saved chains, to put entries the editor would never write.
class ChainWriter
{
public:
    ChainWriter() : m_out(stream(&bytes, QIODevice::WriteOnly)) {}

    // The header record is the size field 8 followed by the count; a length below 8 cuts the
    // record, so header(1, 4) writes only the size and the count is lost.
    void header(qint32 count, int length = 8)
    {
        writeRecord({8, count}, length);
    }
    void entry(const QString &typeId, const QVariantList &values, qint32 countedValues = -1)
    {
        // An entry record is size 16, the value count and two zero words; passing countedValues
        // lets the count disagree with the values actually written.
        writeRecord({16, countedValues < 0 ? qint32(values.size()) : countedValues, 0, 0}, 16);
        *m_out << typeId;
        for (const QVariant &v : values)
            *m_out << v;
    }
    QDataStream &out() { return *m_out; }

    QByteArray bytes;

private:
    void writeRecord(std::initializer_list<qint32> fields, int length)
    {
        // The record is at least as long as its fields, so a short length still has room for every
        // field before writeBytes writes only the first length bytes.
        QByteArray record(qMax(length, int(fields.size()) * 4), '\0');
        int offset = 0;
        for (qint32 f : fields) {
            qToLittleEndian<qint32>(f, record.data() + offset);
            offset += 4;
        }
        // writeBytes first writes length as a big-endian quint32 and then that many bytes, which
        // gives the leading 00000008 and 00000010 that saveLayout checks.
        m_out->writeBytes(record.constData(), uint(length));
    }

    std::unique_ptr<QDataStream> m_out;
};

bool restore(Computer &chain, const QByteArray &bytes)
{
    // The stream is opened read-only, so the const_cast only meets the QDataStream constructor's
    // pointer parameter.
    std::unique_ptr<QDataStream> in(stream(const_cast<QByteArray *>(&bytes), QIODevice::ReadOnly));
    return chain.restoreData(*in, 0x20102);
}

QVariant valueOf(const Computer &chain, const QString &typeId, int index)
{
    Processor *p = chain.processorByName(typeId);
    // Returns an invalid QVariant when the chain has no processor with that typeId.
    return p ? p->parameters.value(index)->value() : QVariant();
}

} // namespace

class TestComputer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { runLog.clear(); }
    void createProcessorClones();
    void runsInOrderSkippingBypassed();
    void applyBeforeStopsAtTheStop_data();
    void applyBeforeStopsAtTheStop();
    void forwardsHandlesInOrder();
    void cloneCopiesValuesQuietly();
    void saveLayout();
    void saveRestoreRoundTrip();
    void unknownIdKeepsTheEntriesAfterIt();
    void valueCountsDifferingFromParameters();
    void brokenStreams_data();
    void brokenStreams();
    void wrongHeaderLengthIsWarnedAndRead();
    void restoreReplacesSameTypeId();
};

void TestComputer::initTestCase()
{
    Computer::registerProcessor(new RecordingProcessor(Perspective, 1, 3));
    Computer::registerProcessor(new RecordingProcessor(Spline, 4, 2));
    Computer::registerProcessor(new RecordingProcessor(Blend, 1000, 2));
    // A second prototype of one id replaces the first.
    Computer::registerProcessor(new RecordingProcessor(Warp, 7, 1));
    // Warp is registered again with order 500 and two values; createProcessorClones checks that
    // the clone comes from this later prototype.
    Computer::registerProcessor(new RecordingProcessor(Warp, 500, 2));
}

void TestComputer::createProcessorClones()
{
    std::unique_ptr<Processor> a(Computer::createProcessor(Warp));
    std::unique_ptr<Processor> b(Computer::createProcessor(Warp));
    QVERIFY(a && b);
    QVERIFY(a.get() != b.get());
    QCOMPARE(a->order, 500);
    QCOMPARE(a->parameters.size(), 2);
    QCOMPARE(a->primitive(), nullptr);
    QCOMPARE(Computer::createProcessor(QString()), nullptr);
    // Lookup compares the typeId exactly, so the lower-case id finds nothing.
    QCOMPARE(Computer::createProcessor(QStringLiteral("perspcorr")), nullptr);
}

void TestComputer::runsInOrderSkippingBypassed()
{
    Computer chain;
    add(chain, Warp);
    add(chain, Perspective);
    // With Warp (order 500) bypassed, only Perspective (order 1) runs in update, apply and
    // afterUpdate.
    chain.processorByName(Warp)->bypass->setValue(true);

    GridPoints grid;
    chain.update();
    chain.apply(grid);
    chain.afterUpdate();
    QCOMPARE(runLog, QStringList({"update PERSPCORR", "apply PERSPCORR", "afterUpdate PERSPCORR"}));

    runLog.clear();
    chain.processorByName(Warp)->bypass->setValue(false);
    chain.apply(grid);
    // Once Warp is back on, Perspective still runs first because 1 < 500.
    QCOMPARE(runLog, QStringList({"apply PERSPCORR", "apply WARPRROCESSOR"}));

    // The chain's own switch does not stop its processors; the owner asks it.
    chain.bypass->setValue(true);
    QVERIFY(chain.isBypassed());
    chain.clear();
}

void TestComputer::applyBeforeStopsAtTheStop_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QStringList>("applied");
    // The chain orders Perspective 1, Spline 4, Warp 500, Blend 1000, and applyBefore applies only
    // the processors ahead of the stop.
    QTest::newRow("blend") << Blend << QStringList({"apply PERSPCORR", "apply BEZIERROCESSOR", "apply WARPRROCESSOR"});
    QTest::newRow("spline") << Spline << QStringList({"apply PERSPCORR"});
    // No processor is called "-", so the stop becomes a Blend clone outside the chain, and all
    // four processors are applied.
    QTest::newRow("not in the chain") << QStringLiteral("-") << QStringList(
        {"apply PERSPCORR", "apply BEZIERROCESSOR", "apply WARPRROCESSOR", "apply BLENDPROC"});
}

void TestComputer::applyBeforeStopsAtTheStop()
{
    QFETCH(QString, stop);
    QFETCH(QStringList, applied);
    Computer chain;
    for (const QString &id : {Blend, Warp, Spline, Perspective})
        add(chain, id);
    std::unique_ptr<Processor> stranger(Computer::createProcessor(Blend));
    Processor *stopAt = chain.processorByName(stop);
    GridPoints grid;
    chain.applyBefore(stopAt ? stopAt : stranger.get(), grid);
    QCOMPARE(runLog, applied);
    chain.clear();
}

void TestComputer::forwardsHandlesInOrder()
{
    Computer chain;
    QVERIFY(chain.controlItems(-1, -1).isEmpty());
    add(chain, Blend);
    add(chain, Perspective);
    const QList<ControlItem> items = chain.controlItems(-1, -1);
    // Items come in chain order: Perspective (id 1) comes before Blend (id 1000), although Blend
    // was added first.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].id, 1);
    QCOMPARE(items[1].id, 1000);
    chain.clear();
    QVERIFY(chain.orderedProcessors.isEmpty());
}

void TestComputer::cloneCopiesValuesQuietly()
{
    std::unique_ptr<Processor> original(Computer::createProcessor(Perspective));
    original->parameters[1]->setValue(0.25);
    original->bypass->setValue(true);
    std::unique_ptr<Processor> copy(original->clone());
    QCOMPARE(copy->parameters[1]->value(), QVariant(0.25));
    QVERIFY(copy->isBypassed());
    QCOMPARE(copy->typeId, Perspective);
}

void TestComputer::saveLayout()
{
    Computer chain;
    add(chain, Spline);
    const QByteArray bytes = saved(chain);
    // quint32 length 8, then size 8 and count 1 little-endian.
    QCOMPARE(bytes.left(12), QByteArray::fromHex("00000008" "08000000" "01000000"));
    // The processor header: length 16, size 16, two values, two zero words.
    QCOMPARE(bytes.mid(12, 20), QByteArray::fromHex("00000010" "10000000" "02000000" "00000000" "00000000"));
    chain.clear();
}

void TestComputer::saveRestoreRoundTrip()
{
    Computer chain;
    for (const QString &id : {Warp, Perspective, Spline})
        add(chain, id);
    // Only parameters that differ from their 0.0 start can show that restore carried a value over.
    chain.processorByName(Perspective)->parameters[2]->setValue(0.75);
    // A string goes into a double parameter; the test expects it to come back as a string after
    // the round trip.
    chain.processorByName(Warp)->parameters[0]->setValue(QStringLiteral("grid"));
    const QByteArray bytes = saved(chain);

    Computer restored;
    QVERIFY(restore(restored, bytes));
    QCOMPARE(restored.processors.size(), 3);
    QCOMPARE(valueOf(restored, Perspective, 2), QVariant(0.75));
    QCOMPARE(valueOf(restored, Warp, 0), QVariant(QStringLiteral("grid")));
    // Restore orders processors by order value, not by their place in the stream, so Perspective
    // is first and Warp last.
    QCOMPARE(restored.orderedProcessors.first()->typeId, Perspective);
    QCOMPARE(restored.orderedProcessors.last()->typeId, Warp);
    // Saving the restored chain again must give byte-identical output.
    QCOMPARE(saved(restored), bytes);
    chain.clear();
    restored.clear();
}

void TestComputer::unknownIdKeepsTheEntriesAfterIt()
{
    ChainWriter w;
    w.header(3);
    w.entry(Perspective, {0.5, 0.6, 0.7});
    // The unknown entry's three values are still read past, so the stream stays aligned and the
    // Blend entry after it loads.
    w.entry(QStringLiteral("RETIREDPROC"), {QStringLiteral("x"), 42, QVariant(QByteArray("\x01\x02"))});
    w.entry(Blend, {0.125, 0.25});

    Computer chain;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown processor \"RETIREDPROC\" skipped"));
    QVERIFY(restore(chain, w.bytes));
    QCOMPARE(chain.processors.size(), 2);
    QCOMPARE(valueOf(chain, Perspective, 2), QVariant(0.7));
    QCOMPARE(valueOf(chain, Blend, 0), QVariant(0.125));
    QCOMPARE(valueOf(chain, Blend, 1), QVariant(0.25));
    chain.clear();
}

void TestComputer::valueCountsDifferingFromParameters()
{
    ChainWriter w;
    w.header(2);
    // Fewer values than parameters: the rest keep their values.
    w.entry(Perspective, {0.5});
    // More values than parameters: the extra ones are read past.
    w.entry(Spline, {0.1, 0.2, 0.3, QStringLiteral("extra")});
    w.out() << QStringLiteral("after the chain");

    Computer chain;
    QByteArray bytes = w.bytes;
    std::unique_ptr<QDataStream> in(stream(&bytes, QIODevice::ReadOnly));
    // Uses its own stream instead of restore(), so the test can read on from the same position
    // after the chain ends.
    QVERIFY(chain.restoreData(*in, 0x20102));
    QCOMPARE(valueOf(chain, Perspective, 0), QVariant(0.5));
    // Perspective has three parameters but got one value, so parameter 1 keeps its starting 0.0.
    QCOMPARE(valueOf(chain, Perspective, 1), QVariant(0.0));
    QCOMPARE(valueOf(chain, Spline, 1), QVariant(0.2));
    QString tail;
    *in >> tail;
    // The string written after the chain reads back whole, which shows the two extra Spline values
    // were consumed.
    QCOMPARE(tail, QStringLiteral("after the chain"));
    chain.clear();
}

void TestComputer::brokenStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("kept");

    {
        ChainWriter w;
        w.header(-1);
        // kept is how many processors remain after restore fails; a bad header leaves none.
        QTest::newRow("negative processor count") << w.bytes << "processor count out of range" << 0;
    }
    {
        ChainWriter w;
        w.header(1 << 30);
        QTest::newRow("huge processor count") << w.bytes << "processor count out of range" << 0;
    }
    {
        ChainWriter w;
        w.header(2);
        w.entry(Perspective, {0.5, 0.6, 0.7});
        // The entry claims 100000 values but has none, so Perspective before it is kept and Blend
        // is not.
        w.entry(Blend, {}, 100000);
        QTest::newRow("huge value count") << w.bytes << "value count out of range" << 1;
    }
    {
        ChainWriter w;
        w.header(3);
        w.entry(Perspective, {0.5, 0.6, 0.7});
        QTest::newRow("fewer entries than counted") << w.bytes << "cut short" << 1;
    }
    {
        ChainWriter w;
        w.header(2);
        w.entry(Perspective, {0.5, 0.6, 0.7});
        w.entry(Blend, {0.1, 0.2});
        // Dropping the last 3 bytes cuts into Blend's final value; the entries before it remain.
        QTest::newRow("cut inside a value") << w.bytes.left(w.bytes.size() - 3) << "cut short" << 1;
    }
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // A header blob length with no bytes after it, so the header cannot be read.
        out << quint32(0x7fffffff);
        QTest::newRow("header blob of 2 GB") << bytes << "unreadable chain header" << 0;
    }
    QTest::newRow("empty stream") << QByteArray() << "unreadable chain header" << 0;
}

void TestComputer::brokenStreams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QFETCH(int, kept);
    Computer chain;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    // Only the rows that fail past the header and count, here the value-count row, also produce a
    // "cut short" warning, and it is ignored too.
    if (warning != QLatin1String("cut short") && warning != QLatin1String("unreadable chain header")
        && warning != QLatin1String("processor count out of range"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cut short"));
    // Every broken stream makes restore return false, while keeping whatever it loaded before the
    // failure.
    QVERIFY(!restore(chain, bytes));
    QCOMPARE(chain.processors.size(), kept);
    QCOMPARE(chain.orderedProcessors.size(), kept);
    chain.clear();
}

void TestComputer::wrongHeaderLengthIsWarnedAndRead()
{
    // A longer header still yields its count; a short one a count of 0.
    ChainWriter longer;
    // A 12-byte header holds the size field, count 1 and one zero word; restore warns but still
    // reads the count and loads Blend.
    longer.header(1, 12);
    longer.entry(Blend, {0.5, 0.5});
    Computer chain;
    QTest::ignoreMessage(QtWarningMsg, "Computer::restoreData - len!=sizeof(ComputerHeader)");
    QVERIFY(restore(chain, longer.bytes));
    QCOMPARE(chain.processors.size(), 1);
    chain.clear();

    ChainWriter shorter;
    shorter.header(1, 4);
    QTest::ignoreMessage(QtWarningMsg, "Computer::restoreData - len!=sizeof(ComputerHeader)");
    // The 4-byte header carries no count, so restore warns, treats the count as 0 and still
    // succeeds with an empty chain.
    QVERIFY(restore(chain, shorter.bytes));
    QCOMPARE(chain.processors.size(), 0);
}

void TestComputer::restoreReplacesSameTypeId()
{
    ChainWriter w;
    w.header(2);
    w.entry(Blend, {0.1, 0.1});
    // Both entries share one typeId and the map keeps the later one, so one processor remains,
    // holding 0.9.
    w.entry(Blend, {0.9, 0.9});
    Computer chain;
    QVERIFY(restore(chain, w.bytes));
    QCOMPARE(chain.processors.size(), 1);
    QCOMPARE(valueOf(chain, Blend, 0), QVariant(0.9));
    chain.clear();
}

ORBEL_TEST_MAIN(TestComputer)
#include "tst_computer.moc"
