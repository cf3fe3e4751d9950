/*
 * Maps pixel mapping elements onto the strips of PixelPusher controllers and decides when each
 * controller gets a frame. Each controller has a PusherDeviceEntry keyed by a hash of its MAC
 * text, and the entry holds the project's settings for it. The DeviceRegistry's queued signals
 * bind a record to its entry, refresh it, or let it go; an entry that holds the project's settings
 * outlives its record. Writers put colours into strips under m_lock. Passes, holds and highlights
 * then mark frames ready for the senders, and a count of clearings stops a pass that straddled a
 * clearing from sending. Colour correction chains global, per-controller and per-strip lookup
 * tables, and save and load carry those settings through a project file.
 */
#include "pixMapDevices/pixelpusherdevicescontroller.h"

#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/cardthread.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pixelpusher.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/pusherstrip.h"
#include "pixMapDevices/pixelpusher/devices/pixelpusher/scenethread.h"
#include "pixMapDevices/pixelpusher/registry/deviceregistry.h"
#include "pixMapDevices/pusherdeviceentry.h"
#include "pixMapDevices/stripsettings.h"
#include "GUI/buttonwidget.h"
#include "GUI/slidebox.h"
#include "GUI/slider.h"
#include "processors/parameter.h"
#include "project.h"
#include "utils/loadedvalues.h"
#include "utils/loadreport.h"
#include "utils/recordio.h"
#include "utils/workcontext.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <QThread>

#include <cmath>

namespace {

constexpr quint32 NoKey = 0;

// What a loaded block says about one controller, read whole before any of
// it is taken.
struct LoadedStrip
{
    qint32 whiteLevel = 255;
    double gamma = 1.0;
    qint32 pixelCount = 0;
    // Stays 0 for files older than StartPixelVersion, which hold no start pixel.
    qint32 startPixel = 0;
};

// storedStrips can exceed strips.size(); holdLoaded reports the difference as settings left out.
struct LoadedEntry
{
    quint32 key = NoKey;
    qint32 deviceWhiteLevel = 255;
    // As the file counts them; those past the eighth are not kept.
    qint32 storedStrips = 0;
    QVector<LoadedStrip> strips;
};

} // namespace

// The clock must be set before the registry exists, since the registry's devices may be handled as
// soon as its listener runs.
PixelPusherDevicesController::PixelPusherDevicesController(WorkContext *context)
    : PixelDeviceController(context)
{
    m_type = PixelPusherType;
    // Started before setClock: the default clock reads this timer's elapsed milliseconds.
    m_steadyClock.start();
    setClock(nullptr);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &PixelPusherDevicesController::releaseOutput);
    m_highlightTimer.setSingleShot(true);
    connect(&m_highlightTimer, &QTimer::timeout, this, &PixelPusherDevicesController::endHighlight);
    // The registry is this controller's child. The connections are queued, so each handler runs
    // later from the controller's event loop rather than inside the emitter's call.
    m_registry = new DeviceRegistry(this);
    connect(m_registry, &DeviceRegistry::updateDevice, this, &PixelPusherDevicesController::updateDevice,
            Qt::QueuedConnection);
    connect(m_registry, &DeviceRegistry::newDevice, this, &PixelPusherDevicesController::newDevice,
            Qt::QueuedConnection);
    connect(m_registry, &DeviceRegistry::removeDevice, this, &PixelPusherDevicesController::removeDevice,
            Qt::QueuedConnection);
    // Set before pushing starts, so the first frames already go out at this pace.
    m_registry->setExtraDelay(ExtraDelayMs);
    m_registry->startPushing();
    m_logTable.setLogarithmic();
    m_stripSettings = new StripSettings(this);
    // Registered once, here, for the controller as a whole; each controller's own addresses are
    // registered as it is bound, in createPPDeviceItem.
    registerAddress(QStringLiteral("/orbel/pixelpusher"));
}

PixelPusherDevicesController::~PixelPusherDevicesController()
{
    detachFromPort();
    // Closed and deleted before the entries it may show are deleted below.
    m_stripSettings->close();
    delete m_stripSettings;
    // deleteLater rather than delete: the panel may be inside one of its own handlers on this
    // thread.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // Switched off, or the editor ends: the strips go dark before their
    // senders stop. On the steady clock: one set from outside may be gone.
    setClock(nullptr);
    stopOutput();
    sendPendingFrames();
    m_registry->stopPushing();
    // Listener and senders end before the tables their chains list go.
    delete m_registry;
    m_registry = nullptr;
    qDeleteAll(m_entries);
}

// The fixed seed of 0 gives the same key for a MAC in every run, and save and load rely on that to
// match stored settings to controllers found later.
quint32 PixelPusherDevicesController::deviceKey(const QString &mac)
{
    return qHash(mac, 0);
}

void PixelPusherDevicesController::setClock(Clock clock)
{
    // A null clock falls back to the elapsed milliseconds of m_steadyClock.
    m_clock = clock ? std::move(clock) : Clock([this] { return m_steadyClock.elapsed(); });
}

PusherDeviceEntry *PixelPusherDevicesController::entry(quint32 key) const
{
    // Returns null for an unknown key; the pointer is owned by m_entries.
    QMutexLocker locker(&m_lock);
    return m_entries.value(key);
}

QList<quint32> PixelPusherDevicesController::entryKeys() const
{
    QMutexLocker locker(&m_lock);
    return m_entries.keys();
}

// The caller holds m_lock. A key outside the quint32 range matches no entry: for example -1 or
// 0x100000000 give null instead of wrapping onto another key.
PusherDeviceEntry *PixelPusherDevicesController::entryOf(const PixelMappingElement &element) const
{
    if (element.deviceKey < 0 || element.deviceKey > qint64(0xFFFFFFFFu))
        return nullptr;
    return m_entries.value(quint32(element.deviceKey));
}

