#include "osc/oscbundle.h"
#include "osc/osccontroller.h"
#include "osc/oscdevice.h"
#include "osc/oscmessage.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

constexpr int WaitMs = 20000;

// liblo's oscdump receiving on a UDP port, sent to on 127.0.0.1: what it prints is an
// independent reading of what the sender put on the wire. In text mode each
// message is one line, its time tag first; in raw mode the message bytes
// follow one another without separators.
class OscDump
{
public:
    OscDump(quint16 port, bool raw)
        : m_raw(raw)
    {
        // liblo reads a host in its address as a multicast group: it listens
        // by port alone (in the test's own network namespace).
        const QString url = QString::number(port);
        if (raw)
            m_process.start("stdbuf", {"-o0", "oscdump", "-r", url});
        else
            m_process.start("oscdump", {"-L", url});
    }
    ~OscDump()
    {
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }

    bool started() { return m_process.waitForStarted(WaitMs); }

    // Sends the probe through the device until oscdump shows it, so that
    // what comes next is known to find oscdump bound.
    bool waitUntilListening(OSCDevice *device)
    {
        const QByteArray probe = OSCMessage("/probe").encoded();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < WaitMs) {
            device->send(QStringLiteral("/probe"));
            if (m_process.waitForReadyRead(200)) {
                m_output += m_process.readAllStandardOutput();
                if (m_raw ? m_output.contains(probe) : m_output.contains("/probe"))
                    break;
            }
        }
        // Later probes may still be under way: they are read off as they come.
        const bool ok = m_raw ? m_output.contains(probe) : m_output.contains("/probe");
        m_output.clear();
        return ok;
    }

    // Everything oscdump has printed since the last take, once it holds at
    // least size bytes (raw) or the line pattern (text); probes left out.
    QByteArray takeRaw(int size)
    {
        const QByteArray probe = OSCMessage("/probe").encoded();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < WaitMs) {
            m_output += m_process.readAllStandardOutput();
            while (m_output.startsWith(probe))
                m_output.remove(0, probe.size());
            if (m_output.size() >= size)
                break;
            m_process.waitForReadyRead(200);
        }
        const QByteArray taken = m_output.left(size);
        m_output.remove(0, size);
        return taken;
    }

    QString takeLine()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < WaitMs) {
            m_output += m_process.readAllStandardOutput();
            const int end = m_output.indexOf('\n');
            if (end >= 0) {
                const QString line = QString::fromUtf8(m_output.left(end));
                m_output.remove(0, end + 1);
                if (!line.contains(QLatin1String(" /probe")))
                    return line;
                continue;
            }
            m_process.waitForReadyRead(200);
        }
        return QString();
    }

private:
    bool m_raw;
    QProcess m_process;
    QByteArray m_output;
};

// A controller with one output, "out", that sends to 127.0.0.1 at port.
struct Sender
{
    explicit Sender(quint16 port)
    {
        out = controller.createOSCDevice("out", "test output", "127.0.0.1", port);
        controller.addOSCOutput(out);
    }

    // Queues the command and waits until the controller has sent it.
    bool sendAndWait(const QString &command)
    {
        QSignalSpy done(&controller, &OSCController::commandComplete);
        const quint64 id = controller.sendOSC("out", command);
        if (id == OSCController::NoCommand)
            return false;
        if (!done.wait(WaitMs) && done.isEmpty())
            return false;
        return done.constFirst().constFirst().toULongLong() == id;
    }

    OSCController controller;
    OSCDevice *out = nullptr;
};

QString withoutTimeTag(const QString &line)
{
    return line.section(QLatin1Char(' '), 1);
}

} // namespace

class TestOSCController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsReachOscdump_data();
    void commandsReachOscdump();
    void wireBytesAsOscdumpReceivesThem();
    void bundlesReachOscdump();
    void unknownOrMissingOutputsQueueNothing();
    void tablesSignalOnlyRealChanges();
    void deviceWithoutServerOrWithBadPortSendsNothing();
    void deletingAnOutputDropsItsQueuedCommands();
};

void TestOSCController::initTestCase()
{
    QProcess probe;
    probe.start("oscdump", {"-h"});
    QVERIFY2(probe.waitForFinished(WaitMs), "oscdump (liblo-tools) is needed as the judge of the wire");
}

void TestOSCController::commandsReachOscdump_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("address alone") << "/a" << "/a ";
    QTest::newRow("int, float, strings") << "/x/y 1 2.5 abc 1,5" << "/x/y ifss 1 2.500000 \"abc\" \"1,5\"";
    QTest::newRow("blanks between tokens") << "/n  -7   0.25 " << "/n if -7 0.250000";
    QTest::newRow("not a number") << "/t 12a 3.x" << "/t ss \"12a\" \"3.x\"";
    QTest::newRow("beyond int range") << "/big 4294967296" << "/big s \"4294967296\"";
    QTest::newRow("utf-8 text") << QString::fromUtf8("/u gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("/u s \"gr\xc3\xbc\xc3\x9f\"");
}

