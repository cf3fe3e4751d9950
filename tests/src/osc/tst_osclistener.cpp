/*
 * Tests the OSC listener registry through a port that is never started, whose dispatcher the tests
 * feed directly, and check which handlers a message reaches and in what order. A recording
 * listener logs each handler call as name and address, and counts the deliveries that reach it.
 * This lets a test tell how many times the port delivered a message apart from how many handlers
 * ran. Further cases cover listeners and ports destroyed in either order, handlers that change
 * tables or delete listeners during a delivery, threads that race registration against delivery,
 * matching on decoded address text, and the checked number conversions.
 */
#include "osc/oscdatagram.h"
#include "osc/oscdispatcher.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"
#include "osc/oscparser.h"
#include "osc/oscport.h"
#include "testsupport.h"
#include "utils/workcontext.h"

#include <QScopeGuard>
#include <QSemaphore>

#include <atomic>
#include <limits>
#include <memory>

namespace {

// A listener that notes each handler call as "name:address" and each
// delivery that reaches it.
class RecordingListener : public OSCListener
{
public:
    explicit RecordingListener(OSCPort *port) : OSCListener(port) {}
    // Null pointers keep choosing the port form in the other tests.
    template<typename Context, typename = std::enable_if_t<std::is_same<Context, WorkContext>::value>>
    explicit RecordingListener(Context *context) : OSCListener(context) {}
    // Detaching here, before calls and deliveries are destroyed, leaves no moment in which the
    // port can still run handlers that write into a half-destroyed listener.
    ~RecordingListener() override { detachFromPort(); }

    // Counts the delivery before the base class picks handlers, so deliveries rises even when
    // nothing matches, as after clearHandlers.
    void dispatchOSC(const QDateTime &time, OSCMessage *message) override
    {
        ++deliveries;
        OSCListener::dispatchOSC(time, message);
    }

    // The returned handler captures this, so it must not outlive the listener; for example,
    // record("exact") on "/a/b" appends "exact:/a/b".
    OSCHandler record(const QString &name)
    {
        return [this, name](OSCMessage *message) { calls << name + ':' + message->address(); };
    }

    using OSCListener::appendHelpLine;

    // Handler calls in the order they ran, each as name, colon and the message address.
    QStringList calls;
    // Number of dispatchOSC calls this listener received, whether or not any handler ran.
    int deliveries = 0;
};

// An unstarted port: its dispatcher is the registry under test, fed directly.
class PortFixture
{
public:
    // Local addresses and port 0; nothing here starts the port, so only send reaches its
    // dispatcher.
    PortFixture() : port(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost), 0) {}

    void send(const QString &address)
    {
        OSCMessage message(address);
        // Dispatch runs on the calling thread, so every matching handler has run when send returns
        // and a test can compare calls at once.
        port.dispatcher()->dispatch(&message);
    }

    OSCPort port;
};

} // namespace

class TestOSCListener : public QObject
{
    Q_OBJECT

private slots:
    void exactHandlerComesBeforePrefixHandlers();
    void prefixHandlersGreatestFirstInOrderAdded();
    void listenerUnderTwoMatchingPrefixesIsCalledTwice();
    void localPrefixHandlerReplaces();
    void clearedListenerStillReceivesButCallsNothing();
    void laterRegistrationReplacesAndRemovalDoesNotRestore();
    void destroyedListenerIsNeverCalled();
    void emptyAddressReachesNobody();
    void withoutPortHandlersStillWorkLocally();
    void portDeletedBeforeListener();
    void portComesFromTheWorkContext();
    void handlerMayDeleteAnotherListenerMidDelivery();
    void handlerMayChangeTablesOnTheOscThread();
    void helpLinesKeepTheirOrder();
    void registryChangesWhileAnotherThreadDelivers();
    void removalWaitsForTheRunningHandlerAndIsFinal();
    void receivedAddressesMatchAsDecodedText_data();
    void receivedAddressesMatchAsDecodedText();
    void checkedNumbers_data();
    void checkedNumbers();
};

void TestOSCListener::exactHandlerComesBeforePrefixHandlers()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    // addHandler also registers "/a/b" at the port, so the listener stands under two port keys
    // that both match "/a/b".
    listener.addHandler("/a/b", listener.record("exact"));
    listener.addPrefixHandler("/a", listener.record("prefix"));

    // Each delivery of "/a/b" runs the exact handler and not the prefix one; "/a/c" has no exact
    // handler, so the prefix handler takes it.
    f.send("/a/b");
    f.send("/a/c");
    // "/a/b" stands at the port under itself and under "/a": two deliveries.
    QCOMPARE(listener.calls, (QStringList{"exact:/a/b", "exact:/a/b", "prefix:/a/c"}));
}

