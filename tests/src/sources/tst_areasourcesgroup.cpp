// The playlist source: current item, play modes, joining, leaving and
// moving, solo, its stored block, and what a slice bound to it shows.
#include "glreadback.h"
#include "loglines.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "slicescene.h"
#include "sources/areasourcesgroup.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sourcesfixture.h"
#include "testsource.h"
#include "testsupport.h"
#include "utils/loadreport.h"

#include <QPointer>
#include <QSignalSpy>

#include <cmath>

using orbeltest::SourcesFixture;
using orbeltest::TestSource;

namespace {

// A stand-in item that counts how often it is started and stopped; its
// Duration keeps it playing until it is stopped.
class CountingSource : public TestSource
{
public:
    // Keyed like any other test source; the fixture names its items "item0", "item1" and so on.
    CountingSource(WorkContext *context, const QString &key)
        : TestSource(context, key)
    {
        // Without this long Duration an item could end on its own while a test runs, and the start
        // counts would drift.
        durationParameter()->setValue(100.0);
    }
    void start() override
    {
        // Counted before the base call, so a start that the base turns down still counts.
        ++starts;
        TestSource::start();
    }
    void stop() override
    {
        ++stops;
        TestSource::stop();
    }
    int starts = 0;
    int stops = 0;
};

// Builds a playlist with count counting items. Items are added in order, so the first one becomes
// current at index 0 without being started.
struct PlaylistFixture : SourcesFixture
{
    explicit PlaylistFixture(int count = 3)
    {
        playlist = new AreaSourcesGroup(&context, QStringLiteral("{list}"));
        // The fixture holds its own reference, so the playlist stays alive through removals and
        // slice changes until the destructor lets go.
        playlist->acquire();
        for (int i = 0; i < count; ++i) {
            items << new CountingSource(&context, QStringLiteral("item%1").arg(i));
            playlist->addSource(items.last());
        }
    }
    ~PlaylistFixture()
    {
        // QPointer is null if the playlist was already deleted, so only a live playlist is
        // released.
        if (playlist)
            playlist->release();
        // Runs pending deleteLater calls now, so objects dropped during the test are gone before
        // the context goes out of scope.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An item's play time is over, as its Duration timer reports it.
    void itemEnds(int index) { items.at(index)->restart(); }

    // QPointer lets tests check whether the playlist was deleted, as the emptied and retired cases
    // do.
    QPointer<AreaSourcesGroup> playlist;
    QList<CountingSource *> items;
};

// Saves a source's block into a byte array in the same form a project file holds it.
QByteArray savedBlock(AreaSource *source)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixing the stream version keeps the encoding of doubles and other values stable, so
    // byte-for-byte comparisons with the expected hex hold.
    out.setVersion(QDataStream::Qt_5_3);
    source->save(out);
    return bytes;
}

// The version defaults to the newest one the round-trip test reads; the other tests pass other
// values to check older readers.
void restoreBlock(AreaSource *source, const QByteArray &bytes, quint32 version = 0x20102)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_3);
    source->restore(in, version);
}

// An image whose play position the test sets, so its fade is known.
class PositionedImage : public ImageSource
{
public:
    using ImageSource::ImageSource;
    // The overridden position makes the fade depend only on fixedPosition and not on a running
    // clock.
    qint64 position() override { return fixedPosition; }
    // These two accessors expose the image's own parameters, so the slice test can set Duration
    // and fade-in directly.
    Parameter *fadeInParameter() const { return fadeIn; }
    Parameter *durationParameter() const { return durationParam; }
    qint64 fixedPosition = 0;
};

// Writes a 16 by 16 picture of one solid colour into the temporary folder and returns its path,
// which the image source then loads.
QString pictureFile(const orbeltest::TempFolder &folder, const QString &name, const QColor &colour)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = folder.file(name);
    picture.save(path);
    return path;
}

// Compares each channel separately. The default tolerance of 12 absorbs rounding in the GL
// readback; the half-faded cases pass 16.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Each slot builds its own fixture, so no playlist, source or solo state leaks from one test into
// the next.
class TestAreaSourcesGroup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namesCountOnFromTheHighestInUse();
    void summaryTellsWhatItHolds();
    void currentItemMovesAndWraps();
    void itemEndsByPlayMode_data();
    void itemEndsByPlayMode();
    void randomModeDrawsFromTheSeededGenerator();
    void duplicatedSourceKeepsPlaying();
    void removingTheCurrentItemMovesOn();
    void emptiedPlaylistGoesLaterAndIsNotFoundMeanwhile();
    void retiredPlaylistLetsGoOfItsItemsAndItsKey();
    void deletedSourceLeavesWithEveryEntry();
    void movedItemAnswersToItsNewPlaylist();
    void moveWithinAPlaylistKeepsTheCurrentItem();
    void playlistsNeverHoldPlaylists();
    void soloHidesAndMutesTheOthers();
    void volumeNotifiesOnlyChanges();
    void blockHasItsLayout();
    void blockRoundTripsAndReadsEveryVersion();
    void restoreSkipsWhatIsGoneAndBoundsValues();
    void unreadableBlockLeavesThePlaylistEmpty();
    void sliceShowsTheCurrentItemWithItsFade();
};

