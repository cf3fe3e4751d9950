/*
 * Shows and edits one playlist of the media manager: its name, progress, a preview of the slices
 * it feeds, volume and opacity, solo, hide and mute, transport buttons, its list of items, and the
 * add, remove and mode controls. The widget reaches the playlist through its MediaItem, and each
 * handler that touches the playlist first calls resolve(), so after detach or a failed resolve
 * those handlers do nothing. Changes made by the playlist come back through queued connections
 * that either rebuild the list (doChangedSources) or only move the current mark
 * (doRefreshSourcesStatus). Changes made by the user are written to the playlist and noted in the
 * undo history, and adds bind through the canvas selection, which is first set to this playlist's
 * slices.
 */
#include "sources/videomediaitemwidget.h"

#include "GUI/buttonwidget.h"
#include "GUI/lineeditwidget.h"
#include "GUI/parametersview.h"
#include "GUI/playlistitem.h"
#include "GUI/playlistwidget.h"
#include "GUI/popupbuttonwidget.h"
#include "GUI/simpleprogress.h"
#include "GUI/timelinecontrolpopup.h"
#include "GUI/vslider.h"
#include "canvas.h"
#include "history.h"
#include "mainwindow.h"
#include "previewrender.h"
#include "primitives/area.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/colorgensource.h"
#include "sources/imagesource.h"
#include "sources/mediaitem.h"
#include "sources/mediamanagerform.h"
#include "sources/moviesource.h"
#include "sources/selectionbinding.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Height of every button row and of each button in it, and also each button's minimum width, so no
// button gets narrower than it is tall.
constexpr int RowHeight = 46;
// A second itemMoved within this delay restarts the single-shot timer, so only the last of several
// quick moves is applied.
constexpr int MoveDelayMs = 30;
// Searched as plain text: acceptsMediaDrop accepts a URL whose lowercase suffix occurs anywhere in
// this string.
const char *const MediaSuffixes = "*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.avi *.asf *.mov *.mp4 *.m4v "
                                  "*.wmv *.divx *.mp2 *.mpeg *.mpg *.flv *.mkv *.gif *.webm *.ts";
// A dropped file whose suffix occurs here goes to addImageSource; every other file goes to
// addMovieSource.
const char *const ImageSuffixes = "jpg png bmp jpeg gif tif tiff";

// One entry of a mode popup: its label, its resource image, and a fixed width, where 0 means the
// default width of 120.
struct ModeChoice
{
    const char *text;
    const char *image;
    int fixedWidth;
};

// A choice's position plus one is the mode number it sets and that modeImage maps back to its
// image, so reordering the entries changes both.
const ModeChoice StartModes[] = {
    {"Restart", ":/img/images/startRestart.png", 130},
    {"Continue", ":/img/images/startContinue.png", 0},
    {"Random", ":/img/images/startRandom.png", 0},
};

const ModeChoice PlayModes[] = {
    {"Once", ":/img/images/playOnce.png", 0},
    {"Forward", ":/img/images/playNext.png", 0},
    {"Backward", ":/img/images/playPrev.png", 160},
    {"Loop", ":/img/images/playLoop.png", 0},
    {"Random", ":/img/images/playRandom.png", 0},
};

// The text after the last dot of the local file name, lowercased: "Clip.MP4" gives "mp4". A name
// with no dot, or a URL that is not a local file, gives an empty string.
QString lowerSuffix(const QUrl &url)
{
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Modes are 1-based: in PlayModes, mode 3 gives the "Backward" image, while 0 or anything past the
// count gives a null image.
QImage modeImage(const ModeChoice *choices, int count, int mode)
{
    return mode >= 1 && mode <= count ? resourceImage(QString::fromLatin1(choices[mode - 1].image)) : QImage();
}

} // namespace

