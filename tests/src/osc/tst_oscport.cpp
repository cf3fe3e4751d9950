#include "osc/oscbundle.h"
#include "osc/osclistener.h"
#include "osc/oscmessage.h"
#include "log.h"
#include "osc/oscport.h"
#include "loglines.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int WaitMs = 10000;

const QHostAddress &localHost()
{
    static const QHostAddress address(QHostAddress::LocalHost);
    return address;
}

// A listener whose handlers run on the OSC thread and hand what they saw to
// the test's thread, where `received` is only ever touched.
class ForwardingListener : public QObject, public OSCListener
{
public:
    explicit ForwardingListener(OSCPort *port) : OSCListener(port) {}
    ~ForwardingListener() override { detachFromPort(); }

    OSCHandler forward(const QString &name)
    {
        return [this, name](OSCMessage *message) {
            QStringList arguments;
            for (const QVariant &value : message->arguments())
                arguments << QStringLiteral("%1 %2").arg(QLatin1String(value.typeName()), value.toString());
            const QString line = name + ':' + message->address() + ' ' + arguments.join(", ");
            QMetaObject::invokeMethod(this, [this, line] { received << line; }, Qt::QueuedConnection);
        };
    }

    QStringList received;
};

// A started port on 127.0.0.1 with a listener, and a socket to write to it.
class RunningPort
{
public:
    RunningPort()
        : port(localHost(), localHost(), orbeltest::freeUdpPort())
        , listener(&port)
    {
        listener.addHandler("/t/exact", listener.forward("exact"));
        listener.addPrefixHandler("/t/p", listener.forward("prefix"));
        port.startListening();
    }

    bool writeDatagram(const QByteArray &bytes)
    {
        return sender.writeDatagram(bytes, localHost(), port.port()) == bytes.size();
    }

    OSCPort port;
    ForwardingListener listener;
    QUdpSocket sender;
};

} // namespace

class TestOSCPort : public QObject
{
    Q_OBJECT

private slots:
    void udpRoundTripReachesExactAndPrefixHandlers();
    void oscsendReachesTheListener();
    void badDatagramsAreDroppedWithAWarning();
    void sendFromAnotherThreadGoesOutOnThePort();
    void failedBindIsLogged();
    void heldPortIsTriedAgainUntilItComesFree();
    void stopAndRestart();
    void floodOfBadDatagramsWritesABoundedLog();
    void stopsUnderAFloodOfValidMessages();
    void kernelDropsAreCountedAndLogged();
    void receiveBufferIsHeldToItsBounds_data();
    void receiveBufferIsHeldToItsBounds();
};

void TestOSCPort::udpRoundTripReachesExactAndPrefixHandlers()
{
    RunningPort f;
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);

    QVERIFY(f.writeDatagram(OSCMessage("/t/exact", {1}).encoded()));
    QVERIFY(f.writeDatagram(OSCMessage("/t/nobody", {2}).encoded()));
    OSCBundle bundle;
    bundle.addPacket(new OSCMessage("/t/p/1", {0.5f}));
    bundle.addPacket(new OSCMessage("/t/exact", {"two"}));
    bundle.addPacket(new OSCMessage("/t/p/3", {true}));
    QVERIFY(f.writeDatagram(bundle.encoded()));

    const QStringList expected{"exact:/t/exact int 1", "prefix:/t/p/1 double 0.5",
                               "exact:/t/exact QString two", "prefix:/t/p/3 bool true"};
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.received, expected, WaitMs);
}

void TestOSCPort::oscsendReachesTheListener()
{
    RunningPort f;
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);

    QProcess oscsend;
    oscsend.start("oscsend", {"127.0.0.1", QString::number(f.port.port()), "/t/p/liblo", "ifsT",
                              "3", "0.25", "text"});
    QVERIFY2(oscsend.waitForFinished(30000), "oscsend (liblo-tools) did not run");
    QCOMPARE(oscsend.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        f.listener.received,
        QStringList{"prefix:/t/p/liblo int 3, double 0.25, QString text, bool true"}, WaitMs);
}

