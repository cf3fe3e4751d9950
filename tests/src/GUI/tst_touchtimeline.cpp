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

// A real player has to load and decode the clip, so each wait is allowed a minute and a half.
constexpr int TimeoutMs = 90000;
// Player times are in microseconds: 7500000 is 7.5 s, which timeCode prints as 00:00:07.5.
constexpr qint64 Second = 1000000;

// A time line 400 pixels wide on a loaded player of the ramp clip.
struct TimeLineRun
{
    // The player is built on the shared ramp clip with a null parent. Then the time line is laid
    // over the whole movie, from 0 to the player's duration. ok only records whether loading
    // finished, so each test checks run.ok before using the player.
    TimeLineRun()
        : player(MovieClips::shared().ramp(), nullptr, false)
    {
        // The spy is made before load() so that a loaded signal sent during the call is still
        // counted.
        QSignalSpy loaded(&player, &SyncPlayer::loaded);
        player.load(nullptr, nullptr, nullptr);
        ok = loaded.wait(TimeoutMs);
        timeLine.resize(400, 62);
        timeLine.setPlayer(&player);
        timeLine.setSelectionStart(0);
        timeLine.setSelectionEnd(player.duration());
    }
    // The player is unloaded here, while the time line that points at it still exists.
    ~TimeLineRun() { player.unload(); }

    // Plays to a standing picture at the time.
    bool standAt(qint64 time)
    {
        // The player only gives a standing picture after it has played, so it starts it, waits for
        // playing, pauses, then seeks. It returns false if either wait times out.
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
    void rulerLabels_data();
    void rulerLabels();
    void nothingHappensWithoutAPlayer();
    void dragLaysTheSelection();
    void markersDragAndSwap();
    void gripStopsAtTheNarrowestWindow();
    void wheelStepsAPausedMovieAndZooms();
    void clickSeeks();
    void doubleClickSeeks();
    void playerIsDroppedWhenGone();
};

void TestTouchTimeLine::rulerSpacing_data()
{
    // Each row gives a span, the minor tick step expected for it and the label format that step
    // needs. The major step is always four minor steps.
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<int>("format");
    QTest::newRow("3 h") << 3 * 3600 * Second << 1800 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("90 min") << 5400 * Second << 900 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("45 min") << 2700 * Second << 300 * Second << int(TouchTimeLine::HoursMinutes);
    QTest::newRow("20 min") << 1200 * Second << 225 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("10 min") << 600 * Second << 75 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("4 min") << 240 * Second << 30 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("60 s") << 60 * Second << 15 * Second << int(TouchTimeLine::Seconds);
    // Just under a minute the minor step drops from 15 s to 5 s, while the format stays Seconds.
    QTest::newRow("59.9 s") << 59900000LL << 5 * Second << int(TouchTimeLine::Seconds);
    QTest::newRow("45 s") << 45 * Second << 5 * Second << int(TouchTimeLine::Seconds);
    // At 20 s the minor step is 3.75 s. Labelling that needs hundredths, whereas 10 s with 2.5 s
    // steps needs only tenths.
    QTest::newRow("20 s") << 20 * Second << 3750000LL << int(TouchTimeLine::Hundredths);
    QTest::newRow("10 s") << 10 * Second << 2500000LL << int(TouchTimeLine::Tenths);
    QTest::newRow("1.5 s") << 1500000LL << 500000LL << int(TouchTimeLine::Tenths);
    QTest::newRow("1000 ms") << Second << 100000LL << int(TouchTimeLine::Tenths);
    QTest::newRow("800 ms") << 800000LL << 100000LL << int(TouchTimeLine::Tenths);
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
    QTest::addColumn<QString>("text");
    // HoursMinutes drops the seconds. Hundredths drops trailing zeros, so 7.5 s prints as 07.5 and
    // 15 s as plain 00:00:15.
    QTest::newRow("hour") << 3600 * Second << int(TouchTimeLine::HoursMinutes) << "01:00";
    QTest::newRow("seconds") << 20 * Second << int(TouchTimeLine::Seconds) << "00:00:20";
    QTest::newRow("tenths") << 7500000LL << int(TouchTimeLine::Tenths) << "00:00:07.5";
    QTest::newRow("hundredths") << 3750000LL << int(TouchTimeLine::Hundredths) << "00:00:03.75";
    QTest::newRow("hundredths, a half") << 7500000LL << int(TouchTimeLine::Hundredths) << "00:00:07.5";
    QTest::newRow("hundredths, whole") << 15 * Second << int(TouchTimeLine::Hundredths) << "00:00:15";
}

void TestTouchTimeLine::timeCodes()
{
    QFETCH(qint64, time);
    QFETCH(int, format);
    QFETCH(QString, text);
    QCOMPARE(TouchTimeLine::timeCode(time, TouchTimeLine::LabelFormat(format)), text);
}

// Every tick is labelled with its own time, and every label lies whole
// inside the widget, with room for its text in the ruler's fonts.
void TestTouchTimeLine::rulerLabels_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("labels");
    // No case expects a label at the span's end: 10 s with 2.5 s steps lists 0, 2.5, 5 and 7.5 but
    // not 10.
    QTest::newRow("10 s") << 0LL << 10 * Second << 600
                          << QStringList {"00:00:00", "00:00:02.5", "00:00:05", "00:00:07.5"};
    QTest::newRow("20 s") << 0LL << 20 * Second << 600
                          << QStringList {"00:00:00", "00:00:03.75", "00:00:07.5", "00:00:11.25", "00:00:15",
                                          "00:00:18.75"};
    QTest::newRow("10 min") << 0LL << 600 * Second << 600
                            << QStringList {"00:00:00", "00:01:15", "00:02:30", "00:03:45", "00:05:00",
                                            "00:06:15", "00:07:30", "00:08:45"};
    // A range not starting at zero: 100 ms steps from 1.2 s give 1.2 to 1.9.
    QTest::newRow("800 ms from 1.2 s") << 1200000LL << 2000000LL << 600
                                       << QStringList {"00:00:01.2", "00:00:01.3", "00:00:01.4", "00:00:01.5",
                                                       "00:00:01.6", "00:00:01.7", "00:00:01.8", "00:00:01.9"};
    // At 200 pixels, 90 minutes still gets a label every 15 minutes in HoursMinutes form.
    QTest::newRow("90 min, narrow") << 0LL << 5400 * Second << 200
                                    << QStringList {"00:00", "00:15", "00:30", "00:45", "01:00", "01:15"};
}

