#include "player/callbackshandler.h"

#include "player/syncplayer.h"
#include "utils/glloader.h"

#include <QDebug>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdint>
#include <cstring>
#include <new>

void *const CallbacksHandler::FallbackPicture = nullptr;
void *const CallbacksHandler::NoBufferPicture = reinterpret_cast<void *>(intptr_t(-1));

namespace {

CallbacksHandler *handlerOf(void *opaque)
{
    return static_cast<CallbacksHandler *>(opaque);
}

bool glBuffersAvailable()
{
    return glFunctions.glBindBuffer && glFunctions.glBufferData && glFunctions.glMapBuffer
           && glFunctions.glUnmapBuffer;
}

} // namespace

CallbacksHandler::CallbacksHandler(SyncPlayer *player, QOpenGLContext *shareContext)
    : m_player(player)
    , m_shareContext(shareContext)
{
    if (!m_shareContext)
        return;
    // A surface must be made on the GUI thread; the context that uses it is
    // made later on libvlc's own thread.
    m_surface = new QOffscreenSurface;
    m_surface->setFormat(m_shareContext->format());
    m_surface->create();
}

CallbacksHandler::~CallbacksHandler()
{
    // libvlc no longer calls back: contexts whose thread has ended are
    // current nowhere and can go from here.
    for (QOpenGLContext *context : m_retiredContexts)
        delete context;
    delete m_decoderContext;
    delete m_surface;
}

void CallbacksHandler::setExpectedSize(QSize size)
{
    QMutexLocker lock(&mutex);
    m_expectedSize = size;
}

QImage CallbacksHandler::latestPicture()
{
    QMutexLocker lock(&mutex);
    if (!m_planes.isValid() || m_fallback.empty())
        return QImage();
    const QImage::Format format = m_planes.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    return QImage(m_fallback.data(), m_frameSize.width(), m_frameSize.height(), m_planes.pitch, format).copy();
}

unsigned CallbacksHandler::formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                          unsigned *pitches, unsigned *lines)
{
    CallbacksHandler *h = handlerOf(*opaque);
    QMutexLocker lock(&h->mutex);
    const QByteArray wanted = PicturePlanes::chromaFor(chroma);
    // libvlc proposes its padded decoding size and scales the picture into
    // whatever size is left here: the media's own size keeps it unscaled.
    const QSize proposed(int(qMin(*width, 1u << 30)), int(qMin(*height, 1u << 30)));
    const QSize size = h->m_expectedSize.isValid() ? h->m_expectedSize : proposed;
    const PicturePlanes planes = PicturePlanes::layout(wanted, size.width(), size.height());
    if (!planes.isValid()) {
        qWarning() << "Movie picture of" << size << "refused: its sides must lie within 1 to"
                   << PicturePlanes::MaxSide << "pixels";
        return 0;
    }
    try {
        h->m_fallback.assign(size_t(planes.bytes()), 0);
    } catch (const std::bad_alloc &) {
        qWarning() << "No memory for a movie picture of" << size;
        h->m_fallback.clear();
        return 0;
    }
    std::memcpy(chroma, planes.chroma.constData(), 4);
    *width = unsigned(size.width());
    *height = unsigned(size.height());
    pitches[0] = unsigned(planes.pitch);
    lines[0] = unsigned(planes.lines);
    h->m_planes = planes;
    h->m_frameSize = size;
    h->m_lastBuffer = -1;
    qDebug() << "frame size: " << size.width() << "x" << size.height();
    h->m_player->formatNegotiated({size, planes.pitch, planes.lines, planes.alpha});
    // One picture at a time: the mutex is held from each lock to its unlock.
    return 1;
}

void CallbacksHandler::cleanupCallback(void *opaque)
{
    CallbacksHandler *h = handlerOf(opaque);
    QMutexLocker lock(&h->mutex);
    h->m_fallback.clear();
    h->m_fallback.shrink_to_fit();
    h->m_planes = PicturePlanes();
    h->releaseDecoderContext();
}