void TestOSCPort::badDatagramsAreDroppedWithAWarning()
{
    RunningPort f;
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^OSC datagram of 16 bytes from 127\\.0\\.0\\.1:\\d+ dropped: "
                                            "/t/exact: unknown type tag 'x'$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped: its size 5 is not a multiple of 4$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OSC datagram of 1540 bytes .* dropped: "
                                                          "longer than 1536 bytes$"));
    QVERIFY(f.writeDatagram(QByteArray::fromHex("2f742f65 78616374 00000000 2c780000")));
    QVERIFY(f.writeDatagram(QByteArray("/t/ex")));
    // Within the limit the same message would be sound: its tail is padding
    // after the last argument.
    QByteArray oversize = OSCMessage("/t/exact", {9}).encoded();
    oversize.append(QByteArray(1540 - oversize.size(), '\0'));
    QVERIFY(f.writeDatagram(oversize));
    QVERIFY(f.writeDatagram(OSCMessage("/t/exact", {1}).encoded()));

    // Datagrams are handled in order: once the last arrives, the others have
    // been dropped and logged.
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.received, QStringList{"exact:/t/exact int 1"}, WaitMs);
}

void TestOSCPort::sendFromAnotherThreadGoesOutOnThePort()
{
    // The port sends to its own address and port, so it hears itself.
    RunningPort f;
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);

    OSCMessage message("/t/p/self", {42});
    f.port.send(&message);
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.received, QStringList{"prefix:/t/p/self int 42"}, WaitMs);
}

void TestOSCPort::failedBindIsLogged()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(localHost(), 0, QUdpSocket::DontShareAddress));
    OSCPort port(localHost(), localHost(), holder.localPort());
    port.setBindRetryInterval(0);
    QSignalSpy finished(&port, &QThread::finished);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^OSC port could not bind to 127\\.0\\.0\\.1 port %1 - UDP port "
                                                           "%1 is in use by another program .* - OSC input is off$")
                                                .arg(holder.localPort())));
    port.startListening();
    QVERIFY(finished.wait(WaitMs));
    QVERIFY(!port.isBound());
}

// Another program holds the port: input is off, with the reason, told once
// however many tries fail; when the port comes free the next try binds,
// input is on and messages arrive.
void TestOSCPort::heldPortIsTriedAgainUntilItComesFree()
{
    auto holder = std::make_unique<QUdpSocket>();
    QVERIFY(holder->bind(localHost(), 0, QUdpSocket::DontShareAddress));
    const quint16 held = holder->localPort();
    OSCPort port(localHost(), localHost(), held);
    port.setBindRetryInterval(20);
    ForwardingListener listener(&port);
    listener.addHandler("/t/exact", listener.forward("exact"));
    QSignalSpy state(&port, &OSCPort::inputStateChanged);
    orbeltest::LogLines log;

    port.startListening();
    QVERIFY(state.wait(WaitMs));
    QCOMPARE(state.first().at(0).toBool(), false);
    QVERIFY2(state.first().at(1).toString().contains(QStringLiteral("UDP port %1 is in use").arg(held)),
             qPrintable(state.first().at(1).toString()));
    QCOMPARE(port.offReason(), state.first().at(1).toString());
    QVERIFY(!port.waitUntilBound(0));
    // Several tries fail meanwhile; the state is told once.
    QTRY_VERIFY_WITH_TIMEOUT(port.bindTries() >= 5, WaitMs);
    QCOMPARE(state.size(), 1);
    QCOMPARE(log.lines().filter(QStringLiteral("OSC input is off")).size(), 1);

    holder.reset();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, WaitMs);
    QCOMPARE(state.at(1).at(0).toBool(), true);
    QVERIFY(port.offReason().isEmpty());
    QCOMPARE(log.lines().filter(QStringLiteral("OSC input is on again")).size(), 1);

    QUdpSocket sender;
    const QByteArray bytes = OSCMessage("/t/exact", {7}).encoded();
    QTRY_VERIFY_WITH_TIMEOUT((sender.writeDatagram(bytes, localHost(), held), !listener.received.isEmpty()), WaitMs);
    QCOMPARE(listener.received.first(), QStringLiteral("exact:/t/exact int 7"));
    port.stopListening();
}

