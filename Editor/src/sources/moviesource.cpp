/*
 * Wraps a SyncPlayer around a movie file and feeds its decoded pictures into the canvas's GL
 * objects. load makes the player, and loaded starts it muted and seeks to the middle. previewReady
 * then takes the preview picture there, resolves an open out point and moves frame handling to
 * frameReady on the decoder thread. It also sends the movie back to its in point without playing.
 * The decoder thread writes each picture between lockFrameBuffer and unlockFrameBuffer, which hold
 * mutex and create the GL objects at the first picture after the preview. start, stop, pause and
 * unpause forward to the player and the sync controller, and atomic flags carry a start asked for
 * during the preview or while leaving it.
 */
#include "sources/moviesource.h"

#include "history.h"
#include "player/syncplayer.h"
#include "project.h"
#include "sources/areasourcesgroup.h"
#include "sources/mediamanagerform.h"
#include "sources/movieparameter.h"
#include "sources/selectionbinding.h"
#include "sources/sourcerecord.h"
#include "sources/sourcesfactory.h"
#include "utils/boundedinteger.h"
#include "utils/glloader.h"
#include "utils/imageconversion.h"
#include "utils/openfiledialog.h"
#include "utils/prompt.h"
#include "utils/timecode.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRandomGenerator>

namespace {

// Records of versions up to this one end after the movie parameter; restore reads the other
// parameters only for newer ones.
constexpr quint32 VersionWithBaseParameters = 0x20003;
// Longest side, in pixels, of the preview picture; its aspect ratio is kept.
constexpr int PreviewSide = 196;

} // namespace

MovieSource2::MovieSource2(WorkContext *context, const QString &path)
    : AreaSource(context, path, QString())
{
    m_parameter = new MovieParameter(this);
    connect(m_parameter, &MovieParameter::volumeChanged, this, &MovieSource2::applyVolume);
    if (context->project)
        connect(context->project, &Project::volumeChanged, this, &MovieSource2::applyVolume);
    // 0 s means no limit: checkDuration does nothing while m_durationLimit is 0 or below.
    durationParam->setValue(0.0);
    // A value read from a file may lie anywhere: one beyond qint64 is held
    // to its end (no limit, in effect) instead of turning into any number.
    connect(durationParam, &Parameter::valueChange, this, [this] {
        // Seconds become microseconds for the decoder thread, and a negative value counts as 0:
        // 2.5 gives 2,500,000.
        m_durationLimit = boundedInteger<qint64>(qMax(0.0, durationParam->toDouble()) * 1e6);
    });
}

MovieSource2::~MovieSource2()
{
    // The player and GL objects go before the parameter, which the source owns.
    unload();
    disconnect();
    delete m_parameter;
}

int MovieSource2::type() const
{
    return MOVIE;
}

void MovieSource2::load()
{
    // A second load keeps the player already running.
    if (m_player)
        return;
    clearGhostMark();
    // Every load starts with a preview: the first pictures go to the player's memory, not to the
    // GL objects.
    m_previewPending = true;
    m_leavingPreview = false;
    m_startWhenShown = false;
    m_player = new SyncPlayer(path(), m_syncController, false);
    textureFlipped = true;
    secondFlag = false;
    // Queued connections run these slots on this object's thread; loadingFailed uses the default
    // connection, which Qt also queues when the player emits from another thread.
    connect(m_player, &SyncPlayer::frameReady, this, &MovieSource2::previewReady, Qt::QueuedConnection);
    connect(m_player, &SyncPlayer::playingEnd, this, &MovieSource2::playingEnd, Qt::QueuedConnection);
    connect(m_player, &SyncPlayer::loaded, this, &MovieSource2::loaded, Qt::QueuedConnection);
    connect(m_player, &SyncPlayer::loadingFailed, this, &MovieSource2::loadingFailed);
}

bool MovieSource2::isLoaded()
{
    return m_player != nullptr;
}

void MovieSource2::unload()
{
    AreaSource::unload();
    if (!m_player)
        return;
    // Disconnecting first keeps signals emitted while the player unloads from reaching this
    // source.
    disconnect(m_player, nullptr, this, nullptr);
    m_player->unload();
    delete m_player;
    m_player = nullptr;
    // With ready false and the GL objects gone, initGL must run again before pictures are drawn.
    ready = false;
    deleteGLResources();
}

