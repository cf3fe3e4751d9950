/*
 * Plays a live link or capture device through a SyncPlayer as an area source, drawn on the canvas
 * from GL objects the player's video thread fills. The key holds the location, and for a device
 * also the device after a separator. load makes the player, and initGL resets the texture state
 * and hands the player the lock and unlock callbacks. Each frame, lockFrameBuffer lends a pixel
 * buffer under the mutex, unlockFrameBuffer marks the frame, and uploadFrame copies it into the
 * texture. Volume multiplies the parameter by the playlist and project factors, and save and
 * restore keep the parameters and the player options.
 */
#include "sources/vlclocationsource.h"

#include "player/mediaoptions.h"
#include "player/syncplayer.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/sourcerecord.h"
#include "utils/boundedinteger.h"
#include "utils/glloader.h"
#include "utils/prompt.h"
#include "utils/workcontext.h"
#include "utils/resourceimages.h"

#include <QDebug>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

// A match at index 0 is not taken as a separator (the checks use at >= 1), so such a key counts as
// a link as a whole.
const QString Separator = QStringLiteral("&&&");

} // namespace

VlcLocationSource::VlcLocationSource(WorkContext *context, const QString &key, const QVariant &options)
    : AreaSource(context, key, QString())
    , options(options.toStringList())
    , m_location(locationOf(key))
{
    keepAsGhost = false;
    // Runs before the parameters exist; it only reads the options into the mode string.
    parseParams();
    makeThumbnail(resourceImage(QStringLiteral(":/img/images/livestream.png")));
    // Project volume changes reach the player through putVolume, which returns at once while no
    // player is loaded.
    if (context->project)
        connect(context->project, &Project::volumeChanged, this, &VlcLocationSource::putVolume);
    m_volume = new Parameter(QStringLiteral("Volume"), Parameter::TYPE_DOUBLE, false, 1.0,
                             [this](const QVariant &) { putVolume(); });
    m_volume->setMaximum(100);
    // Set to 100, so effectiveVolume starts from 100 before the playlist and project factors.
    m_volume->setValue(100.0);
    m_deinterlace = new Parameter(QStringLiteral("Deinterlace"), Parameter::TYPE_BOOL, true, false,
                                  [this](const QVariant &on) { deinterlaceChanged(on); });
    // A device's key joins its location and the device; a link's key is the
    // link alone. Shown only: never saved, never reached by OSC.
    const bool device = key.indexOf(Separator) >= 1;
    m_origin = new Parameter(device ? QStringLiteral("Device") : QStringLiteral("Link"), Parameter::TYPE_TEXT, true,
                             originText(), nullptr);
    m_origin->groupStart = true;
    m_origin->groupCaption = device ? QStringLiteral("Capture device") : QStringLiteral("Media link");
    m_origin->readOnly = true;
}

VlcLocationSource::~VlcLocationSource()
{
    // The player goes first, so nothing writes into the frame objects while they are destroyed.
    unload();
    m_frames.destroy(workContext());
    disconnect();
    delete m_volume;
    delete m_deinterlace;
    delete m_origin;
}

QString VlcLocationSource::originText() const
{
    // A device name from setCapDevice wins. Otherwise "a&&&b" gives "b" and a key with no
    // separator gives itself.
    if (!m_deviceName.isEmpty())
        return m_deviceName;
    const int at = key().indexOf(Separator);
    return at >= 1 ? key().mid(at + Separator.size()) : key();
}

QString VlcLocationSource::locationOf(const QString &key)
{
    // "a&&&b" gives "a"; a key with no separator is its own location.
    const int at = key.indexOf(Separator);
    return at >= 1 ? key.left(at) : key;
}

QString VlcLocationSource::deinterlaceModeOf(const QStringList &options, const QString &current, bool *named)
{
    QString mode = current;
    if (named)
        *named = false;
    // The last option naming the mode wins. Only the prefix is matched without case, and the value
    // after the last '=' keeps its case. With no such option, current comes back unchanged.
    for (const QString &option : options) {
        const QString lower = option.toLower();
        if (lower.startsWith(QLatin1String("--deinterlace-mode=")) || lower.startsWith(QLatin1String(":deinterlace-mode=")))
        {
            mode = option.mid(option.lastIndexOf(QLatin1Char('=')) + 1);
            if (named)
                *named = true;
        }
    }
    return mode;
}

