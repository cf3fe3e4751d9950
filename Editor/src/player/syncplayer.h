#pragma once

#include "player/playbackclock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;
class CallbacksHandler;
class QOpenGLContext;
class SyncControllerBase;
class VlcErrorLog;

// Plays one media through libvlc and hands every decoded picture to the GL
// side: libvlc converts it straight into a pixel-unpack buffer that the
// owner supplies, mapped on libvlc's video thread, so the owner only copies
// the buffer into its texture at the next canvas paint. Besides pictures it
// reports what the media holds, drives the transport (play, pause, stop,
// seek, an endless loop between a start and a stop time), the volume, and a
// frozen state in which decoding goes on but no picture is delivered.
//
// A file is opened by path; in location mode the path is a libvlc location
// (MRL: capture devices, network streams) and no loop is set up. Options
// given to load come from outside and pass the media option allow-list.
class SyncPlayer : public QObject
{
    Q_OBJECT

public:
    // Called on libvlc's video thread with the decoder's GL context current:
    // the name of a pixel-unpack buffer of at least pitch x lines bytes, from
    // then on holding the owner's frame lock, or 0 (no lock taken).
    using BufferProvider = std::function<unsigned int()>;
    // Called once for every buffer handed out, on the same thread: written
    // is true when the picture is in the buffer (unmapped), false when the
    // buffer comes back unwritten. It releases the owner's frame lock.
    using BufferRelease = std::function<void(bool written)>;

    SyncPlayer(const QString &path, SyncControllerBase *syncController, bool locationMode);
    // The owner unloads first.
    ~SyncPlayer() override;

    // The process's shared libvlc instance, made on first demand (it reads
    // the plug-ins once for all); null when libvlc cannot start (the next
    // call tries again). Files are examined on it; every player makes an
    // instance of its own with the same options, so that libvlc's messages
    // come apart by player.
    static libvlc_instance_t *vlcInstance();
    // The instance's options, in order.
    static QStringList instanceOptions();
    // Whether the file holds a video track, read on the spot (GUI thread,
    // waits at most ParseTimeoutMs).
    static bool hasVideoTrack(const QString &path);
    // Why the file cannot be played as a movie, read as hasVideoTrack
    // reads it; empty when it can.
    static QString unplayableReason(const QString &path);
    // The error messages of the shared instance (the examinations'), in
    // order: a mark of the messages so far, and the ones that came after a
    // mark (the last few, each bounded). Each player has its own.
    static quint64 errorMark();
    static QStringList errorsSince(quint64 mark);

    // GUI thread, with shareContext current (null: pictures stay in the
    // player's own memory). The media is examined in the background: loaded
    // or loadingFailed follows.
    void load(QOpenGLContext *shareContext, BufferProvider getBuffer, BufferRelease frameDone,
              const QStringList &options = QStringList());
    void unload();

    bool isPlaying() const;
    bool isPaused() const;
    // The play time of the picture on show, in microseconds.
    qint64 time() const;
    // A seek of the playing media has not shown pictures of the new place yet.
    bool isSeeking() const { return m_clock.isSeekPending(); }
    void seek(qint64 time);
    void seekToStart();
    void setStartTime(qint64 time);
    void setStopTime(qint64 time);
    qint64 startTime() const { return m_startTime.load(); }
    qint64 stopTime() const { return m_stopTime.load(); }
    void setVolume(int volume);
    void setDeinterlace(const QString &mode);
    // Adds an option to the current media as it stands (no allow-list: for
    // the player's own and its owner's fixed options).
    void addOption(const QString &option);

    const QString &path() const { return m_path; }
    bool isLocationMode() const { return m_locationMode; }
    SyncControllerBase *syncController() const { return m_syncController; }
    bool isLoaded() const { return m_loaded.load(); }
    // Why the last load failed or the media stopped with an error; empty
    // while none did.
    QString failureReason() const { return m_failureReason; }
    bool hasAudio() const { return m_hasAudio; }
    QString codec() const { return m_codec; }
    float fps() const { return m_fps; }
    qint64 duration() const { return m_duration.load(); }
    // The picture layout of the last format negotiation; -1 before one.
    struct PictureFormat
    {
        QSize size = QSize(-1, -1);
        int pitch = -1;
        int lines = -1;
        bool alpha = false;
    };
    PictureFormat pictureFormat() const;
    QSize frameSize() const { return pictureFormat().size; }
    int pitch() const { return pictureFormat().pitch; }
    int lines() const { return pictureFormat().lines; }
    bool hasAlpha() const { return pictureFormat().alpha; }
    // A copy of the latest picture that went to the player's own memory.
    QImage latestPicture() const;

    // Counts since construction: pictures that reached the owner's buffers,
    // pictures decoded while not frozen, and those of them dropped because
    // the owner had not taken the previous one yet.
    quint64 deliveredPictures() const { return m_delivered.load(); }
    // Every picture that passed the callbacks, frozen ones included (libvlc
    // shows a paused picture again and again).
    quint64 passedPictures() const { return m_passed.load(); }
    quint64 decodedPictures() const { return m_decoded.load(); }
    quint64 droppedPictures() const { return m_dropped.load(); }