void MovieSource2::setSyncController(SyncControllerBase *controller)
{
    m_syncController = controller;
}

void MovieSource2::initGL(QOpenGLContext *context)
{
    if (!context)
        return;
    workContext()->toCanvasGLContext();
    if (!glFunctionsLoaded())
        loadGLFunctions(false);
    // Objects from an earlier context are dropped; createGLResources makes new ones on the decoder
    // thread at the first picture after the preview.
    deleteGLResources();
    m_textureTarget = GL_TEXTURE_2D;
    ready = true;
    if (!m_player)
        return;
    // The running input loops natively between the points it starts with.
    m_player->setStartTime(m_parameter->inPoint());
    m_player->setStopTime(m_parameter->outPoint());
    m_player->load(
        context, [this] { return lockFrameBuffer(); }, [this](bool written) { unlockFrameBuffer(written); });
}

// libvlc's video thread, the decoder's context current.
unsigned int MovieSource2::lockFrameBuffer()
{
    // While the preview is pending, 0 makes the player keep the picture itself, and mutex is not
    // taken on this path.
    if (m_previewPending.load())
        return 0; // the picture goes to the player's memory, for the preview
    // On a non-zero return mutex stays held until unlockFrameBuffer, so the canvas never reads a
    // half-written buffer.
    mutex.lock();
    if (!m_glResourcesMade.load())
        createGLResources();
    if (!m_glResourcesMade.load()) {
        mutex.unlock();
        return 0;
    }
    // With pixel buffers the picture goes to the back buffer at bufferIndex and is copied into the
    // texture later; without them it goes straight into the texture.
    return uploadOnSwap ? pixelBuffers[bufferIndex] : textures[bufferIndex];
}

void MovieSource2::unlockFrameBuffer(bool written)
{
    // A buffer given back unwritten holds no frame.
    if (written)
        markNewFrame();
    mutex.unlock();
    // The first picture written after the preview is the start's: a start
    // asked for meanwhile plays on from it, unless a stop or a start came
    // first.
    if (written && m_leavingPreview.exchange(false) && m_startWhenShown.load()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Read with exchange again: a stop or pause that cleared m_startWhenShown before
                // this ran cancels the start, and two queued calls cannot both start.
                if (m_startWhenShown.exchange(false))
                    start();
            },
            Qt::QueuedConnection);
    }
}

// libvlc's video thread, under mutex, on the first picture after the preview.
void MovieSource2::createGLResources()
{
    // On failure m_glResourcesMade stays false, lockFrameBuffer returns 0, and the next picture
    // tries again.
    if (!m_frames.create(m_player->pictureFormat()))
        return;
    pixelBuffers[0] = m_frames.buffer(0);
    pixelBuffers[1] = m_frames.buffer(1);
    uploadOnSwap = m_frames.hasBuffers();
    // Both slots name the one texture, so lockFrameBuffer returns it whichever bufferIndex is
    // current.
    textures[0] = textures[1] = m_frames.texture();
    m_glResourcesMade = true;
    uploadFrame();
    // The canvas context uses the objects next.
    QOpenGLContext::currentContext()->functions()->glFinish();
}

void MovieSource2::deleteGLResources()
{
    m_glResourcesMade = false;
    uploadOnSwap = false;
    pixelBuffers[0] = pixelBuffers[1] = 0;
    textures[0] = textures[1] = 0;
    m_frames.destroy(workContext());
}

void MovieSource2::uploadFrame()
{
    // Nothing is copied before the objects exist, during the preview, or without a current GL
    // context.
    if (!m_player || !m_glResourcesMade.load() || m_previewPending.load() || !QOpenGLContext::currentContext())
        return;
    QElapsedTimer clock;
    clock.start();
    m_frames.upload(m_player->pictureFormat(), pixelBuffers[bufferIndex]);
    ++m_uploads;
    m_uploadNanoseconds += clock.nsecsElapsed();
}

QPixmap *MovieSource2::preview()
{
    return &m_preview;
}

QString MovieSource2::displayName()
{
    return QFileInfo(path()).fileName();
}