// The order matters: the playlist widget must exist before buildRows puts it into the scroll area,
// and the timeline must exist before doChangedSources, which ends in refreshControls and hands the
// timeline the current item.
VideoMediaItemWidget::VideoMediaItemWidget(WorkContext *context, MediaItem *item, QWidget *parent,
                                           MediaManagerForm *)
    : QWidget(parent)
    , m_mediaItem(item)
    , m_context(context)
{
    setObjectName(QStringLiteral("VideoMediaItemWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(240, 531);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumWidth(200);
    setMaximumWidth(400);
    setAutoFillBackground(true);
    setAcceptDrops(true);
    m_moveTimer.setSingleShot(true);
    connect(&m_moveTimer, &QTimer::timeout, this, &VideoMediaItemWidget::moveSource);

    m_playlistWidget = new PlaylistWidget(nullptr);
    m_playlistWidget->setAcceptMedia(&VideoMediaItemWidget::acceptsMediaDrop);
    connect(m_playlistWidget, &PlaylistWidget::dropedNewMedia, this, &VideoMediaItemWidget::dropMedia);

    // buildRows reads the item's slices directly, so the widget needs a non-null MediaItem when it
    // is built.
    buildRows();
    connectPlaylist();

    // The timeline has no parent, which is why the destructor releases it with deleteLater.
    m_timeLine = new TimeLineControlPopup(nullptr);
    doChangedSources();
    refreshControls();
}

VideoMediaItemWidget::~VideoMediaItemWidget()
{
    disconnect();
    if (AreaSourcesGroup *group = playlist())
        disconnect(group, nullptr, this, nullptr);
    m_timeLine->deleteLater();
}

// With the item gone, resolve() and playlist() fail, so every later handler returns early. The
// preview is emptied, and a pending move is cancelled so that it cannot run after the item has
// left.
void VideoMediaItemWidget::detach()
{
    if (AreaSourcesGroup *group = playlist())
        disconnect(group, nullptr, this, nullptr);
    m_moveTimer.stop();
    m_mediaItem = nullptr;
    m_preview->setSlices({});
}

AreaSourcesGroup *VideoMediaItemWidget::playlist() const
{
    return m_mediaItem ? m_mediaItem->playlist : nullptr;
}

// True only with an item whose playlist resolves.
bool VideoMediaItemWidget::resolve()
{
    return m_mediaItem && m_mediaItem->resolvePlaylist();
}

void VideoMediaItemWidget::connectPlaylist()
{
    if (!resolve())
        return;
    AreaSourcesGroup *group = playlist();
    // Unique, so the reconnect after removeMedia adds no second connection. Queued, so the rebuild
    // runs from the event loop after the playlist's emitting call has returned.
    const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(group, &AreaSourcesGroup::sourcesListChanged, this, &VideoMediaItemWidget::doChangedSources, type);
    connect(group, &AreaSourcesGroup::currentIndexChanged, this, &VideoMediaItemWidget::doRefreshSourcesStatus,
            type);
}

// --- construction ---

QWidget *VideoMediaItemWidget::buttonRow(const char *name, const char *layoutName, QHBoxLayout **layout)
{
    // Returns the row widget and hands its layout back through the pointer for the caller to fill.
    auto *row = new QWidget(this);
    row->setObjectName(QLatin1String(name));
    row->setFixedHeight(RowHeight);
    *layout = new QHBoxLayout(row);
    (*layout)->setObjectName(QLatin1String(layoutName));
    (*layout)->setSpacing(2);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return row;
}

ButtonWidget *VideoMediaItemWidget::addButton(QHBoxLayout *row, const char *name, const QString &image,
                                              bool smallText)
{
    // An empty image path gives a button with no image, such as the slices and solo buttons, which
    // show text.
    auto *b = new ButtonWidget(QString(), this, image.isEmpty() ? QImage() : resourceImage(image), QImage());
    b->setObjectName(QLatin1String(name));
    b->setFixedHeight(RowHeight);
    b->setMinimumWidth(RowHeight);
    b->setSmallFont(smallText);
    row->addWidget(b);
    return b;
}

ButtonWidget *VideoMediaItemWidget::button(const QString &name) const
{
    // Finds a button by the object name that addButton gave it.
    return findChild<ButtonWidget *>(name);
}

void VideoMediaItemWidget::buildRows()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_mainLayout->setSpacing(2);
    m_mainLayout->setContentsMargins(0, 0, 8, 0);
    m_mainLayout->setSizeConstraint(QLayout::SetMaximumSize);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(2);
    nameRow->setContentsMargins(0, 0, 0, 0);
    m_nameEdit = new LineEditWidget(QString(), this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setAlignment(Qt::AlignCenter);
    m_nameEdit->setFixedHeight(32);
    m_nameEdit->setMaximumWidth(1000);
    nameRow->addWidget(m_nameEdit);
    m_mainLayout->addLayout(nameRow);
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Written only when the text differs, so an equal text notes no change in the undo
        // history; the quiet setText in refreshControls runs with signals blocked and never
        // reaches this code.
        if (resolve() && playlist()->name() != text) {
            playlist()->setName(text);
            HistoryStack::noteChange();
        }
    });

    m_progress = new SimpleProgress(this);
    m_progress->setFixedHeight(4);
    m_mainLayout->addWidget(m_progress);

    m_previewUpPanel = new QWidget(this);
    m_previewUpPanel->setObjectName(QStringLiteral("previewUpPanel"));
    m_previewUpPanel->setFixedHeight(140);
    auto *previewRow = new QHBoxLayout(m_previewUpPanel);
    previewRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    previewRow->setSpacing(2);
    previewRow->setContentsMargins(0, 0, 0, 0);
    QList<MapPrimitive *> slices;
    // The preview takes the slices as MapPrimitive pointers, so the item's Area list is copied
    // over one by one.
    for (Area *slice : m_mediaItem->slices)
        slices << slice;
    m_preview = new PreviewRender(true, slices, m_context);
    QWidget *container = QWidget::createWindowContainer(m_preview, m_previewUpPanel);
    container->setObjectName(QStringLiteral("previewContainer"));
    // A click on the preview opens the timeline of the current movie.
    connect(m_preview, &PreviewRender::clicked, this, &VideoMediaItemWidget::showTimeline);
    m_volumeSlider = new VSlider(m_previewUpPanel, nullptr, QStringLiteral("Volume"));
    m_opacitySlider = new VSlider(m_previewUpPanel, nullptr, QStringLiteral("Opacity"));
    // The whole range a playlist's volume takes (OSC and the file reach it).
    m_volumeSlider->setMaximum(AreaSourcesGroup::MaxVolume);
    m_volumeSlider->updateSingleStep();
    m_volumeSlider->setFixedWidth(32);
    m_opacitySlider->setFixedWidth(32);
    connect(m_volumeSlider, &VSlider::value_change, this, &VideoMediaItemWidget::volumeChangingSlot,
            Qt::UniqueConnection);
    connect(m_opacitySlider, &VSlider::value_change, this, &VideoMediaItemWidget::opacityChangingSlot,
            Qt::UniqueConnection);
    previewRow->addWidget(container);
    previewRow->addWidget(m_volumeSlider);
    previewRow->addWidget(m_opacitySlider);
    m_mainLayout->addWidget(m_previewUpPanel);

    QHBoxLayout *row2 = nullptr;
    m_mainLayout->addWidget(buttonRow("buttonsPanel2", "buttons2PanelHLayout", &row2));
    // The slices button shows the slice count (doChangedAreas), and a click selects those slices
    // on the canvas.
    m_slicesButton = addButton(row2, "slicesButton", QString(), true);
    m_soloButton = addButton(row2, "soloButton", QString(), true);
    m_soloButton->setText(QStringLiteral("AV\nSolo"));
    m_hideButton = addButton(row2, "hideButton", QStringLiteral(":/img/images/hide.png"), true);
    m_muteButton = addButton(row2, "muteButton", QStringLiteral(":/img/images/mute.png"), false);
    for (ButtonWidget *b : {m_soloButton, m_hideButton, m_muteButton}) {
        b->setCheckable(true);
        b->setStateIndicator(true);
    }
    connect(m_slicesButton, &ButtonWidget::clicked, this, &VideoMediaItemWidget::selectSlices);
    // The playlist's settings are saved with it: a change by the user is a
    // change of the document (the buttons also follow the playlist quietly).
    connect(m_soloButton, &ButtonWidget::toggled, this, [this](bool on) {
        // applyButtonState toggles a button to match the playlist, which emits toggled and arrives
        // here; because the states then already match, the handler returns without noting a
        // change.
        if (!resolve() || playlist()->solo() == on)
            return;
        playlist()->setSolo(on);
        // Solo and hide change what the slices show, so they are redrawn; mute only sets the
        // playlist and notes the change.
        invalidateSlices();
        HistoryStack::noteChange();
    });
    connect(m_hideButton, &ButtonWidget::toggled, this, [this](bool on) {
        if (!resolve() || playlist()->hidden() == on)
            return;
        playlist()->setHidden(on);
        invalidateSlices();
        HistoryStack::noteChange();
    });
    connect(m_muteButton, &ButtonWidget::toggled, this, [this](bool on) {
        if (!resolve() || playlist()->mute() == on)
            return;
        playlist()->setMute(on);
        HistoryStack::noteChange();
    });

    QHBoxLayout *row1 = nullptr;
    m_mainLayout->addWidget(buttonRow("buttonsPanel", "buttonsPanelHLayout", &row1));
    connect(addButton(row1, "previousButton", QStringLiteral(":/img/images/tobegin.png"), false),
            &ButtonWidget::clicked, this, &VideoMediaItemWidget::previousClicked);
    connect(addButton(row1, "rewindButton", QStringLiteral(":/img/images/toStart.png"), false),
            &ButtonWidget::clicked, this, &VideoMediaItemWidget::rewindClicked);
    m_playButton = addButton(row1, "playButton", QStringLiteral(":/img/images/play.png"), false);
    connect(m_playButton, &ButtonWidget::clicked, this, &VideoMediaItemWidget::playClicked);
    connect(addButton(row1, "nextButton", QStringLiteral(":/img/images/toEnd.png"), false), &ButtonWidget::clicked,
            this, &VideoMediaItemWidget::nextClicked);

    m_playlistArea = new QScrollArea(this);
    m_playlistArea->setObjectName(QStringLiteral("playlistArea"));
    m_playlistArea->setMinimumHeight(100);
    m_playlistArea->setMaximumHeight(2000);
    m_playlistArea->setFrameShape(QFrame::NoFrame);
    m_playlistArea->setLineWidth(0);
    m_playlistArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_playlistArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_playlistArea->setWidgetResizable(true);
    m_playlistArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The content widget has no parent until setWidget takes it; the playlist widget is put into
    // its layout there.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("playlistContent"));
    content->resize(231, 244);
    auto *listLayout = new QVBoxLayout(content);
    listLayout->setObjectName(QStringLiteral("playlistLayout"));
    listLayout->setSpacing(0);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_playlistWidget);
    m_playlistArea->setWidget(content);
    m_mainLayout->addWidget(m_playlistArea);

    QHBoxLayout *row3 = nullptr;
    m_mainLayout->addWidget(buttonRow("buttonsPanel3", "buttons3PanelHLayout", &row3));
    ButtonWidget *add = addButton(row3, "addMediaButton", QStringLiteral(":/img/images/addMedia.png"), true);
    add->setToolTip(QStringLiteral("Add media item to the playlist"));
    buildAddMenu(add);
    connect(addButton(row3, "removeMediaButton", QStringLiteral(":/img/images/delMedia.png"), true),
            &ButtonWidget::clicked, this, &VideoMediaItemWidget::removeMedia);
    buildModeChoices(row3);
}