// Only the first MaxStripsServed strips are served. An entry kept for its settings while its
// controller is away has no device, and yields no strip.
PusherStrip *PixelPusherDevicesController::servedStrip(const PusherDeviceEntry &entry, int strip)
{
    if (!entry.device || strip < 0 || strip >= MaxStripsServed)
        return nullptr;
    return entry.device->strip(strip);
}

// The entry belongs to m_entries until dropEntryIfBare or the destructor deletes it.
PusherDeviceEntry *PixelPusherDevicesController::createEntry(quint32 key)
{
    auto *entry = new PusherDeviceEntry;
    entry->key = key;
    m_entries.insert(key, entry);
    return entry;
}

// For an index outside the served strips, the element keeps its default pixel count and start.
PixelMappingElement PixelPusherDevicesController::stripElement(const PusherDeviceEntry &entry, int strip) const
{
    PixelMappingElement element;
    element.controller = const_cast<PixelPusherDevicesController *>(this);
    element.deviceKey = qint64(entry.key);
    element.index = strip;
    // Counts and starts come from the entry's settings, not from the device, so values a user or a
    // file set take effect.
    if (strip >= 0 && strip < MaxStripsServed) {
        element.pixelCount = entry.strips[strip].pixelCount;
        element.startPixel = entry.strips[strip].startPixel;
    }
    return element;
}

void PixelPusherDevicesController::sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element)
{
    // A cheap check before the lock; the check under the lock below is the one that counts.
    if (m_hold)
        return;
    QMutexLocker locker(&m_lock);
    // Again under the lock: a hold that began meanwhile has cleared the
    // strips, and they stay clear.
    if (m_hold)
        return;
    const PusherDeviceEntry *entry = entryOf(element);
    PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
    if (!strip)
        return;
    // One colour per mapped LED, taken from the sensor colours through the element's mapping.
    QVector<QRgb> leds(element.pixels.size());
    for (int i = 0; i < leds.size(); ++i)
        leds[i] = element.ledColour(colours, i);
    // Set on every write, so a changed pixel type in the strip settings takes effect with the next
    // pass.
    strip->setPixelType(entry->strips[element.index].pixelType);
    strip->setPixels(element.startPixel, leds);
}

// A sensorPixel of -1 lights the whole element. For example, pixelCount 5 and startPixel 10 light
// LEDs 10 to 14, and LED 10 is marked as the first. Any other value lights the single LED it maps
// to, if it falls inside the element.
void PixelPusherDevicesController::highlight(const PixelMappingElement &element, int sensorPixel)
{
    {
        QMutexLocker locker(&m_lock);
        PusherDeviceEntry *entry = entryOf(element);
        PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
        if (!strip)
            return;
        // Bounded so that a count beyond the strip's capacity cannot write past it.
        const int count = qBound(0, int(element.pixelCount), PusherStrip::Capacity);
        strip->setPixelType(entry->strips[element.index].pixelType);
        if (sensorPixel == -1) {
            for (int i = 0; i < count; ++i)
                strip->setHighlight(element.startPixel + i, i == 0 ? HighlightFirst : HighlightOther);
        } else {
            const int led = element.ledOfSensorPixel(sensorPixel);
            if (led >= 0 && led < count)
                strip->setHighlight(element.startPixel + led, HighlightFirst);
        }
        // At once, not at a pass's end: no pass comes while nothing is bound.
        markFrameReady(entry);
    }
    // The timer belongs to the GUI thread and is restarted there, so each new highlight extends
    // the hold by HighlightHoldMs.
    onGuiThread([this] { m_highlightTimer.start(HighlightHoldMs); });
}

void PixelPusherDevicesController::endHighlight()
{
    {
        QMutexLocker locker(&m_lock);
        // Frames go out only when something was actually lit, so an idle call sends nothing.
        if (clearHighlights())
            markFramesReady();
    }
    onGuiThread([this] { m_highlightTimer.stop(); });
}

// The caller holds m_lock. Returns whether any strip was highlighted, so callers mark frames only
// when the picture changes.
bool PixelPusherDevicesController::clearHighlights()
{
    bool lit = false;
    for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
        if (!entry->device)
            continue;
        for (int i = 0; i < entry->device->stripCount(); ++i) {
            PusherStrip *strip = entry->device->strip(i);
            if (strip->isHighlighted()) {
                strip->clearHighlight();
                lit = true;
            }
        }
    }
    return lit;
}

void PixelPusherDevicesController::blackElement(const PixelMappingElement &element)
{
    {
        QMutexLocker locker(&m_lock);
        const PusherDeviceEntry *entry = entryOf(element);
        PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
        if (!strip)
            return;
        // Clears the whole strip from its first pixel, not just the element's range, to the length
        // the device reports for the strip.
        strip->setPixels(0, QVector<QRgb>(entry->device->pixelsInStrip(element.index), 0));
        markFramesReady();
    }
}

void PixelPusherDevicesController::setCorrectionEnabled(bool enabled)
{
    m_registry->setCorrectionEnabled(enabled);
}

void PixelPusherDevicesController::fillElement(const PixelMappingElement &element, QRgb colour)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
    if (!strip)
        return;
    strip->setPixelType(entry->strips[element.index].pixelType);
    // Fills from the element's start to the end of the strip, as PusherStrip::fill applies it.
    strip->fill(element.startPixel, colour);
}

