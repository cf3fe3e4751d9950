/*
 * Builds and runs the media manager window: a fixed-width master column of sliders and transport
 * buttons beside a horizontally scrolling row of playlist panels, or a hint label while there are
 * none. fetchSources walks the project's slices and wraps any non-playlist source into a playlist.
 * It then reconciles m_mediaItems, keyed by playlist key, against the slices: new playlists get
 * panels in serial order, slices that moved away leave their entries, and entries left with no
 * slice lose their panel and are deleted. Every panel added or removed rebuilds the OSC handlers,
 * so playlist numbers follow the current set. A 50 ms timer drives every panel's progress display,
 * and resizes refit the panel widths through a 500 ms timer.
 */
#include "sources/mediamanagerform.h"

#include "theme.h"

#include "GUI/buttonwidget.h"
#include "GUI/vslider.h"
#include "mainformeventfilter.h"
#include "mainwindow.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediaitem.h"
#include "sources/sourcesfactory.h"
#include "sources/videomediaitemwidget.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QMap>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QUuid>

#include <algorithm>

namespace {

// Width of the master column and of each of its buttons.
constexpr int MasterWidth = 66;
// Below this per-panel share of the scroll area's width, panels fall back to FallbackWidth and the
// row scrolls instead.
constexpr int NarrowestShare = 198;
constexpr int FallbackWidth = 250;
// Upper bound on a panel's width when there is room to spare.
constexpr int WidestPanel = 400;
// Height taken off the viewport's height to leave the height of a panel's playlist list.
constexpr int PanelChrome = 328;
// Gap counted in initialSize between the master column and the panels.
constexpr int PanelsSpacing = 8;
// Room for three panels side by side and a list of a few items under them.
constexpr int OpeningPanels = 3;
// Opening height of the window before it is bounded to the screen.
constexpr int OpeningHeight = 640;
// Pinned rather than counted: no release may ever free the default source.
constexpr int DefaultSourceUses = 0x0FFFFFFF;

} // namespace

MediaManagerForm::MediaManagerForm(WorkContext *context, QWidget *parent)
    : QMainWindow(parent)
    , OSCListener(context)
    , m_context(context)
{
    // Builds the widgets first: the newProjectLoaded handler below calls showProjectValues, which
    // reads the sliders and mute button.
    buildWindow();
    // The key forwarder is added only when the main window is a MainWindow; otherwise keys pass
    // through this form's own filter alone.
    if (auto *window = qobject_cast<MainWindow *>(context->mainWindow))
        installEventFilter(window->keyForwarder());
    // Installed last, it sees the keys first: the ones that close the
    // window go no further.
    installEventFilter(this);

    // Any change to what the factory has attached re-runs the slice-to-panel reconciliation.
    if (context->sources)
        connect(context->sources, &SourcesFactory::attachedChanged, this, &MediaManagerForm::fetchSources);
    if (Project *project = context->project) {
        connect(project, &Project::areasChanged, this, &MediaManagerForm::fetchSources);
        // On a new project the master column first takes the new project's volume, opacity and
        // mute, then the panels are rebuilt.
        connect(project, &Project::newProjectLoaded, this, [this] {
            showProjectValues();
            fetchSources();
        });
    }

    // With no entries yet, initOSCHandlers adds only the help lines and the catch-all playlist
    // handler.
    registerAddress(QStringLiteral("/orbel/playlist"));
    initOSCHandlers();

    // Started only by resizeEvent; each restart pushes the refit back, so a burst of resizes is
    // refitted 500 ms after the latest one.
    m_layoutTimer.setInterval(500);
    connect(&m_layoutTimer, &QTimer::timeout, this, &MediaManagerForm::refreshLayout);
    // Runs for the window's whole life, refreshing every panel's progress 20 times a second.
    m_timecodeTimer.setInterval(50);
    connect(&m_timecodeTimer, &QTimer::timeout, this, &MediaManagerForm::updateTimecodes);
    m_timecodeTimer.start();
}

MediaManagerForm::~MediaManagerForm()
{
    // OSC input and both timers are stopped before any entry is deleted.
    detachFromPort();
    m_layoutTimer.stop();
    m_timecodeTimer.stop();
    // Each panel drops its pointer to the entry before the entry is freed; the panels themselves
    // are children of m_contents and go with the window.
    for (MediaItem *item : qAsConst(m_mediaItems)) {
        if (item->widget)
            item->widget->detach();
        delete item;
    }
    m_mediaItems.clear();
}