void VlcLocationSource::setCapDevice(const CaptureDeviceInfo &device)
{
    m_deviceName = device.name;
    // m_deinterlaceMode keeps the value parsed from the dropped options.
    options.clear();
    m_origin->setValue(QVariant(originText()));
}

void VlcLocationSource::parseParams()
{
    bool named = false;
    m_deinterlaceMode = deinterlaceModeOf(options, m_deinterlaceMode, &named);
    if (named)
        qDebug() << "set deinterlace mode=" << m_deinterlaceMode;
}

void VlcLocationSource::deinterlaceChanged(const QVariant &on)
{
    // Off sends an empty mode. With no player, loadcomplete applies the parameter later.
    if (m_player)
        m_player->setDeinterlace(on.toBool() ? m_deinterlaceMode : QString());
}

int VlcLocationSource::type() const
{
    return VLC_LOCATION;
}

void VlcLocationSource::load()
{
    // A second call does nothing. The player has no GL context yet; pictures start flowing only
    // after initGL.
    if (m_player)
        return;
    clearGhostMark();
    m_player = new SyncPlayer(m_location, nullptr, true);
    // Direct, so frameReady runs on libvlc's video thread.
    connect(m_player, &SyncPlayer::frameReady, this, &VlcLocationSource::frameReady, Qt::DirectConnection);
    connect(m_player, &SyncPlayer::loaded, this, &VlcLocationSource::loadcomplete);
    connect(m_player, &SyncPlayer::playbackFailed, this, &VlcLocationSource::playbackFailed);
}

bool VlcLocationSource::isLoaded()
{
    return m_player != nullptr;
}

void VlcLocationSource::unload()
{
    AreaSource::unload();
    if (!m_player)
        return;
    m_player->unload();
    disconnect(m_player, nullptr, this, nullptr);
    delete m_player;
    m_player = nullptr;
    // Cleared so the source is not drawn; initGL sets it again.
    ready = false;
}

void VlcLocationSource::initGL(QOpenGLContext *context)
{
    if (!context || !m_player)
        return;
    // The canvas context must be current to load GL functions and to destroy the old frame
    // objects.
    workContext()->toCanvasGLContext();
    if (!glFunctionsLoaded())
        loadGLFunctions(false);
    {
        // Under the mutex, so the video thread sees the cleared state and builds the objects again
        // at its next frame.
        QMutexLocker lock(&mutex);
        textures[0] = textures[1] = 0;
        pixelBuffers[0] = pixelBuffers[1] = 0;
        uploadOnSwap = false;
        m_textureCreated = false;
    }
    m_textureTarget = GL_TEXTURE_2D;
    m_frames.destroy(workContext());
    ready = true;
    textureFlipped = true;
    secondFlag = false;
    invalidate(true);
    m_player->load(
        context, [this] { return lockFrameBuffer(); }, [this](bool written) { unlockFrameBuffer(written); },
        options);
}

// libvlc's video thread, the player's context (shared with the canvas) current.
unsigned int VlcLocationSource::lockFrameBuffer()
{
    // On success the mutex stays locked through the player's write, until unlockFrameBuffer
    // releases it.
    mutex.lock();
    if (!m_textureCreated.load()) {
        // The objects are built on the first frame, in the player's context, from its picture
        // format.
        if (!m_frames.create(m_player->pictureFormat())) {
            mutex.unlock();
            return 0;
        }
        // Both texture slots name the one texture.
        textures[0] = textures[1] = m_frames.texture();
        pixelBuffers[0] = m_frames.buffer(0);
        pixelBuffers[1] = m_frames.buffer(1);
        uploadOnSwap = m_frames.hasBuffers();
        m_textureCreated = true;
        // The canvas context uses the objects next.
        QOpenGLContext::currentContext()->functions()->glFinish();
    }
    if (!uploadOnSwap) {
        // Without buffers no picture can reach the texture.
        mutex.unlock();
        return 0;
    }
    // bufferIndex picks which of the two pixel buffers the player writes.
    return pixelBuffers[bufferIndex];
}

void VlcLocationSource::unlockFrameBuffer(bool written)
{
    // Only a written picture counts as a new frame.
    if (written)
        markNewFrame();
    mutex.unlock();
}

