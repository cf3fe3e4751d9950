/*
 * Gives every source the shared default texture in both buffers until a producer fills them,
 * registers it with its factory under a key made of its path and optional suffix, and hooks the
 * canvas's beginPaint to swapFrame so that a waiting frame is taken into the front buffer before
 * slices draw. Playback in the base is driven by timers: start arms a single-shot duration timer
 * and a repeating fade timer, and the duration's timeout restarts the source, or emits stopped
 * when its playlist will advance. Each fade tick recomputes the fade factor from the play clock.
 * Reference counting ends in becomeUnused, which retires the source and defers its deletion,
 * deletes it at once, or keeps it as a stopped ghost.
 */
#include "sources/areasource.h"

#include "processors/parameter.h"
#include "primitives/area.h"
#include "sources/defaultsource.h"
#include "sources/selectionbinding.h"
#include "sources/sourcesfactory.h"
#include "utils/imageconversion.h"
#include "utils/timecode.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QImage>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {

constexpr int PreviewSide = 46;
constexpr int FadeIntervalMs = 50;
// Integer division: 2147483647 / 1000 = 2147483 seconds, so that seconds * 1000 still fits the int
// that the duration timer takes.
constexpr double MaxDurationSeconds = std::numeric_limits<int>::max() / 1000;

Parameter *makeTimeParameter(const QString &name, double maximum)
{
    auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, true, 0.0, nullptr);
    p->setMinimum(0.0);
    p->setMaximum(maximum);
    return p;
}

} // namespace

AreaSource::AreaSource(WorkContext *context, const QString &path, const QString &suffix)
    : m_serial(context->nextId())
    , m_workContext(context)
    , m_factory(context->sources)
{
    // Both buffers start as the shared texture, so currentTexture hands out something drawable
    // before any frame has arrived.
    const GLuint shared = DefaultSource::sharedTexture();
    textures[0] = shared;
    textures[1] = shared;

    durationTimer.setSingleShot(true);
    fadeTimer.setInterval(FadeIntervalMs);
    connect(&durationTimer, &QTimer::timeout, this, &AreaSource::restart);
    connect(&fadeTimer, &QTimer::timeout, this, &AreaSource::updateFade);

    m_path = path;
    m_key = makeKey(path, suffix);

    previewPixmap = QPixmap(PreviewSide, PreviewSide);
    previewPixmap.fill(Qt::black);

    durationParam = makeTimeParameter(QStringLiteral("Duration, sec"), 300.0);
    durationParam->groupStart = true;
    durationParam->groupCaption = QStringLiteral("Duration");
    fadeIn = makeTimeParameter(QStringLiteral("Fade In, sec"), 30.0);
    fadeOut = makeTimeParameter(QStringLiteral("Fade Out, sec"), 30.0);

    if (m_factory)
        m_factory->registerSource(this);
    if (context->canvas)
        connect(context->canvas, SIGNAL(beginPaint()), this, SLOT(swapFrame()), Qt::DirectConnection);
}

AreaSource::~AreaSource()
{
    m_destroying = true;
    {
        QMutexLocker lock(&mutex);
        stopTimers();
        updateFade();
    }
    if (m_playlist)
        m_playlist->removeSource(this);
    disconnect();
    if (m_factory)
        m_factory->unregisterSource(this);
    delete durationParam;
    delete fadeIn;
    delete fadeOut;
}

QString AreaSource::makeKey(const QString &path, const QString &suffix)
{
    // For example, path "clip.mp4" with suffix "2" gives "clip.mp4#2"; an empty suffix leaves the
    // path itself as the key.
    return suffix.isEmpty() ? path : path + QLatin1Char('#') + suffix;
}

void AreaSource::setFrameSize(QSize size)
{
    m_frameSize = size;
}

void AreaSource::uploadFrame()
{
}

void AreaSource::load()
{
}

bool AreaSource::isLoaded()
{
    return false;
}

