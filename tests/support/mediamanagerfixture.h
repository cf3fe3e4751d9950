#pragma once

#include "canvas.h"
#include "osc/oscport.h"
#include "sourcesfixture.h"
#include "testsupport.h"

#include <QList>
#include <QString>

#include <memory>

class Area;
class AreaSource;
class AreaSourcesGroup;
class MediaManagerForm;
class VideoMediaItemWidget;

namespace orbeltest {

class MarkerListener;

// A media manager window as the main window makes it, with a shown canvas
// and an OSC port of its own on a free port of 127.0.0.1, and helpers to
// lay out slices bound to sources.
class MediaManagerFixture : public SourcesFixture
{
public:
    MediaManagerFixture();
    ~MediaManagerFixture();

    // A new slice over the whole frame, bound to the source (none: the
    // default source).
    Area *addSlice(AreaSource *source = nullptr);
    // A stand-in source with a key of its own.
    AreaSource *addTestSource(const QString &key);
    // What the editor does after binding: the manager catches up.
    void bindingsChanged();
    // The panel of the playlist that the slice shows; null without one.
    VideoMediaItemWidget *panelOf(Area *slice) const;
    AreaSourcesGroup *playlistOf(Area *slice) const;
    // Panels in the order the window shows them.
    QList<VideoMediaItemWidget *> panels() const;
    // Sends an OSC message to the manager's port.
    bool send(const QString &address, const QList<QVariant> &arguments = {});
    // Sends with liblo's oscsend ("i", "f", "s", "T", "F" types); true when it ran.
    bool oscsend(const QString &address, const QString &types, const QStringList &values);
    // Every queued command on its way reaches the GUI thread: a marker message
    // sent after them comes back through the port.
    bool drainOSC();

    std::unique_ptr<OSCPort> port;
    std::unique_ptr<MarkerListener> marker;
    Canvas canvas;
    MediaManagerForm *manager = nullptr;
    QList<Area *> slices;
};

} // namespace orbeltest