void TestOSCPort::stopAndRestart()
{
    OSCPort neverStarted(localHost(), localHost(), orbeltest::freeUdpPort());
    neverStarted.stopListening();
    QVERIFY(!neverStarted.isRunning());

    RunningPort f;
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);
    f.port.startListening(); // a second start does nothing
    f.port.stopListening();
    QVERIFY(!f.port.isRunning());
    QVERIFY(!f.port.isBound());

    OSCMessage dropped("/t/exact", {0});
    f.port.send(&dropped); // no socket: nothing happens

    f.port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);
    QVERIFY(f.writeDatagram(OSCMessage("/t/exact", {2}).encoded()));
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.received, QStringList{"exact:/t/exact int 2"}, WaitMs);
}

namespace {

qint64 frozenClock()
{
    return 0;
}

} // namespace

// Thousands of refused datagrams in one window of the log write the first few
// warnings and then one line that counts the rest.
void TestOSCPort::floodOfBadDatagramsWritesABoundedLog()
{
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first();
    QDir(folder).removeRecursively();
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    setLogClock(frozenClock);
    initLog();
    {
        RunningPort f;
        QTRY_VERIFY_WITH_TIMEOUT(f.port.isBound(), WaitMs);
        QByteArray oversize(1600, '\0');
        for (int i = 0; i < 3000; ++i)
            f.writeDatagram(i % 2 ? QByteArray("/garbage") : oversize);
        // Datagrams are handled in order: once one sent last arrives, the
        // flood before it has been read. Sent again in case it was lost.
        const QByteArray last = OSCMessage("/t/exact", {1}).encoded();
        QTRY_VERIFY_WITH_TIMEOUT((f.writeDatagram(last), !f.listener.received.isEmpty()), WaitMs);
        // Copies of the probe still on their way would meet no listener,
        // which is logged: the port stops before its listener goes.
        f.port.stopListening();
    }
    closeLog();
    setLogClock(nullptr);
    qInstallMessageHandler(testHandler);

    QFile file(folder + QStringLiteral("/orbel2_log.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QRegularExpression("WRN: OSC datagram of .* dropped: ")).size(), LogLimits().burst);
    const QStringList counted = lines.filter(QRegularExpression("WRN: \\d+ more messages like this were not written: OSC datagram"));
    QCOMPARE(counted.size(), 1);
    const int suppressed = counted.first().section(QStringLiteral("WRN: "), 1).section(' ', 0, 0).toInt();
    QVERIFY2(suppressed > 0 && suppressed <= 3000 - LogLimits().burst, qPrintable(counted.first()));
    // Besides those: the port's start and stop, and the location lines.
    QVERIFY2(lines.size() <= 2 * (LogLimits().burst + 1) + 4, qPrintable(lines.join('\n')));
}

// Senders that write faster than the port reads keep its socket full; the
// port still ends when asked (the editor's shut-down stops it so).
void TestOSCPort::stopsUnderAFloodOfValidMessages()
{
    OSCPort port(localHost(), localHost(), orbeltest::freeUdpPort());
    std::atomic<int> seen{0};
    OSCListener counter(&port);
    // A handler that takes its time, as on a busy machine: the senders
    // outrun the port, and its socket never runs empty.
    counter.addHandler("/t/flood", [&seen](OSCMessage *) {
        ++seen;
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 50000) {
        }
    });
    port.startListening();
    QTRY_VERIFY_WITH_TIMEOUT(port.isBound(), WaitMs);

    const QByteArray bytes = OSCMessage("/t/flood", {1.0f}).encoded();
    std::atomic<bool> flooding{true};
    std::vector<std::unique_ptr<QThread>> flooders;
    const auto stopFlood = qScopeGuard([&] {
        flooding = false;
        for (const auto &flooder : flooders)
            flooder->wait();
    });
    for (int i = 0; i < 3; ++i) {
        flooders.emplace_back(QThread::create([&flooding, &bytes, target = port.port()] {
            QUdpSocket socket;
            while (flooding)
                socket.writeDatagram(bytes, localHost(), target);
        }));
        flooders.back()->start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(seen > 1000, 6 * WaitMs);

    port.stopListening();
    QVERIFY2(port.wait(6 * WaitMs), "the OSC thread does not end while the flood goes on");
    QVERIFY(!port.isBound());
}

// The reader is held inside a handler while more datagrams arrive than its
// receive buffer takes: the kernel drops the rest. Once the reader goes on,
// a later datagram brings the kernel's count; the port counts exactly the
// datagrams that never reached it, and says so in its log.
void TestOSCPort::kernelDropsAreCountedAndLogged()
{
    OSCPort port(localHost(), localHost(), orbeltest::freeUdpPort());
    port.setReceiveBufferBytes(OSCPort::MinReceiveBufferBytes);
    QSemaphore held;
    QSemaphore release;
    std::atomic<int> handled{0};
    OSCListener listener(&port);
    listener.addHandler("/t/hold", [&](OSCMessage *) {
        held.release();
        release.acquire();
    });
    listener.addHandler("/t/n", [&handled](OSCMessage *) { ++handled; });
    const auto letGo = qScopeGuard([&release] { release.release(); });
    port.startListening();
    QVERIFY(port.waitUntilBound(WaitMs));
    QVERIFY(port.grantedReceiveBufferBytes() > 0);

    QUdpSocket sender;
    int sent = 0;
    const auto send = [&](const char *address) {
        const QByteArray bytes = OSCMessage(address, {1}).encoded();
        sent += address == QByteArray("/t/n");
        return sender.writeDatagram(bytes, localHost(), port.port()) == bytes.size();
    };
    QVERIFY(send("/t/hold"));
    QVERIFY(held.tryAcquire(1, WaitMs));
    for (int i = 0; i < 2000; ++i)
        QVERIFY(send("/t/n"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^OSC: \\d+ messages were dropped by the system before the editor could "
                                            "read them; its receive buffer holds \\d+ bytes$"));
    release.release();
    // The count comes with a datagram that arrives after the drops: one more
    // is sent at each look until the port knows of every datagram that the
    // handler never saw (those sent meanwhile are read, the buffer has room).
    QTRY_VERIFY_WITH_TIMEOUT(port.kernelDroppedTotal() == quint64(sent - handled) || (send("/t/n"), false), WaitMs);
    QVERIFY2(port.kernelDroppedTotal() > 0, "the receive buffer took the whole flood");
    port.stopListening();
}

void TestOSCPort::receiveBufferIsHeldToItsBounds_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("held");
    QTest::newRow("default") << OSCPort::DefaultReceiveBufferBytes << OSCPort::DefaultReceiveBufferBytes;
    QTest::newRow("below the least") << 0 << OSCPort::MinReceiveBufferBytes;
    QTest::newRow("negative") << -5 << OSCPort::MinReceiveBufferBytes;
    QTest::newRow("above the most") << OSCPort::MaxReceiveBufferBytes + 1 << OSCPort::MaxReceiveBufferBytes;
}

void TestOSCPort::receiveBufferIsHeldToItsBounds()
{
    QFETCH(int, asked);
    QFETCH(int, held);
    OSCPort port(localHost(), localHost(), orbeltest::freeUdpPort());
    port.setReceiveBufferBytes(asked);
    QCOMPARE(port.receiveBufferBytes(), held);
}

ORBEL_TEST_MAIN(TestOSCPort)
#include "tst_oscport.moc"
