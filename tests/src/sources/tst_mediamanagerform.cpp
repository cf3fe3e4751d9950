// The media manager window and its playlist panels, driven with real
// mouse, drag and drop events: panels follow the slices, items are added,
// reordered, moved between playlists, removed, started and stopped.
#include "GUI/buttonwidget.h"
#include "GUI/lineeditwidget.h"
#include "GUI/playlistitem.h"
#include "GUI/playlistspacer.h"
#include "GUI/playlistwidget.h"
#include "GUI/popupbuttonwidget.h"
#include "GUI/timelinecontrolpopup.h"
#include "GUI/vslider.h"
#include "mediamanagerfixture.h"
#include "movieclips.h"
#include "orbelresources.h"
#include "outputcapture.h"
#include "previewrender.h"
#include "primitives/area.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediaitem.h"
#include "sources/mediamanagerform.h"
#include "sources/moviesource.h"
#include "sources/videomediaitemwidget.h"
#include "testsource.h"
#include "widgetevents.h"
#include "xinput.h"

#include <QDrag>
#include <QLabel>
#include <QPainter>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>
#include <QUuid>

using orbeltest::MediaManagerFixture;
using orbeltest::MovieClips;
using orbeltest::TestSource;

namespace {

// Sends a whole drop onto a widget as the window system delivers it.
bool dropOn(QWidget *target, QMimeData *data, const QPoint &pos)
{
    // Sends enter, move and drop in the order the window system does, offering both move and copy;
    // a target that refuses the enter gets no drop, and the result is whether the drop itself was
    // accepted.
    QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QMimeData *files(const QStringList &paths)
{
    // The caller owns the returned data; the tests hold it in a unique_ptr.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

QStringList keysOf(const AreaSourcesGroup *playlist)
{
    QStringList keys;
    // Keys in playlist order, so reorders and moves compare as string lists.
    for (AreaSource *item : playlist->items())
        keys << item->key();
    return keys;
}

void clickOn(QWidget *widget, const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A press then a release at one point, each with the button state it would carry: held on the
    // press, none on the release.
    orbeltest::sendMouse(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    orbeltest::sendMouse(widget, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
}

bool near(QRgb c, QColor wanted, int tolerance = 40)
{
    // Each channel may differ by up to the tolerance, 40 by default, so (230, 120, 0) matches a
    // read of (200, 150, 30) but not one of (180, 120, 0).
    return qAbs(qRed(c) - wanted.red()) <= tolerance && qAbs(qGreen(c) - wanted.green()) <= tolerance
           && qAbs(qBlue(c) - wanted.blue()) <= tolerance;
}

// What the screen shows of the preview's picture, a quarter of its height
// from its top and from its bottom, a quarter of its width from its left.
struct PreviewRows
{
    QRgb upper = 0;
    QRgb lower = 0;
};

PreviewRows previewRows(PreviewRender *preview)
{
    const QImage shown = orbeltest::grabWindow(preview);
    const QRectF fit = preview->fitRect(); // y up
    // A failed grab or an empty fit gives both samples zero, which no colour used in these tests
    // is near.
    if (shown.isNull() || fit.isEmpty())
        return {};
    const int x = int(fit.left() + fit.width() / 4);
    // fitRect counts from the bottom, so its top in widget rows is the height minus its bottom: in
    // a preview 200 high, a fit with bottom 150 starts at row 50.
    const int top = preview->height() - int(fit.bottom());
    return {shown.pixel(x, top + int(fit.height() / 4)), shown.pixel(x, top + int(3 * fit.height() / 4))};
}

// A panel of three stand-in items on one slice.
struct OnePanel : MediaManagerFixture
{
    // Three test sources a, b and c of 100 s each; the slice starts on a, which bindingsChanged
    // wraps into a playlist, then b and c are appended, so the items are a, b, c with a current.
    OnePanel()
    {
        for (const char *key : {"a", "b", "c"})
            sources << addTestSource(QLatin1String(key));
        for (AreaSource *source : sources)
            static_cast<TestSource *>(source)->durationParameter()->setValue(100.0);
        slice = addSlice(sources.first());
        bindingsChanged();
        playlistOf(slice)->addSource(sources.at(1));
        playlistOf(slice)->addSource(sources.at(2));
        // Runs pending events so the panel's items have caught up with the two appends before any
        // test reads them.
        QCoreApplication::processEvents();
    }
    VideoMediaItemWidget *panel() { return panelOf(slice); }
    AreaSourcesGroup *playlist() { return playlistOf(slice); }
    PlaylistItem *item(int i) { return panel()->playlistWidget()->items().at(i); }
    QList<AreaSource *> sources;
    Area *slice = nullptr;
};

} // namespace

class TestMediaManagerForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void boundSourceIsWrappedIntoAPlaylist();
    void sourceOfAPlaylistRebindsToIt();
    void panelsFollowTheSlices();
    void panelWidthsShareTheRow_data();
    void panelWidthsShareTheRow();
    void transportForAllPlaylists();
    void masterColumnSetsTheProject();
    void masterColumnShowsTheProjectsValues();
    void panelShowsItsPlaylist();
    void clicksSelectAndPlayStarts();
    void doubleClickMakesCurrent();
    void arrowStripOpensTheParameters();
    void modeChoicesSetTheModes();
    void removeTakesTheSelectedItems();
    void dragStartsAfterElevenPixels();
    void dropOnAnItemReorders();
    void dropOnTheSpacerMovesBehindTheLast();
    void dropOnAnotherPanelMovesIntoItsPlaylist();
    void pendingMoveOfAGoneSourceDoesNothing();
    void droppedFilesJoinThePlaylist();
    void mediaDropsAreRecognisedBySuffix_data();
    void mediaDropsAreRecognisedBySuffix();
    void addMenuHasItsEntries();
    void opensWideEnoughForThreePanels();
    void emptyWindowSaysWhatToDo();
    void keysThatClose_data();
    void keysThatClose();
    void previewsShowThePictureUpright_data();
    void previewsShowThePictureUpright();
    void previewsDrawWhenResized();
    void screenshots();
};

void TestMediaManagerForm::initTestCase()
{
    initOrbelResources();
}

void TestMediaManagerForm::init()
{
    // Clears any drag runner an earlier test installed, so one test's runner never reaches the
    // next.
    PlaylistItem::setDragRunner(nullptr);
}

void TestMediaManagerForm::boundSourceIsWrappedIntoAPlaylist()
{
    MediaManagerFixture f;
    AreaSource *picture = f.addTestSource(QStringLiteral("pic"));
    Area *plain = f.addSlice();
    Area *slice = f.addSlice(picture);
    f.bindingsChanged();

    AreaSourcesGroup *playlist = f.playlistOf(slice);
    QVERIFY(playlist);
    // A slice bound to a plain source is wrapped into a new playlist keyed by a braced UUID; the
    // slice holds the playlist and the playlist holds the source, one reference each.
    QVERIFY(playlist->key().startsWith('{') && !QUuid(playlist->key()).isNull());
    QCOMPARE(playlist->items(), (QList<AreaSource *>{picture}));
    QCOMPARE(picture->refCount(), 1);
    QCOMPARE(playlist->refCount(), 1);
    QCOMPARE(f.manager->mediaItems().size(), 1);
    QCOMPARE(f.panels().size(), 1);
    // A slice without media shows the factory's default source, which gets no panel; its reference
    // count is compared with a fixed value, not counted from bindings.
    QCOMPARE(plain->source(), f.factory->defaultSource());
    QCOMPARE(f.factory->defaultSource()->refCount(), 0x0FFFFFFF);
}

void TestMediaManagerForm::sourceOfAPlaylistRebindsToIt()
{
    MediaManagerFixture f;
    AreaSource *picture = f.addTestSource(QStringLiteral("pic"));
    Area *first = f.addSlice(picture);
    f.bindingsChanged();
    Area *second = f.addSlice(picture);
    f.bindingsChanged();
    // Binding the same source to a second slice reuses its playlist in place of making another, so
    // one panel lists 2 slices.
    QCOMPARE(f.playlistOf(second), f.playlistOf(first));
    QCOMPARE(f.factory->playlists().size(), 1);
    QCOMPARE(f.panels().size(), 1);
    QCOMPARE(f.panelOf(first)->slicesButton()->text(), QStringLiteral("2\nslices"));
}

void TestMediaManagerForm::panelsFollowTheSlices()
{
    MediaManagerFixture f;
    Area *a = f.addSlice(f.addTestSource(QStringLiteral("one")));
    Area *b = f.addSlice(f.addTestSource(QStringLiteral("two")));
    f.bindingsChanged();
    AreaSourcesGroup *second = f.playlistOf(b);
    // Panels stand in the order the playlists were made.
    QCOMPARE(f.panels(), (QList<VideoMediaItemWidget *>{f.panelOf(a), f.panelOf(b)}));

    // Binding c straight to b's playlist makes that panel count 2 slices; unbinding b brings it
    // back to 1 and the singular label.
    Area *c = f.addSlice(second);
    f.bindingsChanged();
    QCOMPARE(f.panelOf(c)->slicesButton()->text(), QStringLiteral("2\nslices"));
    b->setSource(nullptr);
    f.bindingsChanged();
    QCOMPARE(f.panelOf(c)->slicesButton()->text(), QStringLiteral("1\nslice"));
    QCOMPARE(f.panels().size(), 2);
    c->setSource(nullptr);
    f.bindingsChanged();
    // Once no slice shows the second playlist its panel goes, possibly later, hence QTRY; the
    // media item list has already shrunk.
    QTRY_COMPARE(f.panels().size(), 1);
    QCOMPARE(f.manager->mediaItems().size(), 1);

    // A playlist emptied by removing its last item loses its panel.
    VideoMediaItemWidget *panel = f.panelOf(a);
    f.playlistOf(a)->removeSourceAt(0);
    f.bindingsChanged();
    // The media item goes at once, while the panel disappears later.
    QVERIFY(f.manager->mediaItems().isEmpty());
    QTRY_VERIFY(f.panels().isEmpty());
    Q_UNUSED(panel)
}

void TestMediaManagerForm::panelWidthsShareTheRow_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    // Panels share a 1000 pixel row: four get 1000 / 4 = 250; two would get 500 but stop at 400;
    // six would get 166 but keep 250 and the row scrolls.
    QTest::newRow("four share") << 4 << 250;
    QTest::newRow("two are capped") << 2 << 400;
    QTest::newRow("six scroll") << 6 << 250;
}

void TestMediaManagerForm::panelWidthsShareTheRow()
{
    QFETCH(int, count);
    QFETCH(int, width);
    MediaManagerFixture f;
    for (int i = 0; i < count; ++i)
        f.addSlice(f.addTestSource(QStringLiteral("s%1").arg(i)));
    f.bindingsChanged();
    // A row of 1000 pixels.
    f.manager->resize(f.manager->width() + 1002 - f.manager->scrollArea()->width(), 700);
    // The window is resized by exactly the difference the scroll area needs to reach 1002; the
    // window system may apply it late, hence QTRY.
    QTRY_COMPARE(f.manager->scrollArea()->width(), 1002);
    // Widths are recomputed explicitly once the scroll area has its size, not left to a later
    // layout pass.
    f.manager->updatePanelWidths();
    for (VideoMediaItemWidget *panel : f.panels())
        QCOMPARE(panel->width(), width);
}

void TestMediaManagerForm::transportForAllPlaylists()
{
    MediaManagerFixture f;
    QList<AreaSourcesGroup *> lists;
    for (int i = 0; i < 2; ++i) {
        auto *first = static_cast<TestSource *>(f.addTestSource(QStringLiteral("x%1").arg(i)));
        auto *second = static_cast<TestSource *>(f.addTestSource(QStringLiteral("y%1").arg(i)));
        for (TestSource *s : {first, second})
            s->durationParameter()->setValue(100.0);
        Area *slice = f.addSlice(first);
        f.bindingsChanged();
        f.playlistOf(slice)->addSource(second);
        lists << f.playlistOf(slice);
    }
    // The window's transport buttons act on every playlist at once: next moves each to its second
    // item and leaves it stopped; previous, play and stop bring each back to its first item,
    // stopped.
    f.manager->button(QStringLiteral("playAllButton"))->click();
    for (AreaSourcesGroup *list : lists)
        QVERIFY(list->isPlaying());
    f.manager->button(QStringLiteral("nextAllButton"))->click();
    for (AreaSourcesGroup *list : lists) {
        QCOMPARE(list->currentIndex(), 1);
        QVERIFY(!list->isPlaying());
    }
    f.manager->button(QStringLiteral("previousAllButton"))->click();
    f.manager->button(QStringLiteral("playAllButton"))->click();
    f.manager->button(QStringLiteral("stopAllButton"))->click();
    for (AreaSourcesGroup *list : lists) {
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!list->isPlaying());
    }
}

void TestMediaManagerForm::masterColumnSetsTheProject()
{
    MediaManagerFixture f;
    // Mute is a project setting, and toggling it emits volumeChanged once.
    QSignalSpy volume(&f.project, &Project::volumeChanged);
    f.manager->muteButton()->click();
    QVERIFY(f.project.mute);
    QCOMPARE(volume.count(), 1);
    // A drag up the opacity slider from its top sets the project's opacity.
    VSlider *opacity = f.manager->opacitySlider();
    QCOMPARE(opacity->value(), 1.0f);
    // The drag starts 10 pixels from the slider's top and moves half the slider's height, so the
    // opacity lands between 0.25 and 0.75 rather than at an end.
    orbeltest::gesture(opacity, {QPoint(16, 10), QPoint(16, 10 + opacity->height() / 2)});
    QVERIFY(f.project.globalOpacity < 0.75f && f.project.globalOpacity > 0.25f);
}

// A project opened with its sound off and its volume at 0.5: the column
// shows 0.5 (the mute button shows the mute), and a double click on the
// slider leaves the volume as it is.
void TestMediaManagerForm::masterColumnShowsTheProjectsValues()
{
    MediaManagerFixture f;
    f.project.globalVolume = 0.5f;
    f.project.globalOpacity = 0.75f;
    f.project.mute = true;
    // The column is told of the new values through newProjectLoaded, as after a project is opened.
    emit f.project.newProjectLoaded();
    VSlider *volume = f.manager->volumeSlider();
    QCOMPARE(volume->shownValue(), 0.5f);
    QCOMPARE(f.manager->opacitySlider()->shownValue(), 0.75f);
    QVERIFY(f.manager->muteButton()->isPushed());

    // A double click at the slider's centre; the test waits for any drag to end and runs events
    // before checking that neither the volume nor the mute changed.
    QVERIFY(orbeltest::clickAt(volume, volume->rect().center(), 2));
    QTRY_VERIFY(!volume->isDragging());
    QCoreApplication::processEvents();
    QCOMPARE(f.project.globalVolume, 0.5f);
    QVERIFY(f.project.mute);
    QCOMPARE(volume->shownValue(), 0.5f);
}

void TestMediaManagerForm::panelShowsItsPlaylist()
{
    OnePanel f;
    VideoMediaItemWidget *panel = f.panel();
    QCOMPARE(panel->playlistWidget()->items().size(), 3);
    // The first item is current because the slice started on a.
    QVERIFY(f.item(0)->current);
    QCOMPARE(f.item(1)->key, QStringLiteral("b"));
    QCOMPARE(panel->nameEdit()->text(), f.playlist()->name());
    QCOMPARE(panel->slicesButton()->text(), QStringLiteral("1\nslice"));

    // Renaming, the current mark and the sliders follow the playlist.
    QTest::keyClicks(panel->nameEdit(), QStringLiteral(" A"));
    QCOMPARE(f.playlist()->name(), panel->nameEdit()->text());
    f.playlist()->next();
    // The current mark moves on a later update, hence QTRY.
    QTRY_VERIFY(f.item(1)->current && !f.item(0)->current);
    f.playlist()->setOpacity(0.3f);
    // refreshControls is called directly to pull the new opacity into the slider.
    panel->refreshControls();
    QCOMPARE(panel->opacitySlider()->value(), 0.3f);
    QCOMPARE(panel->timeLine()->source(), nullptr); // no movie current
}

void TestMediaManagerForm::clicksSelectAndPlayStarts()
{
    OnePanel f;
    // A plain click selects b and a Ctrl click adds c; a Shift click on c then leaves only b
    // selected.
    clickOn(f.item(1), QPoint(20, 20));
    clickOn(f.item(2), QPoint(20, 20), Qt::ControlModifier);
    QCOMPARE(f.panel()->playlistWidget()->selectedItems(), (QList<PlaylistItem *>{f.item(1), f.item(2)}));
    clickOn(f.item(2), QPoint(20, 20), Qt::ShiftModifier);
    QCOMPARE(f.panel()->playlistWidget()->selectedItems(), (QList<PlaylistItem *>{f.item(1)}));

    // Play: the upper selected item becomes current, then the playlist starts.
    ButtonWidget *play = f.panel()->playButton();
    // Play makes the upper selected item, b at index 1, current and starts the playlist;
    // updateProgress refreshes the button image, and a second click stops.
    clickOn(play, QPoint(10, 10));
    QCOMPARE(f.playlist()->currentIndex(), 1);
    QVERIFY(f.playlist()->isPlaying());
    f.panel()->updateProgress();
    QCOMPARE(play->image(), QImage(QStringLiteral(":/img/images/stop.png")));
    clickOn(play, QPoint(10, 10));
    QVERIFY(!f.playlist()->isPlaying());
    f.panel()->updateProgress();
    QCOMPARE(play->image(), QImage(QStringLiteral(":/img/images/play.png")));

    // The next and previous buttons step without starting.
    f.panel()->button(QStringLiteral("nextButton"))->click();
    QCOMPARE(f.playlist()->currentIndex(), 2);
    f.panel()->button(QStringLiteral("previousButton"))->click();
    QCOMPARE(f.playlist()->currentIndex(), 1);
    QVERIFY(!f.playlist()->isPlaying());
}

void TestMediaManagerForm::doubleClickMakesCurrent()
{
    OnePanel f;
    // A double click makes an item current without starting a stopped playlist; on a playing
    // playlist the new current source plays.
    orbeltest::doubleClick(f.item(2), QPoint(20, 20));
    QCOMPARE(f.playlist()->currentIndex(), 2);
    QVERIFY(!f.playlist()->isPlaying());
    f.playlist()->start();
    orbeltest::doubleClick(f.item(1), QPoint(20, 20));
    QCOMPARE(f.playlist()->currentIndex(), 1);
    QVERIFY(f.sources.at(1)->isPlaying());
    // Not on the arrow strip.
    orbeltest::doubleClick(f.item(0), QPoint(f.item(0)->width() - 10, 20));
    QCOMPARE(f.playlist()->currentIndex(), 1);
}

void TestMediaManagerForm::arrowStripOpensTheParameters()
{
    OnePanel f;
    PlaylistItem *item = f.item(0);
    // A click on the strip opens the item's parameters without selecting it, and a second click
    // closes them.
    const QPoint strip(item->width() - 10, 20);
    clickOn(item, strip);
    QVERIFY(item->isOpen());
    QVERIFY(!item->selected);
    clickOn(item, strip);
    QVERIFY(!item->isOpen());
}

void TestMediaManagerForm::modeChoicesSetTheModes()
{
    OnePanel f;
    VideoMediaItemWidget *panel = f.panel();
    QCOMPARE(panel->playModeButtons().size(), 5);
    QCOMPARE(panel->startModeButtons().size(), 3);
    // Button 3 of the five play modes is loop and button 2 of the three start modes is random;
    // each choice also changes the image on its mode button.
    clickOn(panel->playModeButtons().at(3), QPoint(10, 10));
    QCOMPARE(f.playlist()->playMode(), int(AreaSourcesGroup::PlayLoop));
    QCOMPARE(panel->playModeButton()->image(), QImage(QStringLiteral(":/img/images/playLoop.png")));
    clickOn(panel->startModeButtons().at(2), QPoint(10, 10));
    QCOMPARE(f.playlist()->startMode(), int(AreaSource::StartRandom));
    QCOMPARE(panel->startModeButton()->image(), QImage(QStringLiteral(":/img/images/startRandom.png")));
}

void TestMediaManagerForm::removeTakesTheSelectedItems()
{
    OnePanel f;
    // a and c are selected and removed, leaving b; the widget's item list catches up later.
    clickOn(f.item(0), QPoint(20, 20));
    clickOn(f.item(2), QPoint(20, 20), Qt::ControlModifier);
    f.panel()->button(QStringLiteral("removeMediaButton"))->click();
    QCOMPARE(keysOf(f.playlist()), QStringList{"b"});
    QTRY_COMPARE(f.panel()->playlistWidget()->items().size(), 1);

    // Nothing selected: nothing goes, the list is rebuilt all the same.
    f.panel()->button(QStringLiteral("removeMediaButton"))->click();
    QCOMPARE(keysOf(f.playlist()), QStringList{"b"});

    // The last item: the playlist is emptied and its panel goes.
    clickOn(f.item(0), QPoint(20, 20));
    // Removing b empties the playlist: the slice falls back to the default source and its panel
    // goes.
    f.panel()->button(QStringLiteral("removeMediaButton"))->click();
    QCOMPARE(f.slice->source(), f.factory->defaultSource());
    QTRY_VERIFY(f.panels().isEmpty());
}

void TestMediaManagerForm::dragStartsAfterElevenPixels()
{
    OnePanel f;
    QStringList dragged;
    // The runner receives the drag an item starts; it records the dragged key and checks that the
    // mime data carries only the playlist item format.
    PlaylistItem::setDragRunner([&dragged](QDrag *drag) {
        dragged << PlaylistItem::draggedKey(drag->mimeData());
        QCOMPARE(drag->mimeData()->formats(), QStringList{PlaylistItem::MimeType});
    });
    // Ten pixels are a click.
    orbeltest::gesture(f.item(2), {QPoint(20, 20), QPoint(25, 25)});
    QVERIFY(dragged.isEmpty());
    QVERIFY(f.item(2)->selected);
    PlaylistItem *item = f.item(1);
    // (6, 5) from the press is 6 + 5 = 11 in Manhattan length, one more than the (5, 5) above, so
    // this one drags b.
    orbeltest::gesture(item, {QPoint(20, 20), QPoint(26, 25)});
    QCOMPARE(dragged, QStringList{"b"});
    // The release that ends a drag selects nothing.
    QVERIFY(!item->selected);
}

void TestMediaManagerForm::dropOnAnItemReorders()
{
    OnePanel f;
    // The whole gesture: the item is dragged, the window system delivers the
    // drop onto the first item.
    PlaylistItem *target = f.item(0);
    // The runner delivers the drop onto the first item at once through dropOn; the reorder may
    // follow later, hence QTRY.
    PlaylistItem::setDragRunner([target](QDrag *drag) { QVERIFY(dropOn(target, drag->mimeData(), QPoint(30, 10))); });
    orbeltest::gesture(f.item(2), {QPoint(20, 20), QPoint(20, 40)});
    QTRY_COMPARE(keysOf(f.playlist()), (QStringList{"c", "a", "b"}));
    // a stays the current item although it is now second.
    QCOMPARE(f.playlist()->currentItem()->key(), QStringLiteral("a"));
    QTRY_COMPARE(f.item(0)->key, QStringLiteral("c"));
}

void TestMediaManagerForm::dropOnTheSpacerMovesBehindTheLast()
{
    OnePanel f;
    PlaylistSpacer *spacer = f.panel()->playlistWidget()->spacer();
    std::unique_ptr<QMimeData> data(PlaylistItem::mimeData(QStringLiteral("a")));
    // A drop on the spacer moves a behind the last item, and the spacer's highlight is cleared
    // once the drop is over.
    QVERIFY(dropOn(spacer, data.get(), QPoint(10, 2)));
    QTRY_COMPARE(keysOf(f.playlist()), (QStringList{"b", "c", "a"}));
    QVERIFY(!spacer->isHighlighted());
    // The last item dropped right under itself stays.
    std::unique_ptr<QMimeData> last(PlaylistItem::mimeData(QStringLiteral("a")));
    // a is already last, so dropping it on the spacer again leaves no move pending.
    QVERIFY(dropOn(f.panel()->playlistWidget()->spacer(), last.get(), QPoint(10, 2)));
    QCoreApplication::processEvents();
    QVERIFY(!f.panel()->movePending());
}

void TestMediaManagerForm::dropOnAnotherPanelMovesIntoItsPlaylist()
{
    OnePanel f;
    AreaSource *z = f.addTestSource(QStringLiteral("z"));
    Area *other = f.addSlice(z);
    f.bindingsChanged();
    std::unique_ptr<QMimeData> data(PlaylistItem::mimeData(QStringLiteral("b")));
    QVERIFY(dropOn(f.panelOf(other)->playlistWidget()->items().first(), data.get(), QPoint(30, 10)));
    QTRY_COMPARE(keysOf(f.playlistOf(other)), (QStringList{"b", "z"}));
    QCOMPARE(keysOf(f.playlist()), (QStringList{"a", "c"}));
    QCOMPARE(f.sources.at(1)->playlist(), f.playlistOf(other));
    QTRY_COMPARE(f.panelOf(other)->playlistWidget()->items().size(), 2);
    QTRY_COMPARE(f.panel()->playlistWidget()->items().size(), 2);
}

void TestMediaManagerForm::pendingMoveOfAGoneSourceDoesNothing()
{
    OnePanel f;
    std::unique_ptr<QMimeData> data(PlaylistItem::mimeData(QStringLiteral("c")));
    // The drop is accepted but the move waits; movePending shows it waiting.
    QVERIFY(dropOn(f.item(0), data.get(), QPoint(30, 10)));
    QTRY_VERIFY(f.panel()->movePending());
    // The dragged item goes in the 30 ms before the move.
    f.playlist()->removeSourceAt(2);
    QTRY_VERIFY(!f.panel()->movePending());
    QCOMPARE(keysOf(f.playlist()), (QStringList{"a", "b"}));
    // Unknown keys start no move at all.
    std::unique_ptr<QMimeData> unknown(PlaylistItem::mimeData(QStringLiteral("nobody")));
    // dropOn still reports the drop accepted although no move follows.
    QVERIFY(dropOn(f.item(0), unknown.get(), QPoint(30, 10)));
    QCoreApplication::processEvents();
    QVERIFY(!f.panel()->movePending());
}

void TestMediaManagerForm::droppedFilesJoinThePlaylist()
{
    OnePanel f;
    orbeltest::TempFolder folder;
    QStringList paths;
    for (const char *name : {"one.png", "two.JPG"}) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        // Both are saved as PNG; the .JPG name only supplies the suffix the panel judges by.
        picture.save(folder.file(QLatin1String(name)), "PNG");
        paths << folder.file(QLatin1String(name));
    }
    std::unique_ptr<QMimeData> onPanel(files({paths.at(0)}));
    // One file on the panel and one on the spacer; each becomes an image source appended in drop
    // order, as items 3 and 4 after a, b and c.
    QVERIFY(dropOn(f.panel(), onPanel.get(), QPoint(100, 20)));
    std::unique_ptr<QMimeData> onSpacer(files({paths.at(1)}));
    QVERIFY(dropOn(f.panel()->playlistWidget()->spacer(), onSpacer.get(), QPoint(10, 2)));
    QCOMPARE(f.playlist()->items().size(), 5);
    QCOMPARE(f.playlist()->items().at(3)->type(), int(AreaSource::IMAGE));
    QCOMPARE(f.playlist()->items().at(3)->path(), paths.at(0));
    QCOMPARE(f.playlist()->items().at(4)->path(), paths.at(1));
    QTRY_COMPARE(f.panel()->playlistWidget()->items().size(), 5);
    // Drops without files are refused by the panel.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Text without URLs is refused, so dropOn returns false.
    QVERIFY(!dropOn(f.panel(), &text, QPoint(100, 20)));
}

