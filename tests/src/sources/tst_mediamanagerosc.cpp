// The playlist commands over real UDP on 127.0.0.1: numbering by panel,
// transport, solo, mute, volume and opacity with refused values, item
// commands, and commands during an undo.
#include "GUI/buttonwidget.h"
#include "GUI/lineeditwidget.h"
#include "GUI/vslider.h"
#include "loglines.h"
#include "mediamanagerfixture.h"
#include "primitives/area.h"
#include "processors/parameter.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediaitem.h"
#include "sources/mediamanagerform.h"
#include "sources/videomediaitemwidget.h"
#include "testsource.h"
#include "xinput.h"

#include <cmath>

using orbeltest::MediaManagerFixture;
using orbeltest::TestSource;

namespace {

// An item with one parameter of each kind that matters to OSC, playing
// until it is stopped.
class ParameterSource : public TestSource
{
public:
    ParameterSource(WorkContext *context, const QString &key)
        : TestSource(context, key)
        , level(QStringLiteral("Level"), Parameter::TYPE_DOUBLE, true, 0.0, nullptr)
        , path(QStringLiteral("Path"), Parameter::TYPE_FILE, true, QStringLiteral("/keep"), nullptr)
        , caption(QStringLiteral("Caption"), Parameter::TYPE_TEXT, true, QStringLiteral("keep"), nullptr)
    {
        durationParameter()->setValue(100.0);
    }
    // The addresses use these names lower-cased: the parameter named "Level" is reached as
    // .../level, and "Path" and "Caption" as .../path and .../caption.
    QList<Parameter *> parameters() override { return {&level, &path, &caption}; }
    // The only parameter OSC may change. It starts at 0.0, so any later value other than 0.0 shows
    // that a command reached it.
    Parameter level;
    // Starts as "/keep" and must still hold it after a file path is sent to it over OSC.
    Parameter path;
    // Starts as "keep" and must still hold it after a text is sent to it over OSC.
    Parameter caption;
};

// Two playlists of three items, each on a slice of its own.
struct TwoPlaylists : MediaManagerFixture
{
    // For each list, three items are made with keys such as "p1i2" (list 1, item 2). The first
    // becomes a new slice's source, bindingsChanged runs before the slice's playlist is looked up,
    // and the other two are appended to that playlist, so each playlist holds its row in order.
    TwoPlaylists()
    {
        for (int list = 0; list < 2; ++list) {
            QList<ParameterSource *> row;
            for (int i = 0; i < 3; ++i)
                row << new ParameterSource(&context, QStringLiteral("p%1i%2").arg(list).arg(i));
            Area *slice = addSlice(row.first());
            bindingsChanged();
            for (int i = 1; i < 3; ++i)
                playlistOf(slice)->addSource(row.at(i));
            items << row;
        }
    }
    // n counts from 0 while OSC numbers count from 1: list(0) is the playlist addressed as
    // /orbel/playlist1.
    AreaSourcesGroup *list(int n) { return playlistOf(slices.at(n)); }
    // Both indexes count from 0; item(0, 1) is the item that OSC reaches as
    // /orbel/playlist1/item2.
    ParameterSource *item(int list, int i) { return items.at(list).at(i); }
    // One row per playlist, in creation order; each row's first item is the one its slice was made
    // with.
    QList<QList<ParameterSource *>> items;
};

} // namespace

// Each test builds its own fixture, so no playlist, value or flag carries over from one test to
// the next.
class TestMediaManagerOSC : public QObject
{
    Q_OBJECT

private slots:
    void playlistsAreNumberedByCreation();
    void play_data();
    void play();
    void transportCommands();
    void soloMuteVolumeOpacity();
    void refusedValuesChangeNothing_data();
    void refusedValuesChangeNothing();
    void itemCommandsReachOnlyValues();
    void renumberedAfterAPanelGoes();
    void panelTitleShowsTheNumberOSCTakes();
    void panelShowsVolumeOverItsRange_data();
    void panelShowsVolumeOverItsRange();
    void commandsDuringAnUndoAreDropped();
    void helpLinesListEveryCommand();
};

