// Undo and redo in the real main window bring deleted slices back with
// their movies playing: a slice, a group holding one, several slices at
// once, and a playlist's current item. The deletions are made with the
// slice list and the keyboard, the undos and redos with Ctrl+Z and
// Ctrl+Shift+Z, all as real X events; the canvas shows counter movies,
// whose pictures tell their frames.
#include "editorsession.h"
#include "movieclips.h"
#include "slicelist.h"
#include "testsupport.h"
#include "xinput.h"

#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "primitives/groupprimitives.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/moviesource.h"
#include "sources/sourcesfactory.h"

#include <QRectF>
#include <QTest>

#include <functional>

using namespace orbeltest;

namespace {

// Generous: the editor paints with a software GL under a sanitizer, beside
// other suites, and movies play on threads of their own.
constexpr int WaitMs = 30000;

const QRectF WholeFrame(0, 0, 1, 1);
const QRectF TopHalf(0, 0.5, 1, 0.5);
const QRectF BottomHalf(0, 0, 1, 0.5);

// A movie played on a slice, and the part of the frame where the canvas
// shows it.
struct PlayedMovie
{
    AreaSource *movie = nullptr;
    int sliceId = -1;
    QRectF area;
};

// Lays out a show and plays its movies; empty when it could not.
using LayOut = std::function<QList<PlayedMovie>(EditorSession &)>;
// Deletes what shows the movies with the real keyboard and mouse.
using Deletion = std::function<bool(EditorSession &, const QList<PlayedMovie> &)>;

// Frame y grows upwards: the rectangle's bottom edge (its largest y) is the
// primitive's top.
void placeOver(MapPrimitive *primitive, const QRectF &area)
{
    primitive->setOutputCorners(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()),
                                QPointF(area.right(), area.top()), QPointF(area.left(), area.top()));
}

// The movie bound to the slice alone, as the Movie entry binds it; the
// media manager puts it in a playlist of its own.
AreaSource *bindMovie(EditorSession &s, Area *slice, const QString &file)
{
    if (file.isEmpty())
        return nullptr;
    s.canvas()->selectOnly(slice);
    AreaSource *movie = addMovieSource(file, &s.context, true);
    if (!movie || !QTest::qWaitFor([&] { return slice->source() && slice->source()->currentItem() == movie; }, WaitMs))
        return nullptr;
    return movie;
}

// Played as its panel's play button plays it: through what the slice shows.
QList<PlayedMovie> playCounterOn(EditorSession &s, Area *slice, int seconds, const QRectF &area)
{
    AreaSource *movie = bindMovie(s, slice, MovieClips::shared().counter(seconds));
    if (!movie)
        return {};
    slice->source()->start();
    return {{movie, slice->id(), area}};
}

// The row of the primitive in the slice list clicked, then Delete pressed.
// A click on the row of the current primitive leaves the canvas's
// selection as it is: another row is clicked first where one is given.
bool deleteInSliceList(EditorSession &s, int id, int otherRow = -1)
{
    return focusWindow(s.window.get()) && (otherRow < 0 || clickSliceListRow(s, otherRow, WaitMs))
           && clickSliceListRow(s, id, WaitMs) && pressKey(QStringLiteral("Delete"))
           && QTest::qWaitFor([&] { return !s.project()->primitives.contains(id); }, WaitMs);
}

// Every change noted meanwhile taken into the history.
bool settled(EditorSession &s)
{
    const bool done = QTest::qWaitFor(
        [&] { return !s.project()->hasUnsettledChange() && !s.project()->history->hasPending(); }, WaitMs);
    QCoreApplication::processEvents();
    return done;
}

// Empty when the counter movie over the area moves on from the frame it
// shows first (*first), else what it does instead.
QString movesOn(EditorSession &s, const QRectF &area, int *first)
{
    const int from = s.counterFrame(area);
    *first = from;
    if (from < 0)
        return QStringLiteral("the canvas does not paint");
    int now = from;
    if (QTest::qWaitFor(
            [&] {
                now = s.counterFrame(area);
                return now >= 0 && now != from;
            },
            WaitMs))
        return {};
    return QStringLiteral("the movie stands at frame %1 for %2 s").arg(from).arg(WaitMs / 1000);
}

} // namespace

