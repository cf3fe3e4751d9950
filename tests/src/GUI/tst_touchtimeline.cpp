// The movie's time line, on a real player of a 4 s ramp clip.
#include "GUI/touchtimeline.h"
#include "movieclips.h"
#include "player/syncplayer.h"
#include "testsupport.h"
#include "widgetevents.h"

#include <QSignalSpy>

using orbeltest::MovieClips;
using namespace orbeltest;

namespace {

constexpr int TimeoutMs = 90000;
constexpr qint64 Second = 1000000;

// A time line 400 pixels wide on a loaded player of the ramp clip.
struct TimeLineRun
{
    TimeLineRun()
        : player(MovieClips::shared().ramp(), nullptr, false)
    {
        QSignalSpy loaded(&player, &SyncPlayer::loaded);
        player.load(nullptr, nullptr, nullptr);
        ok = loaded.wait(TimeoutMs);
        timeLine.resize(400, 62);
        timeLine.setPlayer(&player);
        timeLine.setSelectionStart(0);
        timeLine.setSelectionEnd(player.duration());
    }
    ~TimeLineRun() { player.unload(); }

    // Plays to a standing picture at the time.
    bool standAt(qint64 time)
    {
        player.start();
        if (!QTest::qWaitFor([this] { return player.isPlaying(); }, TimeoutMs))
            return false;
        player.pause();
        player.seek(time);
        return QTest::qWaitFor([this] { return player.isPaused(); }, TimeoutMs);
    }

    SyncPlayer player;
    TouchTimeLine timeLine;
    bool ok = false;
};

} // namespace

class TestTouchTimeLine : public QObject
{
    Q_OBJECT

private slots:
    void rulerSpacing_data();
    void rulerSpacing();
    void timeCodes_data();
    void timeCodes();
    void nothingHappensWithoutAPlayer();
    void dragLaysTheSelection();
    void markersDragAndSwap();
    void gripStopsAtTheNarrowestWindow();
    void wheelStepsAPausedMovieAndZooms();
    void doubleClickSeeks();
    void playerIsDroppedWhenGone();
};

void TestTouchTimeLine::rulerSpacing_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<int>("format");
    QTest::newRow("3 h") << 3 * 3600 * Second << 1800 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("90 min") << 5400 * Second << 900 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("45 min") << 2700 * Second << 300 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("20 min") << 1200 * Second << 225 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("10 min") << 600 * Second << 75 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("4 min") << 240 * Second << 30 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("60 s") << 60 * Second << 15 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("59.9 s") << 59900000LL << 5 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("45 s") << 45 * Second << 5 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("20 s") << 20 * Second << 3750000LL << int(TouchTimeLine::Seconds);
    QTest::newRow("10 s") << 10 * Second << 2500000LL << int(TouchTimeLine::Seconds);
    QTest::newRow("1.5 s") << 1500000LL << 500000LL << int(TouchTimeLine::Frames);
    QTest::newRow("1000 ms") << Second << 100000LL << int(TouchTimeLine::Frames);
    QTest::newRow("800 ms") << 800000LL << 100000LL << int(TouchTimeLine::Frames);
}

void TestTouchTimeLine::rulerSpacing()
{
    QFETCH(qint64, span);
    QFETCH(qint64, minor);
    QFETCH(int, format);
    const TouchTimeLine::RulerSpacing spacing = TouchTimeLine::rulerSpacing(span);
    QCOMPARE(spacing.minor, minor);
    QCOMPARE(spacing.major, 4 * minor);
    QCOMPARE(int(spacing.format), format);
}

void TestTouchTimeLine::timeCodes_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("text");
    QTest::newRow("hour") << 3600 * Second << int(TouchTimeLine::HoursMinutes) << 25.0 << "01:00";
    QTest::newRow("seconds") << 20 * Second << int(TouchTimeLine::Seconds) << 25.0 << "00:00:20";
    QTest::newRow("frame at 25 fps") << 1600000LL << int(TouchTimeLine::Frames) << 25.0 << "00:00:01/15";
    QTest::newRow("no frame rate") << 1600000LL << int(TouchTimeLine::Frames) << 0.0 << "00:00:01/600";
    QTest::newRow("fast") << 1600000LL << int(TouchTimeLine::Frames) << 2000.0 << "00:00:01/600";
}

void TestTouchTimeLine::timeCodes()
{
    QFETCH(qint64, time);
    QFETCH(int, format);
    QFETCH(double, fps);
    QFETCH(QString, text);
    QCOMPARE(TouchTimeLine::timeCode(time, TouchTimeLine::LabelFormat(format), fps), text);
}

