#pragma once

#include <QList>

class Area;
class AreaSource;
class WorkContext;

// The slices selected on the canvas, with the slices of selected groups when
// asked; empty without a canvas.
QList<Area *> selectedSlices(WorkContext *context, bool withGroupMembers);

// Binds a new source to the slices selected on the canvas, members of
// selected groups included. A slice that shows a playlist gets the source
// appended to that playlist (once per playlist), or, with replace, is bound
// to the source itself. Always requests one undo point. Returns the source.
AreaSource *assignSourceToSelection(WorkContext *context, AreaSource *source, bool replace);