void TestAreaSourcesGroup::initTestCase()
{
    // GL has to be set up once before any slot builds a SliceScene.
    orbeltest::SliceScene::prepareGL();
}

void TestAreaSourcesGroup::namesCountOnFromTheHighestInUse()
{
    SourcesFixture fx;
    auto *first = new AreaSourcesGroup(&fx.context, QStringLiteral("{1}"));
    // With no other playlist in use, the numbering starts at 1.
    QCOMPARE(first->name(), QStringLiteral("Sources list 1"));
    auto *second = new AreaSourcesGroup(&fx.context, QStringLiteral("{2}"));
    second->setName(QStringLiteral("Sources list 7"));
    auto *third = new AreaSourcesGroup(&fx.context, QStringLiteral("{3}"));
    third->setName(QStringLiteral("Sources list x"));
    auto *fourth = new AreaSourcesGroup(&fx.context, QStringLiteral("{4}"));
    // The highest number in use is 7, so the next is 8. The name ending in "x" has no number and
    // does not count.
    QCOMPARE(fourth->name(), QStringLiteral("Sources list 8"));
    // An unnamed playlist shows its current item's name.
    fourth->setName(QString());
    auto *item = new TestSource(&fx.context, QStringLiteral("pic"));
    fourth->addSource(item);
    // An empty name makes displayName fall back to the current item, which here is the only one.
    QCOMPARE(fourth->displayName(), item->displayName());
}

// A list of playlists names each by what it holds: the first item and the
// number of items, whatever the playlist is called or which item is on.
void TestAreaSourcesGroup::summaryTellsWhatItHolds()
{
    SourcesFixture fx;
    auto *playlist = new AreaSourcesGroup(&fx.context, QStringLiteral("{1}"));
    QCOMPARE(playlist->summary(), QStringLiteral("Sources list 1 (empty)"));
    auto *first = new TestSource(&fx.context, QStringLiteral("stage"));
    playlist->addSource(first);
    QCOMPARE(playlist->summary(), first->displayName() + QStringLiteral(" (1 item)"));
    playlist->addSource(new TestSource(&fx.context, QStringLiteral("curtain")));
    playlist->addSource(new TestSource(&fx.context, QStringLiteral("floor")));
    // The current item moves to the third entry, but the summary still names the first entry.
    playlist->setCurrent(2, true);
    QCOMPARE(playlist->summary(), first->displayName() + QStringLiteral(" (3 items)"));
}

void TestAreaSourcesGroup::currentItemMovesAndWraps()
{
    PlaylistFixture f;
    QCOMPARE(f.playlist->currentIndex(), 0);
    QCOMPARE(f.items.at(0)->starts, 0); // the first item joins as current, not started
    QSignalSpy changes(f.playlist, &AreaSourcesGroup::currentIndexChanged);

    // Index 0 is already current and -2 is out of range, so neither call emits
    // currentIndexChanged.
    f.playlist->setCurrent(0, true);
    f.playlist->setCurrent(-2, true);
    QCOMPARE(changes.count(), 0);
    // An index past the end lands on the last item, index 2 of three.
    f.playlist->setCurrent(9, false);
    QCOMPARE(f.playlist->currentIndex(), 2);
    // next and previous wrap around: 2 goes to 0, and 0 goes back to 2.
    f.playlist->next();
    QCOMPARE(f.playlist->currentIndex(), 0);
    f.playlist->previous();
    QCOMPARE(f.playlist->currentIndex(), 2);

    // Started items stop when the current item moves on without a start.
    f.playlist->start();
    QVERIFY(f.playlist->isPlaying());
    // The current item was playing when next moved on. next does not start the new item, so the
    // old one stops and the playlist reports that it is not playing.
    f.playlist->next();
    QVERIFY(!f.items.at(2)->isPlaying());
    QVERIFY(!f.playlist->isPlaying());
    // The playlist passes on the current item's texture and parameters unchanged; a slice bound to
    // the playlist sees what the current item shows.
    QCOMPARE(f.playlist->currentTexture(), f.items.at(0)->currentTexture());
    QCOMPARE(f.playlist->parameters(), f.items.at(0)->parameters());
}

