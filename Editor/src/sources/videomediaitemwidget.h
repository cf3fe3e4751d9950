#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class AreaSource;
class AreaSourcesGroup;
class ButtonWidget;
class LineEditWidget;
class MediaManagerForm;
class PlaylistItem;
class PlaylistWidget;
class PopupButtonWidget;
class PreviewRender;
class QHBoxLayout;
class QMenu;
class QMimeData;
class QScrollArea;
class QVBoxLayout;
class SimpleProgress;
class TimeLineControlPopup;
class VSlider;
class WorkContext;
struct MediaItem;

// The media manager's panel of one playlist: name, preview and progress,
// volume and opacity, the slices that show it, solo, hide and mute,
// transport, the item list, adding and removing media, start and play
// modes. It keeps the playlist's key and finds the playlist again before
// every action, so a playlist gone meanwhile leaves the controls inert.
class VideoMediaItemWidget : public QWidget
{
    Q_OBJECT

public:
    VideoMediaItemWidget(WorkContext *context, MediaItem *item, QWidget *parent, MediaManagerForm *form);
    ~VideoMediaItemWidget() override;

    // Forgets the record and the playlist before the panel's deferred
    // deletion: calls already queued for the panel then do nothing.
    void detach();
    void setPlaylistAreaHeight(int height);
    void updateProgress();
    void invalidateSlices();
    void refreshControls();
    // The number OSC addresses the playlist by, from 1 (0: none yet); the
    // title shows it.
    void setNumber(int number);
    void setStartMode(int mode);
    void setPlayMode(int mode);

    // Whether the drop holds a file of a kind the panel takes.
    static bool acceptsMediaDrop(const QMimeData *data);

    MediaItem *mediaItem() const { return m_mediaItem; }
    PlaylistWidget *playlistWidget() const { return m_playlistWidget; }
    PreviewRender *preview() const { return m_preview; }
    LineEditWidget *nameEdit() const { return m_nameEdit; }
    TimeLineControlPopup *timeLine() const { return m_timeLine; }
    VSlider *volumeSlider() const { return m_volumeSlider; }
    VSlider *opacitySlider() const { return m_opacitySlider; }
    SimpleProgress *progress() const { return m_progress; }
    QMenu *addMenu() const { return m_addMenu; }
    const QList<ButtonWidget *> &startModeButtons() const { return m_startModeButtons; }
    const QList<ButtonWidget *> &playModeButtons() const { return m_playModeButtons; }
    PopupButtonWidget *startModeButton() const { return m_startModeButton; }
    PopupButtonWidget *playModeButton() const { return m_playModeButton; }
    ButtonWidget *playButton() const { return m_playButton; }
    ButtonWidget *muteButton() const { return m_muteButton; }
    ButtonWidget *soloButton() const { return m_soloButton; }
    ButtonWidget *hideButton() const { return m_hideButton; }
    ButtonWidget *slicesButton() const { return m_slicesButton; }
    ButtonWidget *button(const QString &name) const;
    bool movePending() const { return m_moveTimer.isActive(); }

public slots:
    void dropMedia(const QMimeData *data);
    void doChangedAreas();
    void doChangedSources();
    void doChangedSourcePreview(const AreaSource *source);
    void volumeChangingSlot();
    void opacityChangingSlot();
    void showTimeline();
    void doRefreshSourcesStatus();

private slots:
    void itemMoved(QString moved, QString before, QString after);
    void tableDoubleClicked(PlaylistItem *item);
    void addVideoMedia();
    void addImageMedia();
    void addColorMedia();
    void removeMedia();
    void selectSlices();
    void moveSource();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool resolve();
    AreaSourcesGroup *playlist() const;
    void connectPlaylist();
    void buildRows();
    QWidget *buttonRow(const char *name, const char *layoutName, QHBoxLayout **layout);
    ButtonWidget *addButton(QHBoxLayout *row, const char *name, const QString &image, bool smallText);
    void buildModeChoices(QHBoxLayout *row);
    void buildAddMenu(ButtonWidget *addButton);
    void playClicked();
    void rewindClicked();
    void previousClicked();
    void nextClicked();
    void applyButtonState(ButtonWidget *button, bool pushed);

    MediaItem *m_mediaItem = nullptr;
    WorkContext *m_context = nullptr;
    PlaylistWidget *m_playlistWidget = nullptr;
    PreviewRender *m_preview = nullptr;
    LineEditWidget *m_nameEdit = nullptr;
    TimeLineControlPopup *m_timeLine = nullptr;
    QTimer m_moveTimer;
    bool m_moveAfter = false;
    int m_number = 0;
    // The pending move names its two sources by key: either may go in the
    // 30 ms before the timer fires.
    QString m_movedKey;
    QString m_targetKey;
    VSlider *m_volumeSlider = nullptr;
    VSlider *m_opacitySlider = nullptr;
    QList<ButtonWidget *> m_startModeButtons;
    QList<ButtonWidget *> m_playModeButtons;
    PopupButtonWidget *m_startModeButton = nullptr;
    PopupButtonWidget *m_playModeButton = nullptr;
    ButtonWidget *m_playButton = nullptr;
    ButtonWidget *m_muteButton = nullptr;
    ButtonWidget *m_soloButton = nullptr;
    ButtonWidget *m_hideButton = nullptr;
    ButtonWidget *m_slicesButton = nullptr;
    SimpleProgress *m_progress = nullptr;
    QMenu *m_addMenu = nullptr;
    QWidget *m_previewUpPanel = nullptr;
    QScrollArea *m_playlistArea = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
};