void TestMediaManagerOSC::playlistsAreNumberedByCreation()
{
    TwoPlaylists f;
    // The manager lists media items in creation order, and that order gives each playlist its OSC
    // number.
    const QList<MediaItem *> ordered = f.manager->orderedMediaItems();
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered.at(0)->playlist, f.list(0));
    QCOMPARE(ordered.at(1)->playlist, f.list(1));
    // liblo's own sender reaches playlist 2 and only it.
    QVERIFY2(f.oscsend("/orbel/playlist2/play", "i", {"3"}), "oscsend (liblo-tools) did not run");
    QVERIFY(f.drainOSC());
    // Item number 3 is index 2, so the numbering in the command starts at 1.
    QCOMPARE(f.list(1)->currentIndex(), 2);
    QVERIFY(f.item(1, 2)->isPlaying());
    // The other playlist keeps its first item current and never starts, which shows the command
    // reached one playlist only.
    QCOMPARE(f.list(0)->currentIndex(), 0);
    QVERIFY(!f.item(0, 0)->isPlaying());
}

void TestMediaManagerOSC::play_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<int>("expectedCurrent");
    QTest::addColumn<bool>("expectedPlaying");

    // Asking for another item while one plays moves to it and keeps playing; the first item must
    // stop too, which play() checks.
    QTest::newRow("2 while 1 plays") << 0 << true << QVariantList{2} << 1 << true;
    QTest::newRow("1, current and stopped") << 0 << false << QVariantList{1} << 0 << true;
    QTest::newRow("1, current and playing") << 0 << true << QVariantList{1} << 0 << true;
    // Item numbers start at 1, so 0 and -1 name no item and leave the playlist stopped on its
    // current item.
    QTest::newRow("0") << 0 << false << QVariantList{0} << 0 << false;
    QTest::newRow("-1") << 0 << false << QVariantList{-1} << 0 << false;
    QTest::newRow("no argument") << 1 << false << QVariantList{} << 1 << false;
    // A number past the end falls to the last item: 9 on three items makes index 2 current and
    // plays it. When index 2 is already current and stopped, the next row expects nothing to
    // change.
    QTest::newRow("9 on three") << 0 << false << QVariantList{9} << 2 << true;
    QTest::newRow("9 with the last current") << 2 << false << QVariantList{9} << 2 << false;
    // A float that holds a whole number is taken as that item number; a text is not read as a
    // number at all.
    QTest::newRow("a float") << 0 << false << QVariantList{2.0f} << 1 << true;
    QTest::newRow("a text") << 0 << false << QVariantList{QStringLiteral("two")} << 0 << false;
}

void TestMediaManagerOSC::play()
{
    QFETCH(int, current);
    QFETCH(bool, playing);
    QFETCH(QVariantList, arguments);
    QFETCH(int, expectedCurrent);
    QFETCH(bool, expectedPlaying);

    TwoPlaylists f;
    // Puts the playlist on the row's starting item before any command arrives.
    f.list(0)->setCurrent(current, false);
    if (playing)
        f.list(0)->start();
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/play"), arguments));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->currentIndex(), expectedCurrent);
    QCOMPARE(f.list(0)->isPlaying(), expectedPlaying);
    // When the current item changes, the item that was current must have stopped, not kept playing
    // beside the new one.
    if (expectedCurrent != current)
        QVERIFY(!f.item(0, current)->isPlaying());
}

void TestMediaManagerOSC::transportCommands()
{
    TwoPlaylists f;
    f.list(0)->start();
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/pause")));
    QVERIFY(f.drainOSC());
    QVERIFY(!f.list(0)->isPlaying());
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/unpause")));
    QVERIFY(f.drainOSC());
    QVERIFY(f.item(0, 0)->isPlaying());

    // Next on a playing playlist: the next item is current and stopped.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/next")));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->currentIndex(), 1);
    QVERIFY(!f.list(0)->isPlaying());
    // From index 1, the first previous gives 0 and the second wraps round to the last item, index
    // 2.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/previous")));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/previous")));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->currentIndex(), 2);

    // Both commands are drained together: they take effect in the order they were sent, so the
    // stop ends the play the unpause began.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/unpause")));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/stop")));
    QVERIFY(f.drainOSC());
    for (int i = 0; i < 3; ++i)
        QVERIFY(!f.item(0, i)->isPlaying());
    // Unknown commands and numbers are dropped.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist3/unpause")));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/rewind")));
    QVERIFY(f.drainOSC());
    QVERIFY(!f.list(0)->isPlaying());
}

