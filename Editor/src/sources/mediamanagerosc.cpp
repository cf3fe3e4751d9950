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

// Appended anew on each initOSCHandlers, after the old help lines are cleared.
const char *const HelpLines[] = {
    "Playlists: N is the playlist's number from 1, in the order they were made; its panel's title in the media manager shows it (\"Sources list N\"; a renamed one's tool tip).",
    "/orbel/playlistN/play i , i = the number of the item to play, from 1; beyond the last, the last (the current item starts again if stopped)",
    "/orbel/playlistN/stop",
    "/orbel/playlistN/pause",
    "/orbel/playlistN/unpause",
    "/orbel/playlistN/next",
    "/orbel/playlistN/previous",
    "/orbel/playlistN/itemM/... commands to the corresponding source in the playlist N",
    "/orbel/playlistN/itemcurrent/... commands to the current source in the playlist N",
    "/orbel/playlistN/volume f , [0.0-4.0], 1.0 = as recorded",
    "/orbel/playlistN/opacity f , [0.0-1.0], 1.0 = opaque",
    "/orbel/playlistN/videosolo i , [0;1]",
    "/orbel/playlistN/mute i , [0;1]",
};

// What OSC may set on a playlist item: values, never file paths or texts
// (a path would make the editor open whatever file a sender names).
bool reachableByOSC(const Parameter *parameter)
{
    // Any parameter type not listed is refused.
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

// A number from a message, or a log line saying why there is none.
bool numberOf(OSCMessage *message, double *value)
{
    // Only the first argument is read; a missing one or one that is not a finite number is logged
    // and refused.
    if (message->argumentCount() == 0) {
        OSCListener::refuseMissingValue(message->address());
        return false;
    }
    if (!OSCListener::finiteNumber(message->argument(0), value)) {
        OSCListener::refuseCommand(message->address(), QStringLiteral("the value \"%1\" is refused: not a finite number")
                                                           .arg(message->argument(0).toString().left(40)));
        return false;
    }
    return true;
}

// The item a message names by its place in the address: "current" or a
// number from 1.
bool itemOf(const QString &itemPart, bool *current, int *index)
{
    *current = itemPart == QLatin1String("current");
    // "current" leaves *index untouched.
    if (*current)
        return true;
    bool ok = false;
    *index = itemPart.toInt(&ok, 10) - 1;
    return ok && *index >= 0;
}

} // namespace

bool MediaManagerForm::restoring() const
{
    const Project *project = m_context->project;
    // An atomic read: a restore may be running on another thread.
    return project && project->restoring.load();
}

void MediaManagerForm::postToPlaylist(const QString &key, const QString &address,
                                      std::function<bool(AreaSourcesGroup *)> work)
{
    // Dropped while the project restores, and checked again when the call runs, since a restore
    // can start in between.
    if (restoring())
        return;
    // The mailbox goes with this window, and the call with it.
    m_oscMailbox.post(address, [this, key, work] {
        if (restoring() || !m_context->sources)
            return;
        // The key is captured rather than the pointer, so a playlist deleted meanwhile is simply
        // not found.
        AreaSource *source = m_context->sources->findByKey(key);
        if (!source || source->type() != AreaSource::PLAYLIST)
            return;
        // The playlist and its items are saved with the project; a command
        // refused inside work changed nothing of them.
        if (!work(static_cast<AreaSourcesGroup *>(source)))
            return;
        // Only a command the work took marks the project changed.
        if (Project *project = m_context->project)
            project->markChanged();
        if (MediaItem *item = m_mediaItems.value(key); item && item->widget)
            item->widget->refreshControls();
        // The canvas is redrawn after any taken command.
        m_context->updateCanvas();
    });
}