void TestMediaManagerForm::mediaDropsAreRecognisedBySuffix_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("picture") << QStringList{"a.png"} << true;
    QTest::newRow("upper-case picture") << QStringList{"a.JPG"} << true;
    QTest::newRow("movie") << QStringList{"a.webm"} << true;
    QTest::newRow("transport stream") << QStringList{"a.ts"} << true;
    // A name without a suffix is accepted, .txt alone is refused, and a .txt beside a .png is
    // accepted.
    QTest::newRow("no suffix") << QStringList{"a"} << true;
    QTest::newRow("text") << QStringList{"a.txt"} << false;
    QTest::newRow("text and picture") << QStringList{"a.txt", "b.png"} << true;
}

void TestMediaManagerForm::mediaDropsAreRecognisedBySuffix()
{
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);
    QStringList paths;
    for (const QString &name : names)
        paths << QStringLiteral("/tmp/") + name;
    std::unique_ptr<QMimeData> data(files(paths));
    QCOMPARE(VideoMediaItemWidget::acceptsMediaDrop(data.get()), accepted);
}

void TestMediaManagerForm::addMenuHasItsEntries()
{
    OnePanel f;
    QMenu *menu = f.panel()->addMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("AddCustomSlice"));
    QStringList visible;
    for (QAction *action : menu->actions()) {
        if (action->isVisible())
            visible << action->text();
    }
    // Only visible actions are compared, in menu order.
    QCOMPARE(visible, (QStringList{"Video", "Image", "Color", "Spout", "QML"}));
    f.panel()->button(QStringLiteral("addMediaButton"))->click();
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    // Once the menu hides, the add button no longer shows pushed.
    QVERIFY(!f.panel()->button(QStringLiteral("addMediaButton"))->isPushed());

    // "Color" adds a colour source to this playlist.
    menu->actions().at(2)->trigger();
    QCOMPARE(f.playlist()->items().size(), 4);
    QCOMPARE(f.playlist()->items().last()->type(), int(AreaSource::COLOR_GEN));
}

