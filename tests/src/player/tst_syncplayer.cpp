// The player engine on real libvlc, on clips that ffmpeg makes.
#include "movieclips.h"
#include "player/callbackshandler.h"
#include "player/syncplayer.h"
#include "testsupport.h"
#include "utils/glloader.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <future>
#include <thread>

using orbeltest::MovieClips;

namespace {

constexpr int LoadTimeoutMs = 90000;
constexpr int PlayTimeoutMs = 90000;
constexpr qint64 Frame = 40000;

#ifndef GL_PIXEL_UNPACK_BUFFER
#define GL_PIXEL_UNPACK_BUFFER 0x88EC
#endif

bool near(const QColor &c, int r, int g, int b, int tolerance = 16)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance
           && std::abs(c.blue() - b) <= tolerance;
}

QByteArray listed(const QVector<int> &indexes)
{
    QByteArray text;
    for (int index : indexes)
        text += QByteArray::number(index) + ' ';
    return text;
}

QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toLatin1();
}

// A player on one clip, loaded without GL: every picture stays in the
// player's own memory. The frame index of every ramp picture is noted.
class PlayerRun
{
public:
    explicit PlayerRun(const QString &path)
        : player(path, nullptr, false)
    {
        QObject::connect(
            &player, &SyncPlayer::frameReady, &player,
            [this](SyncPlayer *p) {
                const int index = MovieClips::rampIndex(p->latestPicture());
                QMutexLocker lock(&mutex);
                indexes << index;
            },
            Qt::DirectConnection);
    }
    ~PlayerRun() { player.unload(); }

    bool load(QOpenGLContext *context = nullptr, SyncPlayer::BufferProvider getBuffer = nullptr,
              SyncPlayer::BufferRelease frameDone = nullptr)
    {
        QSignalSpy loaded(&player, &SyncPlayer::loaded);
        player.load(context, std::move(getBuffer), std::move(frameDone));
        return loaded.wait(LoadTimeoutMs);
    }

    int lastIndex()
    {
        QMutexLocker lock(&mutex);
        return indexes.isEmpty() ? -1 : indexes.last();
    }
    QVector<int> takeIndexes()
    {
        QMutexLocker lock(&mutex);
        QVector<int> taken;
        taken.swap(indexes);
        return taken;
    }

    SyncPlayer player;
    // Pictures come on libvlc's thread: the spy goes only after the player
    // has been unloaded.
    QSignalSpy frames {&player, &SyncPlayer::frameReady};
    QMutex mutex;
    QVector<int> indexes;
};

} // namespace

class TestSyncPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void instanceStartsWithItsOptions();
    void colourClips_data();
    void colourClips();
    void widePictureKeepsItsSize();
    void alphaPicturesComeAsRGBA();
    void optionsFromOutsidePassTheAllowList();
    void filesWithoutPicture_data();
    void filesWithoutPicture();
    void failedLinkTellsItsOwnReason();
    void transport();
    void playTimeIsThePictureShown();
    void loopRange();
    void loopRangeChangedWhilePlaying();
    void shortClipLoopsForEver();
    void picturesReachTheOwnersBuffers();
    void bufferThatCannotBeMappedIsGivenBack();
    void stopWhileAPictureIsWrittenGivesTheBufferBack();
};

void TestSyncPlayer::initTestCase()
{
    QVERIFY(MovieClips::shared().isValid());
    QVERIFY2(!MovieClips::shared().ramp().isEmpty(), "ffmpeg is missing (scripts/install-deps.sh)");
}

void TestSyncPlayer::instanceStartsWithItsOptions()
{
    QVERIFY(SyncPlayer::vlcInstance());
    QCOMPARE(SyncPlayer::vlcInstance(), SyncPlayer::vlcInstance());
    const QStringList options = SyncPlayer::instanceOptions();
    QCOMPARE(options.size(), 21);
    QCOMPARE(options.first(), QStringLiteral("--intf=dummy"));
    QCOMPARE(options.last(), QStringLiteral("--deinterlace-mode=yadif"));
}