// Writes the element's whole range black except one LED. For example, count 4 and position 2 give
// {0, 0, colour, 0}; a position outside the range leaves all of them black.
void PixelPusherDevicesController::fillPixel(const PixelMappingElement &element, int position, QRgb colour)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
    if (!strip)
        return;
    const int count = qBound(0, int(element.pixelCount), PusherStrip::Capacity);
    QVector<QRgb> leds(count, 0);
    if (position >= 0 && position < count)
        leds[position] = colour;
    strip->setPixelType(entry->strips[element.index].pixelType);
    strip->setPixels(element.startPixel, leds);
}

// Strip numbers and start pixels are shown counting from 1. Index 0 at start 0 reads "strip 1",
// and start 29 reads "start with 30". The qint64 casts keep the +1 from overflowing.
QString PixelPusherDevicesController::elementText(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    if (!entry || !entry->device)
        return QStringLiteral("PixelPusher device not found.");
    const QString group = QString::number(entry->device->groupOrdinal);
    const QString controller = QString::number(entry->device->controllerOrdinal);
    const QString strip = QString::number(qint64(element.index) + 1);
    if (element.startPixel != 0)
        return QStringLiteral("PixelPusher [%1:%2] strip %3, start with %4")
            .arg(group, controller, strip, QString::number(qint64(element.startPixel) + 1));
    return QStringLiteral("PixelPusher [%1:%2] strip %3").arg(group, controller, strip);
}

QWidget *PixelPusherDevicesController::elementWidget(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    // The controller's box in the panel; null while no panel has been built for it.
    return entry ? entry->deviceBox.data() : nullptr;
}

// The button is copied out under the lock and clicked after the lock is let go, so the button's
// handlers do not run while m_lock is held.
void PixelPusherDevicesController::selectElement(const PixelMappingElement &element)
{
    QPointer<ButtonWidget> button;
    {
        QMutexLocker locker(&m_lock);
        const PusherDeviceEntry *entry = entryOf(element);
        if (entry && entry->device && element.index >= 0 && element.index < MaxStripsServed)
            button = entry->strips[element.index].button;
    }
    if (button)
        button->click();
}

bool PixelPusherDevicesController::hasElementDevice(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    // An entry kept only for its settings has no device, so its elements count as unbound.
    return entry && entry->device && entry->device->stripCount() > 0;
}

// Entries with no device are listed too, through the strip count their settings hold, so saved
// bindings still have elements to refer to.
QList<PixelMappingElement> PixelPusherDevicesController::elements()
{
    QMutexLocker locker(&m_lock);
    QList<PixelMappingElement> list;
    for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
        for (int i = 0; i < entry->stripCount; ++i)
            list.append(stripElement(*entry, i));
    }
    return list;
}

void PixelPusherDevicesController::holdOutput()
{
    // Under the lock, so that no write of mapped colours that began before
    // the hold lands after the clearing.
    QMutexLocker locker(&m_lock);
    // Set before the clearing, so sendPixels, which checks it under the same lock, cannot write
    // mapped colours back in afterwards.
    m_hold = true;
    clearHighlights();
    clearStrips();
    // Black at once, then what the holder lights.
    markFramesReady();
}

void PixelPusherDevicesController::releaseOutput()
{
    {
        // What the hold lit goes back to black; the passes that follow
        // write the bound LEDs again, not those no binding writes.
        QMutexLocker locker(&m_lock);
        clearHighlights();
        clearStrips();
        // A frame made ready during the hold and not yet sent would carry
        // the cleared strips alone.
        for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
            if (entry->device)
                entry->device->setFrameReady(false);
        }
        // Bumped under the lock before the hold ends. beginPass copies this count into
        // m_passClearings, and endPass compares the two.
        ++m_clearings;
        m_hold = false;
        // No pass comes to end with a frame: the cleared strips go now.
        if (now() - m_lastPassMs > PassGoneMs)
            markFramesReady();
    }
    onGuiThread([this] { m_holdTimer.stop(); });
}

void PixelPusherDevicesController::clearStrips()
{
    // Every record the registry holds is cleared, whether or not an entry is bound to it.
    // pushers() returns its own copy of the table.
    for (const std::shared_ptr<PixelPusher> &device : m_registry->pushers()) {
        for (int i = 0; i < device->stripCount(); ++i)
            device->strip(i)->clear();
    }
}

void PixelPusherDevicesController::stopOutput()
{
    // One black frame: the controllers send a frame only when one is
    // ready, so nothing follows it until the output runs again.
    {
        QMutexLocker locker(&m_lock);
        clearHighlights();
        clearStrips();
        // Marked here under the lock; the timer is stopped afterwards on its own thread.
        markFramesReady();
    }
    onGuiThread([this] { m_highlightTimer.stop(); });
}

// Waits for frames that are ready but not yet sent to leave, for example before the senders stop
// when the controller goes.
void PixelPusherDevicesController::sendPendingFrames()
{
    QList<std::shared_ptr<PixelPusher>> waiting;
    {
        QMutexLocker locker(&m_lock);
        for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
            // Only a controller with a sender running sends its frame.
            const auto *scene = m_registry->scene();
            // A controller with no running sender would never take its frame, and waiting for it
            // would only use up the deadline.
            const CardThread *sender = entry->device && scene ? scene->sender(entry->device->macText()) : nullptr;
            if (sender && sender->isRunning() && entry->device->isFrameReady())
                waiting.append(entry->device);
        }
    }
    // Under no lock: the senders take the records' locks to send.
    const QDeadlineTimer deadline(LastFrameWaitMs);
    for (const std::shared_ptr<PixelPusher> &device : qAsConst(waiting)) {
        if (!device->waitFrameServed(deadline))
            qWarning().noquote() << QStringLiteral("PixelPusher: the last frame of \"%1\" did not go out within %2 ms")
                                        .arg(device->description())
                                        .arg(LastFrameWaitMs);
    }
}