void TestOSCListener::prefixHandlersGreatestFirstInOrderAdded()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    // Local prefix handlers match inside the listener but add no port key; only "/ab" is
    // registered at the port, which is why deliveries is 1.
    listener.addLocalPrefixHandler("/a", listener.record("a"));
    listener.addLocalPrefixHandler("/ab", listener.record("ab1"));
    listener.addPrefixHandler("/ab", listener.record("ab2"));
    listener.addLocalPrefixHandler("/b", listener.record("b"));

    f.send("/abc");
    // The longer prefix "/ab" runs first, its two handlers in the order added, then "/a"; "/b"
    // does not match "/abc".
    QCOMPARE(listener.calls, (QStringList{"ab1:/abc", "ab2:/abc", "a:/abc"}));
    QCOMPARE(listener.deliveries, 1);
}

void TestOSCListener::listenerUnderTwoMatchingPrefixesIsCalledTwice()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    listener.addPrefixHandler("/a", listener.record("a"));
    listener.addPrefixHandler("/ab", listener.record("ab"));

    // Both port keys belong to this one listener and both match "/abc", so it is delivered twice,
    // and each delivery runs all matching prefix handlers, longest first.
    f.send("/abc");
    QCOMPARE(listener.deliveries, 2);
    QCOMPARE(listener.calls, (QStringList{"ab:/abc", "a:/abc", "ab:/abc", "a:/abc"}));
    QCOMPARE(f.port.listeners().keys().size(), 2);
}

void TestOSCListener::localPrefixHandlerReplaces()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    listener.addPrefixHandler("/p", listener.record("first"));
    listener.addPrefixHandler("/p", listener.record("second"));
    listener.addLocalPrefixHandler("/p", listener.record("third"));
    listener.addLocalPrefixHandler("/p", listener.record("fourth"));

    // addPrefixHandler adds to what stands under a prefix, but a local prefix registration
    // replaces every handler under it, so only the last one runs.
    f.send("/p/x");
    QCOMPARE(listener.calls, QStringList{"fourth:/p/x"});
}

void TestOSCListener::clearedListenerStillReceivesButCallsNothing()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    listener.addHandler("/x", listener.record("exact"));
    listener.addPrefixHandler("/y", listener.record("prefix"));
    // clearHandlers empties the listener's tables but leaves its port keys, so both messages are
    // still delivered and find nothing to call.
    listener.clearHandlers();

    f.send("/x");
    f.send("/y/z");
    QCOMPARE(listener.deliveries, 2);
    QVERIFY(listener.calls.isEmpty());
}

void TestOSCListener::laterRegistrationReplacesAndRemovalDoesNotRestore()
{
    PortFixture f;
    RecordingListener mapping(&f.port);
    mapping.addPrefixHandler("/orbel/sensor", mapping.record("mapping"));
    auto primitives = std::make_unique<RecordingListener>(&f.port);
    // Both listeners claim the same port prefix; the port keeps one listener per key, and the
    // later registration wins.
    primitives->addPrefixHandler("/orbel/sensor", primitives->record("primitives"));

    f.send("/orbel/sensor1/lock");
    QCOMPARE(primitives->calls, QStringList{"primitives:/orbel/sensor1/lock"});
    QVERIFY(mapping.calls.isEmpty());

    // Destroying primitives removes its key, and the earlier registration by mapping is not
    // brought back, so the port ends empty.
    primitives.reset();
    f.send("/orbel/sensor1/lock");
    QVERIFY(mapping.calls.isEmpty());
    QVERIFY(f.port.listeners().isEmpty());
}

void TestOSCListener::destroyedListenerIsNeverCalled()
{
    PortFixture f;
    auto listener = std::make_unique<RecordingListener>(&f.port);
    listener->addPrefixHandler("/a", listener->record("a"));
    // registerAddress adds a further port key; destruction must remove it along with the prefix
    // key.
    listener->registerAddress("/b");
    listener.reset();

    QVERIFY(f.port.listeners().isEmpty());
    f.send("/a/x"); // ASan reports any call into the destroyed listener
    f.send("/b");
}

void TestOSCListener::emptyAddressReachesNobody()
{
    PortFixture f;
    RecordingListener everything(&f.port);
    // An empty prefix matches every address, yet an empty address is delivered to nobody, so only
    // "/x" is recorded.
    everything.addPrefixHandler("", everything.record("all"));

    f.send("");
    f.send("/x");
    QCOMPARE(everything.calls, QStringList{"all:/x"});
}

