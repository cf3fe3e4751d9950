#include "player/syncplayer.h"

#include "player/callbackshandler.h"
#include "player/mediaoptions.h"
#include "player/vlcerrorlog.h"
#include "utils/prompt.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>
#include <QVector>

#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

const char *const InstanceOptionList[] = {
    "--intf=dummy",
    "--ignore-config",
    "--no-media-library",
    "--no-plugins-cache",
    "--no-stats",
    "--no-osd",
    "--no-spu",
    "--loop",
    "--repeat",
    "--no-video-title-show",
    "--vout=vmem",
    "--avcodec-skiploopfilter=0",
    "--verbose=-1",
    "--drop-late-frames",
    "--quiet-synchro",
    "--no-keyboard-events",
    "--no-mouse-events",
    "--swscale-mode=0",
    "--postproc-q=0",
    "--avcodec-threads=2",
    "--deinterlace-mode=yadif",
};

// The shared instance lives until the program ends.
struct SharedInstance
{
    ~SharedInstance()
    {
        if (!instance)
            return;
        std::fputs("libVLC instance releasing...\n", stdout);
        libvlc_log_unset(instance);
        libvlc_release(instance);
        std::fputs("libVLC instance released\n", stdout);
    }

    QMutex mutex;
    libvlc_instance_t *instance = nullptr;
    // The examinations' errors, since every player has an instance of its
    // own; it outlives the instance.
    VlcErrorLog errors;
};

SharedInstance &sharedInstance()
{
    static SharedInstance shared;
    return shared;
}

VlcErrorLog &sharedErrors()
{
    return sharedInstance().errors;
}

libvlc_instance_t *newInstance()
{
    QVector<const char *> arguments;
    for (const char *option : InstanceOptionList)
        arguments << option;
    return libvlc_new(arguments.size(), arguments.constData());
}

const libvlc_event_type_t PlayerEvents[] = {
    libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused,   libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError,
};

const libvlc_event_type_t MediaEvents[] = {libvlc_MediaParsedChanged, libvlc_MediaDurationChanged};

QString secondsOption(const char *name, qint64 microseconds)
{
    return QStringLiteral(":%1=%2").arg(QLatin1String(name)).arg(double(microseconds) / 1e6, 0, 'f', 3);
}

} // namespace

SyncPlayer::SyncPlayer(const QString &path, SyncControllerBase *syncController, bool locationMode)
    : m_path(path)
    , m_locationMode(locationMode)
    , m_syncController(syncController)
{
    // libvlc tells its messages per instance: a player with an instance of
    // its own gives the reasons of its own media, never another player's.
    // The plug-ins are read once for the process (by the shared instance),
    // so a further instance costs little.
    if (!vlcInstance())
        return;
    m_instance = newInstance();
    if (!m_instance) {
        qWarning() << "libVLC could not make an instance for" << path;
        return;
    }
    m_errors.reset(new VlcErrorLog);
    libvlc_log_set(m_instance, VlcErrorLog::callback, m_errors.get());
    m_mediaPlayer = libvlc_media_player_new(m_instance);
    if (!m_mediaPlayer) {
        qWarning() << "libVLC could not make a media player for" << path;
        return;
    }
    libvlc_video_set_key_input(m_mediaPlayer, 0);
    libvlc_video_set_mouse_input(m_mediaPlayer, 0);
    attachPlayerEvents(true);
}

SyncPlayer::~SyncPlayer()
{
    if (m_media || m_handler)
        unload();
    if (m_mediaPlayer) {
        attachPlayerEvents(false);
        libvlc_media_player_release(m_mediaPlayer);
    }
    if (m_instance) {
        // No message may reach the log once it is gone.
        libvlc_log_unset(m_instance);
        libvlc_release(m_instance);
    }
}

QStringList SyncPlayer::instanceOptions()
{
    QStringList options;
    for (const char *option : InstanceOptionList)
        options << QString::fromLatin1(option);
    return options;
}

libvlc_instance_t *SyncPlayer::vlcInstance()
{
    SharedInstance &shared = sharedInstance();
    QMutexLocker lock(&shared.mutex);
    if (shared.instance)
        return shared.instance;
    shared.instance = newInstance();
    if (shared.instance)
        libvlc_log_set(shared.instance, VlcErrorLog::callback, &sharedErrors());
    if (!shared.instance) {
        qDebug() << "Inizialization of VLC library is failed!";
        Prompt::message(Prompt::Critical, nullptr, QStringLiteral("Abort"),
                        QStringLiteral("Inizialization of VLC library is failed!"));
    }
    return shared.instance;
}

