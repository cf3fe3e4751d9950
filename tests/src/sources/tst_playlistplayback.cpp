// A playlist of three real sources (a picture, a colour and a one-second
// movie on libvlc) playing on a slice in every play mode, read back from
// the rendered frame; and a movie listed twice that keeps playing.
#include "GUI/timelinecontrolpopup.h"
#include "GUI/touchtimeline.h"
#include "movieclips.h"
#include "player/syncplayer.h"
#include "processors/parameter.h"
#include "slicescene.h"
#include "sources/areasourcesgroup.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/moviesource.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <cmath>

using orbeltest::MovieClips;

namespace {

// Upper bound in milliseconds for every wait in this file.
constexpr int TimeoutMs = 90000;

// Compares red, green and blue each within the tolerance, ignoring alpha: with 40, (220, 30, 0) is
// near red but (200, 0, 0) is not, since 255 - 200 = 55.
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Builds a slice scene whose playlist holds a red picture at index 0, a green colour generator at
// 1 and a one-second blue movie at 2, and records in visited every index the playlist moves to.
struct Playback
{
    explicit Playback(int mode)
    {
        SourcesFactory *factory = scene.fx.factory.get();
        // A real 16 x 16 red file is written to the temporary folder so the image source loads it
        // from disk.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(folder.file(QStringLiteral("red.png")));
        image = factory->createAndLoad(AreaSource::IMAGE, folder.file(QStringLiteral("red.png")), QVariant());
        colour = factory->createAndLoad(AreaSource::COLOR_GEN, QStringLiteral("{green}"), QVariant());
        // These settings make the generator draw the green that tests compare with QColor(0, 255,
        // 0).
        for (const auto &[name, value] : {std::pair<const char *, double>{"Hue", 1.0 / 3.0},
                                          {"Saturation", 1.0}, {"Brightness", 0.5}})
            orbeltest::parameterNamed(colour, QLatin1String(name))->setValue(value);
        // The picture and the colour each last one second, so a started playlist leaves them about
        // as soon as the movie ends.
        for (AreaSource *timed : {image, colour})
            orbeltest::parameterNamed(timed, QStringLiteral("Duration, sec"))->setValue(1.0);
        movie = static_cast<MovieSource2 *>(
            factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("blue"), 1), QVariant()));
        playlist = new AreaSourcesGroup(&scene.fx.context, QStringLiteral("{playback}"));
        for (AreaSource *item : {image, colour, static_cast<AreaSource *>(movie)})
            playlist->addSource(item);
        // The seed is fixed so PlayRandom starts from the same seed on every run.
        playlist->setPlayMode(mode);
        playlist->setRandomSeed(11);
        scene.bind(playlist);
        // The connection's context object is the playlist itself, and the destructor disconnects
        // it first so stopping and unbinding add nothing to visited.
        QObject::connect(playlist, &AreaSourcesGroup::currentIndexChanged, playlist,
                         [this] { visited << playlist->currentIndex(); });
    }
    // Order matters: disconnect, stop the playlist, unbind it from the slice, then unload every
    // source.
    ~Playback()
    {
        QObject::disconnect(playlist, nullptr, playlist, nullptr);
        playlist->stop();
        scene.bind(nullptr);
        scene.fx.factory->unloadAll();
    }
    // Returns false if the movie's preview is still pending when the timeout runs out.
    bool moviePreviewed()
    {
        return QTest::qWaitFor([this] { return !movie->isPreviewPending(); }, TimeoutMs);
    }
    // One frame as the canvas paints it, read at the slice's centre.
    QColor shown()
    {
        if (AreaSource *item = playlist->currentItem())
            item->swapFrame();
        scene.render();
        return scene.at(0.5, 0.5);
    }
    // The slice shows the item at the index in its colour.
    bool shows(int index, const QColor &wanted)
    {
        // Polls until the index matches and, on the same poll, the rendered centre pixel is near
        // the colour, rendering anew each time.
        return QTest::qWaitFor([&] { return playlist->currentIndex() == index && near(shown(), wanted); },
                               TimeoutMs);
    }

    orbeltest::SliceScene scene;
    orbeltest::TempFolder folder;
    AreaSource *image = nullptr;
    AreaSource *colour = nullptr;
    MovieSource2 *movie = nullptr;
    AreaSourcesGroup *playlist = nullptr;
    // Indexes in the order currentIndexChanged reported them; the starting index 0 is not in it.
    QList<int> visited;
};

} // namespace

class TestPlaylistPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsThroughAndLoops_data();
    void playsThroughAndLoops();
    void loopModeRepeatsTheMovie();
    void onceStopsOnTheEndedItem();
    void randomModeMovesToDrawnItems();
    void duplicatedMovieKeepsPlaying();
    void transportPopUpFollowsTheBoundMovie();
};

void TestPlaylistPlayback::initTestCase()
{
    orbeltest::SliceScene::prepareGL();
    // The one-second blue clip must exist; an empty path fails every test here.
    QVERIFY2(!MovieClips::shared().colour(QStringLiteral("blue"), 1).isEmpty(), "ffmpeg is missing");
}

void TestPlaylistPlayback::playsThroughAndLoops_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("order");
    // Starting from 0, forward goes 1, 2 and wraps to 0; backward goes first to 2, the last item.
    QTest::newRow("forward") << int(AreaSourcesGroup::PlayForward) << QList<int>{1, 2, 0, 1};
    QTest::newRow("backward") << int(AreaSourcesGroup::PlayBackward) << QList<int>{2, 1, 0, 2};
}

void TestPlaylistPlayback::playsThroughAndLoops()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, order);
    Playback p(mode);
    QVERIFY(p.moviePreviewed());
    // Before start the first item already shows on the slice.
    QVERIFY(p.shows(0, Qt::red));
    p.playlist->start();
    // Indexed by playlist position: red picture, green generator, blue movie.
    const QColor colours[] = {Qt::red, QColor(0, 255, 0), Qt::blue};
    for (int index : order)
        QVERIFY2(p.shows(index, colours[index]), qPrintable(QStringLiteral("item %1 never showed").arg(index)));
    // The playlist may move on further while the last wait is checked, so only the first
    // order.size() entries are compared.
    QVERIFY(p.visited.size() >= order.size());
    QCOMPARE(p.visited.mid(0, order.size()), order);
}

void TestPlaylistPlayback::loopModeRepeatsTheMovie()
{
    Playback p(AreaSourcesGroup::PlayLoop);
    QVERIFY(p.moviePreviewed());
    // The movie at index 2 is made current; two playingEnd signals below show it ran to its end
    // twice.
    p.playlist->setCurrent(2, true);
    QSignalSpy ends(p.movie->player(), &SyncPlayer::playingEnd);
    QVERIFY(QTest::qWaitFor([&] { return ends.count() >= 2; }, TimeoutMs));
    QVERIFY(p.shows(2, Qt::blue));
    QVERIFY(p.movie->isPlaying());
    // The setCurrent call is the only index change, so looping never moved to another item.
    QCOMPARE(p.visited, QList<int>{2});
}

void TestPlaylistPlayback::onceStopsOnTheEndedItem()
{
    Playback p(AreaSourcesGroup::PlayOnce);
    QVERIFY(p.moviePreviewed());
    p.playlist->start();
    QVERIFY(p.image->isPlaying());
    // The picture stops on its own after its one-second duration.
    QVERIFY(QTest::qWaitFor([&] { return !p.image->isPlaying(); }, TimeoutMs));
    // Lets any queued index change arrive before checking that none happened.
    QCoreApplication::processEvents();
    QCOMPARE(p.playlist->currentIndex(), 0);
    QVERIFY(p.visited.isEmpty());
    QVERIFY(near(p.shown(), Qt::red));
}

