/*
 * Tests the LAN sync layer at three levels: the datagram format and its reader, the settings
 * reader, and the controller and transport over loopback UDP. Datagrams are built by hand and
 * checked byte by byte, or sent to a real controller from a test socket that stands in for the
 * other side. FakeLeader sits on the answer port and talks to a following controller. A plain
 * socket on the sync port plays followers to a leading controller. FollowerProcess runs a follower
 * in its own process, driven through stdin and read from stdout, so two players can be compared.
 * Play times are in microseconds and clocks are in milliseconds.
 */
#include "osc/syncdatagram.h"
#include "osc/synclancontroller.h"
#include "movieclips.h"
#include "player/syncplayer.h"
#include "player/synctransport.h"
#include "testsupport.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

using orbeltest::MovieClips;

namespace {

// Upper bound for socket reads, signals and process start and stop.
constexpr int WaitMs = 20000;
// libvlc reads, seeks and starts in real time on a loaded machine.
constexpr int PlayerWaitMs = 120000;
// How far the follower's play time may be from the leader's at one moment:
// the follower's own correction threshold, and the jitter of two players'
// clocks (libvlc reports the time of the picture on show every 300 ms or so).
constexpr qint64 ToleranceUs = SyncTransport::DriftToleranceUs + 70000;
// The leader's time stamp reaches the follower within a few sync ticks.
constexpr qint64 TimeStampToleranceUs = 100000;

// Every socket in these tests sends to and listens on the loopback address.
const QHostAddress localHost(QHostAddress::LocalHost);

// Broadcasts go to localhost, so sync datagrams reach sockets on this machine only. Sync and
// answer ports are two separate free ports taken from the test helper.
SyncLanSettings loopbackSettings()
{
    SyncLanSettings settings;
    settings.broadcastAddress = localHost;
    settings.syncPort = orbeltest::freeUdpPort();
    settings.answerPort = orbeltest::freeUdpPort();
    return settings;
}

// The leader's side played by the test: a socket on the answer port that
// sends datagrams to the follower and reads its answers.
struct FakeLeader
{
    // Binds the answer port on `from`, which is localhost unless a test picks another loopback
    // address to appear as a different sender. `bound` records whether the bind worked, and tests
    // check it before relying on the socket.
    explicit FakeLeader(const SyncLanSettings &s, const QHostAddress &from = localHost)
        : settings(s)
    {
        bound = socket.bind(from, settings.answerPort);
    }

    // Every datagram goes to the follower's sync port on localhost, whatever address the socket is
    // bound to.
    void send(const QByteArray &bytes) { socket.writeDatagram(bytes, localHost, settings.syncPort); }

    // Sends until the follower answers (its socket is made at its first
    // tick); the answer read.
    bool reachFollower(SyncDatagram *answer)
    {
        // A plain sync datagram with a fixed clock of 77, so the answer can be recognised by the
        // echoed clock.
        SyncDatagram sync;
        sync.sender = id;
        sync.clock = 77;
        const QByteArray bytes = sync.encode();
        QElapsedTimer timer;
        timer.start();
        // Resends every 100 ms, because datagrams sent before the follower's socket exists are
        // lost.
        while (timer.elapsed() < WaitMs) {
            send(bytes);
            if (socket.waitForReadyRead(100))
                return takeAnswer(answer);
        }
        return false;
    }

    // Pending datagrams are checked first, so an answer that is already queued is taken instead of
    // waiting for a new one. Returns false on timeout or when the answer does not decode. `raw`
    // receives the undecoded bytes so a test can check their size.
    bool takeAnswer(SyncDatagram *answer, QByteArray *raw = nullptr)
    {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(WaitMs))
            return false;
        const QByteArray bytes = socket.receiveDatagram().data();
        if (raw)
            *raw = bytes;
        QString error;
        return SyncDatagram::decode(bytes, answer, &error);
    }

    SyncLanSettings settings;
    QUuid id = QUuid::createUuid();
    QUdpSocket socket;
    bool bound = false;
};

// A command datagram from a fresh random sender. The clock and time stamp are left at their
// defaults unless the caller sets them.
SyncDatagram command(SyncCommand::Type type, quint64 time, const QByteArray &text = QByteArray())
{
    SyncDatagram datagram;
    datagram.sender = QUuid::createUuid();
    datagram.kind = SyncDatagram::Command;
    datagram.commandType = type;
    datagram.time = time;
    datagram.text = text;
    return datagram;
}