void MediaManagerForm::initOSCHandlers()
{
    // Rebuilt from scratch on each call, so removed playlists lose their addresses.
    clearHandlers();
    clearHelpLines();
    for (const char *line : HelpLines)
        appendHelpLine(QLatin1String(line));
    const QList<MediaItem *> items = orderedMediaItems();
    // Number = position by serial + 1, and the panel shows the same number. Example: serials 4, 9
    // and 12 are playlists 1, 2 and 3; once serial 9 goes, serial 12 becomes playlist 2.
    for (int i = 0; i < items.size(); ++i) {
        addPlaylistHandlers(i + 1, items.at(i)->key);
        if (items.at(i)->widget)
            items.at(i)->widget->setNumber(i + 1);
    }
    // What no playlist's own handler takes: the item commands of the
    // playlists that exist are theirs.
    const QString prefix = QStringLiteral("/orbel/playlist");
    // The count is fixed when the handler is built; the next initOSCHandlers replaces it.
    addLocalPrefixHandler(prefix, [count = items.size(), prefix](OSCMessage *message) {
        const QString &address = message->address();
        const int slash = address.indexOf(QLatin1Char('/'), prefix.size());
        bool ok = false;
        // A length of -1 reads to the end, so "/orbel/playlist" or "/orbel/playlist3" with no
        // slash fails here.
        const int number = address.midRef(prefix.size(), slash < 0 ? -1 : slash - prefix.size()).toInt(&ok, 10);
        if (!ok || slash < 0) {
            refuseUnknownAddress(address);
        } else if (number < 1 || number > count) {
            // Example: "/orbel/playlist7/stop" while three panels exist is refused as no playlist
            // 7.
            refuseCommand(address, QStringLiteral("there is no playlist %1 (the media manager shows %2)")
                                       .arg(address.midRef(prefix.size(), slash - prefix.size()).left(20))
                                       .arg(count));
        } else if (!address.midRef(slash + 1).startsWith(QLatin1String("item"))) {
            refuseUnknownAddress(address);
        }
    });
}