void TestAreaSourcesGroup::itemEndsByPlayMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("started");

    // Each row gives a play mode, the item count, the index that ends, the index expected to be
    // current afterwards, and whether that item is started again.
    QTest::newRow("once stays") << int(AreaSourcesGroup::PlayOnce) << 3 << 1 << 1 << false;
    QTest::newRow("forward") << int(AreaSourcesGroup::PlayForward) << 3 << 0 << 1 << true;
    QTest::newRow("forward wraps") << int(AreaSourcesGroup::PlayForward) << 3 << 2 << 0 << true;
    QTest::newRow("backward wraps") << int(AreaSourcesGroup::PlayBackward) << 3 << 0 << 2 << true;
    QTest::newRow("backward") << int(AreaSourcesGroup::PlayBackward) << 3 << 2 << 1 << true;
    QTest::newRow("loop restarts") << int(AreaSourcesGroup::PlayLoop) << 3 << 1 << 1 << true;
    // Mode 17 matches no known play mode: the playlist keeps the current index and starts nothing.
    QTest::newRow("unknown mode stays") << 17 << 3 << 1 << 1 << false;
    // With a single item, every listed mode plays that item again, PlayOnce included, unlike the
    // three-item PlayOnce row.
    QTest::newRow("one item, once") << int(AreaSourcesGroup::PlayOnce) << 1 << 0 << 0 << true;
    QTest::newRow("one item, forward") << int(AreaSourcesGroup::PlayForward) << 1 << 0 << 0 << true;
    QTest::newRow("one item, random") << int(AreaSourcesGroup::PlayRandom) << 1 << 0 << 0 << true;
}

void TestAreaSourcesGroup::itemEndsByPlayMode()
{
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, started);

    PlaylistFixture f(count);
    f.playlist->setPlayMode(mode);
    f.playlist->setCurrent(from, false);
    f.playlist->start();
    QVERIFY(f.items.at(from)->isPlaying());
    // Counting from this point leaves out the start that start() itself caused just above.
    const int startsBefore = f.items.at(to)->starts;
    f.itemEnds(from);
    if (started) {
        // The next item may be started from the event loop, so QTRY_COMPARE keeps processing
        // events until the count goes up.
        QTRY_COMPARE(f.items.at(to)->starts, startsBefore + 1);
        QVERIFY(f.items.at(to)->isPlaying());
    } else {
        // Pending events run first, so a queued start would already show by the time of the count
        // check below.
        QCoreApplication::processEvents();
        QCOMPARE(f.items.at(to)->starts, startsBefore);
    }
    QCOMPARE(f.playlist->currentIndex(), to);
    // When the index moves, the item that ended has to stop. When it stays, that item may be the
    // one that was started again.
    if (to != from)
        QVERIFY(!f.items.at(from)->isPlaying());
}

void TestAreaSourcesGroup::randomModeDrawsFromTheSeededGenerator()
{
    PlaylistFixture f(2);
    f.playlist->setPlayMode(AreaSourcesGroup::PlayRandom);
    // A fixed seed makes the draws repeatable. The assertion after the loop expects seed 7 to give
    // both repeats and moves within 24 rounds.
    f.playlist->setRandomSeed(7);
    f.playlist->start();
    QSignalSpy changes(f.playlist, &AreaSourcesGroup::currentIndexChanged);
    int repeats = 0;
    int moves = 0;
    for (int round = 0; round < 24; ++round) {
        const int from = f.playlist->currentIndex();
        const int startsBefore = f.items.at(0)->starts + f.items.at(1)->starts;
        const int changesBefore = changes.count();
        f.itemEnds(from);
        // Read after the item ended. The test expects the playlist's new current index to equal
        // this value.
        const int drawn = f.playlist->nextRandomIndex();
        QVERIFY(drawn == 0 || drawn == 1);
        // Exactly one start happens per round, whichever item was drawn.
        QTRY_COMPARE(f.items.at(0)->starts + f.items.at(1)->starts, startsBefore + 1);
        QCOMPARE(f.playlist->currentIndex(), drawn);
        if (drawn == from) {
            // The draw hit the current item: it plays again, nothing changes.
            QCOMPARE(changes.count(), changesBefore);
            ++repeats;
        } else {
            QCOMPARE(changes.count(), changesBefore + 1);
            ++moves;
        }
    }
    // Both branches must have run, or the loop checked only one kind of draw.
    QVERIFY(repeats > 0 && moves > 0);

    // The same seed draws the same sequence.
    PlaylistFixture g(2);
    g.playlist->setPlayMode(AreaSourcesGroup::PlayRandom);
    QList<int> a;
    QList<int> b;
    f.playlist->setRandomSeed(3);
    g.playlist->setRandomSeed(3);
    for (int i = 0; i < 8; ++i) {
        // Each willAdvance call here is followed by a read of nextRandomIndex. With the same seed,
        // the two playlists have to produce the same eight values.
        f.playlist->willAdvance();
        g.playlist->willAdvance();
        a << f.playlist->nextRandomIndex();
        b << g.playlist->nextRandomIndex();
    }
    QCOMPARE(a, b);
}

