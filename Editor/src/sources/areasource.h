#pragma once

#include <QDataStream>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>

class Parameter;
class QImage;
class QOpenGLContext;
class SourcesFactory;
class WorkContext;

typedef unsigned int GLuint;
typedef unsigned int GLenum;

// Anything whose picture a slice can show. Frames reach the GPU through a
// double buffer: a producer (possibly on its own thread) fills the back
// buffer under `mutex` and raises `newFrame`; the GUI thread swaps the
// buffers at the start of every canvas paint with a try-lock, so a paint
// never waits for a producer and never shows a torn frame.
//
// Sources are owned by the SourcesFactory; slices and playlists hold counted
// references (acquire/release). A source whose last holder lets go is kept
// as a ghost when `keepAsGhost` is set, so that an undo can bring it back
// without reloading its media.
class AreaSource : public QObject
{
    Q_OBJECT

public:
    enum Types {
        BASE = 0,
        AGENT_BIND = 1,
        IMAGE = 3,
        MOVIE = 4,
        CAMERA_CAPTURE = 5,
        COLOR_GEN = 8,
        PLAYLIST = 9,
        VLC_LOCATION = 10,
        QML_EDITOR = 11,
        SPOUT = 12,
    };

    AreaSource(WorkContext *context, const QString &path, const QString &suffix);
    ~AreaSource() override;

    virtual void setFrameSize(QSize size);
    virtual void uploadFrame();
    virtual void load();
    virtual bool isLoaded();
    virtual void unload();
    virtual bool isReady();
    virtual void invalidate(bool invalid);
    virtual bool isValid();
    virtual QPixmap *preview();
    virtual GLuint currentTexture();
    virtual int type() const;
    virtual bool isTextureFlipped();
    virtual bool secondTextureFlag();
    virtual quint32 agentId();
    virtual void initGL(QOpenGLContext *context);
    virtual QList<Parameter *> parameters();
    virtual QString info();
    virtual QString displayName() = 0;
    virtual void save(QDataStream &stream) = 0;
    virtual void restore(QDataStream &stream, quint32 version) = 0;
    virtual void start();
    virtual void stop();
    virtual void restart();
    virtual bool isPlaying();
    virtual qint64 duration();
    virtual qint64 length();
    virtual qint64 elapsed();
    virtual qint64 position();
    virtual void updateFade();

    // Playlist operations, overridden by the playlist; the base, which lists
    // no members, never advances and has nothing to remove.
    virtual bool willAdvance();
    virtual void removeSource(AreaSource *source);
    // What a slice bound to a playlist reads for its opacity and hands on:
    // whether the playlist's video is off (hidden, or another playlist is
    // solo), its current item (null when none), its own opacity, and adding
    // a member. The base is never suppressed, has no item, is fully opaque
    // and takes no members.
    virtual bool isSuppressed();
    virtual AreaSource *currentItem();
    virtual float opacity();
    virtual void addSource(AreaSource *source);
    // A source deleted later than its release lets go of what it holds
    // here, when it is retired. The base stops.
    virtual void retire();
    // What a playlist asks of a movie it lists: its volume factor, and how a
    // stopped item starts again (1 from its start, 2 where it stood, 3 at
    // a random place). The base has full volume and starts from the start.
    enum StartMode { StartRestart = 1, StartContinue = 2, StartRandom = 3 };
    virtual float playlistVolume();
    virtual int startMode();
    // Whether the playlist's sound is off (muted, or another playlist is
    // solo); the base never is.
    virtual bool isMuted();

    // Holders: acquire takes a reference (and clears the ghost mark),
    // release drops one (Algorithms: stop, then delete or keep as ghost).
    void acquire();
    void release();
    // What the last holder's release does, for a source that no holder ever
    // took (a file brought it, and nothing of the file shows it) once its
    // document is gone; nothing for a source that is held, a ghost already
    // or retired.
    void releaseUnheld();
    // A ghost that played when its last holder let go of it: the release
    // stopped it, and an undo that brings it back plays it on.
    bool playedWhenReleased() const { return m_ghost && m_playedWhenReleased; }
    // The default source is pinned by its holders instead of counted.
    void setRefCount(int count) { m_refCount = count; }