void VlcLocationSource::uploadFrame()
{
    // Before the first frame has built the objects there is nothing to copy.
    if (!m_player || !m_textureCreated.load())
        return;
    m_frames.upload(m_player->pictureFormat(), pixelBuffers[bufferIndex]);
}

QList<Parameter *> VlcLocationSource::parameters()
{
    // m_origin is shown but not in save's list.
    return {m_volume, m_origin, durationParam, fadeIn, fadeOut, m_deinterlace};
}

QString VlcLocationSource::displayName()
{
    return QStringLiteral("Capture:") + m_deviceName + QStringLiteral(" [VLC]");
}

void VlcLocationSource::save(QDataStream &stream)
{
    // The order must match the list restore reads.
    for (Parameter *p : {m_volume, durationParam, fadeIn, fadeOut, m_deinterlace})
        p->save(stream);
    stream << qint32(options.size());
    for (const QString &option : options)
        stream << option;
}

void VlcLocationSource::restore(QDataStream &stream, quint32 version)
{
    // Reads the same five parameters in the same order, then the option count and strings.
    if (!restoreParameterValues(stream, version, {m_volume, durationParam, fadeIn, fadeOut, m_deinterlace}))
        return;
    qint32 count = 0;
    stream >> count;
    // MaxOptions caps the count, so a bad file cannot make the loop run without end.
    if (stream.status() != QDataStream::Ok || count < 0 || count > MaxOptions) {
        qWarning() << "The options of the live source" << key() << "are unreadable: bad count" << count;
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    QStringList read;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString option;
        stream >> option;
        read << option;
    }
    // A failed read keeps the earlier options.
    if (stream.status() != QDataStream::Ok)
        return;
    // A project may come from anywhere: options that write or send files,
    // or start anything, never reach the player.
    options = MediaOptions::allowed(read);
    parseParams();
}

void VlcLocationSource::start()
{
    if (!m_player)
        return;
    AreaSource::start();
    // A source stopped while still referenced was only muted, so it is unmuted here. Otherwise it
    // is unpaused.
    if (m_player->isPlaying())
        m_player->unmute();
    else
        m_player->unpause();
}

void VlcLocationSource::stop()
{
    {
        QMutexLocker lock(&mutex);
        stopTimers();
        updateFade();
    }
    if (!m_player)
        return;
    // The last reference unloads the player; other references keep it running, muted.
    if (refCount() <= 0)
        unload();
    else
        m_player->mute();
}

bool VlcLocationSource::isPlaying()
{
    // A muted player counts as not playing.
    return m_player && m_player->isPlaying() && !m_player->isMuted();
}

int VlcLocationSource::effectiveVolume() const
{
    double volume = m_volume->toDouble();
    if (AreaSource *list = playlist()) {
        // A suppressed playlist silences the source whatever the parameter holds.
        if (list->isSuppressed())
            return 0;
        volume *= double(list->playlistVolume());
    }
    const Project *project = workContext()->project;
    // For example, 100 × playlist 0.8 × global 0.5 gives 40, and a muted project gives 0.
    if (project)
        volume *= project->mute ? 0.0 : double(project->globalVolume);
    // The volume parameter comes from a file as any number.
    return boundedInteger<int>(volume);
}

void VlcLocationSource::putVolume()
{
    // Skipped while the work context is closing.
    if (!m_player || workContext()->closing)
        return;
    m_player->setVolume(effectiveVolume());
}

void VlcLocationSource::loadcomplete()
{
    if (!m_player)
        return;
    if (m_deinterlace->toBool())
        m_player->setDeinterlace(m_deinterlaceMode);
    // The volume control is shown only when the media has audio.
    m_volume->shown = m_player->hasAudio();
    m_player->start();
    // A muted or quieter project holds from the first sound on.
    putVolume();
    workContext()->toolsFocusChanged();
    workContext()->updateCanvas();
}

void VlcLocationSource::playbackFailed(const QString &reason)
{
    qWarning().noquote() << "Media link" << m_location << "failed:" << reason;
    // Besides the log line, the user sees a warning naming the link.
    Prompt::message(Prompt::Warning, workContext()->mainWindow, QStringLiteral("Media link"),
                    QStringLiteral("The link [") + m_location + QStringLiteral("] failed: ") + reason);
}

// libvlc's video thread.
void VlcLocationSource::frameReady(SyncPlayer *)
{
    // Called on the video thread for each frame ready.
    workContext()->updateCanvas();
}