void TestOSCListener::withoutPortHandlersStillWorkLocally()
{
    // With no port, registrations stay inside the listener, and calling dispatchOSC directly still
    // runs exact and prefix handlers.
    RecordingListener listener(nullptr);
    listener.addHandler("/a", listener.record("exact"));
    listener.addPrefixHandler("/b", listener.record("prefix"));
    listener.registerAddress("/c");

    OSCMessage a(QStringLiteral("/a"));
    OSCMessage b(QStringLiteral("/b/1"));
    listener.dispatchOSC(QDateTime(), &a);
    listener.dispatchOSC(QDateTime(), &b);
    QCOMPARE(listener.calls, (QStringList{"exact:/a", "prefix:/b/1"}));
}

void TestOSCListener::portDeletedBeforeListener()
{
    auto f = std::make_unique<PortFixture>();
    RecordingListener listener(&f->port);
    listener.addPrefixHandler("/a", listener.record("a"));
    // Deleting the port first; the listener must afterwards leave the freed port alone.
    f.reset();
    listener.addPrefixHandler("/b", listener.record("b")); // skipped: no port any more
    // The destructor calls detachFromPort again, so a second call after the port is gone must do
    // nothing harmful either.
    listener.detachFromPort();
}

void TestOSCListener::portComesFromTheWorkContext()
{
    PortFixture f;
    WorkContext context;
    // The listener reads its port from context.oscPort when it is constructed.
    context.oscPort = &f.port;
    {
        RecordingListener listener(&context);
        listener.addPrefixHandler("/a", listener.record("a"));
        // The value stored under the key is the listener itself.
        QCOMPARE(f.port.listeners().value("/a"), static_cast<OSCListener *>(&listener));
        f.send("/a/1");
        QCOMPARE(listener.calls, QStringList{"a:/a/1"});
    }
    // Leaving the block destroys the listener, which removes its key.
    QVERIFY(f.port.listeners().isEmpty());

    WorkContext withoutPort;
    // oscPort is never set on withoutPort, so this listener registers nowhere.
    RecordingListener unregistered(&withoutPort);
    unregistered.addPrefixHandler("/b", unregistered.record("b")); // nothing to register at
    QVERIFY(f.port.listeners().isEmpty());
}

void TestOSCListener::handlerMayDeleteAnotherListenerMidDelivery()
{
    PortFixture f;
    // Each deletes the other; whichever the table offers first must be the
    // only one called.
    RecordingListener *first = new RecordingListener(&f.port);
    RecordingListener *second = new RecordingListener(&f.port);
    int calls = 0;
    // Both prefixes match "/x/y/z"; whichever listener is delivered first deletes the other and
    // nulls its pointer, and the deleted one must not be delivered afterwards.
    first->addPrefixHandler("/x", [&](OSCMessage *) { ++calls; delete second; second = nullptr; });
    second->addPrefixHandler("/x/y", [&](OSCMessage *) { ++calls; delete first; first = nullptr; });

    f.send("/x/y/z");
    QCOMPARE(calls, 1);
    // Exactly one of the two pointers is null.
    QVERIFY((first == nullptr) != (second == nullptr));
    // Deleting the null pointer does nothing; deleting the survivor empties the port.
    delete first;
    delete second;
    QVERIFY(f.port.listeners().isEmpty());
}

void TestOSCListener::handlerMayChangeTablesOnTheOscThread()
{
    PortFixture f;
    RecordingListener listener(&f.port);
    // Runs inside a delivery and rebuilds its own listener's tables: it drops itself, adds
    // "/later" at the port and adds a local exact handler for "/setup".
    listener.addPrefixHandler("/setup", [&](OSCMessage *) {
        listener.clearHandlers();
        listener.addPrefixHandler("/later", listener.record("later"));
        listener.addLocalHandler("/setup", listener.record("again"));
    });

    // The first "/setup" records nothing; the second still arrives because clearHandlers left the
    // "/setup" port key, and now runs "again".
    f.send("/setup");
    f.send("/later/1");
    f.send("/setup");
    QCOMPARE(listener.calls, (QStringList{"later:/later/1", "again:/setup"}));
}

void TestOSCListener::helpLinesKeepTheirOrder()
{
    RecordingListener listener(nullptr);
    listener.appendHelpLine("/b line");
    listener.appendHelpLine("/a line");
    // Lines come back in append order, not sorted by address.
    QCOMPARE(listener.helpLines(), (QStringList{"/b line", "/a line"}));
}