    void startTimers();
    void stopTimers();

    // Re-keys the source; only the registration announces the change.
    void rename(const QString &path, const QString &suffix);
    void makeThumbnail(const QImage &image);
    // Unbinds the selected slices that show this source's playlist.
    void detachSelectionFromPlaylist();

    int serial() const { return m_serial; }
    const QString &key() const { return m_key; }
    const QString &path() const { return m_path; }
    QSize frameSize() const { return m_frameSize; }
    GLenum textureTarget() const { return m_textureTarget; }
    int refCount() const { return m_refCount; }
    bool isGhost() const { return m_ghost; }
    // Released by its last holder and waiting for its deferred deletion:
    // the factory no longer finds it by key or id.
    bool isRetired() const { return m_retired; }
    bool isBeingDestroyed() const { return m_destroying; }
    bool keepsAsGhost() const { return keepAsGhost; }
    int ghostHistoryPosition() const { return m_ghostHistoryPosition; }
    // The factory's clock reading (ms) when the source became a ghost.
    qint64 ghostSince() const { return m_ghostSince; }
    float fadeFactor() const { return m_fadeFactor; }
    AreaSource *playlist() const { return m_playlist; }
    void setPlaylist(AreaSource *playlist) { m_playlist = playlist; }
    WorkContext *workContext() const { return m_workContext; }

    static QString makeKey(const QString &path, const QString &suffix);

public slots:
    // Takes a complete pending frame into the front buffer. Runs on the GUI
    // thread before a paint draws any slice (the canvas's beginPaint()).
    void swapFrame();

signals:
    void selfRemove();
    void stopped();
    void started();
    void needInvalidate();

protected:
    // Producers hold `mutex` while they fill the back buffer, then raise
    // newFrame. The back buffer is index bufferIndex, the front one the other.
    GLuint backTexture() const { return textures[bufferIndex]; }
    void markNewFrame() { newFrame.store(true, std::memory_order_release); }
    // A subclass's load brings a ghost back into use.
    void clearGhostMark() { m_ghost = false; }
    // Milliseconds since the duration timer started; -1 before it ever did.
    qint64 playClockMs() const { return playClock.isValid() ? playClock.elapsed() : -1; }

    Parameter *fadeIn = nullptr;
    Parameter *fadeOut = nullptr;
    Parameter *durationParam = nullptr;

    bool ready = false;
    GLuint textures[2];
    GLuint pixelBuffers[2] = {0, 0};
    bool uploadOnSwap = false;
    int bufferIndex = 0;
    std::atomic<bool> newFrame {false};
    QMutex mutex;
    bool textureFlipped = false;
    bool secondFlag = false;
    // Playlists, QML sketches, Spout and VLC location sources clear it.
    bool keepAsGhost = true;
    // Without ghost keeping, a source whose last holder may still be running
    // code of the source's own (a signal it emitted) is deleted later
    // instead of at once, and retired meanwhile.
    bool deleteLaterOnRelease = false;
    QSize m_frameSize = QSize(-1, -1);
    GLenum m_textureTarget = 0;
    QPixmap previewPixmap;

private:
    // Renumbers a source that a file's read takes over, in the file's order.
    friend class SourcesFactory;

    double durationSeconds() const;
    void becomeUnused();

    int m_serial;
    WorkContext *const m_workContext;
    // The factory the source registered with; it leaves the same one.
    SourcesFactory *const m_factory;
    int m_refCount = 0;
    QString m_key;
    QString m_path;
    AreaSource *m_playlist = nullptr;
    QTimer durationTimer;
    QTimer fadeTimer;
    QElapsedTimer playClock;
    float m_fadeFactor = 1.0f;
    bool m_invalidated = false;
    bool m_ghost = false;
    bool m_playedWhenReleased = false;
    bool m_retired = false;
    int m_ghostHistoryPosition = 0;
    qint64 m_ghostSince = 0;
    // Set while the destructor runs: the reference that a playlist drops on
    // the way out must not start a second destruction.
    bool m_destroying = false;
};