void TestMediaManagerOSC::soloMuteVolumeOpacity()
{
    TwoPlaylists f;
    QVERIFY(f.oscsend("/orbel/playlist1/videosolo", "i", {"1"}));
    QVERIFY(f.drainOSC());
    QVERIFY(f.list(0)->solo());
    // Soloing one playlist both hides and mutes the other.
    QVERIFY(f.list(1)->isHidden() && f.list(1)->isMuted());
    // The panel shows the new state.
    QVERIFY(f.panelOf(f.slices.at(0))->soloButton()->isPushed());
    // A false argument ends the solo, and the other playlist shows again.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/videosolo"), {false}));
    QVERIFY(f.drainOSC());
    QVERIFY(!f.list(1)->isHidden());

    // The OSC type tag T carries true in the tag alone, so the message has no argument data.
    QVERIFY(f.oscsend("/orbel/playlist2/mute", "T", {}));
    QVERIFY(f.drainOSC());
    QVERIFY(f.list(1)->mute());
    // An integer 0 turns mute off just as false would.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist2/mute"), {0}));
    QVERIFY(f.drainOSC());
    QVERIFY(!f.list(1)->mute());

    // A volume above 1 is taken as it is, not cut down to 1.
    QVERIFY(f.oscsend("/orbel/playlist1/volume", "f", {"2.0"}));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/opacity"), {0.25f}));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->volume(), 2.0f);
    QCOMPARE(f.list(0)->opacity(), 0.25f);
}

void TestMediaManagerOSC::refusedValuesChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariant>("value");
    // The volume and opacity expected afterwards; both start at 0.5, so 0.5 means the value was
    // refused.
    QTest::addColumn<float>("volume");
    QTest::addColumn<float>("opacity");

    QTest::newRow("volume NaN") << "volume" << QVariant(double(NAN)) << 0.5f << 0.5f;
    QTest::newRow("volume infinite") << "volume" << QVariant(double(INFINITY)) << 0.5f << 0.5f;
    QTest::newRow("volume text") << "volume" << QVariant(QStringLiteral("loud")) << 0.5f << 0.5f;
    // Finite values outside the range are clamped, not refused: 1e9 becomes MaxVolume and -3
    // becomes 0, while opacity is held to 0..1.
    QTest::newRow("volume huge") << "volume" << QVariant(1e9) << AreaSourcesGroup::MaxVolume << 0.5f;
    QTest::newRow("volume negative") << "volume" << QVariant(-3.0f) << 0.0f << 0.5f;
    QTest::newRow("opacity NaN") << "opacity" << QVariant(float(NAN)) << 0.5f << 0.5f;
    QTest::newRow("opacity above") << "opacity" << QVariant(3.0f) << 0.5f << 1.0f;
    QTest::newRow("opacity below") << "opacity" << QVariant(-0.5) << 0.5f << 0.0f;
    QTest::newRow("opacity none") << "opacity" << QVariant() << 0.5f << 0.5f;
}

void TestMediaManagerOSC::refusedValuesChangeNothing()
{
    QFETCH(QString, command);
    QFETCH(QVariant, value);
    QFETCH(float, volume);
    QFETCH(float, opacity);

    TwoPlaylists f;
    f.list(0)->setVolume(0.5f);
    f.list(0)->setOpacity(0.5f);
    // An invalid QVariant stands for a message with no arguments at all, so "opacity none" sends
    // the bare address.
    const QList<QVariant> arguments = value.isValid() ? QList<QVariant>{value} : QList<QVariant>{};
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/") + command, arguments));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->volume(), volume);
    QCOMPARE(f.list(0)->opacity(), opacity);
}