    // Loops: a repeat count far beyond any show.
    static constexpr int RepeatCount = 10000000;
    static constexpr int ParseTimeoutMs = 10000;
    // libvlc takes up to 200 % (amplified); the transport uses 0 to 100.
    static constexpr int MaxVolume = 200;
    // At most this long a seek after a pause waits for libvlc to settle.
    static constexpr int SettleAfterPauseMs = 500;

public slots:
    void start();
    void stop();
    void pause();
    void unpause();
    void mute();
    void unmute();
    bool isMuted();
    void audioMute();
    void audioUnMute();

signals:
    void loaded();
    void loadingFailed();
    // The media stopped with an error while it played (a link that cannot
    // connect, a stream that broke off): once per load, with the reason.
    void playbackFailed(const QString &reason);
    // A picture passed through the callbacks (libvlc's video thread).
    void frameReady(SyncPlayer *player);
    // The media wrapped around its loop.
    void playingEnd();

private:
    friend class CallbacksHandler;

    static void playerEventCallback(const libvlc_event_t *event, void *data);
    static void mediaEventCallback(const libvlc_event_t *event, void *data);
    void attachPlayerEvents(bool attach);
    void attachMediaEvents(bool attach);
    void mediaParsed(int generation, int status);
    void encounteredError(int generation);
    // The reason: libvlc's own errors since the load began, else the given
    // one.
    QString reasonSinceLoad(const QString &otherwise) const;
    void takeTracks();
    void setMediaForPlaying();
    void addLoopOptions();
    bool inputRuns() const;
    qint64 effectiveStop() const;
    bool loopIsStale() const;
    void restartLoop();
    void holdUntilStarted();
    void startReported(qint64 time);
    void standAfterPictures();
    void runClockIfPlaying();
    void standStill(int generation);
    void seekStanding(qint64 time);
    void seekWhenStanding();
    void pausedNow();
    void startSettling();
    bool hasSettled();
    void takeSeekBeforePause();
    void freezeStanding();
    void setTime(qint64 time);
    void loopToStart();
    void wrapped();
    // From the callbacks (libvlc's video thread).
    void formatNegotiated(const PictureFormat &format);
    void pictureShown();

    const QString m_path;
    const bool m_locationMode;
    SyncControllerBase *const m_syncController;
    // The player's own instance, and the errors it tells.
    libvlc_instance_t *m_instance = nullptr;
    std::unique_ptr<VlcErrorLog> m_errors;
    libvlc_media_player_t *m_mediaPlayer = nullptr;
    libvlc_media_t *m_media = nullptr;
    CallbacksHandler *m_handler = nullptr;
    BufferProvider m_getBuffer;
    BufferRelease m_frameDone;
    std::atomic<int> m_loadGeneration {0};
    quint64 m_loadErrorMark = 0;
    QString m_failureReason;
    bool m_failureReported = false;

    std::atomic<bool> m_loaded {false};
    std::atomic<bool> m_stopped {false};
    std::atomic<bool> m_ended {false};
    // Asked to play (start, unpause) rather than to stand.
    std::atomic<bool> m_wantRunning {false};
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    QString m_codec = QStringLiteral("N/A");
    float m_fps = 30.0f;
    QSize m_trackSize;
    std::atomic<qint64> m_duration {0};
    std::atomic<qint64> m_startTime {0};
    std::atomic<qint64> m_stopTime {-1};
    // The loop that the running input plays by itself, set when it starts.
    std::atomic<qint64> m_nativeStart {0};
    std::atomic<qint64> m_nativeStop {-1};
    std::atomic<bool> m_loopRequested {false};
    // The time a new input is to show first, until a report has reached
    // it; -1 when no new input waits for its start.
    std::atomic<qint64> m_startTarget {-1};
    // A seek of a standing player plays, muted, until its picture is out.
    std::atomic<bool> m_standingSeek {false};
    // A seek's pause is under way: the callbacks freeze when it is done.
    std::atomic<bool> m_freezeAtPause {false};
    // A seek of a standing player that waits for libvlc to stand and
    // settle (seekWhenStanding).
    std::atomic<bool> m_seekAtPause {false};
    std::atomic<qint64> m_seekTarget {0};
    // A seek of a playing media whose new place has shown no picture yet;
    // -1 when none. A pause meanwhile would stand on a picture of the old
    // place under the new time: the seek is carried out standing instead.
    std::atomic<qint64> m_unshownSeek {-1};
    // GUI thread: since the last pause asked for or reported, and whether a
    // seek waits for the pause to settle.
    QElapsedTimer m_sincePause;
    bool m_settleQueued = false;
    int m_savedVolume = -1;
    PlaybackClock m_clock;

    mutable QMutex m_formatMutex;
    PictureFormat m_format;

    std::atomic<quint64> m_delivered {0};
    std::atomic<quint64> m_passed {0};
    std::atomic<quint64> m_decoded {0};
    std::atomic<quint64> m_dropped {0};
};
