/*
 * Checks LookupTable and CorrectionChain against level, gamma and logarithmic curves that are
 * worked out here in plain arithmetic and never read from the tables. Each table is compared entry
 * by entry over all 256 input values. A chain takes its tables in list order, applies them from
 * the last one to the first, and keeps the combined table it builds until invalidate() is called.
 * The last test reads a chain from another thread while the GUI thread keeps refilling its table.
 */
#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/lookuptable.h"
#include "testsupport.h"

#include <QThread>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Curve = std::function<int(int)>;

// The curves as written down, computed here independently of the tables.
Curve level(int l)
{
    // Clamping matches the table's range, so row 300 behaves like 255 and row -5 like 0. Integer
    // division truncates: i = 128 with c = 200 gives 25600 / 255 = 100.
    const int c = qBound(0, l, 255);
    return [c](int i) { return i * c / 255; };
}

Curve gammaCurve(double g)
{
    return [g](int i) {
        // Truncates rather than rounds. The cap at 255 covers gammas below zero, where i/255 < 1
        // gives more than 1. With g = -1 and i = 128, 255 / 0.502 ≈ 508, which is capped to 255.
        // With g = 0 every input gives 255.
        const double v = std::pow(i / 255.0, g) * 255.0;
        return v > 255.0 ? 255 : int(std::trunc(v));
    };
}

int logarithmic(int i)
{
    // Rounds 2^(8i/255) and subtracts one, so 0 maps to 0 and 255 to 255. For i = 128, 2^4.016 ≈
    // 16.2 rounds to 16, giving 15.
    return int(std::round(std::pow(2.0, 8.0 * i / 255.0))) - 1;
}

QVector<int> tableOf(const LookupTable &table)
{
    QVector<int> values;
    // Entries are bytes; they are widened to int so QCOMPARE can check them against the curves.
    for (quint8 v : table.entries())
        values.append(v);
    return values;
}

QVector<int> tableOf(const Curve &curve)
{
    QVector<int> values;
    for (int i = 0; i < 256; ++i)
        values.append(curve(i));
    return values;
}

} // namespace

class TestCorrectionChain : public QObject
{
    Q_OBJECT

private slots:
    void identityAtConstruction();
    void levels_data();
    void levels();
    void gammas_data();
    void gammas();
    void logarithmicCurve();
    void chains_data();
    void chains();
    void emptyChainPassesValues();
    void staleUntilInvalidated();
    void composesOnTheConvertingThread();
};

void TestCorrectionChain::identityAtConstruction()
{
    const LookupTable table(256);
    // A table built with 256 entries and no setter call must already be the identity.
    QCOMPARE(tableOf(table), tableOf([](int i) { return i; }));
}

void TestCorrectionChain::levels_data()
{
    QTest::addColumn<int>("value");
    for (int l : {0, 1, 64, 128, 200, 255, 300, -5})
        QTest::addRow("level %d", l) << l;
}

void TestCorrectionChain::levels()
{
    QFETCH(int, value);
    LookupTable table(256);
    table.setLevel(value);
    QCOMPARE(tableOf(table), tableOf(level(value)));
}

void TestCorrectionChain::gammas_data()
{
    QTest::addColumn<double>("value");
    for (double g : {1.0, 2.0, 0.5, 2.2, 0.001, 0.1, 3.0, 10.0, 0.0, -1.0})
        QTest::addRow("gamma %g", g) << g;
    // An infinite gamma sends every input below 255 to 0, because pow(x < 1, inf) = 0, and keeps
    // 255 at 255.
    QTest::addRow("infinite") << std::numeric_limits<double>::infinity();
}

void TestCorrectionChain::gammas()
{
    QFETCH(double, value);
    LookupTable table(256);
    table.setGamma(value);
    QCOMPARE(tableOf(table), tableOf(gammaCurve(value)));
}