void TestAreaSourcesGroup::duplicatedSourceKeepsPlaying()
{
    PlaylistFixture f(1);
    CountingSource *item = f.items.first();
    // The same source joins a second time and holds one reference per entry, so the count rises to
    // 2.
    f.playlist->addSource(item);
    QCOMPARE(f.playlist->items().size(), 2);
    QCOMPARE(item->refCount(), 2);
    f.playlist->start();

    // From one entry to the other and back: the same player keeps going.
    for (int expected : {1, 0, 1}) {
        // restart ends the item as its Duration timer would. With two entries, the current index
        // moves between them.
        item->restart();
        QTRY_COMPARE(f.playlist->currentIndex(), expected);
        QVERIFY(item->isPlaying());
    }
    const int stops = item->stops;
    // The source is both the item that ended and the next one, so it is never stopped between
    // entries.
    QCOMPARE(stops, 0);

    // One entry leaves: the other keeps the source linked and answering.
    f.playlist->removeSourceAt(0);
    // Removing one entry keeps the link while another entry still holds the source.
    QCOMPARE(item->playlist(), f.playlist.data());
    QCOMPARE(item->refCount(), 1);
    emit item->selfRemove();
    // The remaining entry leaves too. The emptied playlist may already be deleted or just empty,
    // and either outcome is accepted.
    QVERIFY(f.playlist.isNull() || f.playlist->items().isEmpty());
}

void TestAreaSourcesGroup::removingTheCurrentItemMovesOn()
{
    {
        PlaylistFixture f;
        // The true argument starts item 1, which becomes the item being removed.
        f.playlist->setCurrent(1, true);
        f.playlist->removeSourceAt(1);
        // The next item moves into the removed slot. It takes over index 1 and is started because
        // the removed item was playing.
        QCOMPARE(f.playlist->currentIndex(), 1);
        QCOMPARE(f.playlist->currentItem(), f.items.at(2));
        QVERIFY(f.items.at(2)->isPlaying());
    }
    {
        PlaylistFixture f;
        QPointer<CountingSource> removed = f.items.at(2);
        // The extra reference keeps the removed item alive after the playlist releases it, so its
        // state can still be checked.
        removed->acquire(); // held elsewhere too, so it can be looked at afterwards
        f.playlist->setCurrent(2, true);
        f.playlist->removeSourceAt(2);
        // Removing the last entry moves the current index back one, from 2 to 1, instead of
        // wrapping to 0.
        QCOMPARE(f.playlist->currentIndex(), 1);
        QVERIFY(f.items.at(1)->isPlaying());
        QVERIFY(!removed->isPlaying());
        // Once removed, the item no longer names any playlist.
        QCOMPARE(removed->playlist(), nullptr);
        removed->release();
    }
    {
        // While the application closes nothing else starts.
        PlaylistFixture f;
        // The closing flag stops the playlist from starting the item that moves into the removed
        // slot.
        f.context.closing = true;
        f.playlist->setCurrent(1, true);
        f.playlist->removeSourceAt(1);
        QCOMPARE(f.playlist->currentIndex(), 1);
        QCOMPARE(f.items.at(2)->starts, 0);
        f.playlist->removeSourceAt(1);
        // With only item 0 left, the current index falls to 0.
        QCOMPARE(f.playlist->currentIndex(), 0);
        // Index 7 is out of range. Nothing is removed and the single item stays.
        f.playlist->removeSourceAt(7);
        QCOMPARE(f.playlist->items().size(), 1);
    }
}

void TestAreaSourcesGroup::emptiedPlaylistGoesLaterAndIsNotFoundMeanwhile()
{
    SourcesFixture fx;
    Area *slice = fx.project.createArea();
    fx.project.addPrimitive(slice);
    auto *item = new TestSource(&fx.context, QStringLiteral("only"));
    QPointer<AreaSourcesGroup> playlist = new AreaSourcesGroup(&fx.context, QStringLiteral("{gone}"));
    playlist->addSource(item);
    // The slice holds the playlist. Its only item is about to leave.
    slice->setSource(playlist);
    QSignalSpy lists(playlist.data(), &AreaSourcesGroup::sourcesListChanged);
    QSignalSpy leaves(playlist.data(), &AreaSource::selfRemove);

    // Emptying the playlist makes it emit selfRemove, and the bound slice lets go while handling
    // that signal.
    playlist->removeSourceAt(0);
    // The slice let go inside the playlist's own signal: the playlist is
    // still there for the code on its stack, but nobody finds it any more.
    QCOMPARE(leaves.count(), 1);
    // No list-change signal follows once the playlist has started to leave.
    QCOMPARE(lists.count(), 0);
    QVERIFY(!playlist.isNull());
    QCOMPARE(playlist->currentIndex(), -1);
    QVERIFY(slice->source() != playlist.data());
    // The playlist has to be missing from the factory's lookups by key and by id hash, and from
    // the playlist list. Otherwise a load could hand out an object that is about to be deleted.
    QCOMPARE(fx.factory->findByKey(QStringLiteral("{gone}")), nullptr);
    QCOMPARE(fx.factory->findById(SourcesFactory::keyHash(QStringLiteral("{gone}"))), nullptr);
    QVERIFY(!fx.factory->playlists().contains(playlist.data()));
    // Deletion is deferred, so the check waits for the event loop to run it.
    QTRY_VERIFY(playlist.isNull());
    fx.project.clear();
}