void AreaSource::unload()
{
    // Waits for a producer that is writing.
    QMutexLocker lock(&mutex);
}

bool AreaSource::isReady()
{
    return ready;
}

void AreaSource::invalidate(bool invalid)
{
    m_invalidated = invalid;
}

bool AreaSource::isValid()
{
    return !m_invalidated;
}

QPixmap *AreaSource::preview()
{
    return &previewPixmap;
}

GLuint AreaSource::currentTexture()
{
    // The front buffer is the one the producer does not write: with bufferIndex 0 this returns
    // textures[1].
    return textures[bufferIndex ^ 1];
}

int AreaSource::type() const
{
    return BASE;
}

bool AreaSource::isTextureFlipped()
{
    return textureFlipped;
}

bool AreaSource::secondTextureFlag()
{
    return secondFlag;
}

quint32 AreaSource::agentId()
{
    return 0;
}

void AreaSource::initGL(QOpenGLContext *)
{
}

QList<Parameter *> AreaSource::parameters()
{
    return {};
}

QString AreaSource::info()
{
    const qint64 d = duration();
    if (d <= 0)
        return QString();
    return QStringLiteral("Duration: ") + timeCode(d);
}

void AreaSource::start()
{
    startTimers();
    m_workContext->updateCanvas();
}

void AreaSource::stop()
{
    QMutexLocker lock(&mutex);
    stopTimers();
    updateFade();
}

void AreaSource::restart()
{
    if (m_playlist && m_playlist->willAdvance()) {
        emit stopped();
        return;
    }
    stop();
    start();
}

bool AreaSource::isPlaying()
{
    // A source without a duration counts as playing for as long as it is shown.
    return durationTimer.isActive() || duration() == 0;
}

// A value read from a file may lie anywhere: negative and NaN mean no
// duration, and the longest one is what the millisecond timer can hold.
double AreaSource::durationSeconds() const
{
    const double seconds = durationParam->toDouble();
    // A negated comparison, so that NaN, for which every comparison is false, also gives 0.
    if (!(seconds > 0.0))
        return 0.0;
    return qMin(seconds, MaxDurationSeconds);
}

qint64 AreaSource::duration()
{
    // Microseconds: a duration of 2.5 s gives 2500000.
    return qint64(durationSeconds() * 1000000.0);
}

qint64 AreaSource::length()
{
    return duration();
}

qint64 AreaSource::elapsed()
{
    if (!playClock.isValid())
        return 0;
    const qint64 e = playClock.elapsed();
    const qint64 d = qint64(durationSeconds() * 1000.0);
    // Past the end, or without any duration, the position reads 0; otherwise the millisecond clock
    // is scaled to microseconds.
    if (e > d || d == 0)
        return 0;
    return e * 1000;
}

qint64 AreaSource::position()
{
    return elapsed();
}

void AreaSource::updateFade()
{
    // Works in milliseconds. Example: duration 10 s, fade in 2 s, fade out 3 s. At p = 1000 the
    // factor is 1000 / 2000 = 0.5; at p = 8500 the remaining 1500 ms give 1 * 1500 / 3000 = 0.5.
    const qint64 p = position() / 1000;
    const qint64 d = duration() / 1000;
    if (d == 0 || p < 0 || p > d)
        return;

    float f = 1.0f;
    const double in = fadeIn->toDouble() * 1000.0;
    if (in > double(p))
        f = float(double(p) / in);
    const double out = fadeOut->toDouble() * 1000.0;
    if (out > double(d - p))
        f = float(double(f) * double(d - p) / out);

    if (f != m_fadeFactor || std::isnan(f) || std::isnan(m_fadeFactor)) {
        m_fadeFactor = f;
        // A changed factor marks the source invalid and asks for a repaint, so that the slice
        // draws with the new opacity.
        invalidate(true);
        m_workContext->updateCanvas();
    }
}

bool AreaSource::willAdvance()
{
    return false;
}

void AreaSource::removeSource(AreaSource *)
{
}