void VideoMediaItemWidget::buildModeChoices(QHBoxLayout *row)
{
    // Each choice calls the given setter with its 1-based mode. The widgets are returned for the
    // popup, and the buttons are also kept in the given list.
    const auto makeChoices = [this](const ModeChoice *choices, int count, QList<ButtonWidget *> &buttons,
                                    void (VideoMediaItemWidget::*set)(int)) {
        QList<QWidget *> widgets;
        for (int i = 0; i < count; ++i) {
            auto *choice = new ButtonWidget(QString::fromLatin1(choices[i].text), nullptr,
                                            resourceImage(QString::fromLatin1(choices[i].image)), QImage());
            choice->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            choice->setImageAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            choice->setSmallFont(true);
            // A choice with a fixed width, such as "Restart" at 130 or "Backward" at 160, is
            // locked to it; the others start at 120 wide.
            choice->resize(choices[i].fixedWidth > 0 ? choices[i].fixedWidth : 120, RowHeight);
            if (choices[i].fixedWidth > 0)
                choice->setFixedWidth(choices[i].fixedWidth);
            const int mode = i + 1;
            // The mode is captured by value, so each button keeps its own number.
            connect(choice, &ButtonWidget::clicked, this, [this, set, mode] { (this->*set)(mode); });
            buttons.append(choice);
            widgets.append(choice);
        }
        return widgets;
    };
    // The counts 3 and 5 are the sizes of StartModes and PlayModes and must stay in step with
    // them, as must the counts given to modeImage.
    const QList<QWidget *> starts = makeChoices(StartModes, 3, m_startModeButtons, &VideoMediaItemWidget::setStartMode);
    const QList<QWidget *> plays = makeChoices(PlayModes, 5, m_playModeButtons, &VideoMediaItemWidget::setPlayMode);
    m_startModeButton = new PopupButtonWidget(QString(), starts, true, this);
    m_playModeButton = new PopupButtonWidget(QString(), plays, true, this);
    m_startModeButton->setObjectName(QStringLiteral("startModeButton"));
    m_playModeButton->setObjectName(QStringLiteral("playModeButton"));
    for (PopupButtonWidget *b : {m_startModeButton, m_playModeButton}) {
        b->setFixedHeight(RowHeight);
        b->setMinimumWidth(RowHeight);
        row->addWidget(b);
    }
}