// A new window has room for three panels side by side: none is cut off
// and the row needs no scrolling.
void TestMediaManagerForm::opensWideEnoughForThreePanels()
{
    MediaManagerFixture f;
    QSize opening;
    {
        // A window made only to read its opening size; it is destroyed at the end of the block,
        // before the fixture's window takes that size.
        MediaManagerForm fresh(&f.context, nullptr);
        opening = fresh.size();
    }
    for (const char *key : {"a", "b", "c"})
        f.addSlice(f.addTestSource(QLatin1String(key)));
    f.bindingsChanged();
    f.manager->resize(opening);
    QTRY_COMPARE(f.manager->size(), opening);
    QCoreApplication::processEvents();
    // After the resize and pending events, widths are recomputed so the checks see the final
    // layout.
    f.manager->updatePanelWidths();
    QScrollArea *area = f.manager->scrollArea();
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QCOMPARE(f.panels().size(), 3);
    for (VideoMediaItemWidget *panel : f.panels()) {
        const QRect inView(panel->mapTo(area->viewport(), QPoint(0, 0)), panel->size());
        // Each panel must lie wholly inside the viewport; a failure reports the panel's width.
        QVERIFY2(area->viewport()->rect().contains(inView), qPrintable(QString::number(panel->width())));
    }
    const QRect screen = f.manager->screen()->availableGeometry();
    // The opening size must also fit the screen's available area.
    QVERIFY(opening.width() <= screen.width() && opening.height() <= screen.height());
}

