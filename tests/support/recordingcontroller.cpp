/*
 * A pixel-device controller that records what it is asked to do instead of driving hardware:
 * element registrations, deliveries with timestamps and counts, LEDs lit by fills, and a log of
 * highlight, select, hold and other calls. A single mutex guards all recorded state, so output
 * threads and the test can use it at the same time. Sends and fills can be parked at a semaphore
 * gate: once blocked, each call releases blockedSend or blockedFill for the test to wait on, then
 * waits until unblockSends. RecordingControllerFactory installs itself as the devices view's
 * controller maker and preloads each new controller with the elements listed for its type.
 */
#include "recordingcontroller.h"

#include "pixMapDevices/pixeldevicesview.h"
#include "utils/recordio.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace orbeltest {

RecordingController::RecordingController(WorkContext *context, int type)
    : PixelDeviceController(context)
{
    m_type = type;
    // Timestamps of deliveries are nanoseconds since construction.
    m_clock.start();
}

RecordingController::~RecordingController()
{
    // The panel is made without a parent, so the controller deletes it; when initUI never ran the
    // pointer is null.
    delete m_panel;
}

PixelMappingElement RecordingController::addElement(qint64 deviceKey, qint32 index, qint32 pixelCount,
                                                    qint32 startPixel)
{
    PixelMappingElement element;
    element.controller = this;
    element.deviceKey = deviceKey;
    element.index = index;
    element.pixelCount = pixelCount;
    element.startPixel = startPixel;
    QMutexLocker lock(&m_mutex);
    m_elements.append(element);
    return element;
}

void RecordingController::sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element)
{
    bool wait = false;
    {
        QMutexLocker lock(&m_mutex);
        // While output is held, a send is dropped entirely: no delivery, count or total changes.
        if (m_held)
            return;
        wait = m_blocking;
    }
    // The flag is read under the lock, but the wait happens outside it, so unblockSends, which
    // takes the same mutex, can run while this thread is parked.
    if (wait) {
        blockedSend.release();
        m_gate.acquire();
    }
    Delivery delivery;
    // The LED count is the smaller of the pixel list's size and pixelCount, with a negative count
    // taken as 0: 10 pixels and a pixelCount of 16 give 10 LEDs.
    const int leds = qMin(element.pixels.size(), qMax(element.pixelCount, 0));
    delivery.leds.reserve(leds);
    for (int i = 0; i < leds; ++i)
        delivery.leds.append(element.ledColour(colours, i));
    QMutexLocker lock(&m_mutex);
    delivery.nanoseconds = m_clock.nsecsElapsed();
    // Deliveries are keyed by the element's hash, the same key that lastDelivery and deliveryCount
    // take.
    const uint key = qHash(element);
    m_last.insert(key, delivery);
    ++m_counts[key];
    ++m_total;
}

QWidget *RecordingController::initUI()
{
    // The panel is built once; elements added afterwards get no button.
    if (m_panel)
        return m_panel;
    m_panel = new QWidget;
    auto *layout = new QVBoxLayout(m_panel);
    const QList<PixelMappingElement> list = elements();
    for (const PixelMappingElement &element : list) {
        auto *button = new QPushButton(elementText(element), m_panel);
        connect(button, &QPushButton::clicked, this, [this, element] { emit choicedDevice(element); });
        layout->addWidget(button);
        // Buttons are indexed by the element's hash for elementWidget, which gives null for an
        // element without a button.
        m_buttons.insert(qHash(element), button);
    }
    return m_panel;
}

void RecordingController::highlight(const PixelMappingElement &element, int sensorPixel)
{
    // Logged only: no hold timer here, so deliveries go on.
    log(QStringLiteral("highlight %1 %2").arg(qHash(element)).arg(sensorPixel));
}

void RecordingController::endHighlight()
{
    log(QStringLiteral("end highlight"));
}

void RecordingController::blackElement(const PixelMappingElement &element)
{
    log(QStringLiteral("black %1").arg(qHash(element)));
}

QString RecordingController::elementText(const PixelMappingElement &element)
{
    return QStringLiteral("Recorder %1 element %2").arg(type()).arg(element.index);
}

QWidget *RecordingController::elementWidget(const PixelMappingElement &element)
{
    return m_buttons.value(qHash(element));
}

void RecordingController::selectElement(const PixelMappingElement &element)
{
    log(QStringLiteral("select %1").arg(qHash(element)));
    emit choicedDevice(element);
}

bool RecordingController::hasElementDevice(const PixelMappingElement &)
{
    return devicesPresent;
}

QList<PixelMappingElement> RecordingController::elements()
{
    QMutexLocker lock(&m_mutex);
    return m_elements;
}

void RecordingController::holdOutput()
{
    log(QStringLiteral("hold"));
    QMutexLocker lock(&m_mutex);
    m_held = true;
}

void RecordingController::releaseOutput()
{
    log(QStringLiteral("release"));
    QMutexLocker lock(&m_mutex);
    m_held = false;
}