void TestTouchTimeLine::rulerLabels()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, width);
    QFETCH(QStringList, labels);
    const QList<TouchTimeLine::Tick> ticks = TouchTimeLine::rulerTicks(start, end, width);
    QStringList shown;
    for (const TouchTimeLine::Tick &tick : ticks) {
        shown << tick.label;
        QVERIFY2(tick.labelRect.left() >= 0 && tick.labelRect.right() < width, qPrintable(tick.label));
        // Major and minor ticks use different fonts, so each label's room is measured with its own
        // tick's font.
        const QFontMetrics metrics(TouchTimeLine::labelFont(tick.major));
        QVERIFY2(metrics.horizontalAdvance(tick.label) <= tick.labelRect.width(), qPrintable(tick.label));
        QVERIFY2(metrics.height() <= tick.labelRect.height(), qPrintable(tick.label));
    }
    QCOMPARE(shown, labels);
    // The first label starts at the widget's left edge, not half outside it.
    if (!ticks.isEmpty() && ticks.first().x == 0)
        QCOMPARE(ticks.first().labelRect.left(), 0);
}

void TestTouchTimeLine::nothingHappensWithoutAPlayer()
{
    TouchTimeLine timeLine;
    timeLine.resize(400, 62);
    QCOMPARE(timeLine.height(), 62);
    // With no player there is nothing to map to, and both mappings answer -1.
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
    // Painting without a player must still produce a picture.
    QVERIFY(!timeLine.grab().isNull());
}

void TestTouchTimeLine::dragLaysTheSelection()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    QSignalSpy changed(&t, &TouchTimeLine::selectionChanged);
    // A 15-pixel move from x = 100 is not yet a drag; the 16th pixel starts the selection and
    // sends the first change.
    press(&t, QPoint(100, 20));
    dragTo(&t, QPoint(115, 20));
    QCOMPARE(changed.count(), 0);
    dragTo(&t, QPoint(116, 20));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(t.selectionStart(), t.trackTime(100));
    QCOMPARE(t.selectionEnd(), t.trackTime(116));
    // Outside the widget the selection stays inside the movie.
    dragTo(&t, QPoint(-300, 20));
    // Dragging far outside the widget holds the selection to the movie: 0 on the left and the
    // duration on the right.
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
    // The start marker's pixel at 1 s. The hover below has no button pressed, so it only makes the
    // marker active before the press.
    const int startX = int(t.trackX(Second));
    // Hovering near the marker activates it; a drag past the end swaps.
    dragTo(&t, QPoint(startX + 3, 20), Qt::NoButton);
    press(&t, QPoint(startX + 3, 20));
    dragTo(&t, QPoint(int(t.trackX(3 * Second)), 20));
    QCOMPARE(t.selectionStart(), 2 * Second);
    // The end follows the pointer to within trackTime(1) + 1, the time at pixel 1. That is one
    // pixel's worth of time while the track starts at 0.
    QVERIFY(qAbs(t.selectionEnd() - 3 * Second) <= t.trackTime(1) + 1);
    release(&t, QPoint(0, 20));
}