namespace {

struct ParseWait
{
    std::mutex mutex;
    std::condition_variable done;
    bool parsed = false;
};

void parseWaitCallback(const libvlc_event_t *, void *data)
{
    auto *wait = static_cast<ParseWait *>(data);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->parsed = true;
    wait->done.notify_all();
}

} // namespace

namespace {

// What a parse of the file found: its tracks, and libvlc's errors meanwhile.
struct Examination
{
    bool exists = false;
    bool video = false;
    bool audio = false;
    QString errors;
};

Examination examine(const QString &path)
{
    Examination found;
    found.exists = QFileInfo(path).isFile();
    libvlc_instance_t *instance = SyncPlayer::vlcInstance();
    if (!instance || !found.exists)
        return found;
    const quint64 mark = SyncPlayer::errorMark();
    libvlc_media_t *media = libvlc_media_new_path(instance, QDir::toNativeSeparators(path).toUtf8().constData());
    if (!media)
        return found;
    ParseWait wait;
    libvlc_event_manager_t *events = libvlc_media_event_manager(media);
    libvlc_event_attach(events, libvlc_MediaParsedChanged, parseWaitCallback, &wait);
    if (libvlc_media_parse_with_options(media, libvlc_media_parse_local, SyncPlayer::ParseTimeoutMs) == 0) {
        std::unique_lock<std::mutex> lock(wait.mutex);
        wait.done.wait_for(lock, std::chrono::milliseconds(SyncPlayer::ParseTimeoutMs + 1000),
                           [&wait] { return wait.parsed; });
    }
    libvlc_media_parse_stop(media);
    libvlc_event_detach(events, libvlc_MediaParsedChanged, parseWaitCallback, &wait);
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        found.video = found.video || tracks[i]->i_type == libvlc_track_video;
        found.audio = found.audio || tracks[i]->i_type == libvlc_track_audio;
    }
    if (count > 0)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    found.errors = sharedErrors().reasonSince(mark, QString());
    return found;
}

// Why a file whose examination found no video track cannot be played.
QString reasonWithoutVideo(bool exists, bool audio, const QString &errors)
{
    if (!exists)
        return QStringLiteral("the file does not exist");
    if (audio)
        return QStringLiteral("it holds sound but no video track");
    QString reason = QStringLiteral("it is not a movie that the decoder can read");
    if (!errors.isEmpty())
        reason += QStringLiteral(" (") + errors + QLatin1Char(')');
    return reason;
}

} // namespace

bool SyncPlayer::hasVideoTrack(const QString &path)
{
    return examine(path).video;
}

QString SyncPlayer::unplayableReason(const QString &path)
{
    const Examination found = examine(path);
    return found.video ? QString() : reasonWithoutVideo(found.exists, found.audio, found.errors);
}

quint64 SyncPlayer::errorMark()
{
    return sharedErrors().mark();
}

QStringList SyncPlayer::errorsSince(quint64 mark)
{
    return sharedErrors().since(mark);
}

void SyncPlayer::attachPlayerEvents(bool attach)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_mediaPlayer);
    for (libvlc_event_type_t type : PlayerEvents) {
        if (attach)
            libvlc_event_attach(events, type, playerEventCallback, this);
        else
            libvlc_event_detach(events, type, playerEventCallback, this);
    }
}

void SyncPlayer::attachMediaEvents(bool attach)
{
    libvlc_event_manager_t *events = libvlc_media_event_manager(m_media);
    for (libvlc_event_type_t type : MediaEvents) {
        if (attach)
            libvlc_event_attach(events, type, mediaEventCallback, this);
        else
            libvlc_event_detach(events, type, mediaEventCallback, this);
    }
}