void TestSyncPlayer::colourClips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    // What H.264 in 4:2:0 keeps of the three primaries.
    QTest::newRow("red") << "red" << QColor(254, 0, 0);
    QTest::newRow("green") << "green" << QColor(0, 128, 0);
    QTest::newRow("blue") << "blue" << QColor(0, 0, 254);
}

// libvlc 3 writes RV24 pictures with the red byte first.
void TestSyncPlayer::colourClips()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    PlayerRun run(MovieClips::shared().colour(name));
    QVERIFY(run.load());
    SyncPlayer &p = run.player;
    QVERIFY(p.isLoaded());
    QVERIFY(p.failureReason().isEmpty());
    QVERIFY(SyncPlayer::unplayableReason(MovieClips::shared().colour(name)).isEmpty());
    QVERIFY2(p.codec().contains(QLatin1String("H264")), qPrintable(p.codec()));
    QCOMPARE(p.fps(), 25.0f);
    QVERIFY2(qAbs(p.duration() - 2000000) <= 100000, QByteArray::number(p.duration()));
    QVERIFY(!p.hasAudio());

    p.start();
    QVERIFY(run.frames.wait(PlayTimeoutMs));
    QCOMPARE(p.frameSize(), QSize(64, 48));
    QCOMPARE(p.pitch(), 192);
    QCOMPARE(p.lines(), 66);
    QVERIFY(!p.hasAlpha());
    const QImage picture = p.latestPicture();
    QCOMPARE(picture.size(), QSize(64, 48));
    const QColor shown = picture.pixelColor(32, 24);
    QVERIFY2(near(shown, colour.red(), colour.green(), colour.blue()), describe(shown));
}

// libvlc proposes its padded decoding size (1920 x 1090 here) and would
// scale the picture into it; the player asks for the movie's own size.
void TestSyncPlayer::widePictureKeepsItsSize()
{
    PlayerRun run(MovieClips::shared().wide());
    QVERIFY(run.load());
    run.player.start();
    QVERIFY(run.frames.wait(PlayTimeoutMs));
    QCOMPARE(run.player.frameSize(), QSize(1918, 1080));
    QCOMPARE(run.player.pitch(), 5760);
    QCOMPARE(run.player.lines(), 1090);
    const QImage picture = run.player.latestPicture();
    QCOMPARE(picture.size(), QSize(1918, 1080));
    const struct {
        QPoint at;
        QColor colour;
    } probes[] = {
        {{1905, 500}, QColor(0, 0, 254)},    {{1912, 500}, QColor(254, 254, 254)},
        {{1917, 500}, QColor(254, 254, 254)}, {{960, 1068}, QColor(0, 0, 254)},
        {{960, 1074}, QColor(254, 254, 0)},   {{960, 1079}, QColor(254, 254, 0)},
    };
    for (const auto &probe : probes) {
        const QColor c = picture.pixelColor(probe.at);
        QVERIFY2(near(c, probe.colour.red(), probe.colour.green(), probe.colour.blue(), 24),
                 describe(c) + " at " + QByteArray::number(probe.at.x()) + "," + QByteArray::number(probe.at.y()));
    }
}

void TestSyncPlayer::alphaPicturesComeAsRGBA()
{
    PlayerRun run(MovieClips::shared().alpha());
    QVERIFY(run.load());
    run.player.start();
    QVERIFY(run.frames.wait(PlayTimeoutMs));
    QVERIFY(run.player.hasAlpha());
    QCOMPARE(run.player.pitch(), 256);
    const QImage picture = run.player.latestPicture();
    QCOMPARE(picture.format(), QImage::Format_RGBA8888);
    const QColor c = picture.pixelColor(10, 10);
    QVERIFY2(near(c, 255, 0, 0, 2) && qAbs(c.alpha() - 128) <= 2, describe(c));
}