void TestMediaManagerOSC::itemCommandsReachOnlyValues()
{
    TwoPlaylists f;
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/item2/level"), {0.75f}));
    // QTRY_COMPARE runs the event loop until the value arrives or it times out, since the change
    // can land after drainOSC has returned.
    QTRY_COMPARE(f.item(0, 1)->level.toDouble(), 0.75);
    // itemcurrent names the playlist's current item, which is still index 0.
    QVERIFY(f.oscsend("/orbel/playlist1/itemcurrent/level", "f", {"0.5"}));
    QTRY_COMPARE(f.item(0, 0)->level.toDouble(), 0.5);

    // Paths and texts are out of reach; so are items that are not there.
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/item1/path"), {QStringLiteral("/etc/passwd")}));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/item1/caption"), {QStringLiteral("changed")}));
    // item0 names no item because numbering starts at 1, item4 is past three items, and itemx and
    // a bare item carry no number; all of them are dropped.
    for (const char *address : {"/orbel/playlist1/item0/level", "/orbel/playlist1/itemx/level",
                                "/orbel/playlist1/item4/level", "/orbel/playlist1/item/level"})
        QVERIFY(f.send(QLatin1String(address), {0.1f}));
    // Captures only the log lines written from here on, so just the item3 message is checked
    // below.
    orbeltest::LogLines log;
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/item3/level")));
    QVERIFY(f.drainOSC());
    // A value that is not there is said so once; it is not read as 0.
    QCOMPARE(log.lines().filter(QStringLiteral("item3")),
             QStringList{"OSC /orbel/playlist1/item3/level: the command carries no value and is refused"});
    // Lets any change still queued land before the checks, so a command that was wrongly taken
    // would show up here.
    QCoreApplication::processEvents();
    QCOMPARE(f.item(0, 0)->path.toString(), QStringLiteral("/keep"));
    QCOMPARE(f.item(0, 0)->caption.toString(), QStringLiteral("keep"));
    // Still 0.5 from itemcurrent: none of the 0.1 commands reached this item.
    QCOMPARE(f.item(0, 0)->level.toDouble(), 0.5);
    QCOMPARE(f.item(0, 2)->level.toDouble(), 0.0);
    // The same item numbers on the other playlist stay untouched.
    QCOMPARE(f.item(1, 0)->level.toDouble(), 0.0);
}

void TestMediaManagerOSC::renumberedAfterAPanelGoes()
{
    TwoPlaylists f;
    // Clearing the first slice's source drops its playlist on the next bindingsChanged. The
    // remaining playlist then answers to playlist1 and no playlist2 is left, so play 3 is dropped
    // and play 2 makes index 1 current.
    f.slices.at(0)->setSource(nullptr);
    f.bindingsChanged();
    QCOMPARE(f.manager->mediaItems().size(), 1);
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/play"), {2}));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist2/play"), {3}));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(1)->currentIndex(), 1);
    QVERIFY(f.item(1, 1)->isPlaying());
}

// Four playlists whose names count the playlists made before them (as a
// project saved after three were deleted holds them): each panel's title
// shows the number that OSC addresses it by, and a command sent to the
// number read there reaches that panel's playlist. Nothing the project
// holds changes for it: the names stay; a name of the user's own stays as
// it is, its number in the tool tip.
void TestMediaManagerOSC::panelTitleShowsTheNumberOSCTakes()
{
    MediaManagerFixture f;
    for (int i = 0; i < 4; ++i) {
        f.addSlice(f.addTestSource(QStringLiteral("item%1").arg(i)));
        f.bindingsChanged();
        // Names run "Sources list 4" to "Sources list 7", while the panels are 1 to 4 by position.
        f.playlistOf(f.slices.last())->setName(QStringLiteral("Sources list %1").arg(i + 4));
    }
    f.playlistOf(f.slices.at(2))->setName(QStringLiteral("Intro"));
    f.bindingsChanged();
    const auto title = [&f](int slice) { return f.panelOf(f.slices.at(slice))->nameEdit()->text(); };
    QCOMPARE(title(0), QStringLiteral("Sources list 1"));
    QCOMPARE(title(1), QStringLiteral("Sources list 2"));
    QCOMPARE(title(2), QStringLiteral("Intro"));
    QVERIFY(f.panelOf(f.slices.at(2))->nameEdit()->toolTip().contains(QStringLiteral("/orbel/playlist3/")));
    QCOMPARE(title(3), QStringLiteral("Sources list 4"));
    // The panel title shows "Sources list 4", but the stored name stays "Sources list 7".
    QCOMPARE(f.playlistOf(f.slices.at(3))->name(), QStringLiteral("Sources list 7"));

    // Takes the last word of the title, here "4", as the number to send to.
    const QString number = title(3).section(QLatin1Char(' '), -1);
    QVERIFY(f.oscsend(QStringLiteral("/orbel/playlist%1/opacity").arg(number), "f", {"0.3"}));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.playlistOf(f.slices.at(3))->opacity(), 0.3f);
    for (int slice = 0; slice < 3; ++slice)
        QCOMPARE(f.playlistOf(f.slices.at(slice))->opacity(), 1.0f);

    // The first panel goes: the others answer to the numbers their titles
    // show now.
    f.slices.at(0)->setSource(nullptr);
    f.bindingsChanged();
    // With the first panel gone, every panel after it moves down one: slice 1 shows 1, the Intro
    // panel is 2, and slice 3 shows 3.
    QCOMPARE(title(1), QStringLiteral("Sources list 1"));
    QCOMPARE(title(3), QStringLiteral("Sources list 3"));
    QVERIFY(f.oscsend(QStringLiteral("/orbel/playlist3/opacity"), "f", {"0.6"}));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.playlistOf(f.slices.at(3))->opacity(), 0.6f);
    // Renumbering changes only the titles shown; the stored name is kept.
    QCOMPARE(f.playlistOf(f.slices.at(1))->name(), QStringLiteral("Sources list 5"));
}