void *CallbacksHandler::lockCallback(void *opaque, void **planes)
{
    return handlerOf(opaque)->lock(planes);
}

void CallbacksHandler::unlockCallback(void *opaque, void *picture, void *const *)
{
    handlerOf(opaque)->unlock(picture);
}

void CallbacksHandler::displayCallback(void *, void *)
{
}

void *CallbacksHandler::lock(void **planes)
{
    mutex.lock();
    // Before it is overwritten: the picture shown last.
    takeReference();
    planes[0] = fallbackPlane();
    m_heldBack = holdsBack();
    if (m_heldBack)
        return FallbackPicture;
    if (!m_shareContext || !makeDecoderContextCurrent())
        return NoBufferPicture;

    const unsigned int name = m_player->m_getBuffer ? m_player->m_getBuffer() : 0u;
    if (name != 0 && long(name) == m_lastBuffer) {
        // The owner has not taken the previous picture: it is not overwritten.
        m_player->m_frameDone(false);
        ++m_player->m_dropped;
        return FallbackPicture;
    }
    m_lastBuffer = long(name);
    if (name == 0)
        return NoBufferPicture;

    const GLFunctionTable &gl = glFunctions;
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
    // Fresh storage: the last upload may still read the old one.
    gl.glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(m_planes.bytes()), nullptr, GL_STREAM_DRAW);
    m_mapped = gl.glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!m_mapped) {
        qWarning() << "Movie picture buffer" << name << "could not be mapped; the picture is not shown";
        // Nothing waits in the buffer: the next picture may use it.
        m_lastBuffer = -1;
        m_player->m_frameDone(false);
        return FallbackPicture;
    }
    // Every picture is written to the fallback memory and copied into the
    // buffer at its unlock: the fallback memory then always holds the
    // picture that libvlc shows again while paused, which a standing seek
    // needs to know. Pictures with alpha reach the buffer premultiplied, as
    // every other source's texels are.
    return reinterpret_cast<void *>(uintptr_t(name));
}

void CallbacksHandler::unlock(void *picture)
{
    ++m_player->m_passed;
    const bool buffer = picture != FallbackPicture && picture != NoBufferPicture;
    if (!m_heldBack && picture != FallbackPicture && showsStandingPicture()) {
        if (buffer)
            giveBufferBackUnwritten(GLuint(uintptr_t(picture)));
        mutex.unlock();
        return;
    }
    // A buffer handed out always goes back: a stop that came while the
    // picture was written must not leave it mapped and the owner locked.
    const bool intact = buffer && giveBufferBack(GLuint(uintptr_t(picture)));
    if (m_heldBack || m_player->m_stopped.load()) {
        const bool settled = m_heldBack && heldSincePause < SettledPictures && ++heldSincePause == SettledPictures;
        mutex.unlock();
        if (settled && m_player->m_seekAtPause.load())
            QMetaObject::invokeMethod(m_player, &SyncPlayer::seekWhenStanding, Qt::QueuedConnection);
        return;
    }
    ++m_player->m_decoded;
    bool pauseNow = false;
    if (buffer) {
        if (intact)
            ++m_player->m_delivered;
        pauseNow = releasePendingPicture();
    } else if (picture == NoBufferPicture) {
        pauseNow = releasePendingPicture();
    }
    const int generation = standGeneration;
    mutex.unlock();
    if (pauseNow) {
        QMetaObject::invokeMethod(
            m_player, [player = m_player, generation] { player->standStill(generation); }, Qt::QueuedConnection);
    }
    m_player->pictureShown();
    emit m_player->frameReady(m_player);
}

void CallbacksHandler::standAtNextPicture()
{
    frozen = true;
    pending = 1;
    pauseAfterPending = true;
    ++standGeneration;
    m_standWaits = true;
    m_referenceKnown = false;
    m_heldPictures = 0;
}