// Options given to load may come from a project file.
void TestSyncPlayer::optionsFromOutsidePassTheAllowList()
{
    SyncPlayer player(MovieClips::shared().ramp(), nullptr, false);
    QSignalSpy loaded(&player, &SyncPlayer::loaded);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Media option dropped: \":sout=")));
    player.load(nullptr, nullptr, nullptr,
                {QStringLiteral(":sout=#file{dst=/tmp/never.ts}"), QStringLiteral(":file-caching=300")});
    QVERIFY(loaded.wait(LoadTimeoutMs));
    player.unload();
}

void TestSyncPlayer::filesWithoutPicture_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound only") << MovieClips::shared().audioOnly() << "it holds sound but no video track";
    QTest::newRow("not a movie") << MovieClips::shared().garbage() << "it is not a movie that the decoder can read";
    QTest::newRow("missing") << QDir::temp().filePath(QStringLiteral("no-such-movie-here.mp4"))
                             << "the file does not exist";
}

// A file without a picture fails to load and says why.
void TestSyncPlayer::filesWithoutPicture()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QVERIFY(!SyncPlayer::hasVideoTrack(path));
    QVERIFY2(SyncPlayer::unplayableReason(path).startsWith(reason), qPrintable(SyncPlayer::unplayableReason(path)));
    SyncPlayer player(path, nullptr, false);
    QSignalSpy failed(&player, &SyncPlayer::loadingFailed);
    QSignalSpy loaded(&player, &SyncPlayer::loaded);
    player.load(nullptr, nullptr, nullptr);
    QVERIFY(failed.wait(LoadTimeoutMs));
    QCOMPARE(loaded.count(), 0);
    QVERIFY(!player.isLoaded());
    QVERIFY2(player.failureReason().startsWith(reason), qPrintable(player.failureReason()));
    // Nothing plays.
    player.start();
    QVERIFY(!player.isPlaying());
    player.unload();
}

// A link that fails while another player reports errors of its own: the
// link's reason holds its own player's messages alone, bounded, and comes
// once.
void TestSyncPlayer::failedLinkTellsItsOwnReason()
{
    // The link's server holds the request until the other player is done.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    SyncPlayer link(QStringLiteral("http://127.0.0.1:%1/live.ts").arg(server.serverPort()), nullptr, true);
    QSignalSpy linkLoaded(&link, &SyncPlayer::loaded);
    QSignalSpy linkFailed(&link, &SyncPlayer::playbackFailed);
    link.load(nullptr, nullptr, nullptr);
    QVERIFY(linkLoaded.wait(LoadTimeoutMs));
    link.start();
    QVERIFY(server.waitForNewConnection(LoadTimeoutMs));
    QTcpSocket *request = server.nextPendingConnection();

    // Meanwhile a good clip plays in a player of its own, and libvlc tells
    // that player's errors: a sound track it is given cannot be opened, and
    // without GL its pictures stay in memory after a failed conversion.
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("missing-slave.mp4"));
    SyncPlayer clip(MovieClips::shared().ramp(), nullptr, false);
    QSignalSpy clipLoaded(&clip, &SyncPlayer::loaded);
    QSignalSpy clipFrames(&clip, &SyncPlayer::frameReady);
    clip.load(nullptr, nullptr, nullptr, {QStringLiteral(":input-slave=file://") + missing});
    QVERIFY(clipLoaded.wait(LoadTimeoutMs));
    clip.start();
    QTRY_VERIFY_WITH_TIMEOUT(clipFrames.count() > 0, PlayTimeoutMs);

    // Not found, now and on every try that follows.
    const auto refuse = [](QTcpSocket *socket) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    refuse(request);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *next = server.nextPendingConnection())
            refuse(next);
    });
    while (QTcpSocket *next = server.nextPendingConnection())
        refuse(next);
    QVERIFY(linkFailed.wait(LoadTimeoutMs));
    const QString reason = linkFailed.first().first().toString();
    QVERIFY2(!reason.isEmpty(), "no reason");
    // The link's own words, none of the clip's (its sound track, and the
    // picture converter that a player without GL lacks).
    QVERIFY2(reason.contains(QStringLiteral("404")), qPrintable(reason));
    for (const char *foreign : {"missing-slave", "converter", "recursion", "decoder format"})
        QVERIFY2(!reason.contains(QLatin1String(foreign)), qPrintable(reason));
    QVERIFY2(reason.size() <= 240, qPrintable(reason));
    QCOMPARE(link.failureReason(), reason);
    QCoreApplication::processEvents();
    QCOMPARE(linkFailed.count(), 1);
    clip.unload();
    link.unload();
}