QString MovieSource2::info()
{
    if (!m_player)
        return QString();
    const QSize size = m_player->frameSize();
    return QStringLiteral("Duration: %1\n%2 %3x%4 %5 fps")
        .arg(timeCode(m_player->duration()), m_player->codec())
        .arg(size.width())
        .arg(size.height())
        .arg(QString::number(double(m_player->fps()), 'f', 2));
}

QList<Parameter *> MovieSource2::parameters()
{
    return {m_parameter, durationParam, fadeIn, fadeOut};
}

void MovieSource2::save(QDataStream &stream)
{
    // Same order as restore reads: the movie parameter, then duration, fade in and fade out.
    m_parameter->save(stream);
    for (Parameter *p : {durationParam, fadeIn, fadeOut})
        p->save(stream);
}

void MovieSource2::restore(QDataStream &stream, quint32 version)
{
    m_parameter->restore(stream, version);
    // A broken stream or an older version leaves the other parameters as they are.
    if (stream.status() != QDataStream::Ok || version <= VersionWithBaseParameters)
        return;
    restoreParameterValues(stream, version, {durationParam, fadeIn, fadeOut});
}

QString MovieSource2::timecode() const
{
    if (!m_player || !m_player->isLoaded())
        return QStringLiteral("Loading...");
    return timeCode(m_player->time());
}

void MovieSource2::loaded()
{
    qDebug() << "Movie is loaded";
    m_player->audioMute();
    m_player->start();
    // The preview is taken from the middle of the movie.
    m_player->seek(m_player->duration() / 2);
    applyVolume();
}

void MovieSource2::loadingFailed()
{
    reportMovieLoadingFailed(m_player ? m_player->path() : path(),
                             m_player ? m_player->failureReason() : QString());
    removeFromSelection();
}

void MovieSource2::previewReady(SyncPlayer *player)
{
    // Frames of a player already replaced, or frames arriving after the preview was taken, are
    // ignored.
    if (player != m_player || !m_previewPending.load())
        return;
    applyVolume();
    // The first two frames are passed over (m_previewSkip starts at 2).
    if (m_previewSkip > 0) {
        --m_previewSkip;
        return;
    }
    // The seek to the middle may not have been carried out yet.
    if (m_player->isSeeking())
        return;
    qDebug() << "Preview frame ready.";
    // From here on, frames go to frameReady, called directly on the decoder thread.
    disconnect(m_player, &SyncPlayer::frameReady, nullptr, nullptr);

    const QImage picture = m_player->latestPicture();
    if (!picture.isNull())
        m_preview = ImageConversion::toPixmap(
            ImageConversion::smoothScaled(picture, QSize(PreviewSide, PreviewSide), Qt::KeepAspectRatio));
    setFrameSize(m_player->frameSize());
    workContext()->toolsFocusChanged();
    workContext()->updateCanvas();
    if (MediaManagerForm *manager = workContext()->mediaManager)
        manager->refreshSourceItems(qobject_cast<AreaSourcesGroup *>(playlist()));

    // An out point still open becomes the movie's length, which saveTo writes back as -1.
    if (m_parameter->outPoint() == -1)
        m_parameter->resolveOutPoint(m_player->duration());
    connect(m_player, &SyncPlayer::frameReady, this, &MovieSource2::frameReady, Qt::DirectConnection);

    m_resumePosition = m_parameter->inPoint();
    m_player->setStartTime(m_parameter->inPoint());
    m_player->setStopTime(m_parameter->outPoint());
    // The movie goes to its start standing, also when a start was asked
    // for: a seek while it plays lets pictures of the middle, which the
    // decoder still holds, reach the slice before the start's. The
    // standing seek passes on only the start's picture; the start follows
    // it.
    m_leavingPreview = true;
    // A start asked for during the preview moves to m_startWhenShown and runs once the start's
    // picture is written.
    m_startWhenShown = m_startRequested;
    m_startRequested = false;
    m_player->pause();
    m_previewPending = false;
    m_player->seekToStart();
}

// libvlc's video thread.
void MovieSource2::frameReady(SyncPlayer *)
{
    // Runs on the decoder thread, so the limit test is queued to this object's thread.
    checkDuration();
    workContext()->updateCanvas();
    emit timecodeChange(timecode());
}