// Blacks out the element's LEDs from firstLed to its last. For example, with 10 mapped pixels,
// firstLed 6 and startPixel 20, four zeros go to LEDs 26 to 29. A negative firstLed counts as 0,
// and a firstLed past the end does nothing.
void PixelPusherDevicesController::darkenUnbound(const PixelMappingElement &element, int firstLed)
{
    QMutexLocker locker(&m_lock);
    PusherDeviceEntry *entry = entryOf(element);
    PusherStrip *strip = entry ? servedStrip(*entry, element.index) : nullptr;
    const int first = qMax(0, firstLed);
    if (!strip || first >= element.pixels.size())
        return;
    strip->setPixels(element.startPixel + first, QVector<QRgb>(element.pixels.size() - first, 0));
    markFrameReady(entry);
}

void PixelPusherDevicesController::startHoldTimer(int ms)
{
    // Runs on the GUI thread, like every start and stop of m_holdTimer; releaseOutput ends the
    // hold when the timer fires.
    onGuiThread([this, ms] { m_holdTimer.start(ms); });
}

// Runs f at once on the controller's own thread. From any other thread it is queued to this
// object, and Qt drops it if the object is destroyed before it runs.
void PixelPusherDevicesController::onGuiThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

bool PixelPusherDevicesController::projectLoading() const
{
    const WorkContext *context = workContext();
    return context && context->project && context->project->restoring;
}

void PixelPusherDevicesController::hideUI()
{
    m_stripSettings->hide();
}

// The caller holds m_lock.
void PixelPusherDevicesController::markFramesReady()
{
    for (PusherDeviceEntry *entry : qAsConst(m_entries))
        markFrameReady(entry);
}

void PixelPusherDevicesController::markFrameReady(PusherDeviceEntry *entry)
{
    if (!entry->device)
        return;
    // Stamped so that endPass can resend an unchanged picture once KeepAliveMs has passed since
    // the last frame.
    entry->lastFrameMs = now();
    entry->device->setFrameReady(true);
}

void PixelPusherDevicesController::beginPass()
{
    // Read before the lock, so a clearing that comes after this point makes the counts differ at
    // endPass.
    m_passClearings = m_clearings.load();
    QMutexLocker locker(&m_lock);
    // Read by releaseOutput to tell whether passes are still coming.
    m_lastPassMs = now();
}

void PixelPusherDevicesController::endPass()
{
    QMutexLocker locker(&m_lock);
    // A pass that began before the last clearing may not have written the
    // picture back over the cleared strips.
    if (m_hold || m_passClearings != m_clearings.load())
        return;
    // A controller whose frame is still waiting is left alone. A changed picture gets a frame at
    // once; an unchanged one gets a frame only every KeepAliveMs, so the controllers keep hearing.
    const qint64 at = now();
    for (PusherDeviceEntry *entry : qAsConst(m_entries)) {
        if (!entry->device || entry->device->isFrameReady())
            continue;
        const Picture picture = pictureOf(*entry->device);
        if (picture == Picture::Changed || (picture == Picture::Same && at - entry->lastFrameMs >= KeepAliveMs))
            markFrameReady(entry);
    }
}

void PixelPusherDevicesController::endFrame()
{
    // While held no pass writes: what the holder lit (a camera scan's
    // fills) goes out with the frames it waits for.
    QMutexLocker locker(&m_lock);
    // Outside a hold, endPass decides the frames instead.
    if (!m_hold)
        return;
    for (PusherDeviceEntry *entry : qAsConst(m_entries)) {
        if (entry->device && !entry->device->isFrameReady() && pictureOf(*entry->device) == Picture::Changed)
            markFrameReady(entry);
    }
}

// Gives Changed as soon as any touched strip has changed, Same when strips were touched but none
// changed, and None when nothing was touched. For example, an untouched strip that has changed and
// a touched strip that has not give Same.
PixelPusherDevicesController::Picture PixelPusherDevicesController::pictureOf(const PixelPusher &device)
{
    // Only touched strips go out: a strip that nothing writes keeps its
    // changed flag (a correction set for every strip) until something
    // does, and must not make frames of the others meanwhile.
    Picture picture = Picture::None;
    for (int i = 0; i < device.stripCount(); ++i) {
        const PusherStrip *strip = device.strip(i);
        if (!strip->isTouched())
            continue;
        if (strip->isChanged())
            return Picture::Changed;
        picture = Picture::Same;
    }
    return picture;
}

bool PixelPusherDevicesController::isReady(const PixelMappingElement &element)
{
    QMutexLocker locker(&m_lock);
    const PusherDeviceEntry *entry = entryOf(element);
    // True when no frame is waiting to be sent, so a new one can be written.
    return entry && entry->device && !entry->device->isFrameReady();
}

double PixelPusherDevicesController::outputRate() const
{
    double busiest = 0;
    // The busiest controller's send rate stands for the output. pushers() copies the table under
    // the registry's lock, so m_lock is not needed here.
    for (const std::shared_ptr<PixelPusher> &device : m_registry->pushers())
        busiest = qMax(busiest, device->sendFps());
    return busiest;
}

// Global settings ----------------------------------------------------------

int PixelPusherDevicesController::whiteLevel() const
{
    QMutexLocker locker(&m_lock);
    return m_whiteLevel;
}

double PixelPusherDevicesController::gamma() const
{
    QMutexLocker locker(&m_lock);
    return m_gamma;
}