// The follower process, line by line.
class FollowerProcess
{
public:
    // Closing stdin lets the follower end by itself. If it has not ended within WaitMs it is
    // killed and waited on again.
    ~FollowerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(WaitMs))
            m_process.kill();
        m_process.waitForFinished(WaitMs);
    }

    // Starts the follower program with the sync and answer ports as arguments. Its first line must
    // be "ready" followed by its UUID, and that UUID is what leader-side tests look for among the
    // controller's peers.
    bool start(const SyncLanSettings &settings)
    {
        m_process.start(QStringLiteral(ORBEL_SYNC_FOLLOWER),
                        {QString::number(settings.syncPort), QString::number(settings.answerPort)});
        const QString ready = line(WaitMs);
        uuid = QUuid(ready.section(QLatin1Char(' '), 1));
        return ready.startsWith(QLatin1String("ready ")) && !uuid.isNull();
    }

    // The next line the follower told, other than answers to "time".
    QString line(int timeoutMs = PlayerWaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls every 200 ms until a whole line is there. It stops early once the process has
        // ended. On failure it returns a text holding the process's stderr, which matches no
        // expected line, so the comparison fails and shows why.
        while (timer.elapsed() < timeoutMs) {
            if (m_process.canReadLine())
                return QString::fromUtf8(m_process.readLine()).trimmed();
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(200);
        }
        return QStringLiteral("(nothing; stderr: %1)").arg(QString::fromUtf8(m_process.readAllStandardError()));
    }

    // One reading of the follower's state: play time in µs (-1 when the reply was not understood),
    // its monotonic clock in ms, the last leader time stamp it holds, and whether it plays.
    struct Sample
    {
        qint64 time = -1;
        qint64 clockMs = 0;
        quint64 ts = 0;
        bool playing = false;
    };
    Sample sample()
    {
        // Asks for "time" and expects five words back: "time", the play time, the clock, the
        // stamp, and 1 or 0 for playing.
        m_process.write("time\n");
        const QStringList fields = line(WaitMs).split(QLatin1Char(' '));
        Sample s;
        if (fields.size() == 5 && fields.at(0) == QLatin1String("time")) {
            s.time = fields.at(1).toLongLong();
            s.clockMs = fields.at(2).toLongLong();
            s.ts = fields.at(3).toULongLong();
            s.playing = fields.at(4) == QLatin1String("1");
        }
        return s;
    }

    // Reading stderr consumes it, so each call appends to m_stderr. Repeated calls inside a retry
    // loop therefore still see everything written so far.
    QByteArray errors() { return m_stderr += m_process.readAllStandardError(); }

    QUuid uuid;

private:
    QProcess m_process;
    QByteArray m_stderr;
};

// The leader's play time at a moment of the monotonic clock, from its
// player's time read just now.
qint64 leaderTimeAt(SyncPlayer *player, qint64 clockMs)
{
    // Moves the leader's current time back or forward by the clock difference. For example, player
    // time 5,000,000 µs with now at 1000 ms and a sample at 990 ms gives 5,000,000 + (990 - 1000)
    // × 1000 = 4,990,000.
    const qint64 now = SyncLanController::clockMs();
    return player->time() + (clockMs - now) * 1000;
}

// A controller that only carries what the test gives it: a follower's view
// of a leader whose time stamp the test sets.
class StampController : public SyncControllerBase
{
public:
    // Sets `master` to false so the transport acts as a follower. The overrides below send
    // nothing, so `ts` and the signals come only from the test.
    StampController()
        : SyncControllerBase(new QThread)
    {
        master = false;
    }
    void startSync(bool) override {}
    void sendSync() override {}
    void sendCommand(SyncCommand::Type, quint64, const QByteArray &) override {}
};

} // namespace

class TestSyncLanController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void datagramLayout();
    void datagramReaderRefusesWhatItCannotTrust_data();
    void datagramReaderRefusesWhatItCannotTrust();
    void settingsAreCheckedWhenRead();
    void leaderEntriesCarryExtraDelays_data();
    void leaderEntriesCarryExtraDelays();
    void followerAnswersAndTurnsCommandsIntoSignals();
    void followerTakesOnlyItsOwnEntry();
    void malformedDatagramsAreDroppedWithALogLine();
    void acceptedMasterKeepsOtherSendersOut();
    void leaderCountsFollowersAndTellsTheirDelays();
    void followerSendsNoCommand();
    void receivedOpenIsCheckedBeforeItOpens();
    void followerCatchesUpWithTheLeader();
    void twoProcessesPlayInStep();
};