void RecordingController::fillElement(const PixelMappingElement &element, QRgb colour)
{
    // The colour is logged as 8 hex digits with leading zeros, so 0xff00ff00 appears as ff00ff00.
    log(QStringLiteral("fillElement %1 %2").arg(qHash(element)).arg(colour, 8, 16, QLatin1Char('0')));
    bool wait = false;
    {
        QMutexLocker lock(&m_mutex);
        wait = m_blockingFills;
    }
    if (wait) {
        blockedFill.release();
        m_gate.acquire();
    }
    QMutexLocker lock(&m_mutex);
    for (int led = 0; led < element.pixelCount; ++led) {
        // A zero colour removes the LEDs instead of storing black, so litLeds holds only the lit
        // ones.
        if (colour)
            m_lit.insert(qMakePair(qHash(element), led), colour);
        else
            m_lit.remove(qMakePair(qHash(element), led));
    }
}

void RecordingController::fillPixel(const PixelMappingElement &element, int position, QRgb colour)
{
    log(QStringLiteral("fillPixel %1 %2 %3").arg(qHash(element)).arg(position).arg(colour, 8, 16, QLatin1Char('0')));
    QMutexLocker lock(&m_mutex);
    // All of the element's LEDs are cleared first, and then only the LED at position is lit, when
    // it is in range and the colour is not zero: position 3 of 8 in red leaves one entry.
    for (int led = 0; led < element.pixelCount; ++led)
        m_lit.remove(qMakePair(qHash(element), led));
    if (colour && position >= 0 && position < element.pixelCount)
        m_lit.insert(qMakePair(qHash(element), position), colour);
}

void RecordingController::setCorrectionEnabled(bool enabled)
{
    log(QStringLiteral("correction %1").arg(enabled ? 1 : 0));
}

QRgb RecordingController::litColour(uint key, int led) const
{
    QMutexLocker lock(&m_mutex);
    // An unlit LED reads as 0.
    return m_lit.value(qMakePair(key, led), 0);
}

QHash<QPair<uint, int>, QRgb> RecordingController::litLeds() const
{
    QMutexLocker lock(&m_mutex);
    return m_lit;
}

void RecordingController::save(QDataStream &stream)
{
    // Qt's container operator writes a 32-bit count before the values; load reads that same
    // layout.
    stream << setting << moreSettings;
}

void RecordingController::load(QDataStream &stream, qint32 version)
{
    loadedVersion = version;
    qint32 count = 0;
    stream >> setting >> count;
    // When the read fails or countFits refuses the count at 4 bytes per value, the stream is
    // marked corrupt and nothing is resized.
    if (stream.status() != QDataStream::Ok || !RecordIO::countFits(stream, count, 4)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    moreSettings.resize(count);
    for (qint32 &value : moreSettings)
        stream >> value;
}

void RecordingController::hideUI()
{
    log(QStringLiteral("hideUI"));
}

void RecordingController::beginFrame()
{
    ++beginFrames;
}

void RecordingController::endFrame()
{
    ++endFrames;
}

bool RecordingController::isReady(const PixelMappingElement &)
{
    return ready;
}

RecordingController::Delivery RecordingController::lastDelivery(uint key) const
{
    QMutexLocker lock(&m_mutex);
    return m_last.value(key);
}

int RecordingController::deliveryCount(uint key) const
{
    QMutexLocker lock(&m_mutex);
    return m_counts.value(key);
}

int RecordingController::totalDeliveries() const
{
    QMutexLocker lock(&m_mutex);
    return m_total;
}

QStringList RecordingController::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void RecordingController::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void RecordingController::blockSends()
{
    QMutexLocker lock(&m_mutex);
    m_blocking = true;
}

void RecordingController::blockFills()
{
    QMutexLocker lock(&m_mutex);
    m_blockingFills = true;
}

void RecordingController::unblockSends()
{
    {
        QMutexLocker lock(&m_mutex);
        m_blocking = false;
        m_blockingFills = false;
    }
    // The flags are cleared first so that no new call parks, then 1000 permits free every parked
    // send and fill.
    m_gate.release(1000);
}

void RecordingController::log(const QString &call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
}

// An element as a device offers it, tied to no controller; startPixel keeps its default.
PixelMappingElement offeredElement(qint64 deviceKey, qint32 index, qint32 pixelCount)
{
    PixelMappingElement element;
    element.deviceKey = deviceKey;
    element.index = index;
    element.pixelCount = pixelCount;
    return element;
}

RecordingControllerFactory::RecordingControllerFactory()
{
    PixelDevicesView::setControllerFactory([this](int type, WorkContext *context) -> PixelDeviceController * {
        // Any other type gets null from this factory.
        if (type != PixelDeviceController::PixelPusherType && type != PixelDeviceController::DMXType)
            return nullptr;
        auto *controller = new RecordingController(context, type);
        for (const PixelMappingElement &element : elementsOfType.value(type))
            controller->addElement(element.deviceKey, element.index, element.pixelCount, element.startPixel);
        // made keeps the latest controller of each type; a second one of the same type replaces
        // the first there.
        made.insert(type, controller);
        return controller;
    });
}

RecordingControllerFactory::~RecordingControllerFactory()
{
    // The installed function captures this, so it is removed when the factory is destroyed.
    PixelDevicesView::setControllerFactory(nullptr);
}

} // namespace orbeltest