Q_DECLARE_METATYPE(LayOut)
Q_DECLARE_METATYPE(Deletion)

class TestMainWindowUndoPlaying : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deletedSlicesComeBackPlaying_data();
    void deletedSlicesComeBackPlaying();
    void movieLetGoOfComesBackPlayingFromItsStart();
};

void TestMainWindowUndoPlaying::init()
{
    resetEditorState();
}

void TestMainWindowUndoPlaying::cleanup()
{
    resumeEventLoops();
}

void TestMainWindowUndoPlaying::deletedSlicesComeBackPlaying_data()
{
    QTest::addColumn<LayOut>("layOut");
    QTest::addColumn<Deletion>("deletion");

    QTest::newRow("one slice") << LayOut([](EditorSession &s) {
        return playCounterOn(s, s.slice, 40, WholeFrame);
    }) << Deletion([](EditorSession &s, const QList<PlayedMovie> &played) {
        return deleteInSliceList(s, played.first().sliceId);
    });

    // Groups come from project files; one made as a file makes it, with a
    // member beside the first slice.
    QTest::newRow("a group holding it") << LayOut([](EditorSession &s) {
        placeOver(s.slice, TopHalf);
        auto *group = new GroupPrimitives(&s.context);
        Area *member = s.project()->createArea();
        // A member's corners are taken within its group's.
        placeOver(group, BottomHalf);
        placeOver(member, WholeFrame);
        member->setGroupId(group->id());
        group->setChildIds({member->id()});
        s.project()->addPrimitives({group, member});
        return playCounterOn(s, member, 40, BottomHalf);
    }) << Deletion([](EditorSession &s, const QList<PlayedMovie> &played) {
        const int member = played.first().sliceId;
        return deleteInSliceList(s, s.project()->primitives.value(member)->groupId(), member);
    });

    QTest::newRow("several slices") << LayOut([](EditorSession &s) {
        placeOver(s.slice, TopHalf);
        Area *second = s.project()->createArea();
        placeOver(second, BottomHalf);
        s.project()->addPrimitive(second);
        return playCounterOn(s, s.slice, 40, TopHalf) + playCounterOn(s, second, 41, BottomHalf);
    }) << Deletion([](EditorSession &s, const QList<PlayedMovie> &) {
        return pressKeys(s.window.get(), {QStringLiteral("ctrl+a"), QStringLiteral("Delete")});
    });

    // A red movie first, then the counter, which is moved to and played.
    QTest::newRow("a playlist's current item") << LayOut([](EditorSession &s) -> QList<PlayedMovie> {
        if (!bindMovie(s, s.slice, MovieClips::shared().colour(QStringLiteral("red"))))
            return {};
        auto *playlist = qobject_cast<AreaSourcesGroup *>(s.slice->source());
        const QString file = MovieClips::shared().counter(40);
        s.canvas()->selectOnly(s.slice);
        AreaSource *counter = file.isEmpty() ? nullptr : addMovieSource(file, &s.context, false);
        if (!playlist || !counter || playlist->items() != QList<AreaSource *>{playlist->currentItem(), counter})
            return {};
        playlist->goTo(1, true);
        return {{counter, s.slice->id(), WholeFrame}};
    }) << Deletion([](EditorSession &s, const QList<PlayedMovie> &played) {
        return deleteInSliceList(s, played.first().sliceId);
    });
}