// After a standing seek libvlc may show the picture it stood on a few times
// more before the new place's first picture: those are not passed on. A new
// place whose picture equals the old one passes after a second's worth.
bool CallbacksHandler::showsStandingPicture()
{
    if (!m_standWaits)
        return false;
    const bool same = m_referenceKnown && m_reference == m_fallback;
    if (same && m_heldPictures < MaxHeldPictures) {
        ++m_heldPictures;
        return true;
    }
    m_standWaits = false;
    return false;
}

void CallbacksHandler::takeReference()
{
    if (!m_standWaits || m_referenceKnown)
        return;
    m_reference = m_fallback;
    m_referenceKnown = true;
}

bool CallbacksHandler::holdsBack()
{
    if ((frozen && pending == 0) || m_player->m_stopped.load())
        return true;
    if (m_player->m_startTarget.load() >= 0 && m_heldPictures < MaxHeldPictures) {
        ++m_heldPictures;
        return true;
    }
    return false;
}

// Unmaps the buffer of a written picture and hands it back; true when its
// contents survived the mapping.
bool CallbacksHandler::giveBufferBack(GLuint name)
{
    if (m_planes.alpha)
        copyPremultiplied(static_cast<unsigned char *>(m_mapped));
    else if (m_mapped)
        std::memcpy(m_mapped, m_fallback.data(), m_fallback.size());
    const GLFunctionTable &gl = glFunctions;
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
    const bool intact = gl.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_mapped = nullptr;
    // The canvas context reads the buffer next.
    glFlush();
    m_player->m_frameDone(intact);
    if (!intact)
        m_lastBuffer = -1;
    return intact;
}

void CallbacksHandler::giveBufferBackUnwritten(GLuint name)
{
    const GLFunctionTable &gl = glFunctions;
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
    gl.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_mapped = nullptr;
    m_lastBuffer = -1;
    m_player->m_frameDone(false);
}

bool CallbacksHandler::releasePendingPicture()
{
    if (pending <= 0)
        return false;
    if (--pending > 0 || !pauseAfterPending)
        return false;
    pauseAfterPending = false;
    return true;
}

bool CallbacksHandler::makeDecoderContextCurrent()
{
    const std::thread::id current = std::this_thread::get_id();
    if (m_decoderContext && m_decoderThread == current) {
        if (QOpenGLContext::currentContext() == m_decoderContext)
            return true;
        return m_decoderContext->makeCurrent(m_surface);
    }
    if (m_glFailed)
        return false;
    if (m_decoderContext) {
        // Made on a thread that libvlc has left without cleaning up.
        m_retiredContexts.push_back(m_decoderContext);
        m_decoderContext = nullptr;
    }
    auto *context = new QOpenGLContext;
    context->setFormat(m_shareContext->format());
    context->setShareContext(m_shareContext);
    if (!context->create() || !context->makeCurrent(m_surface) || !glBuffersAvailable()) {
        qWarning() << "The movie decoder's GL context could not be made; pictures are not shown";
        delete context;
        m_glFailed = true;
        return false;
    }
    m_decoderContext = context;
    m_decoderThread = current;
    return true;
}

void CallbacksHandler::releaseDecoderContext()
{
    if (!m_decoderContext || m_decoderThread != std::this_thread::get_id())
        return;
    m_decoderContext->doneCurrent();
    delete m_decoderContext;
    m_decoderContext = nullptr;
    m_decoderThread = std::thread::id();
}

void CallbacksHandler::copyPremultiplied(unsigned char *target) const
{
    if (!target)
        return;
    const int width = m_frameSize.width();
    for (int y = 0; y < m_frameSize.height(); ++y) {
        const unsigned char *in = m_fallback.data() + size_t(y) * size_t(m_planes.pitch);
        unsigned char *out = target + size_t(y) * size_t(m_planes.pitch);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            out[0] = static_cast<unsigned char>((in[0] * a + 127) / 255);
            out[1] = static_cast<unsigned char>((in[1] * a + 127) / 255);
            out[2] = static_cast<unsigned char>((in[2] * a + 127) / 255);
            out[3] = static_cast<unsigned char>(a);
        }
    }
}
