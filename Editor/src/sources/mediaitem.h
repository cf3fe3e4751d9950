#pragma once

#include <QList>
#include <QString>

class Area;
class AreaSourcesGroup;
class VideoMediaItemWidget;
class WorkContext;

// The media manager's record of one playlist panel. It names the playlist
// by its source key: the playlist can go between two passes of the media
// manager, so users find it again (resolvePlaylist) before they act.
struct MediaItem
{
    MediaItem(WorkContext *context, const QList<Area *> &slices, AreaSourcesGroup *playlist, const QString &key);

    // Looks the key up in the source factory; true when it still names a
    // playlist, which is then in `playlist`.
    bool resolvePlaylist();

    WorkContext *context = nullptr;
    VideoMediaItemWidget *widget = nullptr;
    QList<Area *> slices;
    QString key;
    AreaSourcesGroup *playlist = nullptr;
};