void TestSyncLanController::initTestCase()
{
    // Sync datagrams come every 5 ms, each with its debug line.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // Every player test needs the generated clips, so a missing clip fails the whole run here.
    QVERIFY2(!MovieClips::shared().ramp().isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
}

void TestSyncLanController::datagramLayout()
{
    // 5,000,000 is 0x4C4B40, which shows up as its little-endian bytes at offset 56, after the
    // command type.
    SyncDatagram datagram = command(SyncCommand::Seek, 5000000, "clip.mp4");
    datagram.sender = QUuid(0x01020304, 0x0506, 0x0708, 9, 10, 11, 12, 13, 14, 15, 16);
    datagram.clock = 0x1122334455667788LL;
    datagram.ts = 42;
    datagram.entries = {{QUuid(0xa0a1a2a3, 0xb0b1, 0xc0c1, 1, 2, 3, 4, 5, 6, 7, 8), -6}};
    const QByteArray bytes = datagram.encode();
    // 48 bytes of header, a command block of 1040 (two 8-byte fields and a 1024-byte text), and
    // one entry of 20 bytes (a 16-byte UUID and a 4-byte delay) make 1108.
    QCOMPARE(bytes.size(), 48 + 1040 + 20);
    QCOMPARE(bytes.left(48).toHex(' '),
             QByteArray("04 03 02 01 06 05 08 07 09 0a 0b 0c 0d 0e 0f 10 01 00 00 00 00 00 00 00 "
                        "88 77 66 55 44 33 22 11 2a 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));
    QCOMPARE(bytes.mid(48, 24).toHex(' '),
             QByteArray("04 00 00 00 00 00 00 00 40 4b 4c 00 00 00 00 00 63 6c 69 70 2e 6d 70 34"));
    // The text field runs from offset 64 to 1088. "clip.mp4" fills bytes 64 to 72, and everything
    // after it up to the entries must be zero.
    QVERIFY(bytes.mid(72, 1088 - 72).count('\0') == 1088 - 72);
    QCOMPARE(bytes.mid(1088).toHex(' '),
             QByteArray("a3 a2 a1 a0 b1 b0 c1 c0 01 02 03 04 05 06 07 08 fa ff ff ff"));

    SyncDatagram read;
    QString error;
    QVERIFY(SyncDatagram::decode(bytes, &read, &error));
    QCOMPARE(read.sender, datagram.sender);
    QCOMPARE(read.commandType, int(SyncCommand::Seek));
    QCOMPARE(read.time, quint64(5000000));
    QCOMPARE(read.text, QByteArray("clip.mp4"));
    QCOMPARE(read.entries, datagram.entries);

    // The field holds 1023 bytes and the terminating zero: longer is refused,
    // not cut (a cut name would open another file).
    QVERIFY(!command(SyncCommand::Open, 0, QByteArray(1023, 'a')).encode().isEmpty());
    // 1024 bytes leave no room for the terminating zero, so encode returns an empty array and sets
    // the error.
    QVERIFY(command(SyncCommand::Open, 0, QByteArray(1024, 'a')).encode(&error).isEmpty());
    QVERIFY2(error.contains("does not fit"), qPrintable(error));
}

void TestSyncLanController::datagramReaderRefusesWhatItCannotTrust_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    SyncDatagram sync;
    const QByteArray header = sync.encode();
    // Writes an entry count as a little-endian qint32 at offset 40, where the header keeps it.
    const auto withCount = [&](const QByteArray &base, qint32 count) {
        QByteArray bytes = base;
        qToLittleEndian<qint32>(count, bytes.data() + 40);
        return bytes;
    };
    // Each row pairs bytes with the exact error text the reader must give for them.
    QTest::newRow("empty") << QByteArray() << "0 bytes are shorter than the header of 48";
    QTest::newRow("47 bytes") << header.left(47) << "47 bytes are shorter than the header of 48";
    QTest::newRow("negative count") << withCount(header, -1) << "a negative entry count (-1)";
    // 48 + 20 x 2^31-1 wraps a 32-bit sum to a small number.
    QTest::newRow("count beyond 32 bits") << withCount(header, 0x7fffffff)
                                          << "48 bytes are shorter than the 42949672988 its header declares";
    // 48 + 20 = 68 bytes hold one entry, while a count of 2 declares 48 + 2 × 20 = 88.
    QTest::newRow("one entry missing") << withCount(header + QByteArray(20, 'x'), 2)
                                       << "68 bytes are shorter than the 88 its header declares";
    QByteArray commandHeader = header;
    // A kind byte of 1 at offset 16 marks a command. A command needs 48 + 1040 = 1088 bytes, but
    // only the header is there.
    commandHeader[16] = 1;
    QTest::newRow("command without block") << commandHeader
                                           << "48 bytes are shorter than the 1088 its header declares";
}

void TestSyncLanController::datagramReaderRefusesWhatItCannotTrust()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    SyncDatagram read;
    QString error;
    // decode must fail, and the error must name the exact reason.
    QVERIFY(!SyncDatagram::decode(bytes, &read, &error));
    QCOMPARE(error, reason);
}

void TestSyncLanController::settingsAreCheckedWhenRead()
{
    orbeltest::TempFolder folder;
    // An empty settings file gives the defaults: broadcast address, ports 23237 and 23238, and no
    // accepted master.
    QSettings settings(folder.file("settings.ini"), QSettings::IniFormat);
    SyncLanSettings read = SyncLanSettings::fromSettings(settings);
    QCOMPARE(read.broadcastAddress, QHostAddress(QHostAddress::Broadcast));
    QCOMPARE(read.syncPort, quint16(23237));
    QCOMPARE(read.answerPort, quint16(23238));
    QVERIFY(read.acceptedMaster.isNull());

    settings.setValue("lansync/broadcastAddress", "192.168.7.255");
    settings.setValue("lansync/syncPort", 24000);
    settings.setValue("lansync/acceptedMaster", "192.168.7.1");
    // What is no port or no address leaves the default, with a warning.
    settings.setValue("lansync/answerPort", 70000);
    // 70000 is above 65535, so the answer port keeps its default of 23238 while the other values
    // are taken.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setting \"lansync/answerPort\" is no UDP port"));
    read = SyncLanSettings::fromSettings(settings);
    QCOMPARE(read.broadcastAddress, QHostAddress("192.168.7.255"));
    QCOMPARE(read.syncPort, quint16(24000));
    QCOMPARE(read.answerPort, quint16(23238));
    QCOMPARE(read.acceptedMaster, QHostAddress("192.168.7.1"));

    settings.setValue("lansync/broadcastAddress", "everyone");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setting \"lansync/broadcastAddress\" is no address"));
    // The answer port is still 70000, so reading warns about it again. Both warnings must be
    // expected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lansync/answerPort"));
    QCOMPARE(SyncLanSettings::fromSettings(settings).broadcastAddress, QHostAddress(QHostAddress::Broadcast));
}