void MediaManagerForm::buildWindow()
{
    // A name set by the creator is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MediaManagerForm"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the rect is invalid and initialSize leaves the opening size
    // unbounded.
    resize(initialSize(screen ? screen->availableGeometry() : QRect()));
    setContentsMargins(0, 0, 0, 0);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    // The room beside and below the panels is painted as the editor paints
    // empty room, rather than left to whatever the window held.
    QPalette room = central->palette();
    room.setBrush(QPalette::All, QPalette::Window, themeHatchBrush);
    central->setPalette(room);
    central->setBackgroundRole(QPalette::Window);
    central->setAutoFillBackground(true);
    // Row of three: master column, scroll area and hint label; showEmptyHint keeps exactly one of
    // the last two visible.
    auto *row = new QHBoxLayout(central);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);

    auto *column = new QWidget(central);
    column->setObjectName(QStringLiteral("panelLeftButtons"));
    column->setFixedWidth(MasterWidth);
    buildMasterColumn(column);
    row->addWidget(column);

    m_scrollArea = new QScrollArea(central);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFrameShadow(QFrame::Plain);
    m_scrollArea->setLineWidth(0);
    // No vertical scrolling: updatePanelWidths fits each panel's list to the viewport height.
    // Horizontal scrolling appears when fallback-width panels overflow.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_contents = new QWidget;
    m_contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_contents->setGeometry(0, 0, 312, 15);
    m_contents->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_panelsLayout = new QHBoxLayout(m_contents);
    m_panelsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_panelsLayout->setSpacing(0);
    m_panelsLayout->setContentsMargins(0, 0, 0, 0);
    // The contents stay at least as wide as the panels need, so the scroll area scrolls rather
    // than squeezing them.
    m_panelsLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // The stretch stays the last item: addPlaylistPanel inserts each panel just before it, so
    // panels keep to the left.
    m_panelsLayout->addStretch(10);
    m_scrollArea->setWidget(m_contents);
    row->addWidget(m_scrollArea);

    m_emptyHint = new QLabel(tr("No slice shows media yet.\n\n"
                                "Select a slice and give it an image (F2), a movie (F3) or a colour (F4) from the "
                                "Source menu, or drop image and movie files onto the canvas. Every slice's media "
                                "then shows here as a playlist, with its transport and settings."),
                             central);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setMargin(24);
    m_emptyHint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_emptyHint);
    // The map is empty here, so the window opens on the hint with the scroll area hidden.
    showEmptyHint();

    setCentralWidget(central);
    setWindowTitle(tr("Media manager"));
}

QSize MediaManagerForm::initialSize(const QRect &screenArea)
{
    // For example 66 + 8 + 3 × 250 + 2 = 826 by 640; the 2 matches the two pixels
    // updatePanelWidths takes off the scroll area's width.
    QSize size(MasterWidth + PanelsSpacing + OpeningPanels * FallbackWidth + 2, OpeningHeight);
    // Each side is capped at 90% of the available area: on 1280×720 the cap is 1152×648 and
    // 826×640 stays; on 800×600 it becomes 720×540.
    if (screenArea.isValid())
        size = size.boundedTo(screenArea.size() * 9 / 10);
    return size;
}

void MediaManagerForm::showEmptyHint()
{
    const bool empty = m_mediaItems.isEmpty();
    // Nothing to do when both widgets already show the wanted state; isVisibleTo works before the
    // window itself is shown.
    if (m_emptyHint->isVisibleTo(this) == empty && m_scrollArea->isVisibleTo(this) != empty)
        return;
    m_emptyHint->setVisible(empty);
    m_scrollArea->setVisible(!empty);
    // The panels are sized from the scroll area's width: it takes its
    // place in the row at once.
    if (QLayout *layout = centralWidget() ? centralWidget()->layout() : nullptr)
        layout->activate();
}