void TestCorrectionChain::logarithmicCurve()
{
    LookupTable table(256);
    table.setLogarithmic();
    QCOMPARE(tableOf(table), tableOf(logarithmic));
    const QVector<int> t = tableOf(table);
    // Entries 18 and 19 are where the curve first leaves 0. 2^(144/255) ≈ 1.48 rounds to 1, giving
    // 0. 2^(152/255) ≈ 1.51 rounds to 2, giving 1.
    QCOMPARE(t.at(18), 0);
    QCOMPARE(t.at(19), 1);
    QCOMPARE(t.at(64), 3);
    QCOMPARE(t.at(128), 15);
    QCOMPARE(t.at(192), 64);
    QCOMPARE(t.at(224), 129);
    QCOMPARE(t.at(254), 249);
    QCOMPARE(t.at(255), 255);

    // A gamma that is not a number leaves the identity rather than garbage.
    table.setGamma(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(tableOf(table), tableOf([](int i) { return i; }));
}

// One LED channel's chain: white level, logarithmic curve, common gamma and
// the channel's own gamma, listed in that order and applied backwards.
void TestCorrectionChain::chains_data()
{
    QTest::addColumn<int>("white");
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("common");
    QTest::addColumn<double>("channel");

    QTest::newRow("all identity") << 255 << false << 1.0 << 1.0;
    QTest::newRow("white 128, gamma 2") << 128 << false << 2.0 << 1.0;
    QTest::newRow("log alone") << 255 << true << 1.0 << 1.0;
    QTest::newRow("gamma 2.2 alone") << 255 << false << 2.2 << 1.0;
    QTest::newRow("channel gamma alone") << 255 << false << 1.0 << 0.5;
    QTest::newRow("everything") << 200 << true << 1.8 << 1.5;
    QTest::newRow("white 0") << 0 << true << 0.7 << 3.0;
}

void TestCorrectionChain::chains()
{
    QFETCH(int, white);
    QFETCH(bool, log);
    QFETCH(double, common);
    QFETCH(double, channel);

    LookupTable whiteTable, logTable, gammaTable, channelTable;
    whiteTable.setLevel(white);
    if (log)
        logTable.setLogarithmic();
    gammaTable.setGamma(common);
    channelTable.setGamma(channel);

    CorrectionChain chain;
    chain.setTables({&whiteTable, &logTable, &gammaTable, &channelTable});
    const Curve w = level(white), g = gammaCurve(common), c = gammaCurve(channel);
    for (int v = 0; v < 256; ++v) {
        // The expected value applies the channel gamma first, then the common gamma, then the
        // optional log curve, and the white level last. This is the reverse of the order the
        // tables are listed in setTables.
        const int l = log ? logarithmic(g(c(v))) : g(c(v));
        QCOMPARE(chain.lookup(v), w(l));
    }
    // After the look-ups above, the chain must hold a built combined table.
    QVERIFY(chain.isValid());

    // Two-table chain of the written example: white level 128 after gamma 2.
    if (white == 128 && common == 2.0) {
        CorrectionChain shortChain;
        shortChain.setTables({&whiteTable, &gammaTable});
        // 255 passes gamma 2 unchanged, and the white level then gives 255 * 128 / 255 = 128. For
        // 128, gamma 2 gives 64.25, truncated to 64, and 64 * 128 / 255 ≈ 32.1 gives 32.
        QCOMPARE(shortChain.lookup(255), 128);
        QCOMPARE(shortChain.lookup(128), 32);
    }
}

void TestCorrectionChain::emptyChainPassesValues()
{
    CorrectionChain chain;
    QVERIFY(chain.isEmpty());
    // An empty chain builds no combined table at all, yet look-ups still return their input.
    QVERIFY(chain.combinedTable().isEmpty());
    for (int v = 0; v < 256; ++v)
        QCOMPARE(chain.lookup(v), v);
}

void TestCorrectionChain::staleUntilInvalidated()
{
    LookupTable white;
    CorrectionChain chain;
    chain.setTables({&white});
    // This first look-up builds the combined table from the identity table.
    QCOMPARE(chain.lookup(200), 200);

    white.setLevel(0);
    // The chain keeps using its stored composition after the table changes, and sees level 0 only
    // once it is invalidated.
    QCOMPARE(chain.lookup(200), 200);
    chain.invalidate();
    QVERIFY(!chain.isValid());
    QCOMPARE(chain.lookup(200), 0);
}

void TestCorrectionChain::composesOnTheConvertingThread()
{
    // The GUI thread refills and invalidates while another thread looks up:
    // every value seen is one of the two compositions, and the last look-up
    // after the final invalidation sees the final table.
    LookupTable table;
    CorrectionChain chain;
    chain.setTables({&table});
    std::atomic<bool> stop{false};
    std::atomic<bool> wrong{false};
    // The reader may only ever see one of the two whole compositions, 255 or 100. Any other value
    // would mean it read a half-built table.
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const int v = chain.lookup(255);
            if (v != 255 && v != 100)
                wrong = true;
        }
    });
    reader->start();
    for (int round = 0; round < 2000; ++round) {
        // Odd rounds set level 100. The final round, 1999, is odd, so the last composition maps
        // 255 to 100.
        table.setLevel(round % 2 ? 100 : 255);
        chain.invalidate();
    }
    stop = true;
    // A reader that never sees stop would fail here after ten seconds rather than hang the run.
    QVERIFY(reader->wait(10000));
    delete reader;
    QVERIFY(!wrong.load());
    QCOMPARE(chain.lookup(255), 100); // the last round set level 100
}

ORBEL_TEST_MAIN(TestCorrectionChain)
#include "tst_correctionchain.moc"