void TestSyncLanController::leaderEntriesCarryExtraDelays_data()
{
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QList<int>>("extra");
    QTest::addColumn<int>("largest");

    QTest::newRow("no followers") << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("10 and 4") << QList<int>{10, 4} << QList<int>{0, 6} << 10;
    QTest::newRow("all equal") << QList<int>{3, 3, 3} << QList<int>{0, 0, 0} << 3;
}

// Each follower's extra delay is the largest delay minus its own. With 10 and 4 the largest is 10,
// giving 0 and 6. With no followers the largest is 0.
void TestSyncLanController::leaderEntriesCarryExtraDelays()
{
    QFETCH(QList<int>, delays);
    QFETCH(QList<int>, extra);
    QFETCH(int, largest);
    QHash<QUuid, int> peers;
    QList<QUuid> ids;
    for (int delay : delays) {
        ids << QUuid::createUuid();
        peers.insert(ids.last(), delay);
    }
    // Starts at -1 so the test shows that peerEntriesFor sets it even when there are no followers.
    int most = -1;
    const QVector<SyncDatagram::PeerEntry> entries = SyncLanController::peerEntriesFor(peers, &most);
    QCOMPARE(most, largest);
    QCOMPARE(entries.size(), delays.size());
    for (const SyncDatagram::PeerEntry &entry : entries)
        QCOMPARE(entry.extraDelay, extra.at(ids.indexOf(entry.id)));
}