bool MediaManagerForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only keys sent to the window itself are looked at; with Shift or any other modifier, F8 and
    // Escape pass on.
    if (watched == this && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_F8 || key->key() == Qt::Key_Escape) && key->modifiers() == Qt::NoModifier) {
            close();
            // Returning true consumes the key so no later filter sees it.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MediaManagerForm::buildMasterColumn(QWidget *column)
{
    // Row 0 is an empty band at least 40 px high, row 1 holds the two sliders, rows 2 to 6 the
    // buttons across both columns, and row 7 takes the leftover height.
    auto *grid = new QGridLayout(column);
    grid->setSpacing(2);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowMinimumHeight(0, 40);

    m_volumeSlider = new VSlider(column, nullptr, QStringLiteral("Volume"));
    m_opacitySlider = new VSlider(column, nullptr, QStringLiteral("Opacity"));
    for (VSlider *slider : {m_volumeSlider, m_opacitySlider})
        slider->setFixedSize(32, 140);
    grid->addWidget(m_volumeSlider, 1, 0);
    grid->addWidget(m_opacitySlider, 1, 1);

    const auto addButton = [&](int row, const char *name, const char *image) {
        auto *b = new ButtonWidget(QString(), column, resourceImage(QString::fromLatin1(image)), QImage());
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(MasterWidth, 46);
        grid->addWidget(b, row, 0, 1, 2);
        return b;
    };
    m_muteButton = addButton(2, "muteAllButton", ":/img/images/mute.png");
    // The mute button's pushed state mirrors project->mute both ways: clicks write it,
    // showProjectValues reads it back.
    m_muteButton->setCheckable(true);
    m_muteButton->setStateIndicator(true);
    connect(addButton(3, "playAllButton", ":/img/images/play.png"), &ButtonWidget::clicked, this,
            &MediaManagerForm::startAll);
    connect(addButton(4, "stopAllButton", ":/img/images/stop.png"), &ButtonWidget::clicked, this,
            &MediaManagerForm::stopAll);
    connect(addButton(5, "nextAllButton", ":/img/images/toEnd.png"), &ButtonWidget::clicked, this,
            &MediaManagerForm::nextAll);
    connect(addButton(6, "previousAllButton", ":/img/images/tobegin.png"), &ButtonWidget::clicked, this,
            &MediaManagerForm::prevAll);
    grid->setRowStretch(7, 100);

    connect(m_volumeSlider, &VSlider::value_change, this, [this] {
        if (Project *project = m_context->project) {
            // Value plus drag offset, so the project follows the slider live while it is dragged;
            // volumeChanged is emitted by hand because the field is written directly.
            project->globalVolume = m_volumeSlider->value() + m_volumeSlider->dragOffset();
            emit project->volumeChanged();
        }
    });
    connect(m_opacitySlider, &VSlider::value_change, this, [this] {
        if (Project *project = m_context->project)
            project->setGlobalOpacity(m_opacitySlider->value() + m_opacitySlider->dragOffset());
    });
    connect(m_muteButton, &ButtonWidget::clicked, this, [this] {
        if (Project *project = m_context->project) {
            project->mute = m_muteButton->isPushed();
            emit project->volumeChanged();
        }
    });
    // Runs last because it needs both sliders and the mute button built.
    showProjectValues();
}

void MediaManagerForm::showProjectValues()
{
    const Project *project = m_context->project;
    if (!project)
        return;
    // The volume as the project holds it, muted or not: the mute button
    // shows the mute, and a slider showing 0 would write 0 back.
    if (!m_volumeSlider->isDragging()) {
        m_volumeSlider->setValue(project->globalVolume);
        m_volumeSlider->update();
    }
    if (!m_opacitySlider->isDragging()) {
        m_opacitySlider->setValue(project->globalOpacity);
        m_opacitySlider->update();
    }
    // Toggled only on a mismatch, so an already matching button is not touched.
    if (m_muteButton->isPushed() != project->mute)
        m_muteButton->toggle();
}

ButtonWidget *MediaManagerForm::button(const QString &name) const
{
    // Looks up a master button by object name such as "playAllButton"; nullptr when none has it.
    return findChild<ButtonWidget *>(name);
}

// --- panels follow the slices ---

void MediaManagerForm::fetchSources()
{
    Project *project = m_context->project;
    SourcesFactory *factory = m_context->sources;
    if (!project || !factory)
        return;

    // Snapshot of every entry's slices by key. Slices found again below are struck off, so what
    // remains at the end are slices that no longer show that playlist.
    QHash<QString, QList<Area *>> old;
    for (auto it = m_mediaItems.cbegin(); it != m_mediaItems.cend(); ++it)
        old.insert(it.key(), it.value()->slices);
    // New slice-to-playlist pairings; addedOrder keeps first-seen order for the stable sort below.
    QList<AreaSourcesGroup *> addedOrder;
    QHash<AreaSourcesGroup *, QList<Area *>> added;

    for (MapPrimitive *primitive : project->slices(false)) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!slice)
            continue;
        // The default source is created on demand and pinned on every pass; slices showing it get
        // no panel.
        if (!factory->defaultSource())
            factory->createDefaultSource();
        factory->defaultSource()->setRefCount(DefaultSourceUses);
        AreaSource *source = slice->source();
        if (!source || source == factory->defaultSource())
            continue;

        AreaSourcesGroup *playlist = nullptr;
        // A lone source joins the live playlist it already belongs to, or else a new playlist
        // under a fresh UUID key; the slice then shows that playlist.
        if (source->type() != AreaSource::PLAYLIST) {
            playlist = qobject_cast<AreaSourcesGroup *>(source->playlist());
            // One waiting for its deletion is no home: the slice would
            // point to freed memory once it goes.
            if (playlist && playlist->isRetired())
                playlist = nullptr;
            if (!playlist) {
                playlist = new AreaSourcesGroup(m_context, QUuid::createUuid().toString());
                playlist->addSource(source);
            }
            const QSignalBlocker quiet(slice);
            slice->setSource(playlist);
        } else {
            playlist = static_cast<AreaSourcesGroup *>(source);
        }
        // This pass runs many times; without UniqueConnection each pass would add one more
        // connection, and a single change would rerun fetchSources that many times.
        connect(playlist, &AreaSourcesGroup::sourcesListChanged, this, &MediaManagerForm::fetchSources,
                Qt::UniqueConnection);
        // A playlist with no items gets no panel, though its slice stays bound to it.
        if (playlist->items().isEmpty())
            continue;

        const QString key = playlist->key();
        MediaItem *entry = m_mediaItems.value(key);
        // Slice already listed under this key: the entry's pointers are refreshed and the slice is
        // struck off the snapshot so it is not removed below.
        if (entry && entry->slices.contains(slice)) {
            entry->key = key;
            entry->playlist = playlist;
            auto lost = old.find(key);
            if (lost != old.end()) {
                lost->removeAll(slice);
                if (lost->isEmpty())
                    old.erase(lost);
            }
            continue;
        }
        // The key has an entry, but this slice is new to it; the slice is appended in the loop
        // below.
        if (entry) {
            entry->key = key;
            entry->playlist = playlist;
        }
        if (!added.contains(playlist))
            addedOrder.append(playlist);
        added[playlist].append(slice);
    }

    // New panels go in by playlist serial, ties in first-seen order, matching the numbering
    // initOSCHandlers gives.
    std::stable_sort(addedOrder.begin(), addedOrder.end(),
                     [](AreaSourcesGroup *a, AreaSourcesGroup *b) { return a->serial() < b->serial(); });
    for (AreaSourcesGroup *playlist : qAsConst(addedOrder)) {
        if (MediaItem *entry = m_mediaItems.value(playlist->key())) {
            entry->slices += added.value(playlist);
            if (entry->widget)
                entry->widget->doChangedAreas();
        } else {
            addPlaylistPanel(playlist, added.value(playlist));
        }
    }

    // Example: entry "k" held slices A and B and this pass found only A, so old["k"] is {B}; B is
    // removed and the entry stays with A.
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        MediaItem *entry = m_mediaItems.value(it.key());
        if (!entry)
            continue;
        // An entry whose playlist no longer resolves is removed whole.
        if (entry->resolvePlaylist()) {
            for (Area *slice : it.value())
                entry->slices.removeAll(slice);
            if (!entry->slices.isEmpty()) {
                if (entry->widget)
                    entry->widget->doChangedAreas();
                continue;
            }
            // Drops every connection from the playlist to this form, including the
            // sourcesListChanged one made above.
            disconnect(entry->playlist, nullptr, this, nullptr);
        }
        // Removed from the map before removePlaylistPanel, whose initOSCHandlers would otherwise
        // still number this entry.
        m_mediaItems.remove(it.key());
        removePlaylistPanel(entry);
        delete entry;
    }

    refreshAllMediaItems();
    showEmptyHint();
    update();
}