void TestOSCController::commandsReachOscdump()
{
    QFETCH(QString, command);
    QFETCH(QString, decoded);

    const quint16 port = orbeltest::freeUdpPort();
    OscDump dump(port, false);
    QVERIFY(dump.started());
    Sender sender(port);
    QVERIFY(dump.waitUntilListening(sender.out));

    QVERIFY(sender.sendAndWait(command));
    QCOMPARE(withoutTimeTag(dump.takeLine()), decoded);
}

void TestOSCController::wireBytesAsOscdumpReceivesThem()
{
    const quint16 port = orbeltest::freeUdpPort();
    OscDump dump(port, true);
    QVERIFY(dump.started());
    Sender sender(port);
    QVERIFY(dump.waitUntilListening(sender.out));

    struct Case
    {
        const char *command;
        const char *bytes;
    };
    const Case commands[] = {
        {"/a", "2f610000 2c000000"},
        {"/i 1", "2f690000 2c690000 00000001"},
        {"/f 1.5", "2f660000 2c660000 3fc00000"},
        {"/s abcd", "2f730000 2c730000 61626364 00000000"},
    };
    for (const Case &c : commands) {
        QVERIFY(sender.sendAndWait(c.command));
        const QByteArray expected = QByteArray::fromHex(c.bytes);
        QCOMPARE(dump.takeRaw(expected.size()).toHex(' '), expected.toHex(' '));
    }

    // Types that commands cannot make go out through the device as packets.
    const OSCMessage typed("/d", {1.5, qlonglong(-2), true, QChar('A')});
    const QByteArray expected = QByteArray::fromHex("2f640000 2c6468 54 63000000"
                                                    "3ff80000 00000000 ffffffff fffffffe 00000041");
    QCOMPARE(typed.encoded().toHex(' '), expected.toHex(' '));
    sender.out->sendPacket(const_cast<OSCMessage *>(&typed));
    QCOMPARE(dump.takeRaw(expected.size()).toHex(' '), expected.toHex(' '));
}

void TestOSCController::bundlesReachOscdump()
{
    const quint16 port = orbeltest::freeUdpPort();
    OscDump dump(port, false);
    QVERIFY(dump.started());
    Sender sender(port);
    QVERIFY(dump.waitUntilListening(sender.out));

    // A timed bundle shows its NTP seconds; oscdump stamps an immediate one
    // with the time it read it.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    OSCBundle timed(time);
    timed.addPacket(new OSCMessage("/b/1", {1}));
    timed.addPacket(new OSCMessage("/b/2", {QString("two")}));
    QCOMPARE(timed.encoded().mid(8, 8).toHex(), QByteArray("e8fe6f8000000000"));
    sender.out->sendPacket(&timed);
    QCOMPARE(dump.takeLine(), QString("e8fe6f80.00000000 /b/1 i 1"));
    QCOMPARE(dump.takeLine(), QString("e8fe6f80.00000000 /b/2 s \"two\""));

    OSCBundle immediate;
    immediate.addPacket(new OSCMessage("/c", {0.5f}));
    QCOMPARE(immediate.encoded().left(16).toHex(), QByteArray("2362756e646c65000000000000000001"));
    sender.out->sendPacket(&immediate);
    QCOMPARE(withoutTimeTag(dump.takeLine()), QString("/c f 0.500000"));
}

void TestOSCController::unknownOrMissingOutputsQueueNothing()
{
    OSCController controller;
    QSignalSpy done(&controller, &OSCController::commandComplete);

    // No output is called "Default" yet: the default output finds nothing.
    QCOMPARE(controller.sendOSC(QString(), "/a 1"), OSCController::NoCommand);
    QTest::ignoreMessage(QtDebugMsg, "osc send error: device ' \"nowhere\" ' not found");
    QCOMPARE(controller.sendOSC("nowhere", "/a 1"), OSCController::NoCommand);
    // An input is not an output.
    QCOMPARE(controller.sendOSC("Default", "/a 1"), OSCController::NoCommand);

    // Ids of the commands that are queued differ from one another.
    OSCDevice *quiet = controller.createOSCDevice("Default", QString(), QString(), 7000);
    controller.addOSCOutput(quiet);
    const quint64 first = controller.sendOSC(QString(), "/a 1");
    const quint64 second = controller.sendOSC("Default", "/a 2");
    QVERIFY(first != OSCController::NoCommand && second != OSCController::NoCommand);
    QVERIFY(first != second);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, WaitMs);
    QCOMPARE(done.at(0).at(0).toULongLong(), first);
    QCOMPARE(done.at(1).at(0).toULongLong(), second);
}