void TestSyncLanController::followerAnswersAndTurnsCommandsIntoSignals()
{
    const SyncLanSettings settings = loopbackSettings();
    FakeLeader leader(settings);
    QVERIFY(leader.bound);
    SyncLanController follower;
    follower.setSettings(settings);
    QSignalSpy opens(&follower, &SyncControllerBase::open);
    QSignalSpy starts(&follower, &SyncControllerBase::start);
    QSignalSpy pauses(&follower, &SyncControllerBase::pause);
    QSignalSpy seeks(&follower, &SyncControllerBase::seek);
    QSignalSpy nexts(&follower, &SyncControllerBase::next);
    QSignalSpy prevs(&follower, &SyncControllerBase::prev);
    // false makes the controller a follower. It answers on the answer port and turns commands into
    // signals.
    follower.startSync(false);

    SyncDatagram answer;
    QVERIFY(leader.reachFollower(&answer));
    // The first answer names the follower and echoes the clock of 77.
    QCOMPARE(answer.sender, follower.uuid());
    QCOMPARE(answer.clock, qint64(77));

    // Type 7 is no known command. It must still be answered, and it must add nothing to the spies
    // checked below.
    const SyncDatagram commands[] = {
        command(SyncCommand::Seek, 5000000), command(SyncCommand::Start, 5000000),
        command(SyncCommand::Pause, 0),      command(SyncCommand::Open, 0, "/media/one clip.mp4"),
        command(SyncCommand::Next, 0),       command(SyncCommand::Prev, 0),
        command(SyncCommand::Type(7), 0),
    };
    for (const SyncDatagram &c : commands) {
        SyncDatagram sent = c;
        sent.clock = 1234;
        sent.ts = 99;
        leader.send(sent.encode());
        // Every command is answered with a header alone, the clock echoed.
        QByteArray raw;
        QVERIFY(leader.takeAnswer(&answer, &raw));
        QCOMPARE(raw.size(), 48);
        QCOMPARE(answer.clock, qint64(1234));
        QCOMPARE(answer.ts, quint64(99));
        QCOMPARE(answer.entries.size(), 0);
    }
    // Prev is the last command that has a signal. Datagrams are handled in order, so once it
    // arrives the others have too.
    QTRY_COMPARE_WITH_TIMEOUT(prevs.size(), 1, WaitMs);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks.at(0).at(0).toULongLong(), qulonglong(5000000));
    QCOMPARE(starts.size(), 1);
    // The start signal carries the command time as an int, here 5,000,000.
    QCOMPARE(starts.at(0).at(0).toInt(), 5000000);
    QCOMPARE(pauses.size(), 1);
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.at(0).at(0).toByteArray(), QByteArray("/media/one clip.mp4"));
    QCOMPARE(nexts.size(), 1);
    // The follower keeps the time stamp of the last datagram it read, here 99.
    QCOMPARE(follower.ts.load(), quint64(99));
}

void TestSyncLanController::followerTakesOnlyItsOwnEntry()
{
    const SyncLanSettings settings = loopbackSettings();
    FakeLeader leader(settings);
    SyncLanController follower;
    follower.setSettings(settings);
    follower.startSync(false);
    SyncDatagram answer;
    QVERIFY(leader.reachFollower(&answer));

    SyncDatagram sync;
    // Two entries carry the follower's UUID. A delay of 6 afterwards means the first matching
    // entry is the one taken.
    sync.entries = {{QUuid::createUuid(), 3}, {follower.uuid(), 6}, {follower.uuid(), 9}};
    leader.send(sync.encode());
    QVERIFY(leader.takeAnswer(&answer));
    QCOMPARE(follower.delay.load(), 6);

    // Entries for others only: the delay stays.
    sync.entries = {{QUuid::createUuid(), 1}};
    leader.send(sync.encode());
    QVERIFY(leader.takeAnswer(&answer));
    QCOMPARE(follower.delay.load(), 6);
}

void TestSyncLanController::malformedDatagramsAreDroppedWithALogLine()
{
    const SyncLanSettings settings = loopbackSettings();
    FakeLeader leader(settings);
    SyncLanController follower;
    follower.setSettings(settings);
    QSignalSpy seeks(&follower, &SyncControllerBase::seek);
    follower.startSync(false);
    SyncDatagram answer;
    QVERIFY(leader.reachFollower(&answer));

    // A header with a count of -5 at offset 40.
    QByteArray negative = SyncDatagram().encode();
    qToLittleEndian<qint32>(-5, negative.data() + 40);
    QByteArray commandWithoutBlock = SyncDatagram().encode();
    commandWithoutBlock[16] = 1;
    // Expected warnings must be registered before the datagrams arrive. "not a packet" is 12 bytes
    // long.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^LAN sync: datagram from 127\\.0\\.0\\.1 dropped: "
                                                          "12 bytes are shorter than the header of 48$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped: a negative entry count \\(-5\\)$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped: 48 bytes are shorter than the 1088"));
    leader.send("not a packet");
    leader.send(negative);
    leader.send(commandWithoutBlock);
    // Datagrams are read in order: once the sound one acts, the others were
    // dropped, and none of them was answered.
    leader.send(command(SyncCommand::Seek, 7).encode());
    // The seek may already have been emitted before wait() starts, so a count of 1 is also
    // accepted.
    QVERIFY(seeks.wait(WaitMs) || seeks.size() == 1);
    QVERIFY(leader.takeAnswer(&answer));
    // The only answer was for the seek, so none of the three malformed datagrams got one.
    QVERIFY(!leader.socket.hasPendingDatagrams());
}