// The duration check reads the base's clock, which belongs to the GUI thread.
void MovieSource2::checkDuration()
{
    // A limit of 0 or below means none; the exchange keeps at most one check queued at a time.
    if (m_durationLimit.load() <= 0 || m_durationCheckQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_durationCheckQueued = false;
            const qint64 limit = m_durationLimit.load();
            if (limit <= 0 || !m_player || !m_player->isPlaying())
                return;
            const qint64 played = playClockMs();
            // played is in milliseconds, and the limit is cut to whole seconds: a limit of
            // 2,500,000 µs stops the movie at 2000 ms played.
            if (played >= 0 && played * 1000 >= limit / 1000000 * 1000000)
                emit stopped();
            m_resumePosition = m_parameter->inPoint();
        },
        Qt::QueuedConnection);
}

void MovieSource2::start()
{
    if (workContext()->closing)
        return;
    if (!m_player) {
        // Without a player a start only loads the movie; it then stands at its in point until
        // started again.
        load();
        return;
    }
    if (m_previewPending.load()) {
        // previewReady carries this out after the preview.
        m_startRequested = true;
        return;
    }
    if (m_leavingPreview.load()) {
        m_startWhenShown = true;
        // The start's picture may have come meanwhile: then the start is
        // carried out now.
        if (m_leavingPreview.load())
            return;
    }
    m_startWhenShown = false;
    AreaSource::start();
    sendSyncCommand(SyncCommand::Start);
    // -1 makes the next stop record where the movie stands.
    m_resumePosition = -1;
    m_player->unpause();
    applyVolume();
}

void MovieSource2::stop()
{
    m_startWhenShown = false;
    {
        // Timers and fade change under mutex, which the decoder thread holds while it writes a
        // picture.
        QMutexLocker lock(&mutex);
        stopTimers();
        updateFade();
    }
    if (m_player) {
        sendSyncCommand(SyncCommand::Pause);
        // Only the first stop after a start records the position; a second stop keeps it.
        if (m_resumePosition == -1)
            m_resumePosition = m_player->time();
        m_player->pause();
        if (!workContext()->closing)
            applyStartMode();
    }
    updateFade();
}

void MovieSource2::restart()
{
    // In a playlist that moves on, a restart hands over to the next item instead of seeking.
    if (playlist() && playlist()->willAdvance())
        emit stopped();
    else if (m_player)
        m_player->seekToStart();
    m_resumePosition = m_parameter->inPoint();
}

bool MovieSource2::isPlaying()
{
    return m_player ? m_player->isPlaying() : AreaSource::isPlaying();
}

qint64 MovieSource2::duration()
{
    if (!m_player)
        return 0;
    // The loop's length, never negative: in 0 with an open out point of -1 gives -1 and then 0.
    return qMax<qint64>(0, m_parameter->outPoint() - m_parameter->inPoint());
}

qint64 MovieSource2::length()
{
    return m_player ? m_player->duration() : 0;
}

qint64 MovieSource2::elapsed()
{
    return m_player ? m_player->time() : 0;
}

qint64 MovieSource2::position()
{
    // Measured from the in point, so it can be negative before it.
    return m_player ? m_player->time() - m_parameter->inPoint() : 0;
}

void MovieSource2::playingEnd()
{
    if (playlist() && playlist()->willAdvance()) {
        emit stopped();
        m_resumePosition = m_parameter->inPoint();
    }
    if (m_player)
        m_player->setStartTime(m_parameter->inPoint());
}

void MovieSource2::pause()
{
    m_startWhenShown = false;
    if (!m_player)
        return;
    sendSyncCommand(SyncCommand::Pause);
    m_player->pause();
}

void MovieSource2::unpause()
{
    if (!m_player)
        return;
    sendSyncCommand(SyncCommand::Start);
    m_player->unpause();
    applyVolume();
}

void MovieSource2::seekToStart()
{
    if (m_player)
        m_player->seekToStart();
}

void MovieSource2::applyStartMode()
{
    if (!playlist())
        return;
    switch (playlist()->startMode()) {
    case StartRestart:
        m_player->seekToStart();
        break;
    case StartRandom:
        randomSeek();
        break;
    default:
        break;
    }
}