bool AreaSource::isSuppressed()
{
    return false;
}

AreaSource *AreaSource::currentItem()
{
    return nullptr;
}

float AreaSource::opacity()
{
    return 1.0f;
}

void AreaSource::addSource(AreaSource *)
{
}

float AreaSource::playlistVolume()
{
    return 1.0f;
}

int AreaSource::startMode()
{
    return StartRestart;
}

bool AreaSource::isMuted()
{
    return false;
}

void AreaSource::swapFrame()
{
    // The unlocked read is a hint; the decision is taken again under the lock.
    if (!newFrame.load(std::memory_order_acquire))
        return;
    if (!mutex.tryLock(0))
        return; // the producer is writing: the frame follows at a later paint
    if (newFrame.load(std::memory_order_relaxed)) {
        if (uploadOnSwap)
            uploadFrame();
        // The filled back buffer becomes the front one, and the producer next writes into the
        // buffer that was just shown.
        bufferIndex ^= 1;
        newFrame.store(false, std::memory_order_relaxed);
    }
    mutex.unlock();
}

void AreaSource::acquire()
{
    ++m_refCount;
    m_ghost = false;
}

void AreaSource::release()
{
    // A release without a matching acquire (count 0), or one made during destruction, does
    // nothing, so the count never goes below zero.
    if (m_destroying || m_refCount <= 0)
        return;
    if (--m_refCount > 0)
        return;
    becomeUnused();
}

void AreaSource::releaseUnheld()
{
    if (m_destroying || m_refCount > 0 || m_ghost || m_retired)
        return;
    becomeUnused();
}

void AreaSource::becomeUnused()
{
    if (!keepAsGhost && deleteLaterOnRelease) {
        // Out of the registry at once, so that nothing (a load, a restore, the
        // media manager) hands it out again before the deferred deletion frees
        // it; what it holds it lets go of now, leaving alone what others hold.
        m_retired = true;
        if (m_factory)
            m_factory->retireSource(this);
        retire();
        deleteLater();
        return;
    }
    // Read before stop, because stop halts the duration timer that isPlaying looks at.
    m_playedWhenReleased = keepAsGhost && isPlaying();
    stop();
    if (!keepAsGhost) {
        // The object is gone after this, so nothing of it may be touched on return from release.
        delete this;
        return;
    }
    m_ghost = true;
    m_ghostHistoryPosition = m_factory ? m_factory->historyPosition() : 0;
    m_ghostSince = m_factory ? m_factory->now() : 0;
}

void AreaSource::retire()
{
    stop();
}

void AreaSource::startTimers()
{
    const double seconds = durationSeconds();
    // Without a duration, the play clock is not restarted and no end is timed; the fade timer runs
    // either way.
    if (seconds > 0) {
        durationTimer.start(int(seconds * 1000.0));
        playClock.restart();
    }
    fadeTimer.start();
}

void AreaSource::stopTimers()
{
    durationTimer.stop();
    fadeTimer.stop();
}

void AreaSource::rename(const QString &path, const QString &suffix)
{
    if (m_factory) {
        const QSignalBlocker quiet(m_factory);
        m_factory->unregisterSource(this);
    }
    m_path = path;
    m_key = makeKey(path, suffix);
    if (m_factory)
        m_factory->registerSource(this);
}

void AreaSource::detachSelectionFromPlaylist()
{
    if (!m_playlist)
        return;
    // Only slices bound to the playlist itself are unbound; slices that show this source directly
    // keep it.
    for (Area *slice : selectedSlices(m_workContext, false)) {
        if (slice->source() == m_playlist)
            slice->setSource(nullptr);
    }
    if (m_workContext->sources)
        emit m_workContext->sources->attachedChanged();
}

void AreaSource::makeThumbnail(const QImage &image)
{
    // The aspect ratio is ignored, so any image becomes a 46 by 46 thumbnail.
    previewPixmap = ImageConversion::toPixmap(
        image.scaled(PreviewSide, PreviewSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