double PixelPusherDevicesController::redGamma() const
{
    QMutexLocker locker(&m_lock);
    return m_redGamma;
}

double PixelPusherDevicesController::greenGamma() const
{
    QMutexLocker locker(&m_lock);
    return m_greenGamma;
}

double PixelPusherDevicesController::blueGamma() const
{
    QMutexLocker locker(&m_lock);
    return m_blueGamma;
}

void PixelPusherDevicesController::moveSlider(Slider *slider, float value)
{
    if (!slider)
        return;
    slider->setValue(value);
    slider->update();
}

void PixelPusherDevicesController::setWhiteLevel(int level, bool fromWidget)
{
    // Values outside 0 to 255 are held to that range before they are stored or shown.
    level = qBound(0, level, 255);
    {
        QMutexLocker locker(&m_lock);
        m_whiteLevel = level;
    }
    // The table is updated outside m_lock. invalidateCorrection then has the registry take up the
    // new tables.
    m_whiteTable.setLevel(level);
    // A change that came from the slider does not move the slider again.
    if (!fromWidget)
        moveSlider(m_whiteSlider, level);
    m_registry->invalidateCorrection();
}

// Shared by the four gamma setters: it stores the value, rebuilds the given table, and moves the
// given slider unless the change came from it.
void PixelPusherDevicesController::setGlobalGamma(LookupTable &table, double &field, float gamma, Slider *slider,
                                                  bool fromWidget)
{
    {
        QMutexLocker locker(&m_lock);
        field = double(gamma);
    }
    table.setGamma(double(gamma));
    if (!fromWidget)
        moveSlider(slider, gamma);
    m_registry->invalidateCorrection();
}

void PixelPusherDevicesController::setGamma(float gamma, bool fromWidget)
{
    setGlobalGamma(m_gammaTable, m_gamma, gamma, m_gammaSlider, fromWidget);
}

void PixelPusherDevicesController::setRedGamma(float gamma, bool fromWidget)
{
    setGlobalGamma(m_redTable, m_redGamma, gamma, m_redSlider, fromWidget);
}

void PixelPusherDevicesController::setGreenGamma(float gamma, bool fromWidget)
{
    setGlobalGamma(m_greenTable, m_greenGamma, gamma, m_greenSlider, fromWidget);
}

void PixelPusherDevicesController::setBlueGamma(float gamma, bool fromWidget)
{
    setGlobalGamma(m_blueTable, m_blueGamma, gamma, m_blueSlider, fromWidget);
}

// Each pixel of each bound strip counts 765 units. For example, two strips of 100 pixels give
// 153000.
qint64 PixelPusherDevicesController::totalPixelPower()
{
    QMutexLocker locker(&m_lock);
    qint64 total = 0;
    for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
        if (!entry->device)
            continue;
        for (int i = 0; i < entry->device->stripCount(); ++i)
            total += qint64(entry->device->pixelsInStrip(i)) * 765;
    }
    return total;
}

void PixelPusherDevicesController::setPowerLimit(double fraction, bool fromWidget)
{
    // NaN or infinity counts as full power. Other values are held to the range 0 to 1.
    fraction = std::isfinite(fraction) ? qBound(0.0, fraction, 1.0) : 1.0;
    qint64 limit = -1;
    if (fraction < 1.0) {
        const qint64 full = totalPixelPower();
        // A limit of 0 would read as "no limit": the least budget stands for
        // a budget of nothing.
        limit = full > 0 ? qMax<qint64>(1, qint64(fraction * double(full))) : -1;
    }
    m_registry->setTotalPowerLimit(limit);
    // The slider shows percent: a fraction of 0.5 moves it to 50.
    if (!fromWidget)
        moveSlider(m_powerSlider, float(fraction * 100.0));
}

void PixelPusherDevicesController::setAutoThrottle(bool on)
{
    m_autoThrottle = on;
    if (m_autoThrottleBox) {
        // The blocker stops the checkbox's own signal from calling this setter again.
        const QSignalBlocker blocker(m_autoThrottleBox);
        m_autoThrottleBox->setChecked(on);
    }
    m_registry->setAutoThrottle(on);
}

void PixelPusherDevicesController::setLogCorrection(bool on)
{
    QMutexLocker locker(&m_lock);
    m_logCorrection = on;
    if (m_logCorrectionBox) {
        const QSignalBlocker blocker(m_logCorrectionBox);
        m_logCorrectionBox->setChecked(on);
    }
    // Each entry's chains are rebuilt, so the log table is added to them or taken out of them.
    for (PusherDeviceEntry *entry : qAsConst(m_entries))
        applyCorrection(entry);
}

// Strip settings -----------------------------------------------------------

void PixelPusherDevicesController::setStripPixelType(PusherDeviceEntry *entry, int strip, const PixelType &type)
{
    if (!entry || strip < 0 || strip >= MaxStripsServed)
        return;
    QMutexLocker locker(&m_lock);
    entry->strips[strip].pixelType = type;
    // Marks the entry as the project's: dropEntryIfBare keeps it when its controller goes away.
    entry->ownSettings = true;
}

void PixelPusherDevicesController::setStripPixelCount(PusherDeviceEntry *entry, int strip, int count)
{
    if (!entry || strip < 0 || strip >= MaxStripsServed)
        return;
    PixelMappingElement element;
    {
        QMutexLocker locker(&m_lock);
        // A count is held to the strip's capacity. The updated element is built under the lock and
        // sent out after the lock is let go.
        entry->strips[strip].pixelCount = qBound(0, count, PusherStrip::Capacity);
        entry->ownSettings = true;
        element = stripElement(*entry, strip);
    }
    emit choicedDevice(element);
}