void VideoMediaItemWidget::buildAddMenu(ButtonWidget *add)
{
    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("AddCustomSlice"));
    m_addMenu->addAction(resourceIcon(QStringLiteral(":/img/images/video.png")), QStringLiteral("Video"), this,
                         &VideoMediaItemWidget::addVideoMedia);
    m_addMenu->addAction(resourceIcon(QStringLiteral(":/img/images/image.png")), QStringLiteral("Image"), this,
                         &VideoMediaItemWidget::addImageMedia);
    m_addMenu->addAction(resourceIcon(QStringLiteral(":/img/images/colorSource.png")), QStringLiteral("Color"), this,
                         &VideoMediaItemWidget::addColorMedia);

    QMenu *spout = m_addMenu->addMenu(QStringLiteral("Spout"));
    spout->setObjectName(QStringLiteral("spoutMenu"));
    // Each time the menu opens, this playlist's slices are selected first, so the chosen sender
    // binds to them, and the menu is filled again with the senders that exist at that moment.
    connect(spout, &QMenu::aboutToShow, this, [this, spout] {
        selectSlices();
        if (auto *window = qobject_cast<MainWindow *>(m_context->mainWindow))
            window->fillSpoutSendersMenu(spout, false);
    });
    QMenu *qml = m_addMenu->addMenu(QStringLiteral("QML"));
    qml->setObjectName(QStringLiteral("qmlMenu"));
    // Works the same way as the Spout menu, but for the QML sketches.
    connect(qml, &QMenu::aboutToShow, this, [this, qml] {
        selectSlices();
        if (auto *window = qobject_cast<MainWindow *>(m_context->mainWindow))
            window->fillQmlSketchesMenu(qml, false);
    });
    // A sub-menu, not a dialog: no "..." after its title.
    QMenu *capture = m_addMenu->addMenu(QStringLiteral("Capture devices"));
    capture->setObjectName(QStringLiteral("captureMenu"));
    // As in the Source menu: an agent's editor takes its picture from the host.
    auto *window = qobject_cast<MainWindow *>(m_context->mainWindow);
    // Without a main window, or in an agent's editor (non-empty agentKey), the capture sub-menu is
    // hidden.
    if (window && m_context->agentKey.isEmpty()) {
        // A chosen device is bound to this playlist's slices without replacing what they show.
        window->initCaptureDevicesMenu(capture, [this](AreaSource *source) {
            selectSlices();
            assignSourceToSelection(m_context, source, false);
        });
    } else {
        capture->menuAction()->setVisible(false);
    }

    connect(add, &ButtonWidget::clicked, this, [this, add] {
        // The menu opens just under the button, one pixel below its bottom edge.
        m_addMenu->popup(add->mapToGlobal(QPoint(0, add->height() + 1)));
    });
    // When the menu closes, the button is set back to released and announces toggled(false), so it
    // does not stay drawn as pushed.
    connect(m_addMenu, &QMenu::aboutToHide, add, [add] {
        add->setPushed(false);
        emit add->toggled(false);
        add->update();
    });
}

