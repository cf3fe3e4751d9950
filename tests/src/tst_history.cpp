#include "history.h"
#include "testsupport.h"

#include <QLoggingCategory>
#include <QSignalSpy>

namespace {

// A snapshot of n bytes whose contents follow seed.
QByteArray snapshot(int n, int seed)
{
    QByteArray s(n, '\0');
    for (int i = 0; i < n; ++i)
        s[i] = char((i * 7 + seed * 13) & 0xff);
    return s;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void undoRedoRoundTripOverFullAndDeltaEntries();
    void unchangedStateAddsNothingButDropsRedoTail();
    void newStateAfterUndoReplacesRedoTail();
    void endsOfTheList();
    void burstThinning_data();
    void burstThinning();
    void timerEntersPendingSnapshot();
    void pendingGoesBeforeALaterSnapshot();
    void holdDropsOffersAndPending();
    void demandStateReachesLastCreated();
    void aShortLivedHistoryHandsTheEditsBack();
    void demandedStepsAreEnteredAtOnce();
    void longHistoryRebuildsWithoutRecursion();

private:
    // Offers state after a quiet period, so that it is entered at once.
    void addAfterPause(const QByteArray &state);

    HistoryStack *m_history = nullptr;
    qint64 m_now = 0;
};

void TestHistory::init()
{
    m_now = 1000000;
    m_history = new HistoryStack;
    m_history->setClock([this] { return m_now; });
}

void TestHistory::cleanup()
{
    delete m_history;
    m_history = nullptr;
}

void TestHistory::addAfterPause(const QByteArray &state)
{
    m_now += 1000;
    m_history->addState(state);
}

void TestHistory::undoRedoRoundTripOverFullAndDeltaEntries()
{
    // Lengths 64, 64, 64, 80 (new full entry mid-list), 80, 80.
    const QVector<QByteArray> states = {snapshot(64, 1), snapshot(64, 2), snapshot(64, 3),
                                        snapshot(80, 4), snapshot(80, 5), snapshot(80, 6)};
    const QVector<bool> delta = {false, true, true, false, true, true};
    for (const QByteArray &s : states)
        addAfterPause(s);

    QCOMPARE(m_history->count(), states.size());
    QCOMPARE(m_history->currentIndex(), states.size() - 1);
    for (int i = 0; i < states.size(); ++i) {
        QCOMPARE(m_history->entry(i).delta, delta.at(i));
        QCOMPARE(m_history->restoreState(i), states.at(i));
    }
    // A delta entry is the compressed exclusive-or with its predecessor.
    QByteArray x = states.at(1);
    for (int i = 0; i < x.size(); ++i)
        x[i] = char(x[i] ^ states.at(0).at(i));
    QCOMPARE(qUncompress(m_history->entry(1).data), x);

    for (int i = states.size() - 2; i >= 0; --i) {
        QCOMPARE(m_history->undo(), states.at(i));
        QCOMPARE(m_history->currentIndex(), i);
    }
    for (int i = 1; i < states.size(); ++i)
        QCOMPARE(m_history->redo(), states.at(i));

    // After the steps, new edits still build on the right snapshot.
    m_history->undo();
    m_history->undo();
    addAfterPause(snapshot(80, 9));
    QCOMPARE(m_history->count(), 5);
    QVERIFY(m_history->entry(4).delta);
    QCOMPARE(m_history->restoreState(4), snapshot(80, 9));
    QCOMPARE(m_history->undo(), states.at(3));
}

void TestHistory::unchangedStateAddsNothingButDropsRedoTail()
{
    addAfterPause(snapshot(32, 1));
    addAfterPause(snapshot(32, 2));
    addAfterPause(snapshot(32, 2));
    QCOMPARE(m_history->count(), 2);
    QCOMPARE(m_history->currentIndex(), 1);

    m_history->undo();
    addAfterPause(snapshot(32, 1));
    QCOMPARE(m_history->count(), 1);
    QCOMPARE(m_history->currentIndex(), 0);
    QVERIFY(m_history->redo().isEmpty());
}

void TestHistory::newStateAfterUndoReplacesRedoTail()
{
    addAfterPause(snapshot(32, 1));
    addAfterPause(snapshot(32, 2));
    addAfterPause(snapshot(32, 3));
    m_history->undo();
    m_history->undo();
    addAfterPause(snapshot(32, 4));
    QCOMPARE(m_history->count(), 2);
    QCOMPARE(m_history->currentIndex(), 1);
    QCOMPARE(m_history->restoreState(1), snapshot(32, 4));
    QCOMPARE(m_history->undo(), snapshot(32, 1));
}

void TestHistory::endsOfTheList()
{
    QVERIFY(m_history->undo().isEmpty());
    QVERIFY(m_history->redo().isEmpty());
    QVERIFY(m_history->restoreState(0).isEmpty());

    addAfterPause(snapshot(16, 1));
    addAfterPause(snapshot(16, 2));
    QVERIFY(m_history->redo().isEmpty());
    QCOMPARE(m_history->undo(), snapshot(16, 1));
    QCOMPARE(m_history->undo(), snapshot(16, 1));
    QCOMPARE(m_history->currentIndex(), 0);
    QVERIFY(m_history->restoreState(2).isEmpty());
    QVERIFY(m_history->restoreState(-1).isEmpty());

    m_history->clear();
    QCOMPARE(m_history->count(), 0);
    QCOMPARE(m_history->currentIndex(), 0);
    addAfterPause(snapshot(16, 3));
    QCOMPARE(m_history->count(), 1);
    QVERIFY(!m_history->entry(0).delta);
}

void TestHistory::burstThinning_data()
{
    // Offsets in ms of the offers after a quiet period and the entries they
    // leave; then the tick times (ms after the last offer) and the entries
    // after each tick.
    QTest::addColumn<QVector<int>>("offers");
    QTest::addColumn<int>("entriesAfterOffers");
    QTest::addColumn<QVector<int>>("ticks");
    QTest::addColumn<QVector<int>>("entriesAfterTick");

    QTest::newRow("two offers 100 ms apart") << QVector<int>{0, 100} << 1 << QVector<int>{300, 410, 411, 600}
                                             << QVector<int>{1, 1, 2, 2};
    QTest::newRow("burst keeps first and last") << QVector<int>{0, 200, 400, 600, 800, 1000} << 1
                                                << QVector<int>{100, 411} << QVector<int>{1, 2};
    QTest::newRow("409 ms is still the burst") << QVector<int>{0, 409} << 1 << QVector<int>{411}
                                               << QVector<int>{2};
    QTest::newRow("410 ms is a pause") << QVector<int>{0, 410} << 2 << QVector<int>{411} << QVector<int>{2};
    QTest::newRow("clock stepping back is a pause") << QVector<int>{0, -5000} << 2 << QVector<int>{411}
                                                    << QVector<int>{2};
}

void TestHistory::burstThinning()
{
    QFETCH(QVector<int>, offers);
    QFETCH(int, entriesAfterOffers);
    QFETCH(QVector<int>, ticks);
    QFETCH(QVector<int>, entriesAfterTick);

    const qint64 start = m_now + 10000;
    for (int i = 0; i < offers.size(); ++i) {
        m_now = start + offers.at(i);
        m_history->addState(snapshot(32, i + 1));
    }
    QCOMPARE(m_history->count(), entriesAfterOffers);
    QCOMPARE(m_history->restoreState(0), snapshot(32, 1));

    const qint64 lastOffer = m_now;
    for (int i = 0; i < ticks.size(); ++i) {
        m_now = lastOffer + ticks.at(i);
        m_history->timerTick();
        QCOMPARE(m_history->count(), entriesAfterTick.at(i));
    }
    QCOMPARE(m_history->restoreState(m_history->count() - 1), snapshot(32, offers.size()));
    QVERIFY(!m_history->hasPending());
}

void TestHistory::timerEntersPendingSnapshot()
{
    addAfterPause(snapshot(32, 1));
    m_now += 100;
    m_history->addState(snapshot(32, 2));
    QCOMPARE(m_history->count(), 1);
    QVERIFY(m_history->hasPending());
    // The history's own 100 ms timer enters it once the clock shows the pause.
    m_now += 411;
    QTRY_COMPARE_WITH_TIMEOUT(m_history->count(), 2, 10000);
    QCOMPARE(m_history->restoreState(1), snapshot(32, 2));

    // Undo drops a pending snapshot and steps back from the last entry.
    m_now += 100;
    m_history->addState(snapshot(32, 3));
    QVERIFY(m_history->hasPending());
    QCOMPARE(m_history->undo(), snapshot(32, 1));
    QVERIFY(!m_history->hasPending());
}

// A snapshot entered after a pause, before the timer entered the pending
// one of the burst before, comes after it: the newest state stays on top.
void TestHistory::pendingGoesBeforeALaterSnapshot()
{
    addAfterPause(snapshot(32, 1));
    m_now += 100;
    m_history->addState(snapshot(32, 2));
    QVERIFY(m_history->hasPending());
    m_now += 410; // the pause is over, the timer has not run yet
    m_history->addState(snapshot(32, 3));
    QVERIFY(!m_history->hasPending());
    m_now += 1000;
    m_history->timerTick();
    QCOMPARE(m_history->count(), 3);
    QCOMPARE(m_history->currentIndex(), 2);
    QCOMPARE(m_history->restoreState(2), snapshot(32, 3));
    QCOMPARE(m_history->undo(), snapshot(32, 2));
    QCOMPARE(m_history->undo(), snapshot(32, 1));
}

void TestHistory::holdDropsOffersAndPending()
{
    m_history->setHold(true);
    QVERIFY(m_history->isHeld());
    addAfterPause(snapshot(32, 1));
    QCOMPARE(m_history->count(), 0);
    m_history->setHold(false);
    addAfterPause(snapshot(32, 1));
    QCOMPARE(m_history->count(), 1);

    m_now += 100;
    m_history->addState(snapshot(32, 2));
    QVERIFY(m_history->hasPending());
    m_history->setHold(true);
    m_now += 411;
    m_history->timerTick();
    QCOMPARE(m_history->count(), 1);
    QVERIFY(!m_history->hasPending());
}

void TestHistory::demandStateReachesLastCreated()
{
    QSignalSpy first(m_history, &HistoryStack::addStateDemand);
    HistoryStack::demandState();
    QCOMPARE(first.count(), 1);

    auto *second = new HistoryStack;
    QSignalSpy secondSpy(second, &HistoryStack::addStateDemand);
    HistoryStack::demandState();
    QCOMPARE(first.count(), 1);
    QCOMPARE(secondSpy.count(), 1);

    // Deleting an older history leaves the newest one in place.
    delete m_history;
    m_history = nullptr;
    HistoryStack::demandState();
    QCOMPARE(secondSpy.count(), 2);

    delete second;
    HistoryStack::demandState(); // no history: nothing happens
}

// A history made and ended while the program's document lives (a document
// read through and thrown away) takes nothing from it for good: once it is
// gone, the document's history takes the demands, the steps and the noted
// changes again, and is the one the sliders hold.
void TestHistory::aShortLivedHistoryHandsTheEditsBack()
{
    QSignalSpy demands(m_history, &HistoryStack::addStateDemand);
    QSignalSpy changes(m_history, &HistoryStack::changeNoted);
    for (int i = 0; i < 3; ++i) {
        auto *scratch = new HistoryStack;
        QCOMPARE(HistoryStack::instance(), scratch);
        delete scratch;
        QCOMPARE(HistoryStack::instance(), m_history);
        HistoryStack::demandState();
        HistoryStack::demandStep();
        HistoryStack::noteChange();
        QCOMPARE(demands.count(), 2 * (i + 1));
        QCOMPARE(changes.count(), i + 1);
    }
}

// Steps demanded 50 ms apart (arrow-key runs) are entered each at once,
// the pending snapshot of the burst before going first; an ordinary offer
// between them joins a burst as before, and the timer's entry of a pending
// snapshot leaves a step on its way a step.
void TestHistory::demandedStepsAreEnteredAtOnce()
{
    addAfterPause(snapshot(32, 1));
    m_now += 50;
    m_history->addState(snapshot(32, 2));
    QVERIFY(m_history->hasPending());
    for (int seed = 3; seed <= 5; ++seed) {
        m_now += 50;
        HistoryStack::demandStep();
        m_history->addState(snapshot(32, seed));
        QVERIFY(!m_history->hasPending());
    }
    QCOMPARE(m_history->count(), 5);
    m_now += 50;
    m_history->addState(snapshot(32, 6));
    QVERIFY(m_history->hasPending());

    // The timer enters the pending one while a step is on its way.
    m_now += 1000;
    HistoryStack::demandStep();
    m_history->timerTick();
    QCOMPARE(m_history->count(), 6);
    m_now += 50;
    m_history->addState(snapshot(32, 7));
    QCOMPARE(m_history->count(), 7);
    for (int seed = 6; seed >= 1; --seed)
        QCOMPARE(m_history->undo(), snapshot(32, seed));
}

void TestHistory::longHistoryRebuildsWithoutRecursion()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const int depth = 100000;
    QByteArray state = snapshot(16, 0);
    addAfterPause(state);
    for (int i = 1; i < depth; ++i) {
        state[i % 16] = char(state[i % 16] + 1);
        addAfterPause(state);
    }
    QCOMPARE(m_history->count(), depth);
    QCOMPARE(m_history->restoreState(depth - 1), state);

    QByteArray previous = state;
    previous[(depth - 1) % 16] = char(previous[(depth - 1) % 16] - 1);
    QCOMPARE(m_history->undo(), previous);
    QCOMPARE(m_history->restoreState(depth - 1), state);
    QCOMPARE(m_history->restoreState(0), snapshot(16, 0));
    QLoggingCategory::setFilterRules(QString());
}

ORBEL_TEST_MAIN(TestHistory)
#include "tst_history.moc"