void TestSyncLanController::acceptedMasterKeepsOtherSendersOut()
{
    SyncLanSettings settings = loopbackSettings();
    settings.acceptedMaster = QHostAddress("127.0.0.2");
    SyncLanController follower;
    follower.setSettings(settings);
    QSignalSpy seeks(&follower, &SyncControllerBase::seek);
    follower.startSync(false);

    FakeLeader leader(settings, QHostAddress("127.0.0.2"));
    QVERIFY(leader.bound);
    SyncDatagram answer;
    QVERIFY(leader.reachFollower(&answer));

    // Another sender on the same machine is refused before anything acts.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^LAN sync: datagram from 127\\.0\\.0\\.1 ignored: "
                                                          "the leader is 127\\.0\\.0\\.2$"));
    QUdpSocket stranger;
    // The stranger's seek of 1 is sent first. Only the leader's seek of 2 may reach the signal.
    stranger.writeDatagram(command(SyncCommand::Seek, 1).encode(), localHost, settings.syncPort);
    leader.send(command(SyncCommand::Seek, 2).encode());
    QVERIFY(leader.takeAnswer(&answer));
    QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, WaitMs);
    QCOMPARE(seeks.at(0).at(0).toULongLong(), qulonglong(2));
}

void TestSyncLanController::leaderCountsFollowersAndTellsTheirDelays()
{
    // The test plays two followers on the sync port: one that answers at
    // once and one whose answers echo a clock 40 ms old.
    const SyncLanSettings settings = loopbackSettings();
    QUdpSocket followers;
    // Bound on the sync port, this socket receives the leader's broadcasts and sends answers to
    // the answer port.
    QVERIFY(followers.bind(localHost, settings.syncPort));
    SyncLanController leader;
    leader.setSettings(settings);
    // true makes the controller the leader. It sends sync datagrams and measures followers from
    // their echoed clocks.
    leader.startSync(true);

    const QUuid quick = QUuid::createUuid();
    const QUuid slow = QUuid::createUuid();
    // Decodes the next sync datagram from the leader, or returns false after WaitMs.
    const auto nextSync = [&](SyncDatagram *sync) {
        if (!followers.hasPendingDatagrams() && !followers.waitForReadyRead(WaitMs))
            return false;
        QString error;
        return SyncDatagram::decode(followers.receiveDatagram().data(), sync, &error);
    };
    const auto answer = [&](const QUuid &id, qint64 clock) {
        SyncDatagram reply;
        reply.sender = id;
        reply.clock = clock;
        followers.writeDatagram(reply.encode(), localHost, settings.answerPort);
    };
    SyncDatagram sync;
    QVERIFY(nextSync(&sync));
    QCOMPARE(sync.sender, leader.uuid());
    // The first sync has no follower entries, and the leader's delay is 0.
    QCOMPARE(sync.entries.size(), 0);
    QCOMPARE(leader.delay.load(), 0);

    answer(quick, sync.clock);
    answer(slow, sync.clock - 40);
    // An echo from the future is no round trip.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^LAN sync: answer from 127\\.0\\.0\\.1 dropped: its "
                                                          "round trip of -\\d+ ms is no measurement$"));
    // An echo 100,000 ms ahead gives a negative round trip. It is dropped with a warning, so only
    // two peers are counted.
    answer(QUuid::createUuid(), sync.clock + 100000);
    QTRY_COMPARE_WITH_TIMEOUT(leader.peers().size(), 2, WaitMs);
    const QHash<QUuid, int> peers = leader.peers();
    // The echo 40 ms in the past must give the slow follower at least 20 and at least 19 more than
    // the quick one. The 1 ms allows for the quick answer's own time on the way.
    QVERIFY2(peers.value(slow) >= 20 && peers.value(slow) - peers.value(quick) >= 19,
             qPrintable(QStringLiteral("%1 %2").arg(peers.value(slow)).arg(peers.value(quick))));

    // The following datagrams carry both entries: the slow one acts at once,
    // the quick one waits for the difference; the leader's delay is the
    // slow one's.
    do {
        // Syncs sent before both answers arrived carry fewer entries and are skipped.
        QVERIFY(nextSync(&sync));
    } while (sync.entries.size() < 2);
    int largest = 0;
    QVector<SyncDatagram::PeerEntry> expected = SyncLanController::peerEntriesFor(peers, &largest);
    const auto byId = [](const SyncDatagram::PeerEntry &a, const SyncDatagram::PeerEntry &b) {
        return a.id < b.id;
    };
    // Both lists are sorted by id because the entries come from a hash and their order is not
    // fixed.
    std::sort(expected.begin(), expected.end(), byId);
    std::sort(sync.entries.begin(), sync.entries.end(), byId);
    QCOMPARE(sync.entries, expected);
    QCOMPARE(leader.delay.load(), peers.value(slow));
}