void TestTouchTimeLine::nothingHappensWithoutAPlayer()
{
    TouchTimeLine timeLine;
    timeLine.resize(400, 62);
    QCOMPARE(timeLine.height(), 62);
    QCOMPARE(timeLine.trackX(Second), -1);
    QCOMPARE(timeLine.trackTime(100), -1);
    QSignalSpy changed(&timeLine, &TouchTimeLine::selectionChanged);
    press(&timeLine, QPoint(10, 10));
    dragTo(&timeLine, QPoint(200, 10));
    release(&timeLine, QPoint(200, 10));
    doubleClick(&timeLine, QPoint(50, 10));
    wheel(&timeLine, -360);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!timeLine.hasSelection());
    QVERIFY(!timeLine.grab().isNull());
}

void TestTouchTimeLine::dragLaysTheSelection()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    QSignalSpy changed(&t, &TouchTimeLine::selectionChanged);
    press(&t, QPoint(100, 20));
    dragTo(&t, QPoint(115, 20));
    QCOMPARE(changed.count(), 0);
    dragTo(&t, QPoint(116, 20));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(t.selectionStart(), t.trackTime(100));
    QCOMPARE(t.selectionEnd(), t.trackTime(116));
    // Outside the widget the selection stays inside the movie.
    dragTo(&t, QPoint(-300, 20));
    QCOMPARE(t.selectionStart(), 0);
    dragTo(&t, QPoint(900, 20));
    QCOMPARE(t.selectionEnd(), run.player.duration());
    release(&t, QPoint(900, 20));
}

void TestTouchTimeLine::markersDragAndSwap()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    t.setSelectionStart(Second);
    t.setSelectionEnd(2 * Second);
    const int startX = int(t.trackX(Second));
    // Hovering near the marker activates it; a drag past the end swaps.
    dragTo(&t, QPoint(startX + 3, 20), Qt::NoButton);
    press(&t, QPoint(startX + 3, 20));
    dragTo(&t, QPoint(int(t.trackX(3 * Second)), 20));
    QCOMPARE(t.selectionStart(), 2 * Second);
    QVERIFY(qAbs(t.selectionEnd() - 3 * Second) <= t.trackTime(1) + 1);
    release(&t, QPoint(0, 20));
}

void TestTouchTimeLine::gripStopsAtTheNarrowestWindow()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    const qint64 duration = run.player.duration();
    dragTo(&t, QPoint(5, 45), Qt::NoButton);
    press(&t, QPoint(5, 45));
    dragTo(&t, QPoint(399, 45));
    release(&t, QPoint(399, 45));
    QCOMPARE(t.rangeEnd(), duration);
    QCOMPARE(t.rangeStart(), duration - 66 * duration / 400);
}

void TestTouchTimeLine::wheelStepsAPausedMovieAndZooms()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    QVERIFY(run.standAt(Second));
    // Over the track: a notch is a second of a paused movie.
    QWheelEvent up(QPointF(200, 20), t.mapToGlobal(QPoint(200, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&t, &up);
    QCOMPARE(run.player.time(), 2 * Second);
    // Over the overview: three notches towards the user would leave a window
    // of no length; it stops at the narrowest one.
    QWheelEvent down(QPointF(200, 50), t.mapToGlobal(QPoint(200, 50)), QPoint(), QPoint(0, -360), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&t, &down);
    QVERIFY(t.rangeEnd() > t.rangeStart());
    QCOMPARE(t.rangeEnd() - t.rangeStart(), TouchTimeLine::MinZoomSpan - (TouchTimeLine::MinZoomSpan & 1));
    QVERIFY(!t.grab().isNull());
    // Playing, the track's wheel does nothing.
    run.player.unpause();
    QTRY_VERIFY_WITH_TIMEOUT(run.player.isPlaying(), TimeoutMs);
    const qint64 before = run.player.time();
    QApplication::sendEvent(&t, &up);
    QVERIFY(run.player.time() < before + Second / 2);
}

void TestTouchTimeLine::doubleClickSeeks()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    QVERIFY(run.standAt(0));
    QSignalSpy moved(&run.timeLine, &TouchTimeLine::positionChanged);
    doubleClick(&run.timeLine, QPoint(200, 10));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(run.player.time(), run.timeLine.trackTime(200));
    // Below the track nothing moves.
    doubleClick(&run.timeLine, QPoint(200, 50));
    QCOMPARE(moved.count(), 1);
}

void TestTouchTimeLine::playerIsDroppedWhenGone()
{
    TouchTimeLine timeLine;
    timeLine.resize(400, 62);
    {
        SyncPlayer player(MovieClips::shared().ramp(), nullptr, false);
        timeLine.setPlayer(&player);
        QCOMPARE(timeLine.player(), &player);
    }
    QCOMPARE(timeLine.player(), static_cast<SyncPlayer *>(nullptr));
    timeLine.updatePosition();
    QCOMPARE(timeLine.trackX(0), -1);
    timeLine.setPlayer(nullptr);
    QVERIFY(timeLine.positionRect().isEmpty());
}

ORBEL_TEST_MAIN(TestTouchTimeLine)
#include "tst_touchtimeline.moc"