void PixelPusherDevicesController::setStripStartPixel(PusherDeviceEntry *entry, int strip, int start)
{
    if (!entry || strip < 0 || strip >= MaxStripsServed)
        return;
    PixelMappingElement element;
    {
        QMutexLocker locker(&m_lock);
        // The start is held to the strip's last pixel, Capacity - 1.
        entry->strips[strip].startPixel = qBound(0, start, PusherStrip::Capacity - 1);
        entry->ownSettings = true;
        element = stripElement(*entry, strip);
    }
    emit choicedDevice(element);
}

void PixelPusherDevicesController::setStripWhiteLevel(PusherDeviceEntry *entry, int strip, int level)
{
    if (!entry || strip < 0 || strip >= MaxStripsServed)
        return;
    {
        QMutexLocker locker(&m_lock);
        PusherStripEntry &s = entry->strips[strip];
        s.whiteLevel = qBound(0, level, 255);
        entry->ownSettings = true;
        // The strip's table exists only once tables are built; until then the stored level is used
        // when they are.
        if (s.whiteTable)
            s.whiteTable->setLevel(s.whiteLevel);
    }
    m_registry->invalidateCorrection();
    refreshStripDialog(entry, strip);
}

void PixelPusherDevicesController::setStripGamma(PusherDeviceEntry *entry, int strip, double gamma)
{
    if (!entry || strip < 0 || strip >= MaxStripsServed)
        return;
    {
        QMutexLocker locker(&m_lock);
        PusherStripEntry &s = entry->strips[strip];
        s.gamma = gamma;
        entry->ownSettings = true;
        if (s.gammaTable)
            s.gammaTable->setGamma(gamma);
    }
    // Every strip's chain holds this table, so the registry is told that the correction has
    // changed.
    m_registry->invalidateCorrection();
    refreshStripDialog(entry, strip);
}

void PixelPusherDevicesController::setDeviceWhiteLevel(PusherDeviceEntry *entry, int level)
{
    if (!entry)
        return;
    {
        QMutexLocker locker(&m_lock);
        entry->deviceWhiteLevel = qBound(0, level, 255);
        entry->ownSettings = true;
        // The controller's table is built with its first record; before that only the stored level
        // changes.
        if (entry->deviceTable)
            entry->deviceTable->setLevel(entry->deviceWhiteLevel);
    }
    m_registry->invalidateCorrection();
}

void PixelPusherDevicesController::refreshStripDialog(const PusherDeviceEntry *entry, int strip)
{
    if (m_stripSettings->shows(entry, strip))
        m_stripSettings->refreshSliders();
}

// Devices and their tables --------------------------------------------------

void PixelPusherDevicesController::newDevice(const QString &mac)
{
    // The record may already be gone by the time the queued signal arrives; then only the count is
    // refreshed.
    if (const std::shared_ptr<PixelPusher> device = m_registry->pusher(mac))
        createPPDeviceItem(device);
    updateDeviceCount();
}

void PixelPusherDevicesController::createPPDeviceItem(const std::shared_ptr<PixelPusher> &device)
{
    QMutexLocker locker(&m_lock);
    const quint32 key = deviceKey(device->macText());
    PusherDeviceEntry *entry = m_entries.value(key);
    // An entry that already exists, from a load or an earlier sighting, keeps its settings and
    // strip count; the new record is only bound to it and gets its chains.
    if (entry) {
        entry->device = device;
        if (entry->tablesBuilt)
            applyCorrection(entry);
    } else {
        entry = createEntry(key);
        entry->device = device;
        // A new entry takes its strip count and pixel counts from what the controller announced.
        entry->stripCount = qMin(device->stripCount(), MaxStripsServed);
        for (int i = 0; i < entry->stripCount; ++i)
            entry->strips[i].pixelCount = device->pixelsInStrip(i);
    }
    // Tables are built once for each entry. Later records reuse them, through the applyCorrection
    // call above.
    if (!entry->tablesBuilt)
        buildTables(entry);
    registerDeviceAddresses(entry);
    if (m_panel)
        createDeviceBox(entry);
}

namespace {

// Each table has 256 entries. A missing one is built from the strip's stored settings, and an
// existing one is left as it is.
void ensureStripTables(PusherStripEntry &strip)
{
    if (!strip.gammaTable) {
        strip.gammaTable = std::make_unique<LookupTable>(256);
        strip.gammaTable->setGamma(strip.gamma);
    }
    if (!strip.whiteTable) {
        strip.whiteTable = std::make_unique<LookupTable>(256);
        strip.whiteTable->setLevel(strip.whiteLevel);
    }
}

} // namespace

void PixelPusherDevicesController::buildTables(PusherDeviceEntry *entry)
{
    entry->tablesBuilt = true;
    entry->deviceTable = std::make_unique<LookupTable>(256);
    entry->deviceTable->setLevel(entry->deviceWhiteLevel);
    // Only the served strips get tables, and only as many as the record has.
    const int strips = qMin(entry->device->stripCount(), MaxStripsServed);
    for (int i = 0; i < strips; ++i)
        ensureStripTables(entry->strips[i]);
    applyCorrection(entry);
}