// --- for the media manager ---

void VideoMediaItemWidget::setPlaylistAreaHeight(int height)
{
    m_playlistArea->setFixedHeight(height);
    // The panel's size hint depends on the list's height, so the layout is told that its geometry
    // changed.
    updateGeometry();
}

void VideoMediaItemWidget::invalidateSlices()
{
    if (!m_mediaItem)
        return;
    for (Area *slice : qAsConst(m_mediaItem->slices))
        slice->invalidate();
}

void VideoMediaItemWidget::doChangedAreas()
{
    if (!m_mediaItem)
        return;
    QList<MapPrimitive *> slices;
    for (Area *slice : qAsConst(m_mediaItem->slices))
        slices << slice;
    m_preview->setSlices(slices);
    // The label reads "1\nslice" for one slice and "%1\nslices" for every other count, including
    // 0.
    const int count = int(m_mediaItem->slices.size());
    m_slicesButton->setText(count == 1 ? QStringLiteral("1\nslice") : QStringLiteral("%1\nslices").arg(count));
    m_slicesButton->update();
}

void VideoMediaItemWidget::doChangedSources()
{
    if (!resolve())
        return;
    AreaSourcesGroup *group = playlist();
    // The selection is kept by source across the rebuild: the selected sources are collected
    // before clear() and their new rows are marked selected again.
    QList<AreaSource *> selected;
    for (PlaylistItem *item : m_playlistWidget->selectedItems())
        selected << item->source;
    m_playlistWidget->clear();
    AreaSource *current = group->currentItem();
    for (AreaSource *source : group->items()) {
        auto *view = new ParametersView(nullptr);
        view->setParameters(source->parameters());
        // Each row gets a ParametersView of its source's parameters. A source with no preview
        // shows an empty pixmap.
        auto *item = new PlaylistItem(source->key(), source->displayName(), view, source->info(),
                                      source->preview() ? *source->preview() : QPixmap());
        item->current = source == current;
        item->source = source;
        if (selected.contains(source)) {
            item->selected = true;
            item->hovered(item->hoverState);
        }
        connect(item, &PlaylistItem::doubleClick, this, &VideoMediaItemWidget::tableDoubleClicked);
        // Queued, so the move is handled from the event loop after the list's own drop handling
        // has returned.
        connect(item, &PlaylistItem::itemMoved, this, &VideoMediaItemWidget::itemMoved, Qt::QueuedConnection);
        m_playlistWidget->addItem(item);
    }
    doChangedAreas();
    invalidateSlices();
    refreshControls();
    m_context->toolsFocusChanged();
}