void TestOSCController::tablesSignalOnlyRealChanges()
{
    OSCController controller;
    QCOMPARE(controller.inputNames(), QStringList{"Default"});
    QCOMPARE(controller.input("Default")->server(), QString("localhost"));
    QCOMPARE(controller.input("Default")->port(), 7555);

    QSignalSpy outputs(&controller, &OSCController::oscoutputsChanged);
    QSignalSpy inputs(&controller, &OSCController::oscinputsChanged);
    QSignalSpy defaultOutput(&controller, &OSCController::defaultOutputChanged);

    controller.deleteOutput("nothing");
    controller.deleteInput("nothing");
    controller.setDefaultOutput("Default");
    QCOMPARE(outputs.size() + inputs.size() + defaultOutput.size(), 0);

    OSCDevice *first = controller.createOSCDevice("desk", QString(), "127.0.0.1", 9000);
    QVERIFY(first->id() > controller.input("Default")->id());
    controller.addOSCOutput(first);
    // The same name again replaces the device (and frees the one replaced).
    OSCDevice *second = controller.createOSCDevice("desk", QString(), "127.0.0.1", 9001);
    controller.addOSCOutput(second);
    QCOMPARE(outputs.size(), 2);
    QCOMPARE(controller.output("desk"), second);
    controller.setDefaultOutput("desk");
    QCOMPARE(defaultOutput.size(), 1);
    QCOMPARE(controller.defaultOutput(), QString("desk"));

    controller.deleteOutput("desk");
    QCOMPARE(outputs.size(), 3);
    QCOMPARE(controller.outputNames(), QStringList());
    controller.deleteInput("Default");
    QCOMPARE(inputs.size(), 1);
}

void TestOSCController::deviceWithoutServerOrWithBadPortSendsNothing()
{
    // Devices that cannot send take commands and drop them, the queue goes on.
    OSCController controller;
    OSCDevice *noServer = controller.createOSCDevice("a", QString(), QString(), 9000);
    QVERIFY(noServer->destination().isNull());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("port 70000 is out of range"));
    OSCDevice *badPort = controller.createOSCDevice("b", QString(), "127.0.0.1", 70000);
    QVERIFY(badPort->destination().isNull());
    controller.addOSCOutput(noServer);
    controller.addOSCOutput(badPort);

    QSignalSpy done(&controller, &OSCController::commandComplete);
    controller.sendOSC("a", "/x 1");
    controller.sendOSC("b", "/x 1");
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, WaitMs);

    // Setting a server later gives the device its port.
    QSignalSpy server(noServer, &OSCDevice::serverChanged);
    noServer->setServer("localhost");
    QCOMPARE(server.size(), 1);
    QCOMPARE(noServer->destination(), QHostAddress(QHostAddress::LocalHost));
}

void TestOSCController::deletingAnOutputDropsItsQueuedCommands()
{
    // Queued commands point at their device: deleting it takes them out of
    // the queue (and waits for one being sent), so none is sent through a
    // device that is gone.
    const quint16 port = orbeltest::freeUdpPort();
    OscDump dump(port, false);
    QVERIFY(dump.started());
    Sender sender(port);
    QVERIFY(dump.waitUntilListening(sender.out));
    QSignalSpy done(&sender.controller, &OSCController::commandComplete);
    quint64 last = 0;
    for (int i = 0; i < 200; ++i)
        last = sender.controller.sendOSC("out", QStringLiteral("/n %1").arg(i));
    sender.controller.deleteOutput("out");
    QCOMPARE(sender.controller.sendOSC("out", "/late"), OSCController::NoCommand);

    // The queue goes on with other devices.
    OSCDevice *other = sender.controller.createOSCDevice("other", QString(), "127.0.0.1", port);
    sender.controller.addOSCOutput(other);
    const quint64 after = sender.controller.sendOSC("other", "/after");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.constLast().constFirst().toULongLong() == after, WaitMs);
    QVERIFY(done.size() <= 201);
    QVERIFY(last < after);
    // What went out before the deletion came in order; "/after" came last.
    int expected = 0;
    for (QString line = dump.takeLine(); !line.isEmpty(); line = dump.takeLine()) {
        if (withoutTimeTag(line) == QLatin1String("/after "))
            return;
        QCOMPARE(withoutTimeTag(line), QStringLiteral("/n i %1").arg(expected++));
    }
    QFAIL("/after did not arrive");
}

ORBEL_TEST_MAIN(TestOSCController)
#include "tst_osccontroller.moc"