void PixelPusherDevicesController::applyCorrection(PusherDeviceEntry *entry)
{
    QMutexLocker locker(&m_lock);
    if (!entry || !entry->device || !entry->deviceTable)
        return;
    const int strips = qMin(entry->device->stripCount(), MaxStripsServed);
    for (int i = 0; i < strips; ++i) {
        PusherStripEntry &s = entry->strips[i];
        ensureStripTables(s);
        // Every channel starts with the global white, the controller's white and the strip's
        // white, then log when it is on, then the global gamma. Red, green and blue then add their
        // own channel gamma and the strip's gamma; white adds only the strip's gamma.
        QList<LookupTable *> head{&m_whiteTable, entry->deviceTable.get(), s.whiteTable.get()};
        if (m_logCorrection)
            head << &m_logTable;
        head << &m_gammaTable;
        CorrectionChain red, green, blue, white;
        red.setTables(head + QList<LookupTable *>{&m_redTable, s.gammaTable.get()});
        green.setTables(head + QList<LookupTable *>{&m_greenTable, s.gammaTable.get()});
        blue.setTables(head + QList<LookupTable *>{&m_blueTable, s.gammaTable.get()});
        white.setTables(head + QList<LookupTable *>{s.gammaTable.get()});
        // The chains keep pointers to these tables, so the tables must outlive the strips' use of
        // them; dropEntryIfBare clears the chains before it deletes an entry.
        entry->device->strip(i)->setCorrectionChains(red, green, blue, white);
    }
}

void PixelPusherDevicesController::removeDevice(const QString &mac)
{
    {
        QMutexLocker locker(&m_lock);
        // The box is released later by the event loop. The labels and buttons go with it, so the
        // pointers to them are cleared now.
        if (PusherDeviceEntry *entry = m_entries.value(deviceKey(mac))) {
            if (entry->deviceBox) {
                forgetDeviceBox(entry->deviceBox);
                entry->deviceBox->deleteLater();
            }
            entry->infoLabel = nullptr;
            for (PusherStripEntry &s : entry->strips)
                s.button = nullptr;
            dropEntryIfBare(entry);
        }
    }
    updateDeviceCount();
}

void PixelPusherDevicesController::dropEntryIfBare(PusherDeviceEntry *entry)
{
    // The strip dialog may show it.
    if (entry->ownSettings || m_stripSettings->entry() == entry) {
        entry->deviceBox = nullptr;
        entry->device.reset();
        return;
    }
    m_entries.remove(entry->key);
    // The record may outlive the entry (a sender that has not ended yet):
    // its strips let go of the entry's tables first.
    if (entry->device) {
        for (int i = 0; i < entry->device->stripCount(); ++i)
            entry->device->strip(i)->setCorrectionChains({}, {}, {}, {});
    }
    entry->device.reset();
    // The panel's buttons of the entry go with its box, later: the entry
    // goes with them.
    if (QPointer<SlideBox> box = entry->deviceBox)
        connect(box, &QObject::destroyed, [entry] { delete entry; });
    else
        delete entry;
}

void PixelPusherDevicesController::updateDevice(const QString &mac)
{
    {
        QMutexLocker locker(&m_lock);
        PusherDeviceEntry *entry = m_entries.value(deviceKey(mac));
        // An entry that was removed or is not bound to a record is not refreshed.
        if (entry && entry->device)
            updateDeviceInfo(entry);
    }
    updateDeviceCount();
}

// Saved settings -------------------------------------------------------------

namespace {

// The widest range a gamma table takes.
double loadedGamma(const LoadedValues &told, const QString &what, double gamma)
{
    // Gammas are held to the range 0.001 to 10.
    return told.held(what, gamma, 0.001, 10.0, 1.0);
}

QString keyText(quint32 key)
{
    // Eight hexadecimal digits padded with zeros: key 0xabc reads "00000abc".
    return QString::number(key, 16).rightJustified(8, QLatin1Char('0'));
}

// The values a file holds, held to what the controls and the strips take:
// each change is told (before the controller's lock is taken).
void holdLoaded(qint32 &white, double (&gammas)[4], QVector<LoadedEntry> &loaded)
{
    using C = PixelPusherDevicesController;
    const LoadedValues common(C::tr("the Pixel Pusher devices"));
    white = common.held(C::tr("white level"), white, 0, 255);
    gammas[0] = loadedGamma(common, C::tr("gamma"), gammas[0]);
    gammas[1] = loadedGamma(common, C::tr("red gamma"), gammas[1]);
    gammas[2] = loadedGamma(common, C::tr("green gamma"), gammas[2]);
    gammas[3] = loadedGamma(common, C::tr("blue gamma"), gammas[3]);
    QSet<quint32> seen;
    for (LoadedEntry &entry : loaded) {
        const QString key = keyText(entry.key);
        const QString controller = C::tr("the Pixel Pusher controller with the key %1").arg(key);
        // Duplicates are only reported here. load applies the entries in file order, so the last
        // one listed wins.
        if (seen.contains(entry.key))
            LoadReport::tell(C::tr("The Pixel Pusher controller with the key %1 is in the file twice; the settings "
                                   "listed last were taken.")
                                 .arg(key));
        seen.insert(entry.key);
        // For example, 10 strips stored against the 8 served give "the other 2".
        if (entry.storedStrips > entry.strips.size())
            LoadReport::tell(C::tr("The Pixel Pusher controller with the key %1 has %2 strips in the file; the editor "
                                   "serves %3, and the settings of the other %4 were left out.")
                                 .arg(key)
                                 .arg(entry.storedStrips)
                                 .arg(entry.strips.size())
                                 .arg(entry.storedStrips - entry.strips.size()));
        entry.deviceWhiteLevel = LoadedValues(controller).held(C::tr("white level"), entry.deviceWhiteLevel, 0, 255);
        for (int i = 0; i < entry.strips.size(); ++i) {
            LoadedStrip &strip = entry.strips[i];
            const LoadedValues told(C::tr("strip %1 of %2").arg(i + 1).arg(controller));
            strip.whiteLevel = told.held(C::tr("white level"), strip.whiteLevel, 0, 255);
            strip.gamma = loadedGamma(told, C::tr("gamma"), strip.gamma);
            strip.pixelCount = told.held(C::tr("pixel count"), strip.pixelCount, 0, PusherStrip::Capacity);
            strip.startPixel = told.held(C::tr("start pixel"), strip.startPixel, 0, PusherStrip::Capacity - 1);
        }
    }
}

bool readEntries(QDataStream &stream, qint32 version, QVector<LoadedEntry> &entries)
{
    qint32 count = 0;
    stream >> count;
    // Key, device white level and strip count at least.
    if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, 12)) {
        RecordIO::refuse(stream, "PixelPusherDevicesController",
                         QStringLiteral("a count of %1 controllers does not fit the block").arg(count));
        return false;
    }
    const bool withStart = version >= PixelPusherDevicesController::StartPixelVersion;
    for (qint32 e = 0; e < count; ++e) {
        LoadedEntry entry;
        qint32 key = 0;
        qint32 strips = 0;
        stream >> key >> entry.deviceWhiteLevel >> strips;
        // A strip takes 16 bytes (qint32, double, qint32), or 20 with the start pixel, so a count
        // the remaining block cannot hold is refused before any strip is read.
        if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, strips, withStart ? 20 : 16)) {
            RecordIO::refuse(stream, "PixelPusherDevicesController",
                             QStringLiteral("a count of %1 strips does not fit the block").arg(strips));
            return false;
        }
        // Saved as qint32(key), so the cast back to quint32 gives back the same key.
        entry.key = quint32(key);
        entry.storedStrips = strips;
        for (qint32 i = 0; i < strips; ++i) {
            LoadedStrip strip;
            stream >> strip.whiteLevel >> strip.gamma >> strip.pixelCount;
            if (withStart)
                stream >> strip.startPixel;
            // Strips past the eighth are read and dropped.
            if (i < PixelPusherDevicesController::MaxStripsServed)
                entry.strips.append(strip);
        }
        // A read error in the strips ends the whole read; entries already read are not applied,
        // since load drops them.
        if (stream.status() != QDataStream::Ok)
            return false;
        entries.append(entry);
    }
    return true;
}

} // namespace