// Counter movies play on slices; the slices are deleted, the deletion
// undone with Ctrl+Z, redone with Ctrl+Shift+Z and undone again. A deleted
// slice's movie is heard no more; each undo brings it back playing on from
// the frame where the deletion stopped it, as the canvas shows.
void TestMainWindowUndoPlaying::deletedSlicesComeBackPlaying()
{
    QFETCH(LayOut, layOut);
    QFETCH(Deletion, deletion);
    EditorSession s;
    QVERIFY(s.started);
    QTRY_VERIFY_WITH_TIMEOUT(s.context.glReady, WaitMs);
    const QList<PlayedMovie> played = layOut(s);
    QVERIFY(!played.isEmpty());
    QVERIFY(settled(s));
    const auto slicesThere = [&](bool there) {
        for (const PlayedMovie &p : played) {
            if (s.project()->primitives.contains(p.sliceId) != there)
                return false;
        }
        return true;
    };
    QList<int> stoppedAt;
    for (const PlayedMovie &p : played) {
        QTRY_VERIFY_WITH_TIMEOUT(p.movie->isPlaying(), WaitMs);
        int first = -1;
        const QString moving = movesOn(s, p.area, &first);
        QVERIFY2(moving.isEmpty(), qPrintable(QStringLiteral("before the deletion: ") + moving));
        stoppedAt << first;
    }
    // Where the movies stand when a deletion stops them: no sooner than the
    // frames the canvas showed last.
    const auto noteShownFrames = [&] {
        for (int i = 0; i < played.size(); ++i)
            stoppedAt[i] = qMax(stoppedAt.at(i), s.counterFrame(played.at(i).area));
    };

    noteShownFrames();
    QVERIFY(deletion(s, played));
    QTRY_VERIFY_WITH_TIMEOUT(slicesThere(false), WaitMs);
    for (const PlayedMovie &p : played)
        QTRY_VERIFY_WITH_TIMEOUT(!p.movie->isPlaying(), WaitMs);
    QVERIFY(settled(s));

    for (const char *keys : {"ctrl+z", "ctrl+shift+z", "ctrl+z"}) {
        const bool back = qstrcmp(keys, "ctrl+z") == 0;
        if (!back)
            noteShownFrames();
        QVERIFY(pressKeys(s.window.get(), {QString::fromLatin1(keys)}));
        QTRY_VERIFY_WITH_TIMEOUT(slicesThere(back), WaitMs);
        for (int i = 0; i < played.size(); ++i) {
            const PlayedMovie &p = played.at(i);
            if (!back) {
                QTRY_VERIFY_WITH_TIMEOUT(!p.movie->isPlaying(), WaitMs);
                continue;
            }
            int first = -1;
            const QString moving = movesOn(s, p.area, &first);
            QVERIFY2(moving.isEmpty(), qPrintable(QStringLiteral("after %1: %2").arg(keys, moving)));
            QVERIFY2(first >= stoppedAt.at(i), qPrintable(QStringLiteral("after %1: the movie shows frame %2, before "
                                                                         "frame %3 where the deletion stopped it")
                                                              .arg(keys)
                                                              .arg(first)
                                                              .arg(stoppedAt.at(i))));
            QVERIFY2(p.movie->isPlaying(), keys);
        }
        QVERIFY(settled(s));
    }
}

// A deleted slice's movie is let go of a minute later (the factory's clock
// is moved on, and its cleaning run as its timer runs it): the undo brings
// the slice back playing, from the start of the movie.
void TestMainWindowUndoPlaying::movieLetGoOfComesBackPlayingFromItsStart()
{
    constexpr int LaterFrame = 150;
    EditorSession s;
    QVERIFY(s.started);
    QTRY_VERIFY_WITH_TIMEOUT(s.context.glReady, WaitMs);
    const QList<PlayedMovie> played = playCounterOn(s, s.slice, 40, WholeFrame);
    QVERIFY(!played.isEmpty());
    QVERIFY(settled(s));
    QTRY_VERIFY_WITH_TIMEOUT(s.counterFrame(WholeFrame) >= LaterFrame, 3 * WaitMs);

    QVERIFY(deleteInSliceList(s, s.slice->id()));
    QVERIFY(settled(s));
    SourcesFactory *factory = s.context.sources;
    const qint64 later = factory->now() + 2 * 60 * 1000;
    factory->setClock([later] { return later; });
    factory->clearOldGhosts();
    QVERIFY(!played.first().movie->isLoaded());

    QVERIFY(pressKeys(s.window.get(), {QStringLiteral("ctrl+z")}));
    QTRY_VERIFY_WITH_TIMEOUT(s.project()->primitives.contains(played.first().sliceId), WaitMs);
    int first = -1;
    const QString moving = movesOn(s, WholeFrame, &first);
    QVERIFY2(moving.isEmpty(), qPrintable(moving));
    QVERIFY2(first < LaterFrame, qPrintable(QStringLiteral("the movie shows frame %1").arg(first)));
}

ORBEL_EDITOR_TEST_MAIN(TestMainWindowUndoPlaying)
#include "tst_mainwindowundoplaying.moc"