void MediaManagerForm::addPlaylistHandlers(int number, const QString &key)
{
    // Every handler captures the key, not the entry, and the number appears only in the addresses,
    // so renumbering means rebuilding all handlers.
    const QString base = QStringLiteral("/orbel/playlist%1/").arg(number);
    // Builds a handler for a setter taking a flag; flagValue accepts a flag or a finite number.
    const auto flagHandler = [this, key](void (AreaSourcesGroup::*set)(bool)) {
        return [this, key, set](OSCMessage *message) {
            bool on = false;
            if (message->argumentCount() == 0) {
                refuseMissingValue(message->address());
                return;
            }
            if (!flagValue(message->argument(0), &on)) {
                refuseCommand(message->address(), QStringLiteral("the value \"%1\" is refused: not a flag or a finite number")
                                                      .arg(message->argument(0).toString().left(40)));
                return;
            }
            postToPlaylist(key, message->address(), [set, on](AreaSourcesGroup *playlist) {
                (playlist->*set)(on);
                return true;
            });
        };
    };
    // step: a command whose repeats all count (never replaced by a later one).
    const auto plainHandler = [this, key](std::function<bool(AreaSourcesGroup *)> work, bool step = false) {
        return [this, key, work, step](OSCMessage *message) {
            postToPlaylist(key, step ? QString() : message->address(), work);
        };
    };

    addLocalHandler(base + QLatin1String("videosolo"), flagHandler(&AreaSourcesGroup::setSolo));
    addLocalHandler(base + QLatin1String("mute"), flagHandler(&AreaSourcesGroup::setMute));
    addLocalHandler(base + QLatin1String("volume"), [this, key](OSCMessage *message) {
        double value = 0.0;
        float volume = 1.0f;
        // When the bounded value cannot be had, nothing is posted.
        if (!numberOf(message, &value) || !AreaSourcesGroup::boundedVolume(value, &volume))
            return;
        // When the value used differs from the one sent, the sender is told which one applies.
        if (double(volume) != value)
            tellClamped(message->address(), value, QString::number(double(volume)));
        postToPlaylist(key, message->address(), [volume](AreaSourcesGroup *playlist) {
            playlist->setVolume(volume);
            return true;
        });
    });
    addLocalHandler(base + QLatin1String("opacity"), [this, key](OSCMessage *message) {
        double value = 0.0;
        float opacity = 1.0f;
        if (!numberOf(message, &value) || !AreaSourcesGroup::boundedOpacity(value, &opacity))
            return;
        if (double(opacity) != value)
            tellClamped(message->address(), value, QString::number(double(opacity)));
        postToPlaylist(key, message->address(), [opacity](AreaSourcesGroup *playlist) {
            playlist->setOpacity(opacity);
            // After the opacity changes, the playlist is invalidated so the change shows.
            playlist->invalidate(true);
            return true;
        });
    });
    addLocalHandler(base + QLatin1String("play"), [this, key](OSCMessage *message) {
        int number = 0;
        if (message->argumentCount() == 0) {
            refuseMissingValue(message->address());
            return;
        }
        // The number must be an integer of at least 1; the item count is checked only when the
        // command runs.
        if (!intNumber(message->argument(0), &number) || number < 1) {
            refuseCommand(message->address(), QStringLiteral("the value \"%1\" is refused: not the number of an item "
                                                             "(they count from 1)")
                                                  .arg(message->argument(0).toString().left(40)));
            return;
        }
        const QString address = message->address();
        postToPlaylist(key, address, [index = number - 1, address](AreaSourcesGroup *playlist) {
            // A number beyond the last item stands for the last.
            if (index >= playlist->items().size() && !playlist->items().isEmpty())
                tellClamped(address, index + 1, QString::number(playlist->items().size()));
            // Same item: restarted only if stopped, left alone if playing. A number beyond the
            // last never equals the current index, so it goes through goTo.
            if (index == playlist->currentIndex()) {
                if (!playlist->isPlaying())
                    playlist->start();
            } else {
                playlist->goTo(index, true);
            }
            return true;
        });
    });
    addLocalHandler(base + QLatin1String("stop"), plainHandler([](AreaSourcesGroup *p) { p->stop(); return true; }));
    // Pause is the same call as stop, and unpause the same as start.
    addLocalHandler(base + QLatin1String("pause"), plainHandler([](AreaSourcesGroup *p) { p->stop(); return true; }));
    addLocalHandler(base + QLatin1String("unpause"), plainHandler([](AreaSourcesGroup *p) { p->start(); return true; }));
    // Steps are never coalesced: three "next" messages move three items.
    addLocalHandler(base + QLatin1String("next"), plainHandler([](AreaSourcesGroup *p) { p->next(); return true; }, true));
    addLocalHandler(base + QLatin1String("previous"), plainHandler([](AreaSourcesGroup *p) { p->previous(); return true; }, true));

    const QString itemPrefix = base + QLatin1String("item");
    addLocalPrefixHandler(itemPrefix, [this, key, itemPrefix](OSCMessage *message) {
        // Example: "/orbel/playlist2/item3/opacity 0.5" gives rest "3/opacity", item part "3" and
        // sub-address "opacity"; with no slash the whole rest is the item part and the sub-address
        // is empty.
        const QString rest = message->address().mid(itemPrefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString itemPart = rest.left(slash);
        const QString subAddress = slash < 0 ? QString() : rest.mid(slash + 1);
        // Copied into the closure because the command runs later, from the mailbox.
        const QVariantList arguments = message->arguments();
        // Every item command sets a parameter to its value.
        if (arguments.isEmpty()) {
            refuseMissingValue(message->address());
            return;
        }
        int index = -1;
        bool current = false;
        if (!itemOf(itemPart, &current, &index)) {
            refuseUnknownAddress(message->address());
            return;
        }
        const QString address = message->address();
        postToPlaylist(key, address, [current, index, subAddress, arguments, address](AreaSourcesGroup *playlist) {
            // "current" means the item current when the command runs, not when it arrived.
            const int at = current ? playlist->currentIndex() : index;
            if (at < 0 || at >= playlist->items().size()) {
                refuseCommand(address, QStringLiteral("the playlist has no item %1 (it has %2)")
                                           .arg(at + 1)
                                           .arg(playlist->items().size()));
                return false;
            }
            bool taken = false;
            // Every reachable parameter is offered the command, so more than one may take it.
            for (Parameter *parameter : playlist->items().at(at)->parameters()) {
                if (reachableByOSC(parameter) && parameter->parseOSCCommand(subAddress, arguments))
                    taken = true;
            }
            if (!taken) {
                refuseCommand(address, QStringLiteral("item %1 has no setting \"%2\" (settings are lower case; "
                                                      "Help > Hints lists them)")
                                           .arg(at + 1)
                                           .arg(subAddress.left(40)));
            }
            // False when no parameter took it, so the project is not marked changed.
            return taken;
        });
    });
}