// The last slice lets go of a playlist: until its deferred deletion nothing
// may hand it out again (a load that reads its key makes a new one), and its
// items are released at once, so none names it as its playlist; an item that
// another playlist shows plays on. A slice moved from a playlist to the
// playlist's only item keeps that item.
void TestAreaSourcesGroup::retiredPlaylistLetsGoOfItsItemsAndItsKey()
{
    SourcesFixture fx;
    Area *slice = fx.project.createArea();
    fx.project.addPrimitive(slice);
    auto *shared = new CountingSource(&fx.context, QStringLiteral("shared"));
    QPointer<TestSource> only = new TestSource(&fx.context, QStringLiteral("only"));
    // With ghosts off, the item is deleted when its last reference goes, which lets the QPointer
    // show that the retiring playlist released it.
    only->setKeepAsGhost(false);
    QPointer<AreaSourcesGroup> list = new AreaSourcesGroup(&fx.context, QStringLiteral("{old}"));
    auto *other = new AreaSourcesGroup(&fx.context, QStringLiteral("{other}"));
    // The reference taken here keeps the other playlist, and through it the shared item, alive
    // after the first playlist retires.
    other->acquire();
    list->addSource(shared);
    list->addSource(only);
    other->addSource(shared);
    shared->start();
    slice->setSource(list);

    // The slice held the last reference to the playlist, so letting go retires it.
    slice->setSource(nullptr);
    QVERIFY(!list.isNull());
    QVERIFY(list->isRetired());
    QVERIFY(list->items().isEmpty());
    QVERIFY(only.isNull());
    QVERIFY(shared->playlist() != list.data());
    // The other playlist still holds the shared item, so retiring this playlist neither stops it
    // nor deletes it.
    QCOMPARE(shared->stops, 0);
    QVERIFY(shared->isPlaying());

    // The old playlist still exists but is retired, so creating a playlist with its key makes a
    // new object instead of returning the old one.
    AreaSource *again = fx.factory->create(AreaSource::PLAYLIST, QStringLiteral("{old}"), QVariant());
    QVERIFY(again);
    QVERIFY(again != list.data());
    QCOMPARE(fx.factory->findByKey(QStringLiteral("{old}")), again);
    QTRY_VERIFY(list.isNull());
    // The old playlist's deferred deletion must not remove the new one from the key lookup.
    QCOMPARE(fx.factory->findByKey(QStringLiteral("{old}")), again);

    // The item that only its playlist held moves over to the slice alive.
    QPointer<TestSource> item = new TestSource(&fx.context, QStringLiteral("item"));
    item->setKeepAsGhost(false);
    again->addSource(item);
    slice->setSource(again);
    // Moving the slice from the playlist to its only item has to keep the item alive, with one
    // reference left: the slice's.
    slice->setSource(item);
    QVERIFY(!item.isNull());
    QCOMPARE(slice->source(), item.data());
    QCOMPARE(item->refCount(), 1);

    // Clearing the project releases the slice before the other playlist is released and pending
    // deletions run.
    fx.project.clear();
    other->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAreaSourcesGroup::deletedSourceLeavesWithEveryEntry()
{
    PlaylistFixture f(2);
    CountingSource *twice = f.items.at(1);
    // The second item is now at indices 1 and 2, and the current index is set to its second entry.
    f.playlist->addSource(twice);
    f.playlist->setCurrent(2, false);
    // Deleting the source removes both of its entries. The current index then falls back to the
    // one remaining item, at index 0.
    delete twice;
    QCOMPARE(f.playlist->items().size(), 1);
    QCOMPARE(f.playlist->items().first(), f.items.at(0));
    QCOMPARE(f.playlist->currentIndex(), 0);
}

void TestAreaSourcesGroup::movedItemAnswersToItsNewPlaylist()
{
    PlaylistFixture f(2);
    auto *other = new AreaSourcesGroup(&f.context, QStringLiteral("{other}"));
    other->acquire();
    auto *target = new CountingSource(&f.context, QStringLiteral("target"));
    other->addSource(target);
    CountingSource *moved = f.items.at(0);
    const int references = moved->refCount();

    // takeSource followed by insertSource hands the same reference over, so the count stays the
    // same.
    f.playlist->takeSource(moved);
    // With false, the moved item goes before target, so the order becomes moved then target.
    other->insertSource(moved, target, false);
    QCOMPARE(moved->refCount(), references);
    QCOMPARE(moved->playlist(), other);
    QCOMPARE(other->items(), (QList<AreaSource *>{moved, target}));
    // Insertion leaves the receiving playlist's current item alone.
    QCOMPARE(other->currentItem(), target);
    QCOMPARE(f.playlist->items(), (QList<AreaSource *>{f.items.at(1)}));
    // The old playlist keeps one item, and its current index moves to that item at 0.
    QCOMPARE(f.playlist->currentIndex(), 0);

    // Its own removal request reaches the playlist that holds it now.
    emit moved->selfRemove();
    QCOMPARE(other->items(), (QList<AreaSource *>{target}));
    QCOMPARE(f.playlist->items().size(), 1);
    other->release();
}

void TestAreaSourcesGroup::moveWithinAPlaylistKeepsTheCurrentItem()
{
    PlaylistFixture f;
    f.playlist->setCurrent(1, false);
    QSignalSpy lists(f.playlist.data(), &AreaSourcesGroup::sourcesListChanged);
    // With true, the item goes after the anchor: item0 moves behind item2, giving 1, 2, 0.
    f.playlist->moveSource(f.items.at(0), f.items.at(2), true);
    QCOMPARE(f.playlist->items(), (QList<AreaSource *>{f.items.at(1), f.items.at(2), f.items.at(0)}));
    // The current item follows item1 to its new index, 0, instead of keeping the old index.
    QCOMPARE(f.playlist->currentItem(), f.items.at(1));
    // With false, the item goes before the anchor, which restores the original order and puts
    // item1 back at index 1.
    f.playlist->moveSource(f.items.at(0), f.items.at(1), false);
    QCOMPARE(f.playlist->items(), (QList<AreaSource *>{f.items.at(0), f.items.at(1), f.items.at(2)}));
    QCOMPARE(f.playlist->currentIndex(), 1);
    // One sourcesListChanged signal per move.
    QCOMPARE(lists.count(), 2);
}

void TestAreaSourcesGroup::playlistsNeverHoldPlaylists()
{
    PlaylistFixture f(1);
    auto *other = new AreaSourcesGroup(&f.context, QStringLiteral("{other}"));
    other->acquire();
    // Adding another playlist, the playlist itself, or inserting a playlist before an item is
    // turned down each time. Only the first plain item remains.
    f.playlist->addSource(other);
    f.playlist->addSource(f.playlist);
    f.playlist->insertSource(other, f.items.at(0), true);
    QCOMPARE(f.playlist->items().size(), 1);
    QCOMPARE(other->playlist(), nullptr);
    // A null source is ignored too.
    f.playlist->addSource(nullptr);
    QCOMPARE(f.playlist->items().size(), 1);
    other->release();
}

void TestAreaSourcesGroup::soloHidesAndMutesTheOthers()
{
    SourcesFixture fx;
    QList<AreaSourcesGroup *> lists;
    for (int i = 0; i < 3; ++i)
        lists << new AreaSourcesGroup(&fx.context, QStringLiteral("{%1}").arg(i));
    QSignalSpy volume(&fx.project, &Project::volumeChanged);

    // Soloing one playlist hides and mutes every other one and makes the project report a volume
    // change once.
    lists.at(1)->setSolo(true);
    QVERIFY(AreaSourcesGroup::anySolo());
    QCOMPARE(volume.count(), 1);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lists.at(i)->isHidden(), i != 1);
        QCOMPARE(lists.at(i)->isMuted(), i != 1);
        QCOMPARE(lists.at(i)->isSuppressed(), i != 1);
    }
    // Turning solo off restores the others, since their own hidden and mute flags were never set.
    lists.at(1)->setSolo(false);
    QVERIFY(!lists.at(0)->isHidden() && !lists.at(0)->isMuted());

    lists.at(2)->setSolo(true);
    // Deleting the playlist that is soloing clears the shared solo state, so the rest show again.
    delete lists.takeAt(2);
    QVERIFY(!AreaSourcesGroup::anySolo());
    QVERIFY(!lists.at(0)->isHidden());

    // The mute and hidden flags are independent: muting does not hide, and hiding is set
    // separately.
    lists.at(0)->setMute(true);
    QVERIFY(lists.at(0)->isMuted() && !lists.at(0)->isHidden());
    lists.at(0)->setHidden(true);
    QVERIFY(lists.at(0)->isHidden());
    qDeleteAll(lists);
}

