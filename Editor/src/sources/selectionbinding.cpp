/*
 * Collects the canvas's selected slices and binds a source to them. selectedSlices walks the
 * selection once and keeps each Area that is a slice, with the children of selected groups when
 * asked, never twice. assignSourceToSelection binds over that list, then notifies the sources
 * factory, tool focus, history and canvas, even when the source is null.
 */
#include "sources/selectionbinding.h"

#include "canvas.h"
#include "history.h"
#include "primitives/area.h"
#include "sources/areasource.h"
#include "sources/sourcesfactory.h"
#include "utils/workcontext.h"

#include <QSet>

QList<Area *> selectedSlices(WorkContext *context, bool withGroupMembers)
{
    QList<Area *> slices;
    auto *canvas = qobject_cast<Canvas *>(context->canvas);
    if (!canvas)
        return slices;
    const auto addSlice = [&slices](MapPrimitive *primitive) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (slice && primitive->category == MapPrimitive::CategorySlice && !slices.contains(slice))
            slices << slice;
    };
    for (MapPrimitive *primitive : canvas->selectedPrimitives(false)) {
        if (primitive->category == MapPrimitive::CategorySlice)
            addSlice(primitive);
        else if (withGroupMembers && primitive->category == MapPrimitive::CategoryGroup)
            for (MapPrimitive *child : primitive->childPrimitives())
                addSlice(child);
    }
    return slices;
}

AreaSource *assignSourceToSelection(WorkContext *context, AreaSource *source, bool replace)
{
    // Several selected slices can show one playlist; without this set, three slices on one
    // playlist would append the source to it three times.
    QSet<AreaSource *> visitedPlaylists;
    if (source) {
        for (Area *slice : selectedSlices(context, true)) {
            AreaSource *bound = slice->source();
            if (!bound || bound->type() != AreaSource::PLAYLIST) {
                slice->addSource(source);
            } else if (replace) {
                slice->setSource(source);
            } else if (!visitedPlaylists.contains(bound)) {
                visitedPlaylists.insert(bound);
                slice->addSource(source);
            }
        }
    }
    // These run for a null source too, so such a call still requests an undo point and a canvas
    // update.
    if (context->sources)
        emit context->sources->attachedChanged();
    context->toolsFocusChanged();
    HistoryStack::demandState();
    context->updateCanvas();
    return source;
}