// Without media on any slice the window says what to do instead of
// showing an empty black area; the first playlist takes its place.
void TestMediaManagerForm::emptyWindowSaysWhatToDo()
{
    MediaManagerFixture f;
    QLabel *hint = f.manager->emptyHint();
    QVERIFY(hint->isVisible());
    QVERIFY(!f.manager->scrollArea()->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("F3")));
    // heightForWidth at the hint's width checks that the wrapped text fits the height the hint
    // has.
    QVERIFY2(hint->heightForWidth(hint->width()) <= hint->height(), "the hint is cut off");

    Area *slice = f.addSlice(f.addTestSource(QStringLiteral("a")));
    f.bindingsChanged();
    // The first playlist swaps the hint for the scroll area; unbinding the last slice swaps them
    // back.
    QVERIFY(!hint->isVisible());
    QVERIFY(f.manager->scrollArea()->isVisible());
    QVERIFY(f.panelOf(slice));

    slice->setSource(nullptr);
    f.bindingsChanged();
    QVERIFY(hint->isVisible());
    QVERIFY(!f.manager->scrollArea()->isVisible());
}

// The key that opens the window closes it again, and so does Escape, also
// from a field of a panel.
void TestMediaManagerForm::keysThatClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inField");
    QTest::newRow("F8") << int(Qt::Key_F8) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("F8 in the name field") << int(Qt::Key_F8) << true;
    QTest::newRow("Escape in the name field") << int(Qt::Key_Escape) << true;
}

