/*
 * Tests CoalescingMailbox, which queues keyed work posted from any thread and runs it in the main
 * thread when its posted event is delivered. Posting a key that already waits replaces its work
 * and moves it to the end, while empty-key steps each keep their own place. Beyond the capacity,
 * new keys and steps are dropped, counted and reported in one rate-limited warning line.
 * WarningCapture collects those warnings, and Recorder turns "key:value" strings into posts that
 * log what ran.
 */
#include "utils/coalescingmailbox.h"

#include "testsupport.h"

#include <QMutex>
#include <QThread>

#include <memory>

namespace {

// The warnings written while it exists.
class WarningCapture
{
public:
    WarningCapture()
    {
        // Cleared here because the list is static and outlives any one capture.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }

    static QStringList lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    // Locks because the handler can be called from any thread that logs; messages other than
    // warnings are dropped, not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtWarningMsg)
            return;
        QMutexLocker lock(&s_mutex);
        s_lines << text;
    }

    QtMessageHandler m_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// Posts "key:value" items (an empty key before the colon is a step) and
// records what ran, in order.
struct Recorder
{
    explicit Recorder(int capacity = CoalescingMailbox::DefaultCapacity)
        : mailbox(QStringLiteral("test"), capacity)
    {
    }

    bool post(const QString &item)
    {
        // section gives the text before the first colon as the key, so "a:1" posts under "a" and
        // ":next" under the empty key. The work captures this, so the Recorder must outlive the
        // run.
        return mailbox.post(item.section(QLatin1Char(':'), 0, 0), [this, item] { ran << item; });
    }

    CoalescingMailbox mailbox;
    QStringList ran;
};

} // namespace

class TestCoalescingMailbox : public QObject
{
    Q_OBJECT

private slots:
    void latestWorkOfAKeyRunsInItsLatestPlace_data();
    void latestWorkOfAKeyRunsInItsLatestPlace();
    void workBeyondTheCapacityIsDroppedAndCountedInOneLine();
    void aFloodFromAnotherThreadRunsOncePerKey();
    void aWorkThatDeletesTheMailboxEndsTheRun();
};

void TestCoalescingMailbox::latestWorkOfAKeyRunsInItsLatestPlace_data()
{
    QTest::addColumn<QStringList>("posted");
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("one key") << QStringList{"a:1", "a:2", "a:3"} << QStringList{"a:3"};
    QTest::newRow("replaced work moves to the end")
        << QStringList{"a:1", "b:1", "c:1", "b:2", "a:2"} << QStringList{"c:1", "b:2", "a:2"};
    QTest::newRow("steps are never replaced") << QStringList{":next", "a:1", ":next", "a:2"}
                                              << QStringList{":next", ":next", "a:2"};
}

void TestCoalescingMailbox::latestWorkOfAKeyRunsInItsLatestPlace()
{
    QFETCH(QStringList, posted);
    QFETCH(QStringList, ran);
    Recorder r;
    for (const QString &item : posted)
        QVERIFY(r.post(item));
    QVERIFY(r.ran.isEmpty());
    // Nothing ran while posting; the works run only when the posted event is delivered here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(r.ran, ran);
    QCOMPARE(r.mailbox.waiting(), 0);
    // A later turn starts afresh.
    QVERIFY(r.post("a:9"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(r.ran.last(), QStringLiteral("a:9"));
}

void TestCoalescingMailbox::workBeyondTheCapacityIsDroppedAndCountedInOneLine()
{
    WarningCapture warnings;
    const QString line = QStringLiteral("test: 2 messages were dropped; 3 were waiting already for the editor");
    {
        Recorder r(3);
        for (const char *item : {"a:1", "b:1", "c:1"})
            QVERIFY(r.post(item));
        // With a, b and c waiting, the capacity of 3 is full, so a new key and a step are both
        // refused and counted.
        QVERIFY(!r.post("d:1"));
        QVERIFY(!r.post(":step"));
        // A key that waits already still takes its latest value.
        QVERIFY(r.post("a:2"));
        QCOMPARE(r.mailbox.waiting(), 3);
        QCOMPARE(r.mailbox.droppedTotal(), quint64(2));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(r.ran, (QStringList{"b:1", "c:1", "a:2"}));
        QCOMPARE(warnings.lines(), QStringList{line});

        // A second overflow within the pause between two lines is told by
        // one line once the pause is over.
        for (const char *item : {"e:1", "f:1", "g:1", "h:1", "i:1"})
            r.post(item);
        QCoreApplication::sendPostedEvents();
        // e, f and g fill the emptied mailbox and h and i are dropped, raising the total from 2 to
        // 4.
        QCOMPARE(r.mailbox.droppedTotal(), quint64(4));
        QCOMPARE(warnings.lines().size(), 1);
        // The second line again reports 2 dropped with 3 waiting, hence the same text as the
        // first.
        QTRY_COMPARE_WITH_TIMEOUT(warnings.lines(), (QStringList{line, line}), 10 * CoalescingMailbox::LogIntervalMs);
    }
    // Destroying the mailbox adds no further line.
    QCOMPARE(warnings.lines().size(), 2);
}

void TestCoalescingMailbox::aFloodFromAnotherThreadRunsOncePerKey()
{
    Recorder r;
    QList<QThread *> threads;
    QStringList ran;
    std::unique_ptr<QThread> poster(QThread::create([&r, &threads, &ran] {
        for (int i = 0; i < 100000; ++i) {
            // Keys cycle k0, k1, k2, so the latest work of each is k1:99997, k2:99998 and
            // k0:99999, in that order of posting.
            const QString key = QStringLiteral("k%1").arg(i % 3);
            r.mailbox.post(key, [&threads, &ran, key, i] {
                // threads and ran take no lock because the works run only in the main thread,
                // after the poster has finished.
                threads << QThread::currentThread();
                ran << QStringLiteral("%1:%2").arg(key).arg(i);
            });
        }
    }));
    poster->start();
    QVERIFY(poster->wait(60000));
    // After 100000 posts, only one work per key waits.
    QCOMPARE(r.mailbox.waiting(), 3);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ran, (QStringList{"k1:99997", "k2:99998", "k0:99999"}));
    QCOMPARE(threads, (QList<QThread *>{qApp->thread(), qApp->thread(), qApp->thread()}));
}

void TestCoalescingMailbox::aWorkThatDeletesTheMailboxEndsTheRun()
{
    auto *mailbox = new CoalescingMailbox(QStringLiteral("test"));
    QStringList ran;
    mailbox->post(QStringLiteral("a"), [&ran] { ran << "a"; });
    mailbox->post(QStringLiteral("b"), [&ran, mailbox] {
        ran << "b";
        delete mailbox;
    });
    mailbox->post(QStringLiteral("c"), [&ran] { ran << "c"; });
    QCoreApplication::sendPostedEvents();
    // b deletes the mailbox partway through the run, so c, still waiting, never runs.
    QCOMPARE(ran, (QStringList{"a", "b"}));
}

ORBEL_TEST_MAIN(TestCoalescingMailbox)
#include "tst_coalescingmailbox.moc"
