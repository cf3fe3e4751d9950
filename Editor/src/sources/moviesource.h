#pragma once

#include "player/synccontrollerbase.h"
#include "sources/areasource.h"
#include "sources/playertexture.h"

#include <QPixmap>
#include <QPointer>

#include <atomic>

class MovieParameter;
class QRandomGenerator;
class QWidget;
class SyncPlayer;

// A movie file played through a SyncPlayer. Decoded pictures land in two
// pixel-unpack buffers that alternate as the back buffer and are copied into
// the one texture at the canvas paint. The movie loops between the in and
// out points of its parameter; when loaded it takes a preview picture from
// its middle and then stands on the in point until started.
class MovieSource2 : public AreaSource
{
    Q_OBJECT

public:
    MovieSource2(WorkContext *context, const QString &path);
    ~MovieSource2() override;

    int type() const override;
    void load() override;
    bool isLoaded() override;
    void unload() override;
    void initGL(QOpenGLContext *context) override;
    void uploadFrame() override;
    QPixmap *preview() override;
    QString displayName() override;
    QString info() override;
    QList<Parameter *> parameters() override;
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void start() override;
    void stop() override;
    void restart() override;
    bool isPlaying() override;
    qint64 duration() override;
    qint64 length() override;
    qint64 elapsed() override;
    qint64 position() override;

    MovieParameter *movieParameter() const { return m_parameter; }
    SyncPlayer *player() const { return m_player; }
    bool isPreviewPending() const { return m_previewPending.load(); }
    // The play position as "hh:mm:ss", or "Loading..." before the movie is read.
    QString timecode() const;
    // Where the movie goes on at the next start (-1: where it stands).
    qint64 resumePosition() const { return m_resumePosition; }
    GLuint texture() const { return m_frames.texture(); }
    GLuint pixelBuffer(int index) const { return m_frames.buffer(index); }
    // Pictures copied into the texture since the source was made, and the
    // time the copies took.
    quint64 uploadedFrames() const { return m_uploads; }
    qint64 uploadNanoseconds() const { return m_uploadNanoseconds; }

    // Players made from now on send their start and pause commands through
    // the controller (null: none).
    void setSyncController(SyncControllerBase *controller);

    // An offset drawn uniformly from 0 to range - 1 (0 for an empty range).
    static qint64 randomOffset(QRandomGenerator &generator, qint64 range);

public slots:
    void loaded();
    void loadingFailed();
    void previewReady(SyncPlayer *player);
    void frameReady(SyncPlayer *player);
    void playingEnd();
    void pause();
    void unpause();
    void seekToStart();
    void randomSeek();
    void changeMovie();
    void removeFromSelection();
    void applyVolume();

signals:
    void timecodeChange(const QString &timecode);

private:
    unsigned int lockFrameBuffer();
    void unlockFrameBuffer(bool written);
    void createGLResources();
    void deleteGLResources();
    void checkDuration();
    void applyStartMode();
    void sendSyncCommand(SyncCommand::Type type);

    MovieParameter *m_parameter = nullptr;
    SyncPlayer *m_player = nullptr;
    QPointer<SyncControllerBase> m_syncController;
    QPixmap m_preview;
    PlayerTexture m_frames;
    std::atomic<bool> m_glResourcesMade {false};
    bool m_startRequested = false;
    std::atomic<bool> m_previewPending {true};
    // The preview is taken from the middle of the movie, which then stands
    // at its start: until the start's picture is in the texture, a start
    // waits (m_startWhenShown), since a playing decoder would still hand
    // out pictures of the middle, and the slice would show one.
    std::atomic<bool> m_leavingPreview {false};
    std::atomic<bool> m_startWhenShown {false};
    int m_previewSkip = 2;
    qint64 m_resumePosition = -1;
    // "Duration, sec" in microseconds, for the decoder thread.
    std::atomic<qint64> m_durationLimit {0};
    std::atomic<bool> m_durationCheckQueued {false};
    quint64 m_uploads = 0;
    qint64 m_uploadNanoseconds = 0;
};

// The message of a movie file that cannot be played, with the reason; also
// in the log.
void reportMovieLoadingFailed(const QString &path, const QString &reason);

// Creates (or finds) the movie source of the file and binds it to the
// selection (assignSourceToSelection). A file without a picture to play is
// reported and nothing is bound: the slices keep their sources.
AreaSource *addMovieSource(const QString &file, WorkContext *context, bool replace);
// The movie file the user chooses; empty when the dialog is cancelled.
QString askMovieFile(QWidget *parent);
// Asks for a movie file and adds it as addMovieSource does.
AreaSource *openMovieSource(WorkContext *context, bool replace);