void TestSyncPlayer::transport()
{
    PlayerRun run(MovieClips::shared().ramp());
    QVERIFY(SyncPlayer::hasVideoTrack(MovieClips::shared().ramp()));
    QVERIFY(run.load());
    SyncPlayer &p = run.player;

    p.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIndex() >= 12, PlayTimeoutMs);
    QVERIFY(p.isPlaying());
    // The play time is the time of the picture on show.
    const qint64 shownTime = run.lastIndex() * Frame;
    QVERIFY2(qAbs(p.time() - shownTime) <= 500000,
             QByteArray::number(p.time()) + " for a picture of " + QByteArray::number(shownTime));

    // Paused: libvlc shows the picture again and again, none is delivered.
    p.pause();
    QTRY_VERIFY_WITH_TIMEOUT(p.isPaused(), PlayTimeoutMs);
    QVERIFY(p.isMuted());
    const quint64 decoded = p.decodedPictures();
    const quint64 passed = p.passedPictures();
    const qint64 pausedAt = p.time();
    QTRY_VERIFY_WITH_TIMEOUT(p.passedPictures() >= passed + 5, PlayTimeoutMs);
    QCOMPARE(p.decodedPictures(), decoded);
    QCOMPARE(p.time(), pausedAt);

    // A seek while paused shows the picture of the new place and stays
    // paused, muted and frozen.
    p.seek(3000000);
    QCOMPARE(p.time(), 3000000);
    // libvlc drops a picture that it decodes late: on a busy machine a
    // standing seek may stand on the picture after its target's.
    const auto shown = [&run](int index) { return run.lastIndex() == index || run.lastIndex() == index + 1; };
    QTRY_VERIFY_WITH_TIMEOUT(shown(75), PlayTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.isPaused() && p.isMuted(), PlayTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(p.decodedPictures(), decoded + 1, PlayTimeoutMs);
    const int standing = run.lastIndex();
    const quint64 afterSeek = p.passedPictures();
    QTRY_VERIFY_WITH_TIMEOUT(p.passedPictures() >= afterSeek + 5, PlayTimeoutMs);
    QVERIFY(p.isPaused());
    QVERIFY(p.isMuted());
    QCOMPARE(run.lastIndex(), standing);
    QCOMPARE(p.time(), 3000000);

    // Seeks are held inside the movie.
    p.seek(-5000000);
    QCOMPARE(p.time(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shown(0), PlayTimeoutMs);
    p.seek(p.duration() + 1000000);
    QCOMPARE(p.time(), p.duration() - 1);

    // Playing on from the picture the seek showed.
    p.seek(1000000);
    QTRY_VERIFY_WITH_TIMEOUT(shown(25), PlayTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.isPaused() && p.isMuted(), PlayTimeoutMs);
    p.unpause();
    QVERIFY(!p.isMuted());
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIndex() >= 30, PlayTimeoutMs);
    QVERIFY(p.time() >= 1000000);

    // A seek that comes while libvlc still carries out the pause: pictures
    // of the old place that come meanwhile do not stand for the new one.
    p.pause();
    p.seek(2000000);
    QCOMPARE(p.time(), 2000000);
    QTRY_VERIFY_WITH_TIMEOUT(shown(50), PlayTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(p.isPaused() && p.isMuted(), PlayTimeoutMs);
    const quint64 afterPausingSeek = p.passedPictures();
    const int standingAfterPause = run.lastIndex();
    QTRY_VERIFY_WITH_TIMEOUT(p.passedPictures() >= afterPausingSeek + 5, PlayTimeoutMs);
    QCOMPARE(run.lastIndex(), standingAfterPause);
    QCOMPARE(p.time(), 2000000);

    // Stopped: no time, no seek, no picture until the next load.
    p.stop();
    QVERIFY(!p.isPlaying());
    QCOMPARE(p.time(), 0);
    p.seek(2000000);
    QCOMPARE(p.time(), 0);
    QVERIFY(!p.isPlaying());
}

// The play time is that of the picture on show: while the movie plays, and
// where it stands after each transport step, whatever came between. A seek
// of the playing movie followed at once by a pause stood on a picture of
// the old place under the new time, a second off.
void TestSyncPlayer::playTimeIsThePictureShown()
{
    SyncPlayer player(MovieClips::shared().counter(12), nullptr, false);
    QMutex mutex;
    QByteArray playingOff;
    QObject::connect(
        &player, &SyncPlayer::frameReady, &player,
        [&](SyncPlayer *p) {
            const int index = MovieClips::counterIndex(p->latestPicture());
            const qint64 off = p->time() - index * Frame;
            QMutexLocker lock(&mutex);
            if (index >= 5 && index < 30 && qAbs(off) > 3 * Frame)
                playingOff += QByteArray::number(index) + ':' + QByteArray::number(off) + ' ';
        },
        Qt::DirectConnection);
    QSignalSpy loaded(&player, &SyncPlayer::loaded);
    player.load(nullptr, nullptr, nullptr);
    QVERIFY(loaded.wait(LoadTimeoutMs));
    player.start();
    QTRY_VERIFY_WITH_TIMEOUT(MovieClips::counterIndex(player.latestPicture()) >= 30, PlayTimeoutMs);
    {
        QMutexLocker lock(&mutex);
        QVERIFY2(playingOff.isEmpty(), playingOff);
    }

    // libvlc shows a standing picture again and again: once a few of them
    // have passed, the picture stands.
    QByteArray standingOff;
    const auto standsOnItsTime = [&](const char *step) {
        const quint64 passed = player.passedPictures();
        if (!QTest::qWaitFor([&] { return player.isPaused(); }, PlayTimeoutMs)) {
            standingOff += QByteArray(step) + ": never paused  ";
            return;
        }
        // A player that stood on the old place showed nothing more.
        const bool shownAgain = QTest::qWaitFor([&] { return player.passedPictures() >= passed + 5; },
                                                PlayTimeoutMs);
        const int index = MovieClips::counterIndex(player.latestPicture());
        const qint64 off = player.time() - index * Frame;
        if (qAbs(off) > 3 * Frame || !shownAgain)
            standingOff += QByteArray(step) + ": picture " + QByteArray::number(index) + " at "
                           + QByteArray::number(player.time()) + (shownAgain ? "  " : ", shown no more  ");
    };
    player.pause();
    standsOnItsTime("pause");
    player.seek(player.time() + 1000000);
    standsOnItsTime("a second on");
    player.seek(player.time() - 1000000);
    standsOnItsTime("a second back");
    player.unpause();
    QTRY_VERIFY_WITH_TIMEOUT(MovieClips::counterIndex(player.latestPicture()) >= 45, PlayTimeoutMs);
    player.seek(player.time() + 1000000);
    player.pause();
    standsOnItsTime("a second on while playing, paused at once");
    player.unpause();
    QTRY_VERIFY_WITH_TIMEOUT(MovieClips::counterIndex(player.latestPicture()) >= 90, PlayTimeoutMs);
    player.pause();
    standsOnItsTime("pause after playing on");
    player.unload();
    QVERIFY2(standingOff.isEmpty(), standingOff);
}

void TestSyncPlayer::loopRange()
{
    PlayerRun run(MovieClips::shared().ramp());
    QVERIFY(run.load());
    SyncPlayer &p = run.player;
    QSignalSpy ends(&p, &SyncPlayer::playingEnd);
    p.setStartTime(1000000);
    p.setStopTime(2000000);
    p.start();
    QVERIFY(ends.wait(PlayTimeoutMs));
    // Not even the first pictures of the input come from before the start.
    const QVector<int> first = run.takeIndexes();
    for (int index : first)
        QVERIFY2(index >= 25 && index <= 50, listed(first));
    QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 3, PlayTimeoutMs);
    const QVector<int> seen = run.takeIndexes();
    QVERIFY(seen.size() > 10);
    for (int index : seen)
        QVERIFY2(index >= 25 && index <= 50, listed(seen));
    QVERIFY(*std::min_element(seen.begin(), seen.end()) <= 30);
    QVERIFY(p.time() >= 1000000 && p.time() <= 2000000);
}