void TestMediaManagerOSC::panelShowsVolumeOverItsRange_data()
{
    QTest::addColumn<QString>("volume");
    // Both values lie above 1 and below the top of 4.
    QTest::newRow("1.5") << "1.5";
    QTest::newRow("3.2") << "3.2";
}

// A playlist's volume set over OSC above 1 (up to its top of 4) shows in its
// panel as it is, and a click or a double click on the slider (no drag)
// leaves it.
void TestMediaManagerOSC::panelShowsVolumeOverItsRange()
{
    QFETCH(QString, volume);
    TwoPlaylists f;
    QVERIFY(f.oscsend(QStringLiteral("/orbel/playlist1/volume"), "f", {volume}));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->volume(), volume.toFloat());
    VSlider *slider = f.panelOf(f.slices.at(0))->volumeSlider();
    QCOMPARE(slider->shownValue(), volume.toFloat());

    // A single click and then a double click at the centre, with no drag, must leave the volume
    // set over OSC as it is.
    QVERIFY(orbeltest::clickAt(slider, slider->rect().center()));
    QVERIFY(orbeltest::clickAt(slider, slider->rect().center(), 2));
    QVERIFY(f.drainOSC());
    QCOMPARE(f.list(0)->volume(), volume.toFloat());
    QCOMPARE(slider->shownValue(), volume.toFloat());
}

void TestMediaManagerOSC::commandsDuringAnUndoAreDropped()
{
    TwoPlaylists f;
    // While restoring is set, incoming commands are dropped, not held until the undo ends.
    f.project.restoring = true;
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/play"), {2}));
    QVERIFY(f.send(QStringLiteral("/orbel/playlist1/item1/level"), {0.9f}));
    QVERIFY(f.drainOSC());
    f.project.restoring = false;
    // Runs any deferred work after the flag is cleared, so a command kept for later would show up
    // in the checks below.
    QCoreApplication::processEvents();
    QCOMPARE(f.list(0)->currentIndex(), 0);
    QCOMPARE(f.item(0, 0)->level.toDouble(), 0.0);
}

void TestMediaManagerOSC::helpLinesListEveryCommand()
{
    TwoPlaylists f;
    const QStringList lines = f.manager->helpLines();
    // One line per command; the play line comes second and the mute line comes last.
    QCOMPARE(lines.size(), 13);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("/orbel/playlistN/play i , i = the number of the item to play")));
    QCOMPARE(lines.last(), QStringLiteral("/orbel/playlistN/mute i , [0;1]"));
    // The manager is registered under the address prefix /orbel/playlist, which every playlist
    // command starts with.
    QVERIFY(f.port->listeners().value(QStringLiteral("/orbel/playlist")) == f.manager);
}

ORBEL_TEST_MAIN(TestMediaManagerOSC)
#include "tst_mediamanagerosc.moc"
