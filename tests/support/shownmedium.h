#pragma once

#include "primitives/area.h"
#include "sources/areasource.h"

namespace orbeltest {

// The medium a slice shows. The editor's media manager keeps a medium bound
// straight to a slice in a playlist of its own: then it is the playlist's
// current item.
inline AreaSource *shownMedium(Area *slice)
{
    if (!slice || !slice->source())
        return nullptr;
    AreaSource *item = slice->source()->currentItem();
    return item ? item : slice->source();
}

} // namespace orbeltest