// Used for currentIndexChanged: it only moves the current mark and repaints the rows, without
// rebuilding the list as doChangedSources does.
void VideoMediaItemWidget::doRefreshSourcesStatus()
{
    if (!resolve())
        return;
    AreaSource *current = playlist()->currentItem();
    for (PlaylistItem *item : m_playlistWidget->items()) {
        item->current = current && item->source == current;
        item->update();
    }
}

void VideoMediaItemWidget::doChangedSourcePreview(const AreaSource *source)
{
    // Each row of the source, if there is one, takes a copy of its current preview; a null preview
    // becomes an empty pixmap.
    for (PlaylistItem *item : m_playlistWidget->items()) {
        if (item->source == source) {
            QPixmap *picture = item->source->preview();
            item->preview = picture ? *picture : QPixmap();
            item->update();
        }
    }
}

// The button is toggled only when its state differs, so that the change reaches the toggled
// handlers once and they find the playlist already in that state.
void VideoMediaItemWidget::applyButtonState(ButtonWidget *b, bool pushed)
{
    if (b->isPushed() != pushed)
        b->toggle();
}

void VideoMediaItemWidget::refreshControls()
{
    if (!resolve())
        return;
    AreaSourcesGroup *group = playlist();
    {
        // Signals are blocked so that setting the text does not reach the textChanged handler and
        // write the name back.
        const QSignalBlocker quiet(m_nameEdit);
        m_nameEdit->setText(AreaSourcesGroup::nameWithNumber(group->displayName(), m_number));
    }
    // A slider that is emitting is being moved by the user, so the playlist's value does not
    // overwrite it mid-drag.
    if (!m_opacitySlider->isEmitting()) {
        m_opacitySlider->setValue(group->opacity());
        m_opacitySlider->update();
    }
    if (!m_volumeSlider->isEmitting()) {
        m_volumeSlider->setValue(group->volume());
        m_volumeSlider->update();
    }
    AreaSource *current = group->currentItem();
    // The timeline gets the current item only when it is a movie, and null otherwise, including
    // when there is no current item.
    m_timeLine->setSource(current && current->type() == AreaSource::MOVIE ? static_cast<MovieSource2 *>(current)
                                                                          : nullptr);
    applyButtonState(m_soloButton, group->solo());
    applyButtonState(m_hideButton, group->hidden());
    applyButtonState(m_muteButton, group->mute());
    m_startModeButton->setImage(modeImage(StartModes, 3, group->startMode()));
    m_playModeButton->setImage(modeImage(PlayModes, 5, group->playMode()));
}

void VideoMediaItemWidget::setNumber(int number)
{
    if (number == m_number)
        return;
    m_number = number;
    // The tooltip shows this playlist's OSC address: number 2 gives ".../playlist2/...". A number
    // of 0 or below removes the tooltip.
    m_nameEdit->setToolTip(number > 0 ? tr("OSC: /orbel/playlist%1/...").arg(number) : QString());
    refreshControls();
}

void VideoMediaItemWidget::updateProgress()
{
    if (resolve() && playlist()->isPlaying()) {
        AreaSourcesGroup *group = playlist();
        // With no current item, the progress is that of the playlist itself.
        AreaSource *shown = group->currentItem();
        if (!shown)
            shown = group;
        const qint64 length = shown->length();
        // The percentage of elapsed time over length: 15000 of 60000 ms gives 25. A length of 0 or
        // below gives 0.
        m_progress->progress = length <= 0 ? 0.0 : double(shown->elapsed()) * 100.0 / double(length);
        m_progress->update();
        // While playing, the play button shows the stop image; otherwise it shows the play image.
        m_playButton->setImage(resourceImage(QStringLiteral(":/img/images/stop.png")));
        return;
    }
    m_playButton->setImage(resourceImage(QStringLiteral(":/img/images/play.png")));
}

// --- user actions ---

void VideoMediaItemWidget::volumeChangingSlot()
{
    if (resolve())
        playlist()->setVolume(m_volumeSlider->value() + m_volumeSlider->dragOffset());
}

