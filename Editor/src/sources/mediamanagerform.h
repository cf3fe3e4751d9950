#pragma once

#include "osc/osclistener.h"
#include "utils/coalescingmailbox.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>

class Area;
class AreaSource;
class AreaSourcesGroup;
class ButtonWidget;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class VSlider;
class WorkContext;
struct MediaItem;

// The media manager window: one panel for every playlist that a slice
// shows, beside a master column with the project's volume, opacity and mute
// and transport buttons for all playlists. It keeps the panels in step with
// the slices (fetchSources), wrapping every directly bound source into a
// playlist of its own, numbers the playlists for OSC and answers the
// playlist commands.
class MediaManagerForm : public QMainWindow, public OSCListener
{
    Q_OBJECT

public:
    MediaManagerForm(WorkContext *context, QWidget *parent);
    ~MediaManagerForm() override;

    void refreshSourceItems(AreaSourcesGroup *playlist);
    void refreshSourcePreview(AreaSource *source);
    void addPlaylistPanel(AreaSourcesGroup *playlist, const QList<Area *> &slices);
    void removePlaylistPanel(MediaItem *item);
    void updatePanelWidths();
    // The entries whose playlist still exists, by the playlists' object ids:
    // playlist N of the OSC addresses is entry N - 1.
    QList<MediaItem *> orderedMediaItems();
    void initOSCHandlers();

    const QHash<QString, MediaItem *> &mediaItems() const { return m_mediaItems; }
    VSlider *volumeSlider() const { return m_volumeSlider; }
    VSlider *opacitySlider() const { return m_opacitySlider; }
    ButtonWidget *muteButton() const { return m_muteButton; }
    ButtonWidget *button(const QString &name) const;
    QScrollArea *scrollArea() const { return m_scrollArea; }
    // Says what to do while no slice shows media.
    QLabel *emptyHint() const { return m_emptyHint; }
    // Opens wide enough for three panels side by side, on screen.
    static QSize initialSize(const QRect &screenArea);

public slots:
    void fetchSources();
    void startAll();
    void nextAll();
    void prevAll();
    void stopAll();
    void updateTimecodes();
    void refreshAllMediaItems();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // F8 (the key that opens the window) and Escape close it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMasterColumn(QWidget *column);
    void showProjectValues();
    void refreshLayout();
    void showEmptyHint();
    // The playlist command, run on the GUI thread with the playlist found
    // again by key; nothing when it is gone. A later command of the same
    // address replaces one that has not run yet; an empty address (a step,
    // such as "next") is never replaced. work answers whether it took the
    // command: only a command taken marks the project changed.
    void postToPlaylist(const QString &key, const QString &address, std::function<bool(AreaSourcesGroup *)> work);
    void addPlaylistHandlers(int number, const QString &key);
    bool restoring() const;

    QHash<QString, MediaItem *> m_mediaItems;
    VSlider *m_volumeSlider = nullptr;
    VSlider *m_opacitySlider = nullptr;
    ButtonWidget *m_muteButton = nullptr;
    QTimer m_layoutTimer;
    QTimer m_timecodeTimer;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_contents = nullptr;
    QHBoxLayout *m_panelsLayout = nullptr;
    QLabel *m_emptyHint = nullptr;
    WorkContext *m_context = nullptr;
    CoalescingMailbox m_oscMailbox{QStringLiteral("OSC"), CoalescingMailbox::DefaultCapacity, this};
};