// The running input loops between the times it started with; a new range
// takes over at the next loop end.
void TestSyncPlayer::loopRangeChangedWhilePlaying()
{
    PlayerRun run(MovieClips::shared().ramp());
    QVERIFY(run.load());
    SyncPlayer &p = run.player;
    QSignalSpy ends(&p, &SyncPlayer::playingEnd);
    p.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIndex() >= 5, PlayTimeoutMs);
    p.setStartTime(2000000);
    p.setStopTime(3000000);
    QVERIFY(ends.wait(PlayTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIndex() >= 50 && run.lastIndex() <= 76, PlayTimeoutMs);
    run.takeIndexes();
    const int before = ends.count();
    QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= before + 2, PlayTimeoutMs);
    const QVector<int> seen = run.takeIndexes();
    QVERIFY(!seen.isEmpty());
    for (int index : seen)
        QVERIFY2(index >= 50 && index <= 76, listed(seen));
}

void TestSyncPlayer::shortClipLoopsForEver()
{
    PlayerRun run(MovieClips::shared().ramp(1));
    QVERIFY(run.load());
    QSignalSpy ends(&run.player, &SyncPlayer::playingEnd);
    run.player.start();
    QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 3, PlayTimeoutMs);
    QVERIFY(run.player.isPlaying());
    QVERIFY(run.player.time() >= 0 && run.player.time() <= run.player.duration());
}