void MediaManagerForm::addPlaylistPanel(AreaSourcesGroup *playlist, const QList<Area *> &slices)
{
    // An entry already under this key is replaced, its panel removed and the entry deleted.
    auto *entry = new MediaItem(m_context, slices, playlist, playlist->key());
    if (MediaItem *earlier = m_mediaItems.value(entry->key)) {
        removePlaylistPanel(earlier);
        delete earlier;
    }
    // Inserted before initOSCHandlers below, so the new playlist gets a number and handlers.
    m_mediaItems.insert(entry->key, entry);
    entry->widget = new VideoMediaItemWidget(m_context, entry, m_contents, this);
    // Stretch factor 1, placed just before the trailing stretch.
    m_panelsLayout->insertWidget(m_panelsLayout->count() - 1, entry->widget, 1);
    m_contents->updateGeometry();
    // The hint goes first so the scroll area is laid out at its real width before
    // updatePanelWidths reads it.
    showEmptyHint();
    updatePanelWidths();
    initOSCHandlers();
}

void MediaManagerForm::removePlaylistPanel(MediaItem *item)
{
    // Only the panel goes here; the caller removes the entry from the map and deletes it.
    if (item->widget) {
        // The panel may still get queued calls before it goes; it forgets
        // the entry now, which is deleted with the panel's removal.
        item->widget->detach();
        item->widget->hide();
        item->widget->deleteLater();
        item->widget = nullptr;
    }
    // Renumbers the remaining playlists for OSC.
    initOSCHandlers();
}