void PixelPusherDevicesController::save(QDataStream &stream)
{
    QMutexLocker locker(&m_lock);
    // The layout is the one load reads: the two switches, the white level, four gammas, then each
    // entry with its strips. The start pixel is always written.
    stream << m_autoThrottle << m_logCorrection << qint32(m_whiteLevel) << m_gamma << m_redGamma << m_greenGamma
           << m_blueGamma << qint32(m_entries.size());
    for (const PusherDeviceEntry *entry : qAsConst(m_entries)) {
        // Entries without a device are saved too, so a controller's settings survive sessions in
        // which it is away.
        stream << qint32(entry->key) << qint32(entry->deviceWhiteLevel) << qint32(entry->stripCount);
        for (int i = 0; i < entry->stripCount; ++i) {
            const PusherStripEntry &s = entry->strips[i];
            stream << qint32(s.whiteLevel) << s.gamma << qint32(s.pixelCount) << qint32(s.startPixel);
        }
    }
}

void PixelPusherDevicesController::load(QDataStream &stream, qint32 version)
{
    bool autoThrottle = false;
    bool logCorrection = false;
    qint32 white = 255;
    double gammas[4] = {1.0, 1.0, 1.0, 1.0};
    stream >> autoThrottle >> logCorrection >> white >> gammas[0] >> gammas[1] >> gammas[2] >> gammas[3];
    QVector<LoadedEntry> loaded;
    // Everything is read before anything is applied, so a broken block changes nothing. A failure
    // the stream has not flagged yet is flagged as corrupt data, so the caller sees it.
    if (stream.status() != QDataStream::Ok || !readEntries(stream, version, loaded)) {
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    // Values are held to their ranges and reported before the lock is taken.
    holdLoaded(white, gammas, loaded);
    QMutexLocker locker(&m_lock);
    setAutoThrottle(autoThrottle);
    setLogCorrection(logCorrection);
    setWhiteLevel(white, false);
    setGamma(float(gammas[0]), false);
    setRedGamma(float(gammas[1]), false);
    setGreenGamma(float(gammas[2]), false);
    setBlueGamma(float(gammas[3]), false);
    for (const LoadedEntry &l : qAsConst(loaded)) {
        // A key with no entry yet gets one now, and a controller announced later is bound to it.
        // Entries the file does not name keep their settings.
        PusherDeviceEntry *entry = m_entries.value(l.key);
        if (!entry)
            entry = createEntry(l.key);
        // The project's: it stays also while its device is away.
        entry->ownSettings = true;
        entry->deviceWhiteLevel = l.deviceWhiteLevel;
        // Only the served strips count; strips past them were dropped while reading.
        entry->stripCount = l.strips.size();
        for (int i = 0; i < l.strips.size(); ++i) {
            PusherStripEntry &s = entry->strips[i];
            s.whiteLevel = l.strips[i].whiteLevel;
            s.gamma = l.strips[i].gamma;
            s.pixelCount = l.strips[i].pixelCount;
            s.startPixel = l.strips[i].startPixel;
            // Entries without tables only store the values, and buildTables uses them when a
            // record arrives.
            if (entry->tablesBuilt) {
                ensureStripTables(s);
                s.whiteTable->setLevel(s.whiteLevel);
                s.gammaTable->setGamma(s.gamma);
                refreshStripDialog(entry, i);
            }
        }
        if (entry->deviceTable)
            entry->deviceTable->setLevel(entry->deviceWhiteLevel);
    }
    m_registry->invalidateCorrection();
    m_hold = false;
}