void TestAreaSourcesGroup::volumeNotifiesOnlyChanges()
{
    SourcesFixture fx;
    auto *list = new AreaSourcesGroup(&fx.context, QStringLiteral("{v}"));
    QSignalSpy volume(&fx.project, &Project::volumeChanged);
    // 1.0 is already the volume, so setting it again does not notify the project.
    list->setVolume(1.0f);
    QCOMPARE(volume.count(), 0);
    list->setVolume(2.0f);
    QCOMPARE(list->playlistVolume(), 2.0f);
    QCOMPARE(volume.count(), 1);

    // Values from outside: non-finite ones are refused, the others held.
    const struct {
        double in;
        bool volumeTaken;
        float volume;
        bool opacityTaken;
        float opacity;
    } cases[] = {
        {0.5, true, 0.5f, true, 0.5f},
        {2.0, true, 2.0f, true, 1.0f},
        {-1.0, true, 0.0f, true, 0.0f},
        {1e9, true, AreaSourcesGroup::MaxVolume, true, 1.0f},
        {std::nan(""), false, 0.0f, false, 0.0f},
        {INFINITY, false, 0.0f, false, 0.0f},
    };
    for (const auto &c : cases) {
        // Starting at -5 means any accepted value must be written, since no case expects -5.
        float v = -5.0f;
        float o = -5.0f;
        QCOMPARE(AreaSourcesGroup::boundedVolume(c.in, &v), c.volumeTaken);
        QCOMPARE(AreaSourcesGroup::boundedOpacity(c.in, &o), c.opacityTaken);
        if (c.volumeTaken)
            QCOMPARE(v, c.volume);
        if (c.opacityTaken)
            QCOMPARE(o, c.opacity);
    }
    delete list;
}