void MediaManagerForm::updatePanelWidths()
{
    const int count = m_mediaItems.size();
    if (count == 0)
        return;
    // Example with a 1000 px scroll area: available 998; 2 panels share 499 and get 400; 4 share
    // 249 and get 249; 6 share 166, below 198, so each gets 250 and the row scrolls.
    const int available = m_scrollArea->width() - 2;
    const int share = available / count;
    const int width = share < NarrowestShare ? qMin(available, FallbackWidth) : qMin(share, WidestPanel);
    const int listHeight = m_scrollArea->viewport()->contentsRect().height() - PanelChrome;
    // A viewport too short for the panel chrome leaves every panel as it was.
    if (listHeight < 0)
        return;
    for (MediaItem *item : qAsConst(m_mediaItems)) {
        if (!item->widget)
            continue;
        item->widget->setFixedWidth(width);
        item->widget->setPlaylistAreaHeight(listHeight);
        item->widget->updateGeometry();
    }
    update();
}

void MediaManagerForm::refreshLayout()
{
    for (MediaItem *item : qAsConst(m_mediaItems)) {
        // Each panel gets its size policy back before the refit.
        if (item->widget)
            item->widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updatePanelWidths();
    update();
}

void MediaManagerForm::resizeEvent(QResizeEvent *event)
{
    m_layoutTimer.start(500);
    QMainWindow::resizeEvent(event);
}

QList<MediaItem *> MediaManagerForm::orderedMediaItems()
{
    QMap<int, MediaItem *> byId;
    for (MediaItem *item : qAsConst(m_mediaItems)) {
        // resolvePlaylist also refreshes each entry's playlist pointer; entries whose playlist is
        // gone are left out, and QMap hands back the rest by ascending serial.
        if (item->resolvePlaylist())
            byId.insert(item->playlist->serial(), item);
    }
    return byId.values();
}

void MediaManagerForm::refreshSourceItems(AreaSourcesGroup *playlist)
{
    if (!playlist)
        return;
    // Nothing happens when the playlist has no panel.
    MediaItem *item = m_mediaItems.value(playlist->key());
    if (item && item->widget)
        item->widget->doChangedSources();
}

void MediaManagerForm::refreshSourcePreview(AreaSource *source)
{
    if (!source || !source->playlist())
        return;
    // The entry is found through the key of the playlist the source belongs to.
    MediaItem *item = m_mediaItems.value(source->playlist()->key());
    if (item && item->widget)
        item->widget->doChangedSourcePreview(source);
}

// --- all playlists at once ---

void MediaManagerForm::startAll()
{
    // Loops over a copy of the entries; each playlist is found again by key and gone ones are
    // skipped.
    for (MediaItem *item : m_mediaItems.values()) {
        if (!item->resolvePlaylist())
            continue;
        item->playlist->start();
        if (item->widget)
            item->widget->invalidateSlices();
    }
}

void MediaManagerForm::stopAll()
{
    for (MediaItem *item : m_mediaItems.values()) {
        if (!item->resolvePlaylist())
            continue;
        // After a stop the panel refreshes its controls, where start, next and previous invalidate
        // the slices.
        item->playlist->stop();
        if (item->widget)
            item->widget->refreshControls();
    }
}

void MediaManagerForm::nextAll()
{
    for (MediaItem *item : m_mediaItems.values()) {
        if (!item->resolvePlaylist())
            continue;
        item->playlist->next();
        if (item->widget)
            item->widget->invalidateSlices();
    }
}

void MediaManagerForm::prevAll()
{
    for (MediaItem *item : m_mediaItems.values()) {
        if (!item->resolvePlaylist())
            continue;
        item->playlist->previous();
        if (item->widget)
            item->widget->invalidateSlices();
    }
}

void MediaManagerForm::updateTimecodes()
{
    for (MediaItem *item : qAsConst(m_mediaItems)) {
        // Called by the 50 ms timer.
        if (item->widget)
            item->widget->updateProgress();
    }
}

void MediaManagerForm::refreshAllMediaItems()
{
    for (MediaItem *item : m_mediaItems.values()) {
        // Every panel rebuilds its source list, whether or not its playlist changed.
        if (item->widget)
            item->widget->doChangedSources();
    }
}