void TestSyncLanController::followerSendsNoCommand()
{
    const SyncLanSettings settings = loopbackSettings();
    FakeLeader leader(settings);
    SyncLanController follower;
    follower.setSettings(settings);
    QSignalSpy seeks(&follower, &SyncControllerBase::seek);
    follower.startSync(false);
    SyncDatagram answer;
    QVERIFY(leader.reachFollower(&answer));

    // Had the follower sent its command, it would hear it itself, before
    // the leader's.
    QMetaObject::invokeMethod(&follower, "sendCommand", Q_ARG(SyncCommand::Type, SyncCommand::Seek),
                              Q_ARG(quint64, 11), Q_ARG(QByteArray, QByteArray()));
    // A blocking call returns only after the queued sendCommand has run, so any datagram it sent
    // would come before the leader's seek of 22.
    QMetaObject::invokeMethod(&follower, [] {}, Qt::BlockingQueuedConnection);
    leader.send(command(SyncCommand::Seek, 22).encode());
    QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, WaitMs);
    QCOMPARE(seeks.at(0).at(0).toULongLong(), qulonglong(22));
}

void TestSyncLanController::receivedOpenIsCheckedBeforeItOpens()
{
    const QString clip = MovieClips::shared().ramp();
    QString reason;
    // An existing clip's path comes back as is.
    QCOMPARE(SyncTransport::acceptedPath(clip.toUtf8(), &reason), clip);

    // Each refused name must give an empty path and a reason that starts with the given text. A
    // folder that exists still counts as no file.
    const struct
    {
        QByteArray text;
        const char *reason;
    } refused[] = {
        {QByteArray(), "no media named"},
        {QByteArray("/no/such/clip.mp4"), "no file /no/such/clip.mp4 on this machine"},
        {QByteArray("\xff\xfe"), "the media name is not UTF-8"},
        {QFileInfo(clip).absolutePath().toUtf8(), "no file"},
    };
    for (const auto &r : refused) {
        QVERIFY(SyncTransport::acceptedPath(r.text, &reason).isEmpty());
        QVERIFY2(reason.startsWith(QLatin1String(r.reason)), qPrintable(reason));
    }
}

void TestSyncLanController::followerCatchesUpWithTheLeader()
{
    StampController controller;
    SyncTransport follower(&controller);
    QSignalSpy opened(&follower, &SyncTransport::opened);
    // Opening a 40 s clip through the controller's signal is what makes the transport load it.
    emit controller.open(MovieClips::shared().ramp(40).toUtf8());
    QVERIFY(opened.wait(PlayerWaitMs));
    emit controller.start(0);

    // The leader plays 4 s ahead of the follower's start, and on in real time.
    QElapsedTimer leaderClock;
    leaderClock.start();
    // The leader's time in µs: 4 s ahead of the start, plus the time passed. For example, 500 ms
    // after the start it is 4,500,000.
    const auto leaderTime = [&] { return 4000000 + leaderClock.elapsed() * 1000; };
    QTimer stamps;
    connect(&stamps, &QTimer::timeout, [&] { controller.ts = quint64(leaderTime()); });
    // Stamps arrive at the controller's own tick rate, as they would from a leader.
    stamps.start(SyncLanController::TickMs);

    SyncPlayer *player = follower.player();
    qint64 offset = 0;
    const auto nearLeader = [&] {
        offset = player->time() - leaderTime();
        return player->isPlaying() && qAbs(offset) <= ToleranceUs;
    };
    // First the follower has to come within ToleranceUs of the leader by its own corrections. The
    // five checks after that require it to stay there.
    QTRY_VERIFY2_WITH_TIMEOUT(nearLeader(), qPrintable(QStringLiteral("the follower is %1 us off").arg(offset)),
                              PlayerWaitMs);
    for (int i = 0; i < 5; ++i)
        QVERIFY2(nearLeader(), qPrintable(QStringLiteral("the follower is %1 us off").arg(offset)));
}

