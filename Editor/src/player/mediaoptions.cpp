/*
 * Filters libvlc media options against those that only change how a media is read. Each option is
 * reduced to its bare name, which is then checked against whole names and capture-setting
 * prefixes. Options that fail are dropped with a warning and a note in the load report; kept ones
 * are trimmed but otherwise passed on as written.
 */
#include "player/mediaoptions.h"

#include "utils/loadreport.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// Whole option names.
const char *const AllowedNames[] = {
    // caching and network behaviour
    "network-caching", "live-caching", "file-caching", "disc-caching", "rtsp-tcp", "rtsp-http",
    "rtsp-frame-buffer-size", "rtsp-caching", "http-reconnect", "http-continuous", "ipv4-timeout",
    // what is played
    "start-time", "stop-time", "run-time", "input-repeat", "audio", "video", "spu", "audio-track",
    "video-track", "sub-track", "audio-track-id", "video-track-id", "input-slave",
    // decoding and picture
    "avcodec-hw", "avcodec-threads", "avcodec-fast", "avcodec-skip-frame", "avcodec-skip-idct",
    "avcodec-skiploopfilter", "deinterlace", "deinterlace-mode", "aspect-ratio", "crop", "clock-jitter",
    "clock-synchro", "drop-late-frames", "skip-frames", "input-timeshift-granularity",
};

// Families of capture settings (Video4Linux, screen, DirectShow, DeckLink,
// ALSA input), each a prefix of its options.
const char *const AllowedPrefixes[] = {"v4l2-", "screen-", "dshow-", "decklink-", "alsa-"};

} // namespace

namespace MediaOptions {

QString optionName(const QString &option)
{
    // Example: " --no-Rtsp-TCP=1 " is trimmed, loses "--", is cut at "=" to "no-Rtsp-TCP", loses
    // "no-" and is lowered to "rtsp-tcp".
    QString name = option.trimmed();
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    const int equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name.truncate(equals);
    // Checked before lowering: "NO-video" keeps its prefix and becomes "no-video", which is not an
    // allowed name.
    if (name.startsWith(QLatin1String("no-")))
        name.remove(0, 3);
    return name.trimmed().toLower();
}

bool isAllowed(const QString &option, QString *reason)
{
    const auto refuse = [reason](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return false;
    };
    // Counted on the untrimmed text.
    if (option.size() > MaxLength)
        return refuse("too long");
    for (const QChar c : option) {
        // Tabs and line breaks are refused too, as is every code below 0x20.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse("control characters");
    }
    const QString name = optionName(option);
    if (name.isEmpty())
        return refuse("no option name");
    for (const char *allowed : AllowedNames) {
        if (name == QLatin1String(allowed))
            return true;
    }
    for (const char *prefix : AllowedPrefixes) {
        // The prefix alone, such as "v4l2-", is not a name of its own.
        if (name.startsWith(QLatin1String(prefix)) && name.size() > int(qstrlen(prefix)))
            return true;
    }
    return refuse("not an option that only changes how a media is read");
}

QStringList allowed(const QStringList &options)
{
    QStringList result;
    for (const QString &option : options) {
        // Blank entries are skipped without a report.
        if (option.trimmed().isEmpty())
            continue;
        QString reason;
        if (isAllowed(option, &reason)) {
            result << option.trimmed();
            continue;
        }
        // Messages carry at most the first 80 characters of the option.
        qWarning() << "Media option dropped:" << option.left(80) << "-" << reason;
        LoadReport::note(QCoreApplication::translate("MediaOptions", "The media option \"%1\" was left out: %2.")
                             .arg(option.left(80), reason));
    }
    return result;
}

} // namespace MediaOptions