void TestMediaManagerForm::keysThatClose()
{
    QFETCH(int, key);
    QFETCH(bool, inField);
    OnePanel f;
    QVERIFY(f.manager->isVisible());
    // In the field rows the key goes to a panel's name edit, so the window must close even when
    // that field has focus.
    QWidget *target = inField ? static_cast<QWidget *>(f.panel()->nameEdit()) : f.manager;
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(!f.manager->isVisible());
    // Another key closes nothing.
    f.manager->show();
    // Waits for the window to be exposed again before sending F7, so the key reaches a shown
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(f.manager));
    QTest::keyClick(f.manager, Qt::Key_F7);
    QVERIFY(f.manager->isVisible());
}

// The preview shows the picture as the slice shows it, the top at the top:
// an image (its rows uploaded bottom first) and a movie (top row first).
void TestMediaManagerForm::previewsShowThePictureUpright_data()
{
    QTest::addColumn<bool>("movie");
    QTest::newRow("image") << false;
    QTest::newRow("movie") << true;
}

void TestMediaManagerForm::previewsShowThePictureUpright()
{
    QFETCH(bool, movie);
    MediaManagerFixture f;
    orbeltest::TempFolder folder;
    AreaSource *source = nullptr;
    QColor top;
    QColor bottom;
    if (movie) {
        // Red and green over blue and white.
        const QString clip = MovieClips::shared().quarters();
        QVERIFY2(!clip.isEmpty(), "ffmpeg is missing");
        source = f.factory->createAndLoad(AreaSource::MOVIE, clip, QVariant());
        // previewRows samples a quarter of the width in, which lies in the left column of the
        // quarters: red above, blue below.
        top = QColor(255, 0, 0);
        bottom = QColor(0, 0, 255);
    } else {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0, 200, 0));
        // Rows 24 to 47 are the lower half of the 48, so the sample a quarter from the top is
        // green and a quarter from the bottom is the other colour.
        for (int y = 24; y < 48; ++y) {
            for (int x = 0; x < 64; ++x)
                picture.setPixel(x, y, qRgb(200, 0, 200));
        }
        const QString path = folder.file(QStringLiteral("halves.png"));
        QVERIFY(picture.save(path));
        source = f.factory->createAndLoad(AreaSource::IMAGE, path, QVariant());
        top = QColor(0, 200, 0);
        bottom = QColor(200, 0, 200);
    }
    QVERIFY(source);
    Area *slice = f.addSlice(source);
    f.bindingsChanged();
    QVERIFY(f.panelOf(slice));
    PreviewRender *preview = f.panelOf(slice)->preview();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    // The movie shows the picture of its in point once its preview is taken.
    PreviewRows rows;
    bool seen = false;
    // The lambda is retried for up to 90 s, each try asking for a canvas repaint and a preview
    // update and then sampling; once both samples match, seen keeps it from running again.
    QTRY_VERIFY_WITH_TIMEOUT(seen || (seen = [&] {
                                 f.canvas.requestRepaint();
                                 preview->update();
                                 rows = previewRows(preview);
                                 return near(rows.upper, top) && near(rows.lower, bottom);
                             }()),
                             90000);
}

