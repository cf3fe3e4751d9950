#include "sources/mediaitem.h"

#include "sources/areasourcesgroup.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

MediaItem::MediaItem(WorkContext *work, const QList<Area *> &list, AreaSourcesGroup *group, const QString &sourceKey)
    : context(work)
    , slices(list)
    , key(sourceKey)
    , playlist(group)
{
}

bool MediaItem::resolvePlaylist()
{
    AreaSource *source = context && context->sources ? context->sources->findByKey(key) : nullptr;
    // Another kind of source under the key is no playlist to act on.
    playlist = source && source->type() == AreaSource::PLAYLIST ? static_cast<AreaSourcesGroup *>(source) : nullptr;
    return playlist != nullptr;
}