void TestSyncLanController::twoProcessesPlayInStep()
{
    const QString clip = MovieClips::shared().ramp(40);
    QVERIFY(!clip.isEmpty());
    const SyncLanSettings settings = loopbackSettings();

    FollowerProcess follower;
    // The process must print its ready line with a UUID before anything is sent.
    QVERIFY(follower.start(settings));

    SyncLanController controller;
    controller.setSettings(settings);
    SyncTransport leader(&controller);
    controller.startSync(true);
    // The leader must count the follower process as a peer before commands are sent. Otherwise the
    // follower's delay would not be part of the commands yet.
    QTRY_VERIFY_WITH_TIMEOUT(controller.peers().contains(follower.uuid), WaitMs);

    QSignalSpy opened(&leader, &SyncTransport::opened);
    leader.open(clip);
    // The follower reports each command it acts on as a line, in the order it acts on them.
    QCOMPARE(follower.line(), "opened " + clip);
    QVERIFY(opened.size() == 1 || opened.wait(PlayerWaitMs));
    SyncPlayer *player = leader.player();

    leader.seek(3000000);
    QCOMPARE(follower.line(), QString("seek 3000000"));
    leader.start();
    QCOMPARE(follower.line(), QString("start"));
    // libvlc takes its own while to play from a new place in each process:
    // the follower comes within the tolerance of the leader by its own
    // corrections, and stays there. The leader's time stamp reaches it.
    qint64 offset = 0;
    const auto nearLeader = [&] {
        const FollowerProcess::Sample s = follower.sample();
        const qint64 leaderTime = leaderTimeAt(player, s.clockMs);
        offset = s.time - leaderTime;
        // Both must play, the offset must be within ToleranceUs, and the follower's last stamp
        // must be within 100 ms of the leader's time at the moment of the sample.
        return s.playing && player->isPlaying() && qAbs(offset) <= ToleranceUs
               && qAbs(qint64(s.ts) - leaderTime) <= TimeStampToleranceUs;
    };
    QTRY_VERIFY_WITH_TIMEOUT(nearLeader(), PlayerWaitMs);
    for (int i = 0; i < 5; ++i)
        QVERIFY2(nearLeader(), qPrintable(QStringLiteral("the follower is %1 us off").arg(offset)));

    leader.pause();
    QCOMPARE(follower.line(), QString("pause"));
    leader.seek(9000000);
    QCOMPARE(follower.line(), QString("seek 9000000"));
    // The leader must have stopped and finished seeking before positions are compared.
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying() && !player->isSeeking(), PlayerWaitMs);
    // Both come to stand at the new place (a standing player plays on to
    // the new place's picture before it stands).
    const auto standsWithLeader = [&] {
        const FollowerProcess::Sample s = follower.sample();
        offset = s.time - player->time();
        // Compares against the leader's time read now, since both stand still.
        return !s.playing && qAbs(offset) <= ToleranceUs;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(standsWithLeader(), qPrintable(QStringLiteral("the follower is %1 us off").arg(offset)),
                              PlayerWaitMs);

    QSignalSpy nexts(&leader, &SyncTransport::nextRequested);
    leader.next();
    QCOMPARE(follower.line(), QString("next"));
    leader.prev();
    QCOMPARE(follower.line(), QString("prev"));
    // Here too they act after the leader's delay.
    QTRY_COMPARE_WITH_TIMEOUT(nexts.size(), 1, WaitMs);

    // A malformed datagram on the follower's port is dropped with a log line
    // and leaves it following.
    QUdpSocket stranger;
    // 20 bytes are below the header size of 48. The start that follows shows the follower still
    // acts on the leader.
    stranger.writeDatagram(QByteArray(20, 'x'), localHost, settings.syncPort);
    leader.start();
    QCOMPARE(follower.line(), QString("start"));
    // The follower's warning appears on its stderr. errors() keeps what was already read, so
    // retries see the whole text.
    QTRY_VERIFY_WITH_TIMEOUT(
        follower.errors().contains("LAN sync: datagram from 127.0.0.1 dropped: 20 bytes are shorter than the header of 48"),
        WaitMs);
}

ORBEL_TEST_MAIN(TestSyncLanController)
#include "tst_synclancontroller.moc"