void TestAreaSourcesGroup::blockHasItsLayout()
{
    SourcesFixture fx;
    auto *item = new TestSource(&fx.context, QStringLiteral("k"));
    auto *list = new AreaSourcesGroup(&fx.context, QStringLiteral("{layout}"));
    list->addSource(item);
    list->setName(QStringLiteral("A"));
    list->setMute(true);
    list->setVolume(0.5f);
    list->setPlayMode(AreaSourcesGroup::PlayLoop);
    // Every field is set away from its default, so the expected bytes test where each value is
    // written, not only that a default is written.
    list->setStartMode(AreaSource::StartContinue);
    // Marker and id, payload length, then current index, name, three flags,
    // volume and opacity as 8-byte doubles, modes, count and the item's id.
    const QByteArray expected = QByteArray::fromHex("bdeaffff" "0000002d"
                                                    "00000000" "00000002" "0041" "010000"
                                                    "3fe0000000000000" "3ff0000000000000"
                                                    "00000004" "00000002" "00000001" "0000006b");
    // Comparing hex strings makes a failing comparison print both blocks readably.
    QCOMPARE(savedBlock(list).toHex(), expected.toHex());
    delete list;
}

void TestAreaSourcesGroup::blockRoundTripsAndReadsEveryVersion()
{
    SourcesFixture fx;
    auto *a = new TestSource(&fx.context, QStringLiteral("a"));
    auto *b = new TestSource(&fx.context, QStringLiteral("b"));
    auto *list = new AreaSourcesGroup(&fx.context, QStringLiteral("{saved}"));
    // Item a is added twice, so the restored order has to keep the duplicate.
    for (AreaSource *item : {a, b, a})
        list->addSource(item);
    list->setCurrent(2, false);
    list->setName(QStringLiteral("Stage left"));
    list->setHidden(true);
    list->setSolo(true);
    list->setVolume(1.5f);
    list->setOpacity(0.25f);
    list->setPlayMode(AreaSourcesGroup::PlayRandom);
    list->setStartMode(AreaSource::StartRandom);
    // Solo is turned off and on again before saving, so the block stores the final solo state.
    list->setSolo(false);
    list->setSolo(true);
    const QByteArray bytes = savedBlock(list);

    // The same bytes are read under each listed version, including 0, and every reading has to
    // give the same playlist.
    for (quint32 version : {0x20102u, 0x20004u, 0x10000u, 0u}) {
        auto *copy = new AreaSourcesGroup(&fx.context, QStringLiteral("{copy}"));
        QSignalSpy lists(copy, &AreaSourcesGroup::sourcesListChanged);
        restoreBlock(copy, bytes, version);
        // A restore must not emit sourcesListChanged.
        QCOMPARE(lists.count(), 0); // restored quietly
        QCOMPARE(copy->items(), (QList<AreaSource *>{a, b, a}));
        QCOMPARE(copy->currentIndex(), 2);
        // The playlist that restored the item last becomes the one its playlist link names.
        QCOMPARE(a->playlist(), copy);
        // Saving the copy gives back the identical block, so every stored field survived the read.
        QCOMPARE(savedBlock(copy), bytes);
        delete copy;
        // Deleting the copy releases its references, so a goes back to the two held by the
        // original list.
        QCOMPARE(a->refCount(), 2);
    }
    delete list;
}