void VideoMediaItemWidget::opacityChangingSlot()
{
    if (resolve()) {
        // The sum is clamped to 0–1: a value of 0.9 with an offset of 0.2 gives 1.0. The canvas is
        // updated even when the playlist does not resolve.
        playlist()->setOpacity(qBound(0.0f, m_opacitySlider->value() + m_opacitySlider->dragOffset(), 1.0f));
        playlist()->invalidate(true);
    }
    m_context->updateCanvas();
}

void VideoMediaItemWidget::showTimeline()
{
    m_timeLine->popup(m_previewUpPanel, true);
}

void VideoMediaItemWidget::setStartMode(int mode)
{
    if (!resolve())
        return;
    // The change is noted only when the mode actually differs; the popup then closes on the chosen
    // image.
    if (playlist()->startMode() != mode)
        HistoryStack::noteChange();
    playlist()->setStartMode(mode);
    m_startModeButton->setImage(modeImage(StartModes, 3, mode));
    m_startModeButton->hidePopup();
}

void VideoMediaItemWidget::setPlayMode(int mode)
{
    if (!resolve())
        return;
    // Works the same way as setStartMode, for the play mode.
    if (playlist()->playMode() != mode)
        HistoryStack::noteChange();
    playlist()->setPlayMode(mode);
    m_playModeButton->setImage(modeImage(PlayModes, 5, mode));
    m_playModeButton->hidePopup();
}

void VideoMediaItemWidget::previousClicked()
{
    if (!resolve())
        return;
    playlist()->previous();
    invalidateSlices();
}

void VideoMediaItemWidget::nextClicked()
{
    if (!resolve())
        return;
    playlist()->next();
    invalidateSlices();
}

void VideoMediaItemWidget::rewindClicked()
{
    if (!resolve())
        return;
    AreaSource *current = playlist()->currentItem();
    // Only a movie can be rewound; for any other current item, or none, this does nothing.
    if (!current || current->type() != AreaSource::MOVIE)
        return;
    static_cast<MovieSource2 *>(current)->seekToStart();
    invalidateSlices();
}

void VideoMediaItemWidget::playClicked()
{
    if (!resolve())
        return;
    AreaSourcesGroup *group = playlist();
    const QList<PlaylistItem *> selected = m_playlistWidget->selectedItems();
    // A selected row first becomes the current item, then play toggles. With rows 0 to 3 and row 2
    // selected while stopped, goTo(2, false) runs before start().
    if (!selected.isEmpty()) {
        const int index = group->items().indexOf(selected.first()->source);
        if (index >= 0)
            group->goTo(index, false);
    }
    if (group->isPlaying()) {
        group->stop();
        m_playButton->setImage(resourceImage(QStringLiteral(":/img/images/play.png")));
    } else {
        group->start();
        m_playButton->setImage(resourceImage(QStringLiteral(":/img/images/stop.png")));
    }
    invalidateSlices();
}

void VideoMediaItemWidget::tableDoubleClicked(PlaylistItem *item)
{
    if (!resolve())
        return;
    AreaSourcesGroup *group = playlist();
    const int index = group->items().indexOf(item->source);
    // A double-click makes the row's item current and passes on whether the playlist is playing.
    if (index >= 0)
        group->goTo(index, group->isPlaying());
    refreshControls();
    m_context->toolsFocusChanged();
    invalidateSlices();
    m_context->updateCanvas();
}

void VideoMediaItemWidget::selectSlices()
{
    auto *canvas = qobject_cast<Canvas *>(m_context->canvas);
    if (!canvas || !m_mediaItem)
        return;
    // The canvas selection becomes exactly this playlist's slices, and the add actions bind new
    // sources to that selection, which is why each add calls this first.
    canvas->clearSelection();
    QList<MapPrimitive *> slices;
    for (Area *slice : qAsConst(m_mediaItem->slices))
        slices << slice;
    canvas->selectAreas(slices);
    canvas->requestRepaint();
}

void VideoMediaItemWidget::addVideoMedia()
{
    selectSlices();
    openMovieSource(m_context, false);
}

void VideoMediaItemWidget::addImageMedia()
{
    selectSlices();
    openImageSource(m_context, false);
}

void VideoMediaItemWidget::addColorMedia()
{
    selectSlices();
    addColorSource(m_context, false);
}