void TestTouchTimeLine::gripStopsAtTheNarrowestWindow()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    TouchTimeLine &t = run.timeLine;
    const qint64 duration = run.player.duration();
    // y = 45 lies below the track, in the overview, where x = 5 is near the visible window's left
    // grip.
    dragTo(&t, QPoint(5, 45), Qt::NoButton);
    press(&t, QPoint(5, 45));
    dragTo(&t, QPoint(399, 45));
    release(&t, QPoint(399, 45));
    QCOMPARE(t.rangeEnd(), duration);
    // Dragging the left grip to the right edge leaves a window 66 of the 400 overview pixels wide.
    // For a duration of 4,000,000 µs the start would be 4,000,000 - 660,000 = 3,340,000.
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
    // A notch of +120 over the track of a paused movie moves it forward one second, from 1 s to 2
    // s.
    QCOMPARE(run.player.time(), 2 * Second);
    // Over the overview: three notches towards the user would leave a window
    // of no length; it stops at the narrowest one.
    QWheelEvent down(QPointF(200, 50), t.mapToGlobal(QPoint(200, 50)), QPoint(), QPoint(0, -360), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&t, &down);
    QVERIFY(t.rangeEnd() > t.rangeStart());
    // The narrowest window is MinZoomSpan with its lowest bit cleared, so an odd minimum comes out
    // one less and even.
    QCOMPARE(t.rangeEnd() - t.rangeStart(), TouchTimeLine::MinZoomSpan - (TouchTimeLine::MinZoomSpan & 1));
    QVERIFY(!t.grab().isNull());
    // Playing, the track's wheel does nothing.
    run.player.unpause();
    QTRY_VERIFY_WITH_TIMEOUT(run.player.isPlaying(), TimeoutMs);
    const qint64 before = run.player.time();
    QApplication::sendEvent(&t, &up);
    // Playing moves the time on its own, so anything under half a second passes. A wheel step
    // would have added a whole second.
    QVERIFY(run.player.time() < before + Second / 2);
}

// A click in the track seeks there at once; a drag lays a selection and
// leaves the movie where it is; below the track a click moves nothing.
void TestTouchTimeLine::clickSeeks()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    QVERIFY(run.standAt(0));
    TouchTimeLine &t = run.timeLine;
    QSignalSpy moved(&t, &TouchTimeLine::positionChanged);
    press(&t, QPoint(200, 10));
    release(&t, QPoint(200, 10));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(run.player.time(), t.trackTime(200));
    // The position bar runs from the left edge to the clicked pixel, so at x = 200 it is 200
    // pixels wide, give or take one.
    QVERIFY(qAbs(t.positionRect().width() - 200) <= 1);

    press(&t, QPoint(50, 10));
    dragTo(&t, QPoint(120, 10));
    release(&t, QPoint(120, 10));
    QCOMPARE(moved.count(), 1);
    // A drag of 70 pixels sends no position change and leaves the player where the click put it.
    QCOMPARE(run.player.time(), t.trackTime(200));

    // y = 50 lies below the track, so the click neither seeks nor signals.
    press(&t, QPoint(300, 50));
    release(&t, QPoint(300, 50));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(run.player.time(), t.trackTime(200));
}

void TestTouchTimeLine::doubleClickSeeks()
{
    TimeLineRun run;
    QVERIFY(run.ok);
    QVERIFY(run.standAt(0));
    QSignalSpy moved(&run.timeLine, &TouchTimeLine::positionChanged);
    // A double click in the track seeks once, to the time under the pointer.
    doubleClick(&run.timeLine, QPoint(200, 10));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(run.player.time(), run.timeLine.trackTime(200));
    // Below the track nothing moves.
    doubleClick(&run.timeLine, QPoint(200, 50));
    QCOMPARE(moved.count(), 1);
}

// The player is destroyed at the end of the inner block, while the time line lives on. The time
// line must then report no player, map nothing, update without it and accept an explicit null.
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
