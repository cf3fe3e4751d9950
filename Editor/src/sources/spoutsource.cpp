/*
 * Receives frames from a named texture sender into two textures of the source's own and shows them
 * on the canvas. The constructor sizes the receiver from the project's target size. initGL makes
 * the textures with the canvas context current, and load and start run a precise timer whose ticks
 * call updateFrame. Textures change only under the work context's GL mutex and then the source's
 * mutex, taken in that order. When the sender reports a new size, the textures are replaced and
 * the default picture shows until the next frame.
 */
#include "sources/spoutsource.h"

#include "processors/parameter.h"
#include "processors/selectorparameter.h"
#include "project.h"
#include "sources/defaultsource.h"
#include "sources/frametexture.h"
#include "sources/selectionbinding.h"
#include "sources/sourcerecord.h"
#include "sources/sourcesfactory.h"
#include "utils/storeblock.h"
#include "utils/workcontext.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

namespace {

// The timer's first interval; fpsChanged replaces it once the user picks a rate.
constexpr int InitialIntervalMs = 16;
// A sender name is at most 255 bytes of local 8-bit text.
constexpr int MaxNameBytes = 255;

// Cuts the name to 255 bytes of its local 8-bit form, so a 300-byte name keeps its first 255
// bytes. The key keeps the full name, which is what displayName shows.
QString boundedName(const QString &name)
{
    return QString::fromLocal8Bit(name.toLocal8Bit().left(MaxNameBytes));
}

QString sizeText(quint32 width, quint32 height)
{
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

} // namespace

SpoutSource::SpoutSource(WorkContext *context, const QString &senderName)
    : AreaSource(context, senderName, QString())
    , m_senderName(boundedName(senderName))
{
    // Without a project both sides stay 0, and initGL then makes no textures until the sender
    // reports a size. A negative target size is clamped to 0.
    if (context->project) {
        m_width = quint32(qMax(0, context->project->targetSize.width()));
        m_height = quint32(qMax(0, context->project->targetSize.height()));
    }
    context->toCanvasGLContext();
    if (m_receiver.initReceiver(m_senderName, m_width, m_height))
        qDebug() << "Spout source: " << m_senderName << " - " << m_width << "x" << m_height;
    else
        qDebug() << "Spout: init reciever is failed";
    setFrameSize(senderSize());

    m_resolution = new Parameter(QStringLiteral("Resolution"), Parameter::TYPE_TEXT, true,
                                 sizeText(m_width, m_height), nullptr);
    m_resolution->groupStart = true;
    m_resolution->groupCaption = QStringLiteral("Spout source");
    m_resolution->readOnly = true;
    m_fps = new SelectorParameter(QStringLiteral("FPS"), true, 0,
                                  {QStringLiteral("60"), QStringLiteral("30"), QStringLiteral("25"), QStringLiteral("15")},
                                  [this](const QVariant &) { fpsChanged(); });

    m_updateTimer = new QTimer(this);
    m_updateTimer->setTimerType(Qt::PreciseTimer);
    m_updateTimer->setInterval(InitialIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &SpoutSource::updateFrame);

    keepAsGhost = false;
    textureFlipped = true;
}

SpoutSource::~SpoutSource()
{
    m_receiver.releaseReceiver();
    // Textures exist only when the first id is nonzero. The canvas context is made current because
    // deleteTextures deletes through whatever context is current.
    if (m_frameTextures[0]) {
        workContext()->toCanvasGLContext();
        deleteTextures();
    }
    delete m_resolution;
    delete m_fps;
}

int SpoutSource::type() const
{
    return SPOUT;
}

void SpoutSource::load()
{
    clearGhostMark();
    start();
    m_loaded = true;
}

bool SpoutSource::isLoaded()
{
    return m_loaded;
}

void SpoutSource::unload()
{
    stop();
    // Cleared so that updateFrame returns at once until initGL sets it again; the textures are
    // kept.
    ready = false;
    m_loaded = false;
}

void SpoutSource::start()
{
    AreaSource::start();
    m_playing = true;
    m_updateTimer->start();
}

void SpoutSource::stop()
{
    m_updateTimer->stop();
    {
        // The base timers and fade stop under the source's mutex, the same one that initGL and
        // updateFrame hold while they change textures.
        QMutexLocker lock(&mutex);
        stopTimers();
        updateFade();
    }
    m_playing = false;
}

bool SpoutSource::isPlaying()
{
    return m_playing;
}

int SpoutSource::updateInterval() const
{
    return m_updateTimer->interval();
}

QString SpoutSource::displayName()
{
    return QStringLiteral("Spout:") + key();
}

QList<Parameter *> SpoutSource::parameters()
{
    return {m_resolution, m_fps, durationParam, fadeIn, fadeOut};
}

void SpoutSource::fpsChanged()
{
    const int index = m_fps->toInt();
    // An index outside the items, or an item that is not a number, gives 0, and the interval stays
    // as it was.
    const int rate = index >= 0 && index < m_fps->items.size() ? m_fps->items.at(index).toInt() : 0;
    if (rate <= 0) {
        qWarning() << "Spout source" << m_senderName << ": no frame rate at the choice" << m_fps->value();
        return;
    }
    // 60 gives qRound(16.67) = 17 ms, 30 gives 33, 25 gives 40 and 15 gives 67.
    m_updateTimer->setInterval(qRound(1000.0 / rate));
}

void SpoutSource::createTextures()
{
    m_frameTextures[0] = createFrameTexture(senderSize());
    m_frameTextures[1] = createFrameTexture(senderSize());
    m_textureTarget = GL_TEXTURE_2D;
    uploadOnSwap = false;
}

void SpoutSource::deleteTextures()
{
    // GL ignores id 0 in a delete, so this may also run when no textures were made.
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glDeleteTextures(2, m_frameTextures);
    m_frameTextures[0] = m_frameTextures[1] = 0;
}

void SpoutSource::showDefaultPicture()
{
    m_showingFrames = false;
    // Both halves point at the shared default texture; the first received frame switches them back
    // to the source's own textures.
    textures[0] = textures[1] = DefaultSource::sharedTexture();
}

void SpoutSource::showResolution()
{
    // Read-only is lifted just for this write and then set again, so the user still cannot edit
    // the size.
    m_resolution->readOnly = false;
    m_resolution->setValue(sizeText(m_width, m_height));
    m_resolution->readOnly = true;
}

void SpoutSource::initGL(QOpenGLContext *)
{
    WorkContext *work = workContext();
    work->toCanvasGLContext();
    if (!QOpenGLContext::currentContext()) {
        qWarning() << "Spout source" << m_senderName << "has no GL context for its textures";
        return;
    }
    QMutexLocker glLock(work->glMutex);
    QMutexLocker lock(&mutex);
    deleteTextures();
    if (m_width == 0 || m_height == 0) {
        // Nothing to receive into until the sender tells its size.
        showDefaultPicture();
    } else {
        createTextures();
        // Fresh textures hold no frame yet, so the default picture shows here too.
        showDefaultPicture();
    }
    m_textureTarget = GL_TEXTURE_2D;
    ready = true;
}

void SpoutSource::updateFrame()
{
    if (!m_playing || !ready)
        return;
    WorkContext *work = workContext();
    work->toCanvasGLContext();
    if (!QOpenGLContext::currentContext())
        return;
    QMutexLocker glLock(work->glMutex);
    QMutexLocker lock(&mutex);

    // Copies that the receiver may overwrite with the sender's current size. A failed receive
    // whose size differs from the stored one means the sender was resized.
    quint32 width = m_width;
    quint32 height = m_height;
    const bool received =
        m_receiver.receiveTexture(m_senderName, m_frameTextures[bufferIndex], GL_TEXTURE_2D, width, height);
    if (!received) {
        if (width == m_width && height == m_height)
            return; // nothing new: the last frame stays on show
        // The sender's size changed: new textures, filled from the next tick.
        deleteTextures();
        // For example, with no project the source starts at 0x0 with no textures. A first tick
        // that reports 1920x1080 makes the textures, keeps the default picture, sets the
        // resolution to "1920x1080", and the next tick fills a texture.
        m_width = width;
        m_height = height;
        createTextures();
        showDefaultPicture();
        setFrameSize(senderSize());
        showResolution();
        lock.unlock();
        work->updateCanvas();
        return;
    }
    if (!m_showingFrames) {
        m_showingFrames = true;
        textures[0] = m_frameTextures[0];
        textures[1] = m_frameTextures[1];
        // The half shown now holds no frame yet: the new one goes to the front
        // at the next paint.
    }
    markNewFrame();
    lock.unlock();
    work->updateCanvas();
}

QStringList SpoutSource::senderNames()
{
    QStringList names;
    const int count = TextureShareReceiver::senderCount();
    for (int i = 0; i < count; ++i) {
        QString name;
        // A sender whose info cannot be read is left out, so the list may be shorter than
        // senderCount.
        if (TextureShareReceiver::senderNameInfo(i, &name, nullptr, nullptr))
            names << name;
    }
    return names;
}

void SpoutSource::save(QDataStream &stream)
{
    StoreBlock block(&stream);
    // The resolution is not saved, since it follows the sender; restore reads the other four in
    // this same order.
    for (Parameter *p : {durationParam, fadeIn, fadeOut, static_cast<Parameter *>(m_fps)})
        p->save(block);
}

void SpoutSource::restore(QDataStream &stream, quint32 version)
{
    StoreBlock block(&stream, version);
    // An unreadable block leaves every parameter as it was.
    if (!block.isValid())
        return;
    restoreParameterValues(block, version, {durationParam, fadeIn, fadeOut, m_fps});
}

AreaSource *addSpoutSource(WorkContext *context, const QString &senderName, bool replace)
{
    if (!context->sources) {
        qWarning() << "No sources factory to add the sender" << senderName << "to";
        return nullptr;
    }
    // The sender name is the key, so a second add of the same sender returns the source already
    // registered for it.
    AreaSource *source = context->sources->createAndLoad(AreaSource::SPOUT, senderName, QVariant());
    return assignSourceToSelection(context, source, replace);
}