void VideoMediaItemWidget::removeMedia()
{
    // Disconnected first, so the playlist's own change signals during the removals do not rebuild
    // the list; connectPlaylist joins them again at the end.
    if (AreaSourcesGroup *group = playlist())
        disconnect(group, nullptr, this, nullptr);
    const QList<PlaylistItem *> selected = m_playlistWidget->selectedItems();
    SourcesFactory *factory = m_context->sources;
    // The factory's signals are held back for the whole batch, and one attachedChanged is sent
    // after it.
    if (factory)
        factory->blockSignals(true);
    bool emptied = true;
    if (resolve()) {
        emptied = false;
        AreaSourcesGroup *group = playlist();
        for (PlaylistItem *item : selected) {
            // The index is looked up again for each row, because every removal shifts the items
            // after it.
            const int index = group->items().indexOf(item->source);
            if (index < 0)
                continue;
            // The item about to go is the last one: removing 2 of 3 items leaves emptied false,
            // while removing 2 of 2 sets it on the second removal. An emptied or unresolved
            // playlist is neither rebuilt nor reconnected here.
            if (group->items().size() == 1)
                emptied = true;
            group->removeSourceAt(index);
        }
    }
    if (factory) {
        factory->blockSignals(false);
        emit factory->attachedChanged();
    }
    if (!emptied) {
        doChangedSources();
        connectPlaylist();
    }
    HistoryStack::demandState();
    m_context->toolsFocusChanged();
    m_context->updateCanvas();
}

// --- drops and moves ---

bool VideoMediaItemWidget::acceptsMediaDrop(const QMimeData *data)
{
    // Static, so the playlist widget can use it as its filter for drops. A single matching URL is
    // enough to accept the whole drop.
    if (!data || !data->hasUrls())
        return false;
    const QString known = QString::fromLatin1(MediaSuffixes);
    for (const QUrl &url : data->urls()) {
        if (known.contains(lowerSuffix(url)))
            return true;
    }
    return false;
}

void VideoMediaItemWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsMediaDrop(event->mimeData()))
        event->acceptProposedAction();
}

void VideoMediaItemWidget::dragMoveEvent(QDragMoveEvent *)
{
}

void VideoMediaItemWidget::dropEvent(QDropEvent *event)
{
    qDebug() << "drop formats:" << event->mimeData()->formats();
    qDebug() << "drop data:" << event->mimeData()->urls();
    dropMedia(event->mimeData());
    event->acceptProposedAction();
}

void VideoMediaItemWidget::dropMedia(const QMimeData *data)
{
    selectSlices();
    const QString images = QString::fromLatin1(ImageSuffixes);
    for (const QUrl &url : data->urls()) {
        // A URL that is not a local file gives an empty path. Each file is added to the selected
        // slices without replacing what they show.
        const QString path = url.toLocalFile().isEmpty() ? QString() : QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (images.contains(lowerSuffix(url)))
            addImageSource(path, m_context, false);
        else
            addMovieSource(path, m_context, false);
    }
}

void VideoMediaItemWidget::itemMoved(QString moved, QString before, QString after)
{
    qDebug().noquote() << "Moved item: " << '"' + moved + '"' << " before:" << '"' + before + '"'
                       << " after:" << '"' + after + '"';
    // An empty "before" means the item was dropped after "after", so the target is "after" and the
    // item goes behind it. For example, moved "b" with before "" and after "c" is placed after
    // "c".
    m_moveAfter = before.isEmpty();
    SourcesFactory *factory = m_context->sources;
    if (!factory)
        return;
    const QString target = before.isEmpty() ? after : before;
    // Both keys must name registered sources, or the move is dropped before the timer starts.
    if (!factory->findByKey(moved) || !factory->findByKey(target))
        return;
    m_movedKey = moved;
    m_targetKey = target;
    m_moveTimer.start(MoveDelayMs);
}

void VideoMediaItemWidget::moveSource()
{
    SourcesFactory *factory = m_context->sources;
    // The keys are looked up again, because the sources may have gone during the delay; moving a
    // source onto itself does nothing.
    AreaSource *moved = factory ? factory->findByKey(m_movedKey) : nullptr;
    AreaSource *target = factory ? factory->findByKey(m_targetKey) : nullptr;
    if (!moved || !target || moved == target)
        return;
    auto *from = qobject_cast<AreaSourcesGroup *>(moved->playlist());
    auto *to = qobject_cast<AreaSourcesGroup *>(target->playlist());
    if (!from || !to)
        return;
    // The change is noted before either playlist changes.
    HistoryStack::noteChange();
    if (from == to) {
        to->moveSource(moved, target, m_moveAfter);
        invalidateSlices();
        return;
    }
    // Between two playlists, the source leaves one and joins the other, which changes what both
    // feed, so the whole project is invalidated and both the canvas and the preview are updated.
    from->takeSource(moved);
    to->insertSource(moved, target, m_moveAfter);
    if (m_context->project)
        m_context->project->invalidateAll();
    m_context->updateCanvas();
    m_context->updatePreview();
}