// The GUI thread registers and destroys listeners while the OSC thread
// delivers. Each listener's handlers write to a counter freed right after the
// listener: a call after its destruction, or a torn registry, is a use after
// free that ASan reports.
void TestOSCListener::registryChangesWhileAnotherThreadDelivers()
{
    PortFixture f;
    // Enough deliveries that the loop below creates and destroys many listeners while they run.
    constexpr int Messages = 20000;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> oscThread(QThread::create([&] {
        OSCMessage message(QStringLiteral("/s/value"));
        for (int i = 0; i < Messages; ++i)
            f.port.dispatcher()->dispatch(&message);
        done = true;
    }));
    oscThread->start();

    int lifetimes = 0;
    // The lifetime cap ends the loop even if the delivering thread stalls.
    while (!done && lifetimes < 100000) {
        auto counter = std::make_unique<std::atomic<int>>(0);
        {
            // Registers two overlapping prefixes and is destroyed at the end of the block, before
            // the counter its handlers write to is freed.
            OSCListener listener(&f.port);
            listener.addPrefixHandler("/s", [c = counter.get()](OSCMessage *) { ++*c; });
            listener.addPrefixHandler("/s/v", [c = counter.get()](OSCMessage *) { ++*c; });
        }
        counter.reset();
        ++lifetimes;
    }
    // wait gives up after 60 seconds and returns false if the thread never finishes.
    QVERIFY(oscThread->wait(60000));
    QVERIFY(lifetimes > 0);
    // Every listener has been destroyed, so every key they added must be gone.
    QVERIFY(f.port.listeners().isEmpty());
}

// A listener removed on one thread while another delivers to it: the
// removal returns only after the handler running has returned, and no later
// message reaches it.
void TestOSCListener::removalWaitsForTheRunningHandlerAndIsFinal()
{
    PortFixture f;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::unique_ptr<QThread> oscThread(QThread::create([&] {
        OSCMessage message(QStringLiteral("/r/value"));
        while (!stop)
            f.port.dispatcher()->dispatch(&message);
    }));
    oscThread->start();
    // A failed check returns early: the thread is stopped all the same.
    const auto stopThread = qScopeGuard([&] {
        stop = true;
        oscThread->wait();
    });

    for (int round = 0; round < 50; ++round) {
        // Fresh per round: the semaphore tells this thread that the handler has started, and first
        // lets only the first call in the round block.
        QSemaphore entered;
        std::atomic<bool> first{true};
        std::atomic<bool> handlerReturned{false};
        std::atomic<bool> removed{false};
        auto listener = std::make_unique<OSCListener>(&f.port);
        OSCListener *const self = listener.get();
        // Captures self by value and the round's locals by reference; the locals stay valid
        // because the listener is destroyed before the round ends.
        listener->addPrefixHandler("/r", [&, self](OSCMessage *) {
            if (removed)
                ++lateCalls;
            // Later calls in the round only check removed and return at once.
            if (!first.exchange(false))
                return;
            entered.release();
            // Still running when the removal has taken the listener out of
            // the table: the removal must wait for this return.
            while (f.port.listeners().value("/r") == self)
                QThread::yieldCurrentThread();
            handlerReturned = true;
        });
        // Blocks until the OSC thread is inside the first handler call.
        entered.acquire();
        // Taking self out of the table ends the handler's wait loop; the call must not return
        // until that handler has returned.
        f.port.removeListener(self);
        // Set only after removal returns, so any handler call that sees it counts as a late
        // delivery.
        removed = true;
        QVERIFY2(handlerReturned, qPrintable(QStringLiteral("round %1").arg(round)));
        // Destroys the listener while the round's captured locals still exist.
        listener.reset();
    }
    // Stopping here, rather than leaving it to the guard, lets wait be checked with a timeout and
    // lateCalls be read after the thread has ended.
    stop = true;
    QVERIFY(oscThread->wait(60000));
    QCOMPARE(lateCalls.load(), 0);
}