namespace {

// An owner of one pixel buffer that never takes a picture: it counts what
// the player hands back written and unwritten. makeBuffer runs on libvlc's
// video thread, in the decoder's context, on the first request.
struct OneBufferOwner
{
    explicit OneBufferOwner(std::function<void(GLuint)> makeBuffer = nullptr)
        : make(std::move(makeBuffer))
    {
    }
    ~OneBufferOwner()
    {
        if (buffer)
            glFunctions.glDeleteBuffers(1, &buffer);
    }

    SyncPlayer::BufferProvider provider()
    {
        return [this]() -> unsigned int {
            if (!buffer) {
                glFunctions.glGenBuffers(1, &buffer);
                if (make)
                    make(buffer);
            }
            lock.lock();
            return buffer;
        };
    }
    SyncPlayer::BufferRelease release()
    {
        return [this](bool done) {
            (done ? written : givenBack).fetchAndAddOrdered(1);
            lock.unlock();
        };
    }

    std::function<void(GLuint)> make;
    GLuint buffer = 0;
    QAtomicInt written;
    QAtomicInt givenBack;
    QMutex lock;
};

} // namespace

// The first picture fills the one buffer; every later one is decoded into
// the player's memory, since the owner never took the first.
void TestSyncPlayer::picturesReachTheOwnersBuffers()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    loadGLFunctions(false);
    OneBufferOwner owner;
    PlayerRun run(MovieClips::shared().ramp());
    QVERIFY(run.load(gl.context(), owner.provider(), owner.release()));
    run.player.start();
    QTRY_VERIFY_WITH_TIMEOUT(owner.givenBack.loadAcquire() >= 5, PlayTimeoutMs);
    QCOMPARE(owner.written.loadAcquire(), 1);
    QCOMPARE(run.player.deliveredPictures(), 1u);
    QVERIFY(run.player.droppedPictures() >= 5u);
    const int pitch = run.player.pitch();
    run.player.unload();

    // The one picture in the buffer is the first one (black).
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, owner.buffer);
    const auto *bytes = static_cast<const uchar *>(glFunctions.glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY));
    QVERIFY(bytes);
    QVERIFY(bytes[24 * pitch + 32 * 3] <= 4);
    glFunctions.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// A buffer that cannot be mapped goes back unwritten, and the next picture