void TestPlaylistPlayback::randomModeMovesToDrawnItems()
{
    Playback p(AreaSourcesGroup::PlayRandom);
    QVERIFY(p.moviePreviewed());
    p.playlist->start();
    QVERIFY(QTest::qWaitFor([&] { return p.visited.size() >= 3; }, TimeoutMs));
    // Starts at 0, the index current before start, so the first draw must also differ from it.
    int previous = 0;
    for (int index : p.visited) {
        QVERIFY(index >= 0 && index < 3);
        QVERIFY(index != previous);
        previous = index;
    }
}

// The same movie is added as entries 0 and 1, so moving between them must not stop it.
void TestPlaylistPlayback::duplicatedMovieKeepsPlaying()
{
    orbeltest::SliceScene scene;
    auto *movie = static_cast<MovieSource2 *>(scene.fx.factory->createAndLoad(
        AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("blue"), 1), QVariant()));
    auto *playlist = new AreaSourcesGroup(&scene.fx.context, QStringLiteral("{twice}"));
    playlist->addSource(movie);
    playlist->addSource(movie);
    scene.bind(playlist);
    QVERIFY(QTest::qWaitFor([movie] { return !movie->isPreviewPending(); }, TimeoutMs));
    playlist->start();
    // Each switch, 0 to 1, back to 0 and to 1 again, must find the movie still playing.
    for (int expected : {1, 0, 1}) {
        QVERIFY2(QTest::qWaitFor([&] { return playlist->currentIndex() == expected; }, TimeoutMs),
                 qPrintable(QStringLiteral("entry %1 never became current").arg(expected)));
        QVERIFY(movie->isPlaying());
    }
    // Reads one frame at the slice's centre, swapping the movie's frame before rendering.
    const QColor seen = [&] {
        movie->swapFrame();
        scene.render();
        return scene.at(0.5, 0.5);
    }();
    QVERIFY2(near(seen, Qt::blue), qPrintable(seen.name()));
    playlist->stop();
    scene.bind(nullptr);
    scene.fx.factory->unloadAll();
}

// Binding a movie points the timeline at its player and connects its time codes to the pop-up;
// binding another moves both.
void TestPlaylistPlayback::transportPopUpFollowsTheBoundMovie()
{
    orbeltest::SourcesFixture fx;
    auto *first = static_cast<MovieSource2 *>(
        fx.factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("red")), QVariant()));
    auto *second = static_cast<MovieSource2 *>(
        fx.factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().colour(QStringLiteral("blue"), 1), QVariant()));
    TimeLineControlPopup popup;
    popup.setSource(first);
    QCOMPARE(popup.timeLine()->player(), first->player());
    popup.setSource(second);
    QCOMPARE(popup.timeLine()->player(), second->player());
    // The first movie's time codes reach the pop-up no more.
    QVERIFY(!QObject::disconnect(first, &MovieSource2::timecodeChange, &popup, &TimeLineControlPopup::timecodeUpdate));
    popup.setSource(second);
    // This succeeds, so the repeated setSource left a connection; it also removes it, hence the
    // source is set once more.
    QVERIFY(QObject::disconnect(second, &MovieSource2::timecodeChange, &popup, &TimeLineControlPopup::timecodeUpdate));
    popup.setSource(second);

    // No movie: nothing bound, nothing to open, buttons inert.
    popup.setSource(nullptr);
    QCOMPARE(popup.source(), nullptr);
    QCOMPARE(popup.timeLine()->player(), nullptr);
    QVERIFY(!QObject::disconnect(second, &MovieSource2::timecodeChange, &popup, &TimeLineControlPopup::timecodeUpdate));
    QWidget anchor;
    // With no source the pop-up stays hidden.
    popup.popup(&anchor, true);
    QVERIFY(!popup.isVisible());
    // With nothing bound the play button acts on no movie, so the second movie stays stopped.
    popup.togglePlayClicked();
    QVERIFY(!second->isPlaying());
    fx.factory->unloadAll();
}

ORBEL_TEST_MAIN(TestPlaylistPlayback)
#include "tst_playlistplayback.moc"