void TestAreaSourcesGroup::restoreSkipsWhatIsGoneAndBoundsValues()
{
    SourcesFixture fx;
    auto *a = new TestSource(&fx.context, QStringLiteral("a"));
    auto *b = new TestSource(&fx.context, QStringLiteral("b"));
    auto *list = new AreaSourcesGroup(&fx.context, QStringLiteral("{saved}"));
    list->addSource(a);
    list->addSource(b);
    list->setCurrent(1, false);
    // A NaN volume and an opacity of 7 are stored as they are, so the restore has something to
    // correct.
    list->setVolume(NAN);
    list->setOpacity(7.0f);
    list->setName(QStringLiteral("Show"));
    const QByteArray bytes = savedBlock(list);
    delete list;
    // With b deleted, its saved id points to nothing, and the restore has to skip that entry.
    delete b;

    auto *copy = new AreaSourcesGroup(&fx.context, QStringLiteral("{copy}"));
    QStringList notes;
    QStringList lines;
    {
        // The log capture and the note gathering end with this block, before the checks below run.
        orbeltest::LogLines log;
        LoadReport::Gathering gathering;
        restoreBlock(copy, bytes);
        notes = gathering.notes();
        lines = log.lines();
    }
    QCOMPARE(copy->items(), (QList<AreaSource *>{a}));
    // The saved current index was 1, but only one item remains, so it becomes 0.
    QCOMPARE(copy->currentIndex(), 0);
    QCOMPARE(copy->volume(), 1.0f);
    QCOMPARE(copy->opacity(), 1.0f);
    // The values changed are told, with the entry left out.
    const QStringList told{
        "The volume of the playlist \"Show\" in the file is no finite number (nan); it is 1 now.",
        "The opacity of the playlist \"Show\" in the file, 7, is outside 0 to 1; it is 1 now."};
    for (const QString &sentence : told) {
        QVERIFY2(notes.contains(sentence), qPrintable(notes.join('\n')));
        // Each correction is logged exactly once, not once per reading or per field.
        QCOMPARE(lines.count(sentence), 1);
    }
    delete copy;
}

void TestAreaSourcesGroup::unreadableBlockLeavesThePlaylistEmpty()
{
    SourcesFixture fx;
    // A source with the key "k" exists, the same key blockHasItsLayout saves, so a failed read
    // comes from the corrupted bytes alone.
    new TestSource(&fx.context, QStringLiteral("k"));
    const QByteArray good = QByteArray::fromHex("bdeaffff" "0000002d"
                                                "00000000" "00000002" "0041" "010000"
                                                "3fe0000000000000" "3ff0000000000000"
                                                "00000004" "00000002" "00000001" "0000006b");
    QByteArray wrongMarker = good;
    // The first byte is changed, so the marker no longer matches.
    wrongMarker[0] = 0x12;
    // Only the first 30 of the 53 bytes are kept, so the read runs out partway through the block.
    QByteArray cut = good.left(30);
    QByteArray hugeCount = good;
    // Offset 45 follows from the field widths in blockHasItsLayout's layout: 4+4+4+4+2+3+8+8+4+4.
    // It is where the item count starts, and it is overwritten with the largest positive 32-bit
    // value.
    hugeCount.replace(45, 4, QByteArray::fromHex("7fffffff"));
    for (const QByteArray &bytes : {wrongMarker, cut, hugeCount}) {
        auto *list = new AreaSourcesGroup(&fx.context, QStringLiteral("{bad}"));
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_3);
        list->restore(in, 0x20102);
        // Any failure leaves the playlist at its defaults: no items, index -1 and volume 1.
        QVERIFY(list->items().isEmpty());
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->volume(), 1.0f);
        delete list;
    }
}

void TestAreaSourcesGroup::sliceShowsTheCurrentItemWithItsFade()
{
    orbeltest::SliceScene scene;
    QVERIFY(scene.gl.isValid());
    orbeltest::TempFolder folder;
    auto *red = new PositionedImage(&scene.fx.context, pictureFile(folder, "red.png", Qt::red));
    auto *green = new PositionedImage(&scene.fx.context, pictureFile(folder, "green.png", Qt::green));
    auto *playlist = new AreaSourcesGroup(&scene.fx.context, QStringLiteral("{shown}"));
    for (ImageSource *image : {red, green}) {
        // Each image is loaded before it joins the playlist, so the first render already has a
        // picture to show.
        image->load();
        playlist->addSource(image);
    }
    scene.bind(playlist);

    scene.render();
    // The first item, red, is current when the slice is bound. The centre pixel is sampled.
    QVERIFY2(near(scene.at(0.5, 0.5), Qt::red), qPrintable(scene.at(0.5, 0.5).name()));
    playlist->next();
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), Qt::green), qPrintable(scene.at(0.5, 0.5).name()));

    // A quarter into a one-second fade-in of a four-second item.
    green->durationParameter()->setValue(4.0);
    green->fadeInParameter()->setValue(1.0);
    // A position of 250000 with a one-second fade-in puts the fade at a quarter. Green's 255 times
    // 0.25 is about 64, checked with tolerance 16.
    green->fixedPosition = 250000;
    green->updateFade();
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), QColor(0, 64, 0), 16), qPrintable(scene.at(0.5, 0.5).name()));

    // The playlist's opacity and its hidden state act on the slice too.
    green->fixedPosition = 2000000;
    green->updateFade();
    playlist->setOpacity(0.5f);
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), QColor(0, 128, 0), 16), qPrintable(scene.at(0.5, 0.5).name()));
    // Hiding the playlist leaves the slice black.
    playlist->setHidden(true);
    scene.render();
    QVERIFY2(near(scene.at(0.5, 0.5), Qt::black), qPrintable(scene.at(0.5, 0.5).name()));
    // The slice is unbound before the scene and its GL context are torn down.
    scene.bind(nullptr);
}

ORBEL_TEST_MAIN(TestAreaSourcesGroup)
#include "tst_areasourcesgroup.moc"