qint64 MovieSource2::randomOffset(QRandomGenerator &generator, qint64 range)
{
    // An empty or negative range has only the offset 0.
    if (range <= 0)
        return 0;
    // Rejection keeps every offset equally likely: values below the
    // threshold would favour the low offsets.
    const quint64 span = quint64(range);
    // 2^64 mod span, in unsigned arithmetic: for span 3 it is 1, so only r = 0 is refused, and the
    // 2^64 - 1 accepted values split evenly over the three offsets.
    const quint64 threshold = (0 - span) % span;
    for (;;) {
        const quint64 r = generator.generate64();
        if (r >= threshold)
            return qint64(r % span);
    }
}

void MovieSource2::randomSeek()
{
    if (!m_player)
        return;
    const qint64 in = m_parameter->inPoint();
    // With the out point still -1 the range is negative, and the seek goes to the in point.
    const qint64 range = m_parameter->outPoint() - in;
    m_player->seek(in + randomOffset(*QRandomGenerator::global(), range));
}

void MovieSource2::applyVolume()
{
    if (!m_player || workContext()->closing)
        return;
    const Project *project = workContext()->project;
    // The project's mute wins over its global volume; with no project the factor is 1.
    const double global = !project ? 1.0 : project->mute ? 0.0 : double(project->globalVolume);
    double volume = double(m_parameter->volume()) * global;
    if (AreaSource *list = playlist())
        volume = list->isMuted() ? 0.0 : volume * double(list->playlistVolume());
    m_player->setVolume(int(volume));
}

void MovieSource2::changeMovie()
{
    openMovieSource(workContext(), true);
    HistoryStack::demandState();
    workContext()->toolsFocusChanged();
    workContext()->updateCanvas();
}

void MovieSource2::removeFromSelection()
{
    detachSelectionFromPlaylist();
    HistoryStack::demandState();
    workContext()->toolsFocusChanged();
    workContext()->updateCanvas();
}

void MovieSource2::sendSyncCommand(SyncCommand::Type type)
{
    // With no player or no controller, no command is sent.
    SyncControllerBase *controller = m_player ? m_player->syncController() : nullptr;
    if (!controller)
        return;
    // The controller lives on its own thread: the call is handed over there.
    QMetaObject::invokeMethod(controller, "sendCommand", Q_ARG(SyncCommand::Type, type), Q_ARG(quint64, 0),
                              Q_ARG(QByteArray, QByteArray()));
}

void reportMovieLoadingFailed(const QString &path, const QString &reason)
{
    // An empty reason is replaced, so the message always gives one.
    const QString why = reason.isEmpty() ? QStringLiteral("the reason is unknown") : reason;
    qWarning().noquote() << "Movie source: the movie file" << path << "cannot be played:" << why;
    Prompt::message(Prompt::Critical, nullptr, QStringLiteral("Movie source"),
                    QStringLiteral("The movie file [") + path + QStringLiteral("] could not be loaded: ") + why + '.');
}

AreaSource *addMovieSource(const QString &file, WorkContext *context, bool replace)
{
    if (!context->sources) {
        qWarning() << "No sources factory to add the movie" << file << "to";
        return nullptr;
    }
    // A file the player cannot play is reported before any source is made, so the selection keeps
    // its sources.
    const QString unplayable = SyncPlayer::unplayableReason(file);
    if (!unplayable.isEmpty()) {
        reportMovieLoadingFailed(file, unplayable);
        return nullptr;
    }
    AreaSource *source = context->sources->createAndLoad(AreaSource::MOVIE, file, QVariant());
    return assignSourceToSelection(context, source, replace);
}

QString askMovieFile(QWidget *parent)
{
    return askExistingFile(parent, MovieSource2::tr("Open video file..."), QString(),
                           QStringLiteral("Video files (*.avi *.asf *.mov *.mp4 *.m4v *.wmv *.divx *.mp2 *.mpeg *.mpg "
                                          "*.flv *.mkv *.gif *.webm *.ts);;All files(*.*)"));
}

AreaSource *openMovieSource(WorkContext *context, bool replace)
{
    const QString file = askMovieFile(context->mainWindow);
    // A cancelled dialog adds nothing.
    if (file.isEmpty())
        return nullptr;
    return addMovieSource(file, context, replace);
}
