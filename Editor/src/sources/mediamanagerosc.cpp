// The playlist commands of the media manager: "/orbel/playlistN/..." for
// the playlists that have a panel, numbered by creation.

#include "sources/mediamanagerform.h"

#include "osc/oscmessage.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediaitem.h"
#include "sources/sourcesfactory.h"
#include "sources/videomediaitemwidget.h"
#include "utils/workcontext.h"

namespace {

const char *const HelpLines[] = {
    "/orbel/playlistN/play i",
    "/orbel/playlistN/stop",
    "/orbel/playlistN/pause",
    "/orbel/playlistN/unpause",
    "/orbel/playlistN/next",
    "/orbel/playlistN/previous",
    "/orbel/playlistN/itemM/... commands to the corresponding source in the playlist N",
    "/orbel/playlistN/itemcurrent/... commands to the current source in the playlist N",
    "/orbel/playlistN/volume f",
    "/orbel/playlistN/opacity f",
    "/orbel/playlistN/videosolo i, i=0-off, 1-on",
    "/orbel/playlistN/mute i, i=0-off, 1-on",
};

// What OSC may set on a playlist item: values, never file paths or texts
// (a path would make the editor open whatever file a sender names).
bool reachableByOSC(const Parameter *parameter)
{
    switch (parameter->type()) {
    case Parameter::TYPE_DOUBLE:
    case Parameter::TYPE_INT:
    case Parameter::TYPE_BOOL:
    case Parameter::TYPE_SELECTOR:
    case Parameter::TYPE_COLOR:
        return true;
    default:
        return false;
    }
}

} // namespace

bool MediaManagerForm::restoring() const
{
    const Project *project = m_context->project;
    return project && project->restoring.load();
}

void MediaManagerForm::postToPlaylist(const QString &key, const QString &address,
                                      std::function<void(AreaSourcesGroup *)> work)
{
    if (restoring())
        return;
    // The mailbox goes with this window, and the call with it.
    m_oscMailbox.post(address, [this, key, work] {
        if (restoring() || !m_context->sources)
            return;
        AreaSource *source = m_context->sources->findByKey(key);
        if (!source || source->type() != AreaSource::PLAYLIST)
            return;
        work(static_cast<AreaSourcesGroup *>(source));
        // The playlist and its items are saved with the project.
        if (Project *project = m_context->project)
            project->markChanged();
        if (MediaItem *item = m_mediaItems.value(key); item && item->widget)
            item->widget->refreshControls();
        m_context->updateCanvas();
    });
}

void MediaManagerForm::initOSCHandlers()
{
    clearHandlers();
    clearHelpLines();
    for (const char *line : HelpLines)
        appendHelpLine(QLatin1String(line));
    const QList<MediaItem *> items = orderedMediaItems();
    for (int i = 0; i < items.size(); ++i)
        addPlaylistHandlers(i + 1, items.at(i)->key);
}

void MediaManagerForm::addPlaylistHandlers(int number, const QString &key)
{
    const QString base = QStringLiteral("/orbel/playlist%1/").arg(number);
    const auto flagHandler = [this, key](void (AreaSourcesGroup::*set)(bool)) {
        return [this, key, set](OSCMessage *message) {
            bool on = false;
            if (message->argumentCount() == 0 || !flagValue(message->argument(0), &on))
                return;
            postToPlaylist(key, message->address(), [set, on](AreaSourcesGroup *playlist) { (playlist->*set)(on); });
        };
    };
    // step: a command whose repeats all count (never replaced by a later one).
    const auto plainHandler = [this, key](std::function<void(AreaSourcesGroup *)> work, bool step = false) {
        return [this, key, work, step](OSCMessage *message) {
            postToPlaylist(key, step ? QString() : message->address(), work);
        };
    };

    addLocalHandler(base + QLatin1String("videosolo"), flagHandler(&AreaSourcesGroup::setSolo));
    addLocalHandler(base + QLatin1String("mute"), flagHandler(&AreaSourcesGroup::setMute));
    addLocalHandler(base + QLatin1String("volume"), [this, key](OSCMessage *message) {
        double value = 0.0;
        float volume = 1.0f;
        if (message->argumentCount() == 0 || !finiteNumber(message->argument(0), &value)
            || !AreaSourcesGroup::boundedVolume(value, &volume))
            return;
        postToPlaylist(key, message->address(), [volume](AreaSourcesGroup *playlist) { playlist->setVolume(volume); });
    });
    addLocalHandler(base + QLatin1String("opacity"), [this, key](OSCMessage *message) {
        double value = 0.0;
        float opacity = 1.0f;
        if (message->argumentCount() == 0 || !finiteNumber(message->argument(0), &value)
            || !AreaSourcesGroup::boundedOpacity(value, &opacity))
            return;
        postToPlaylist(key, message->address(), [opacity](AreaSourcesGroup *playlist) {
            playlist->setOpacity(opacity);
            playlist->invalidate(true);
        });
    });
    addLocalHandler(base + QLatin1String("play"), [this, key](OSCMessage *message) {
        int number = 0;
        if (message->argumentCount() == 0 || !intNumber(message->argument(0), &number) || number < 1)
            return;
        postToPlaylist(key, message->address(), [index = number - 1](AreaSourcesGroup *playlist) {
            if (index == playlist->currentIndex()) {
                if (!playlist->isPlaying())
                    playlist->start();
            } else {
                playlist->goTo(index, true);
            }
        });
    });
    addLocalHandler(base + QLatin1String("stop"), plainHandler([](AreaSourcesGroup *p) { p->stop(); }));
    addLocalHandler(base + QLatin1String("pause"), plainHandler([](AreaSourcesGroup *p) { p->stop(); }));
    addLocalHandler(base + QLatin1String("unpause"), plainHandler([](AreaSourcesGroup *p) { p->start(); }));
    addLocalHandler(base + QLatin1String("next"), plainHandler([](AreaSourcesGroup *p) { p->next(); }, true));
    addLocalHandler(base + QLatin1String("previous"), plainHandler([](AreaSourcesGroup *p) { p->previous(); }, true));

    const QString itemPrefix = base + QLatin1String("item");
    addLocalPrefixHandler(itemPrefix, [this, key, itemPrefix](OSCMessage *message) {
        const QString rest = message->address().mid(itemPrefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString itemPart = rest.left(slash);
        const QString subAddress = slash < 0 ? QString() : rest.mid(slash + 1);
        const QVariantList arguments = message->arguments();
        // Every item command sets a parameter to its value.
        if (arguments.isEmpty()) {
            refuseMissingValue(message->address());
            return;
        }
        int index = -1;
        const bool current = itemPart == QLatin1String("current");
        if (!current) {
            bool ok = false;
            index = itemPart.toInt(&ok, 10) - 1;
            if (!ok || index < 0)
                return;
        }
        postToPlaylist(key, message->address(), [current, index, subAddress, arguments](AreaSourcesGroup *playlist) {
            const int at = current ? playlist->currentIndex() : index;
            if (at < 0 || at >= playlist->items().size())
                return;
            for (Parameter *parameter : playlist->items().at(at)->parameters()) {
                if (reachableByOSC(parameter))
                    parameter->parseOSCCommand(subAddress, arguments);
            }
        });
    });
}