// Widened or uncovered, the previews draw at once: with a still picture
// and no canvas frame to follow they showed what lay under them before.
void TestMediaManagerForm::previewsDrawWhenResized()
{
    MediaManagerFixture f;
    // A narrow window: its one panel is narrower than it can be.
    f.manager->resize(400, 700);
    orbeltest::TempFolder folder;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(230, 120, 0));
    const QString path = folder.file(QStringLiteral("orange.png"));
    QVERIFY(picture.save(path));
    Area *slice = f.addSlice(f.factory->createAndLoad(AreaSource::IMAGE, path, QVariant()));
    f.bindingsChanged();
    PreviewRender *preview = f.panelOf(slice)->preview();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    const QColor orange(230, 120, 0);
    bool seen = false;
    // Waits for the orange to show before the canvas is hidden, so the later check depends on the
    // resize alone.
    QTRY_VERIFY(seen || (seen = [&] {
                    f.canvas.requestRepaint();
                    preview->update();
                    return near(previewRows(preview).upper, orange);
                }()));

    // No canvas frame from here on: the canvas goes out of sight.
    f.canvas.hide();
    // The size before the resize tells when the wider preview has arrived.
    const QSize before = preview->size();
    f.manager->resize(1000, 700);
    QTRY_VERIFY(preview->width() > before.width());
    // Both samples must turn orange with no canvas repaint, from the resize alone.
    QTRY_VERIFY(near(previewRows(preview).upper, orange) && near(previewRows(preview).lower, orange));
}