// tries again rather than taking it for a picture still waiting.
void TestSyncPlayer::bufferThatCannotBeMappedIsGivenBack()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    loadGLFunctions(false);
    using BufferStorage = void (*)(GLenum, GLsizeiptr, const void *, GLbitfield);
    const auto bufferStorage = reinterpret_cast<BufferStorage>(gl.context()->getProcAddress("glBufferStorage"));
    if (!bufferStorage || gl.context()->format().version() < qMakePair(4, 4))
        QSKIP("No immutable buffer storage in this GL");
    // Immutable storage without mapping rights: mapping fails.
    OneBufferOwner owner([bufferStorage](GLuint buffer) {
        glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        bufferStorage(GL_PIXEL_UNPACK_BUFFER, 64 * 1024, nullptr, 0);
        glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    });
    PlayerRun run(MovieClips::shared().ramp());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be mapped")));
    QVERIFY(run.load(gl.context(), owner.provider(), owner.release()));
    run.player.start();
    QTRY_VERIFY_WITH_TIMEOUT(owner.givenBack.loadAcquire() >= 3, PlayTimeoutMs);
    QCOMPARE(owner.written.loadAcquire(), 0);
    QCOMPARE(run.player.deliveredPictures(), 0u);
    // Every picture tried the buffer: none was taken for a waiting picture.
    QCOMPARE(run.player.droppedPictures(), 0u);
    run.player.unload();
}

// A stop that comes while libvlc writes a picture into the owner's buffer:
// the buffer is still unmapped and given back, so the owner's frame lock is
// free again, and no picture is reported after the stop. The callbacks run
// on a thread of the test, as libvlc's video thread runs them.
void TestSyncPlayer::stopWhileAPictureIsWrittenGivesTheBufferBack()
{
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    loadGLFunctions(false);
    OneBufferOwner owner;
    PlayerRun run(MovieClips::shared().ramp());
    QVERIFY(run.load(gl.context(), owner.provider(), owner.release()));
    QSignalSpy &ready = run.frames;
    CallbacksHandler handler(&run.player, gl.context());

    constexpr auto Limit = std::chrono::milliseconds(PlayTimeoutMs);
    std::promise<void *> locked;
    std::promise<void> stopped;
    std::future<void> stopDone = stopped.get_future();
    std::thread video([&] {
        void *opaque = &handler;
        char chroma[5] = "I420";
        unsigned width = 64, height = 48, pitches[3] = {}, lines[3] = {};
        void *planes[3] = {};
        void *picture = nullptr;
        if (CallbacksHandler::formatCallback(&opaque, chroma, &width, &height, pitches, lines) != 0)
            picture = CallbacksHandler::lockCallback(opaque, planes);
        locked.set_value(picture);
        if (!picture)
            return;
        stopDone.wait_for(Limit);
        CallbacksHandler::unlockCallback(opaque, picture, planes);
        CallbacksHandler::cleanupCallback(opaque);
    });
    std::future<void *> lockDone = locked.get_future();
    const bool lockedInTime = lockDone.wait_for(Limit) == std::future_status::ready;
    void *picture = lockedInTime ? lockDone.get() : nullptr;
    run.player.stop();
    stopped.set_value();
    video.join();
    QVERIFY(lockedInTime);
    QCOMPARE(quintptr(picture), quintptr(owner.buffer));

    QCOMPARE(owner.written.loadAcquire() + owner.givenBack.loadAcquire(), 1);
    QVERIFY(owner.lock.tryLock());
    owner.lock.unlock();
    QCOMPARE(ready.count(), 0);
    // Unmapped: the GUI side can read it.
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, owner.buffer);
    QVERIFY(glFunctions.glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY));
    glFunctions.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glFunctions.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

ORBEL_TEST_MAIN(TestSyncPlayer)
#include "tst_syncplayer.moc"
