#pragma once

#include <QWidget>

class PlaylistWidget;

// The rest of a playlist's list below its last item. An item dropped here
// goes behind the last item, media files dropped here join the playlist.
class PlaylistSpacer : public QWidget
{
public:
    explicit PlaylistSpacer(PlaylistWidget *owner);

    bool isHighlighted() const { return highlighted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    PlaylistWidget *owner;
    bool highlighted = false;
};