// The window with no media, then with a playing movie and an image on two
// slices, and the play-mode choices of a panel; ORBEL_SCREENSHOT_DIR names
// the folder (scripts/screenshot-mediamanager.sh).
void TestMediaManagerForm::screenshots()
{
    const QString folder = qEnvironmentVariable("ORBEL_SCREENSHOT_DIR");
    // Skipped unless the variable names a folder, so ordinary runs write no files.
    if (folder.isEmpty())
        QSKIP("Set ORBEL_SCREENSHOT_DIR to write the pictures");
    MediaManagerFixture f;
    f.project.setTargetSize(QSize(320, 240));
    f.manager->resize(MediaManagerForm::initialSize(f.manager->screen()->availableGeometry()));
    QVERIFY(QTest::qWaitForWindowExposed(f.manager));
    // From the screen: the previews are GL windows of their own, which a
    // widget grab leaves out.
    const auto shoot = [&](const QString &name) {
        QCoreApplication::processEvents();
        // Runs pending events, grabs the window's area from the screen by its native id, and
        // returns whether the file was saved.
        return f.manager->screen()->grabWindow(f.manager->winId()).save(folder + QLatin1Char('/') + name);
    };
    QVERIFY(shoot(QStringLiteral("media-manager-empty.png")));

    // An image whose top says so: a light band with the word over a dark one.
    orbeltest::TempFolder pictures;
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(40, 60, 120));
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, 320, 80), QColor(230, 190, 60));
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 320, 80), Qt::AlignCenter, QStringLiteral("TOP"));
    }
    const QString imagePath = pictures.file(QStringLiteral("top.png"));
    QVERIFY(picture.save(imagePath));
    auto *movie = static_cast<MovieSource2 *>(
        f.factory->createAndLoad(AreaSource::MOVIE, MovieClips::shared().pattern(20), QVariant()));
    AreaSource *image = f.factory->createAndLoad(AreaSource::IMAGE, imagePath, QVariant());
    Area *movieSlice = f.addSlice(movie);
    Area *imageSlice = f.addSlice(image);
    f.bindingsChanged();
    f.playlistOf(movieSlice)->addSource(f.factory->createAndLoad(AreaSource::IMAGE, imagePath, QVariant()));
    f.playlistOf(movieSlice)->setName(QStringLiteral("Pattern"));
    f.playlistOf(imageSlice)->setName(QStringLiteral("Still"));
    // Waits up to 90 s for the movie's preview, then starts its playlist and waits until the movie
    // plays past the elapsed mark of 2 * 1000000.
    QTRY_VERIFY_WITH_TIMEOUT(!movie->isPreviewPending(), 90000);
    f.playlistOf(movieSlice)->start();
    QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying() && movie->elapsed() > 2 * 1000000, 90000);
    f.manager->updatePanelWidths();
    for (Area *slice : {movieSlice, imageSlice}) {
        QVERIFY(QTest::qWaitForWindowExposed(f.panelOf(slice)->preview()));
        f.panelOf(slice)->refreshControls();
    }
    f.canvas.repaint();
    // Waits up to 20 s for the canvas to finish a paint, so the previews have a frame before the
    // shot.
    QSignalSpy painted(&f.canvas, &Canvas::endPaint);
    QVERIFY(painted.wait(20000));
    QVERIFY(shoot(QStringLiteral("media-manager.png")));

    // Pressing the play-mode button opens its popup, which is then saved as a widget grab.
    orbeltest::press(f.panelOf(movieSlice)->playModeButton(), QPoint(10, 10));
    QTRY_VERIFY(f.panelOf(movieSlice)->playModeButton()->popupWidget()->isVisible());
    QVERIFY(f.panelOf(movieSlice)->playModeButton()->popupWidget()->grab().save(folder
                                                                                + QStringLiteral("/playlist-modes.png")));
}

ORBEL_TEST_MAIN(TestMediaManagerForm)
#include "tst_mediamanagerform.moc"
