#pragma once

#include "player/pictureplanes.h"

#include <QImage>
#include <QMutex>
#include <QSize>

#include <thread>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class SyncPlayer;

// The video callbacks of one load of a SyncPlayer, handed to libvlc as their
// opaque pointer. libvlc calls them on its video output thread: the format
// callback chooses the picture layout, the lock callback hands out the
// memory of the next picture (a mapped pixel buffer of the owner, or the
// handler's own fallback memory), the unlock callback gives it back.
//
// The decoder's GL context is made on libvlc's thread itself, on the first
// picture, from a surface that the GUI thread prepared when the handler was
// made: nothing on libvlc's thread ever waits for the GUI thread.
class CallbacksHandler
{
public:
    // GUI thread: prepares the surface of the decoder context, which shares
    // objects with shareContext (may be null: no GL, pictures stay here).
    CallbacksHandler(SyncPlayer *player, QOpenGLContext *shareContext);
    // GUI thread, once libvlc no longer calls back.
    ~CallbacksHandler();

    static unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                   unsigned *pitches, unsigned *lines);
    static void cleanupCallback(void *opaque);
    static void *lockCallback(void *opaque, void **planes);
    static void unlockCallback(void *opaque, void *picture, void *const *planes);
    static void displayCallback(void *opaque, void *picture);

    // The size that pictures are asked in: the media's own picture size when
    // known (libvlc proposes its padded decoding size and would otherwise
    // scale into it).
    void setExpectedSize(QSize size);

    // A copy of the latest picture that went to the fallback memory; null
    // before the first format negotiation.
    QImage latestPicture();

    // Held from each lock callback to its unlock callback.
    QMutex mutex;
    bool frozen = false;
    int pending = 0;
    // Once the pending pictures are out, the player stands still (queued);
    // the generation tells a later seek's pictures from an earlier one's.
    bool pauseAfterPending = false;
    int standGeneration = 0;
    // A new input that starts past the media's beginning decodes a little
    // of the beginning before its start seek is carried out: its pictures
    // are held back until the play time has reached the start, or at most
    // so many of them (a second's worth) when no time report comes. Called
    // with the mutex held.
    void holdUntilStarted() { m_heldPictures = 0; }
    // Pictures held back since libvlc reported its last pause.
    int heldSincePause = 0;
    static constexpr int SettledPictures = 2;
    // A seek of a standing player: the first picture of the new place
    // passes, then the player stands again. Called with the mutex held.
    void standAtNextPicture();
    static constexpr int MaxHeldPictures = 25;

private:
    // Picture identifiers returned by the lock callback.
    static void *const FallbackPicture;
    static void *const NoBufferPicture;

    void *lock(void **planes);
    void unlock(void *picture);
    bool makeDecoderContextCurrent();
    void releaseDecoderContext();
    void *fallbackPlane() { return m_fallback.data(); }
    bool giveBufferBack(unsigned int name);
    bool releasePendingPicture();
    bool holdsBack();
    void takeReference();
    bool showsStandingPicture();
    void giveBufferBackUnwritten(unsigned int name);
    void copyPremultiplied(unsigned char *target) const;

    SyncPlayer *const m_player;
    QOpenGLContext *const m_shareContext;
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLContext *m_decoderContext = nullptr;
    std::thread::id m_decoderThread;
    // Contexts made on a thread that libvlc has left; deleted with the handler.
    std::vector<QOpenGLContext *> m_retiredContexts;
    bool m_glFailed = false;

    QSize m_expectedSize;
    QSize m_frameSize;
    PicturePlanes m_planes;
    std::vector<unsigned char> m_fallback;
    long m_lastBuffer = -1;
    // The picture between a lock and its unlock is one held back.
    bool m_heldBack = false;
    // Pictures held back since the last start that waits for its time.
    int m_heldPictures = 0;
    void *m_mapped = nullptr;
    // A standing seek waits for a picture that differs from the one shown
    // when it began (its reference, taken at the next lock).
    bool m_standWaits = false;
    bool m_referenceKnown = false;
    std::vector<unsigned char> m_reference;
};