void TestOSCListener::receivedAddressesMatchAsDecodedText_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("calls");

    // Registered: prefixes "/\u00e9" (with an exact handler of "/\u00e9/x") and "/\ufffd".
    QTest::newRow("UTF-8 exact") << QByteArray::fromHex("2fc3a92f 78000000 2c000000")
                                 << QStringList{QString::fromUtf8("exact:/\xc3\xa9/x")};
    QTest::newRow("UTF-8 prefix") << QByteArray::fromHex("2fc3a92f 79000000 2c000000")
                                  << QStringList{QString::fromUtf8("accent:/\xc3\xa9/y")};
    QTest::newRow("invalid bytes match their replacement")
        << QByteArray::fromHex("2fff2f78 00000000 2c000000") << QStringList{QString::fromUtf8("replaced:/\xef\xbf\xbd/x")};
    // A lone Latin-1 byte is invalid UTF-8 as well, so it is not read as the accented letter.
    QTest::newRow("Latin-1 byte is no accent") << QByteArray::fromHex("2fe92f78 00000000 2c000000")
                                               << QStringList{QString::fromUtf8("replaced:/\xef\xbf\xbd/x")};
}

// Received addresses are matched as the text they decode to, as handlers
// read them.
void TestOSCListener::receivedAddressesMatchAsDecodedText()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, calls);

    PortFixture f;
    RecordingListener listener(&f.port);
    listener.addPrefixHandler(QStringLiteral("/\u00e9"), listener.record("accent"));
    listener.addLocalHandler(QStringLiteral("/\u00e9/x"), listener.record("exact"));
    listener.addPrefixHandler(QStringLiteral("/\ufffd"), listener.record("replaced"));

    OSCDatagram views;
    QString problem;
    // This overload fills views, the form in which the port dispatches received datagrams.
    QVERIFY2(OSCParser().parse(datagram, datagram.size(), views, &problem), qPrintable(problem));
    f.port.dispatcher()->dispatch(views);
    QCOMPARE(listener.calls, calls);
}

void TestOSCListener::checkedNumbers_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("finite");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("integral");
    QTest::addColumn<int>("integer");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("int") << QVariant(3) << true << 3.0 << true << 3;
    // intNumber rounds, half away from zero, so 0.5 gives 1.
    QTest::newRow("double") << QVariant(0.5) << true << 0.5 << true << 1;
    QTest::newRow("negative half rounds away") << QVariant(-2.5) << true << -2.5 << true << -3;
    QTest::newRow("bool") << QVariant(true) << true << 1.0 << true << 1;
    // Numeric strings convert; 0.25 rounds to 0.
    QTest::newRow("numeric string") << QVariant("0.25") << true << 0.25 << true << 0;
    // 2^40 is finite, so finiteNumber accepts it, but it lies outside int, so intNumber refuses.
    QTest::newRow("int64 beyond int") << QVariant(qlonglong(1) << 40) << true << double(qlonglong(1) << 40)
                                      << false << 0;
    // INT_MIN itself is accepted.
    QTest::newRow("int minimum") << QVariant(double(INT_MIN)) << true << double(INT_MIN) << true << INT_MIN;
    // 2^31 is one above INT_MAX and refused.
    QTest::newRow("just above int") << QVariant(2147483648.0) << true << 2147483648.0 << false << 0;
    QTest::newRow("huge double") << QVariant(1e300) << true << 1e300 << false << 0;
    // Non-finite values fail both checks.
    QTest::newRow("NaN") << QVariant(nan) << false << 0.0 << false << 0;
    QTest::newRow("infinity") << QVariant(inf) << false << 0.0 << false << 0;
    QTest::newRow("minus infinity") << QVariant(-inf) << false << 0.0 << false << 0;
    // Strings naming non-finite values are refused like the values themselves.
    QTest::newRow("string nan") << QVariant("nan") << false << 0.0 << false << 0;
    QTest::newRow("string inf") << QVariant("inf") << false << 0.0 << false << 0;
    // 1e400 overflows double, so even as text it is refused.
    QTest::newRow("string overflowing") << QVariant("1e400") << false << 0.0 << false << 0;
    QTest::newRow("text") << QVariant("abc") << false << 0.0 << false << 0;
    // An invalid QVariant, as read for a missing argument, fails both.
    QTest::newRow("no argument") << QVariant() << false << 0.0 << false << 0;
}

void TestOSCListener::checkedNumbers()
{
    QFETCH(QVariant, value);
    QFETCH(bool, finite);
    QFETCH(double, number);
    QFETCH(bool, integral);
    QFETCH(int, integer);

    // Sentinel -123: on failure the output must be left untouched.
    double d = -123;
    QCOMPARE(OSCListener::finiteNumber(value, &d), finite);
    QCOMPARE(d, finite ? number : -123.0);
    int i = -123;
    QCOMPARE(OSCListener::intNumber(value, &i), integral);
    QCOMPARE(i, integral ? integer : -123);
}

ORBEL_TEST_MAIN(TestOSCListener)
#include "tst_osclistener.moc"