// libvlc's event threads: nothing here calls libvlc (it would deadlock
// against a stop on the GUI thread); work for the GUI thread is queued.
void SyncPlayer::playerEventCallback(const libvlc_event_t *event, void *data)
{
    auto *player = static_cast<SyncPlayer *>(data);
    switch (event->type) {
    case libvlc_MediaPlayerPlaying:
        player->m_clock.setRunning(player->m_wantRunning.load());
        break;
    case libvlc_MediaPlayerEndReached:
        player->m_ended = true;
        player->m_clock.setRunning(false);
        break;
    case libvlc_MediaPlayerPaused:
        player->m_clock.setRunning(false);
        if (player->m_freezeAtPause.load())
            QMetaObject::invokeMethod(player, &SyncPlayer::freezeStanding, Qt::QueuedConnection);
        QMetaObject::invokeMethod(player, &SyncPlayer::pausedNow, Qt::QueuedConnection);
        break;
    case libvlc_MediaPlayerStopped:
        player->m_clock.setRunning(false);
        break;
    case libvlc_MediaPlayerEncounteredError: {
        player->m_clock.setRunning(false);
        const int generation = player->m_loadGeneration.load();
        QMetaObject::invokeMethod(
            player, [player, generation] { player->encounteredError(generation); }, Qt::QueuedConnection);
        break;
    }
    case libvlc_MediaPlayerTimeChanged:
        player->startReported(qint64(event->u.media_player_time_changed.new_time) * 1000);
        // A standing seek's time is its target, not where its play got to.
        if (player->m_standingSeek.load())
            break;
        if (player->m_clock.report(qint64(event->u.media_player_time_changed.new_time) * 1000)
            && !player->m_locationMode)
            QMetaObject::invokeMethod(player, &SyncPlayer::wrapped, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void SyncPlayer::mediaEventCallback(const libvlc_event_t *event, void *data)
{
    auto *player = static_cast<SyncPlayer *>(data);
    switch (event->type) {
    case libvlc_MediaDurationChanged:
        if (event->u.media_duration_changed.new_duration > 0)
            player->m_duration = qint64(event->u.media_duration_changed.new_duration) * 1000;
        break;
    case libvlc_MediaParsedChanged: {
        const int generation = player->m_loadGeneration.load();
        const int status = int(event->u.media_parsed_changed.new_status);
        QMetaObject::invokeMethod(
            player, [player, generation, status] { player->mediaParsed(generation, status); },
            Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
}

void SyncPlayer::load(QOpenGLContext *shareContext, BufferProvider getBuffer, BufferRelease frameDone,
                      const QStringList &options)
{
    if (!m_mediaPlayer)
        return;
    if (m_media || m_handler)
        unload();
    m_getBuffer = std::move(getBuffer);
    m_frameDone = std::move(frameDone);
    m_loaded = false;
    m_stopped = false;
    m_hasVideo = false;
    m_hasAudio = false;
    m_codec = QStringLiteral("N/A");
    m_fps = 30.0f;
    m_trackSize = QSize();
    m_loadErrorMark = m_errors->mark();
    m_failureReason.clear();
    m_failureReported = false;
    m_clock.reset();
    m_startTarget = -1;
    m_standingSeek = false;
    m_unshownSeek = -1;

    m_handler = new CallbacksHandler(this, shareContext);
    libvlc_video_set_callbacks(m_mediaPlayer, CallbacksHandler::lockCallback, CallbacksHandler::unlockCallback,
                               CallbacksHandler::displayCallback, m_handler);
    libvlc_video_set_format_callbacks(m_mediaPlayer, CallbacksHandler::formatCallback,
                                      CallbacksHandler::cleanupCallback);

    libvlc_instance_t *instance = m_instance;
    if (m_locationMode)
        m_media = libvlc_media_new_location(instance, m_path.toUtf8().constData());
    else
        m_media = libvlc_media_new_path(instance, QDir::toNativeSeparators(m_path).toUtf8().constData());
    if (!m_media) {
        qWarning() << "libVLC could not make a media of" << m_path;
        m_failureReason = reasonSinceLoad(QStringLiteral("libvlc cannot open it"));
        QMetaObject::invokeMethod(this, &SyncPlayer::loadingFailed, Qt::QueuedConnection);
        return;
    }
    for (const QString &option : MediaOptions::allowed(options))
        addOption(option);
    attachMediaEvents(true);

    if (m_locationMode) {
        // A capture device or a stream tells what it holds only once it plays.
        m_hasVideo = true;
        setMediaForPlaying();
        m_loaded = true;
        QMetaObject::invokeMethod(this, &SyncPlayer::loaded, Qt::QueuedConnection);
        return;
    }
    const int generation = m_loadGeneration.load();
    if (libvlc_media_parse_with_options(m_media, libvlc_media_parse_local, ParseTimeoutMs) != 0) {
        QMetaObject::invokeMethod(
            this, [this, generation] { mediaParsed(generation, libvlc_media_parsed_status_failed); },
            Qt::QueuedConnection);
    }
}

void SyncPlayer::mediaParsed(int generation, int status)
{
    if (generation != m_loadGeneration.load() || !m_media || m_loaded)
        return;
    if (status != libvlc_media_parsed_status_done)
        qDebug() << "Media examination of" << m_path << "ended with status" << status;
    takeTracks();
    if (!m_hasVideo) {
        m_failureReason = reasonWithoutVideo(QFileInfo(m_path).isFile(), m_hasAudio,
                                             m_errors->reasonSince(m_loadErrorMark, QString()));
        emit loadingFailed();
        return;
    }
    setMediaForPlaying();
    m_loaded = true;
    emit loaded();
}

void SyncPlayer::encounteredError(int generation)
{
    // libvlc may try a failing media again and again: one report a load.
    if (generation != m_loadGeneration.load() || !m_media || m_failureReported)
        return;
    m_failureReported = true;
    m_failureReason = reasonSinceLoad(QStringLiteral("libvlc gave no reason"));
    emit playbackFailed(m_failureReason);
}

QString SyncPlayer::reasonSinceLoad(const QString &otherwise) const
{
    return m_errors->reasonSince(m_loadErrorMark, otherwise);
}

void SyncPlayer::takeTracks()
{
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(m_media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *track = tracks[i];
        if (track->i_type == libvlc_track_audio) {
            m_hasAudio = true;
        } else if (track->i_type == libvlc_track_video && track->video && !m_hasVideo) {
            m_hasVideo = true;
            const libvlc_video_track_t *video = track->video;
            const QSize size(int(qMin(video->i_width, 1u << 30)), int(qMin(video->i_height, 1u << 30)));
            if (size.width() > 0 && size.height() > 0)
                m_trackSize = size;
            const char *description = libvlc_media_get_codec_description(libvlc_track_video, track->i_codec);
            m_codec = description ? QString::fromLatin1(description) : QString();
            qDebug() << "Video codec: " << m_codec;
            if (video->i_frame_rate_num > 0) {
                m_fps = video->i_frame_rate_den ? float(double(video->i_frame_rate_num) / video->i_frame_rate_den)
                                                : float(video->i_frame_rate_num);
            }
        }
    }
    if (count > 0)
        libvlc_media_tracks_release(tracks, count);
    const libvlc_time_t length = libvlc_media_get_duration(m_media);
    if (length > 0)
        m_duration = qint64(length) * 1000;
}

void SyncPlayer::setMediaForPlaying()
{
    if (m_handler)
        m_handler->setExpectedSize(m_trackSize);
    libvlc_media_player_set_media(m_mediaPlayer, m_media);
}

void SyncPlayer::unload()
{
    if (!m_mediaPlayer)
        return;
    stop();
    if (m_media) {
        attachMediaEvents(false);
        libvlc_media_parse_stop(m_media);
        libvlc_media_player_set_media(m_mediaPlayer, nullptr);
        libvlc_media_release(m_media);
        m_media = nullptr;
    }
    ++m_loadGeneration;
    // libvlc has stopped its video thread: nothing calls the handler any more.
    libvlc_video_set_callbacks(m_mediaPlayer, nullptr, nullptr, nullptr, nullptr);
    libvlc_video_set_format_callbacks(m_mediaPlayer, nullptr, nullptr);
    delete m_handler;
    m_handler = nullptr;
    qDebug() << "Video unloaded:" << m_path;
    m_loaded = false;
    m_clock.reset();
}

bool SyncPlayer::isPlaying() const
{
    return m_mediaPlayer && libvlc_media_player_get_state(m_mediaPlayer) == libvlc_Playing;
}

bool SyncPlayer::isPaused() const
{
    return m_mediaPlayer && libvlc_media_player_get_state(m_mediaPlayer) == libvlc_Paused;
}

bool SyncPlayer::inputRuns() const
{
    switch (libvlc_media_player_get_state(m_mediaPlayer)) {
    case libvlc_Opening:
    case libvlc_Buffering:
    case libvlc_Playing:
    case libvlc_Paused:
        return true;
    default:
        return false;
    }
}

qint64 SyncPlayer::time() const
{
    if (m_stopped.load() || !m_mediaPlayer)
        return 0;
    const qint64 length = m_duration.load();
    if (m_ended.load())
        return length;
    const qint64 t = m_clock.time();
    return length > 0 ? qBound<qint64>(0, t, length) : qMax<qint64>(0, t);
}

qint64 SyncPlayer::effectiveStop() const
{
    const qint64 stop = m_stopTime.load();
    const qint64 length = m_duration.load();
    return stop > 0 && (length <= 0 || stop < length) ? stop : -1;
}

void SyncPlayer::addLoopOptions()
{
    m_nativeStart = m_startTime.load();
    m_nativeStop = effectiveStop();
    addOption(QStringLiteral(":input-repeat=%1").arg(RepeatCount));
    addOption(secondsOption("start-time", m_nativeStart.load()));
    addOption(secondsOption("stop-time", qMax<qint64>(0, m_nativeStop.load())));
}

bool SyncPlayer::loopIsStale() const
{
    return m_startTime.load() != m_nativeStart.load() || effectiveStop() != m_nativeStop.load();
}

void SyncPlayer::start()
{
    if (!m_mediaPlayer)
        return;
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->frozen = false;
    }
    m_wantRunning = true;
    m_standingSeek = false;
    m_ended = false;
    if (!m_locationMode && !inputRuns()) {
        addLoopOptions();
        holdUntilStarted();
    }
    libvlc_media_player_play(m_mediaPlayer);
    takeSeekBeforePause();
    runClockIfPlaying();
}

// A new input demuxes from the beginning before it carries out the seek to
// its start time, and now and then a picture of the beginning reaches the
// screen: one frame of the wrong place, at every start past the beginning
// and at every change of the loop range. Pictures wait for a time report
// at or past the start.
void SyncPlayer::holdUntilStarted()
{
    m_startTarget = -1;
    if (m_nativeStart.load() <= 0 || !m_handler)
        return;
    m_clock.seeked(m_nativeStart.load());
    m_startTarget = m_nativeStart.load();
    QMutexLocker lock(&m_handler->mutex);
    m_handler->holdUntilStarted();
}

void SyncPlayer::startReported(qint64 time)
{
    qint64 target = m_startTarget.load();
    // A later start may have set a new target meanwhile: only this one goes.
    if (target >= 0 && time >= target - PlaybackClock::WrapTolerance)
        m_startTarget.compare_exchange_strong(target, -1);
}

// libvlc tells Playing only when its state changes: a player asked to play
// while libvlc still plays (a pause not carried out yet) starts its clock
// here.
void SyncPlayer::runClockIfPlaying()
{
    if (libvlc_media_player_get_state(m_mediaPlayer) == libvlc_Playing)
        m_clock.setRunning(true);
}

void SyncPlayer::stop()
{
    m_stopped = true;
    m_wantRunning = false;
    m_seekAtPause = false;
    m_standingSeek = false;
    m_unshownSeek = -1;
    if (!m_mediaPlayer)
        return;
    libvlc_media_player_set_pause(m_mediaPlayer, 0);
    libvlc_media_player_stop(m_mediaPlayer);
    m_clock.reset();
    m_loopRequested = false;
}

void SyncPlayer::pause()
{
    if (!m_mediaPlayer)
        return;
    m_wantRunning = false;
    m_freezeAtPause = false;
    startSettling();
    if (libvlc_media_player_can_pause(m_mediaPlayer))
        libvlc_media_player_set_pause(m_mediaPlayer, 1);
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->frozen = true;
    }
    audioMute();
    m_clock.setRunning(false);
    const qint64 unshown = m_unshownSeek.exchange(-1);
    if (unshown >= 0)
        seek(unshown);
}

// A seek of a player without input played until the picture of the new
// place was out: libvlc pauses, and the callbacks freeze once it has
// (pictures shown until then are of the new place too, and the last of them
// is the one that stands).
void SyncPlayer::standStill(int generation)
{
    if (!m_handler || m_wantRunning.load()) {
        m_standingSeek = false;
        return;
    }
    {
        QMutexLocker lock(&m_handler->mutex);
        if (generation != m_handler->standGeneration)
            return;
    }
    m_standingSeek = false;
    startSettling();
    m_freezeAtPause = true;
    if (libvlc_media_player_can_pause(m_mediaPlayer))
        libvlc_media_player_set_pause(m_mediaPlayer, 1);
    audioMute();
    m_clock.setRunning(false);
}

void SyncPlayer::freezeStanding()
{
    if (!m_handler || m_wantRunning.load() || !m_freezeAtPause.exchange(false))
        return;
    QMutexLocker lock(&m_handler->mutex);
    if (m_handler->pending == 0)
        m_handler->frozen = true;
}

void SyncPlayer::unpause()
{
    if (!m_mediaPlayer)
        return;
    unmute();
    switch (libvlc_media_player_get_state(m_mediaPlayer)) {
    case libvlc_NothingSpecial:
    case libvlc_Stopped:
    case libvlc_Ended:
    case libvlc_Error:
        start();
        break;
    default:
        m_wantRunning = true;
        m_standingSeek = false;
        if (libvlc_media_player_can_pause(m_mediaPlayer))
            libvlc_media_player_set_pause(m_mediaPlayer, 0);
        takeSeekBeforePause();
        runClockIfPlaying();
        break;
    }
}

void SyncPlayer::mute()
{
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->frozen = true;
    }
    audioMute();
}

void SyncPlayer::unmute()
{
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->frozen = false;
    }
    audioUnMute();
}

bool SyncPlayer::isMuted()
{
    if (!m_handler)
        return false;
    QMutexLocker lock(&m_handler->mutex);
    return m_handler->frozen;
}

void SyncPlayer::audioMute()
{
    if (!m_mediaPlayer)
        return;
    if (m_savedVolume == -1) {
        const int volume = libvlc_audio_get_volume(m_mediaPlayer);
        m_savedVolume = volume < 0 ? 0 : volume;
    }
    libvlc_audio_set_volume(m_mediaPlayer, 0);
}

void SyncPlayer::audioUnMute()
{
    if (!m_mediaPlayer)
        return;
    if (m_savedVolume != -1)
        libvlc_audio_set_volume(m_mediaPlayer, m_savedVolume);
    m_savedVolume = -1;
}

void SyncPlayer::setVolume(int volume)
{
    if (!m_mediaPlayer)
        return;
    volume = qBound(0, volume, MaxVolume);
    if (m_savedVolume != -1) {
        m_savedVolume = volume;
        libvlc_audio_set_volume(m_mediaPlayer, 0);
        return;
    }
    libvlc_audio_set_volume(m_mediaPlayer, volume);
}

void SyncPlayer::seek(qint64 time)
{
    if (m_stopped.load() || !m_mediaPlayer)
        return;
    const qint64 length = m_duration.load();
    if (time < 0)
        time = 0;
    if (length > 0 && time >= length)
        time = length - 1;
    m_loopRequested = false;
    m_clock.seeked(time);
    m_seekAtPause = false;
    if (m_wantRunning.load()) {
        m_unshownSeek = time;
        setTime(time);
        return;
    }
    m_unshownSeek = -1;
    audioMute();
    m_seekTarget = time;
    m_seekAtPause = true;
    seekWhenStanding();
}

// A seek of a standing player waits until libvlc stands and has settled:
// while a pause is under way, or a standing seek still plays to its
// picture, pictures of the old place still come; and libvlc reports the
// pause before its decoder has put away the picture it was working on,
// which a seek carried out meanwhile lets come first. Seeks that come while
// one waits only move its target.
void SyncPlayer::seekWhenStanding()
{
    if (m_stopped.load() || m_wantRunning.load() || !m_seekAtPause.load())
        return;
    if (inputRuns()) {
        if (m_standingSeek.load())
            return; // its pause calls again
        if (libvlc_media_player_get_state(m_mediaPlayer) == libvlc_Playing
            && libvlc_media_player_can_pause(m_mediaPlayer))
            return; // the Paused event calls again
        const qint64 left = m_sincePause.isValid() ? SettleAfterPauseMs - m_sincePause.elapsed() : 0;
        if (left > 0 && !hasSettled()) {
            if (!m_settleQueued) {
                m_settleQueued = true;
                QTimer::singleShot(int(left), this, [this] {
                    m_settleQueued = false;
                    seekWhenStanding();
                });
            }
            return;
        }
    }
    m_seekAtPause = false;
    seekStanding(m_seekTarget.load());
}

void SyncPlayer::pausedNow()
{
    startSettling();
    seekWhenStanding();
}

// A pause asked for or reported: a seek after it waits for libvlc to settle.
void SyncPlayer::startSettling()
{
    m_sincePause.start();
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->heldSincePause = 0;
    }
}

// A standing libvlc shows its picture again now and then: once it has done
// so twice since the pause, the picture it was working on is out.
bool SyncPlayer::hasSettled()
{
    if (!m_handler)
        return true;
    QMutexLocker lock(&m_handler->mutex);
    return m_handler->heldSincePause >= CallbacksHandler::SettledPictures;
}

// Asked to play while a seek waited for a pause: the seek goes on at once.
void SyncPlayer::takeSeekBeforePause()
{
    if (m_seekAtPause.exchange(false))
        setTime(m_seekTarget.load());
}

void SyncPlayer::seekStanding(qint64 time)
{
    if (!inputRuns()) {
        // Nothing to show a picture from: it plays until one is out.
        start();
        m_wantRunning = false;
        standAfterPictures();
        m_clock.seeked(time);
        if (m_startTarget.load() >= 0)
            m_startTarget = time;
        setTime(time);
        return;
    }
    // A paused libvlc shows its picture again and again, before the seek
    // and after it, and a frame step after a seek now and then steps one
    // picture too far. So it plays, muted, from the new place and stands
    // again at the first picture that is not the old one.
    if (m_handler) {
        QMutexLocker lock(&m_handler->mutex);
        m_handler->standAtNextPicture();
    }
    m_standingSeek = true;
    m_freezeAtPause = false;
    setTime(time);
    libvlc_media_player_set_pause(m_mediaPlayer, 0);
}

void SyncPlayer::setTime(qint64 time)
{
    libvlc_media_player_set_time(m_mediaPlayer, libvlc_time_t(time / 1000));
}

void SyncPlayer::standAfterPictures()
{
    m_freezeAtPause = false;
    if (!m_handler)
        return;
    QMutexLocker lock(&m_handler->mutex);
    m_handler->frozen = false;
    m_handler->pending = 1;
    m_handler->pauseAfterPending = true;
    ++m_handler->standGeneration;
}

void SyncPlayer::seekToStart()
{
    seek(m_startTime.load());
}

void SyncPlayer::setStartTime(qint64 time)
{
    m_startTime = time;
}

void SyncPlayer::setStopTime(qint64 time)
{
    m_stopTime = time;
}

void SyncPlayer::setDeinterlace(const QString &mode)
{
    if (!m_mediaPlayer)
        return;
    if (mode.isEmpty())
        libvlc_video_set_deinterlace(m_mediaPlayer, nullptr);
    else
        libvlc_video_set_deinterlace(m_mediaPlayer, mode.toLatin1().constData());
}

void SyncPlayer::addOption(const QString &option)
{
    if (m_media)
        libvlc_media_add_option(m_media, option.toUtf8().constData());
}

SyncPlayer::PictureFormat SyncPlayer::pictureFormat() const
{
    QMutexLocker lock(&m_formatMutex);
    return m_format;
}

QImage SyncPlayer::latestPicture() const
{
    return m_handler ? m_handler->latestPicture() : QImage();
}

void SyncPlayer::formatNegotiated(const PictureFormat &format)
{
    QMutexLocker lock(&m_formatMutex);
    m_format = format;
}

// libvlc's video thread, after every picture: a loop end that the running
// input does not know of is taken over by the GUI thread.
void SyncPlayer::pictureShown()
{
    // The first picture after the new place has reported is of that place.
    if (m_unshownSeek.load() >= 0 && !m_clock.isSeekPending())
        m_unshownSeek = -1;
    if (m_locationMode || !loopIsStale())
        return;
    const qint64 stop = effectiveStop();
    if (stop <= 0 || m_clock.time() < stop)
        return;
    if (!m_loopRequested.exchange(true))
        QMetaObject::invokeMethod(this, &SyncPlayer::loopToStart, Qt::QueuedConnection);
}

void SyncPlayer::loopToStart()
{
    if (!m_loopRequested.exchange(false) || m_stopped.load() || !m_media || !inputRuns())
        return;
    restartLoop();
    emit playingEnd();
}

void SyncPlayer::wrapped()
{
    if (m_stopped.load() || !m_media)
        return;
    if (loopIsStale())
        restartLoop();
    emit playingEnd();
}

// The running input loops between the times it was started with; a new
// loop range takes a new input, started at the new start time.
void SyncPlayer::restartLoop()
{
    if (!m_wantRunning.load())
        return;
    libvlc_media_player_stop(m_mediaPlayer);
    m_clock.reset();
    m_clock.seeked(m_startTime.load());
    m_loopRequested = false;
    start();
}
