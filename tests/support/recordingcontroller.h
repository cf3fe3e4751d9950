#pragma once

#include "pixMapDevices/pixeldevicecontroller.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QVector>

#include <atomic>

class QPushButton;

namespace orbeltest {

// A device controller that stands in for LED hardware: it offers elements
// set by the test, keeps what it is sent (the colours per LED with the time
// they arrived) and logs every other call. The panel has one button per
// element; a click chooses it, as a fixture button of a real device panel.
class RecordingController : public PixelDeviceController
{
    Q_OBJECT

public:
    struct Delivery
    {
        QVector<QRgb> leds;
        qint64 nanoseconds = 0;
    };

    RecordingController(WorkContext *context, int type);
    ~RecordingController() override;

    // An element the controller offers (device key, index, start, LEDs).
    PixelMappingElement addElement(qint64 deviceKey, qint32 index, qint32 pixelCount, qint32 startPixel = 0);

    void sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element) override;
    QWidget *initUI() override;
    void highlight(const PixelMappingElement &element, int sensorPixel) override;
    void endHighlight() override;
    void blackElement(const PixelMappingElement &element) override;
    QString elementText(const PixelMappingElement &element) override;
    QWidget *elementWidget(const PixelMappingElement &element) override;
    void selectElement(const PixelMappingElement &element) override;
    bool hasElementDevice(const PixelMappingElement &element) override;
    QList<PixelMappingElement> elements() override;
    void holdOutput() override;
    void releaseOutput() override;
    // Lit LEDs are kept (litColour) for a virtual camera to show.
    void fillElement(const PixelMappingElement &element, QRgb colour) override;
    void fillPixel(const PixelMappingElement &element, int position, QRgb colour) override;
    void setCorrectionEnabled(bool enabled) override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, qint32 version) override;
    void hideUI() override;
    void beginFrame() override;
    void endFrame() override;
    bool isReady(const PixelMappingElement &element) override;

    // What the sender delivered, by element key: the latest and the count.
    Delivery lastDelivery(uint key) const;
    int deliveryCount(uint key) const;
    int totalDeliveries() const;
    // The calls other than sendPixels, as "name key [argument]", in order.
    QStringList calls() const;
    void clearCalls();
    // The colour that the fill operations left on LED led of the element
    // with the key; 0 when dark.
    QRgb litColour(uint key, int led) const;
    // Every lit LED: (element key, LED) to colour.
    QHash<QPair<uint, int>, QRgb> litLeds() const;

    // Settings written by save and read back by load.
    qint32 setting = 0;
    QVector<qint32> moreSettings;
    qint32 loadedVersion = -1;
    int beginFrames = 0;
    int endFrames = 0;
    std::atomic<bool> ready{true};
    // Elements whose device counts as present (hasElementDevice).
    bool devicesPresent = true;

    // From now on every sendPixels waits until unblockSends; blockedSend
    // is released once per send that starts waiting.
    void blockSends();
    void unblockSends();
    QSemaphore blockedSend;
    // The same for fillElement (a camera scan's call): blockedFill is
    // released once per fill that starts waiting, unblockSends lets it go.
    void blockFills();
    QSemaphore blockedFill;

private:
    void log(const QString &call);

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QList<PixelMappingElement> m_elements;
    QHash<uint, Delivery> m_last;
    QHash<uint, int> m_counts;
    QHash<QPair<uint, int>, QRgb> m_lit;
    int m_total = 0;
    QStringList m_calls;
    bool m_held = false;
    bool m_blocking = false;
    bool m_blockingFills = false;
    QSemaphore m_gate;
    QPointer<QWidget> m_panel;
    QHash<uint, QPointer<QPushButton>> m_buttons;
};

// An element a factory's controllers offer: device key, index, LEDs.
PixelMappingElement offeredElement(qint64 deviceKey, qint32 index, qint32 pixelCount);

// Makes recording controllers for the devices panel (both type codes) and
// keeps the last one made of each type.
class RecordingControllerFactory
{
public:
    RecordingControllerFactory();
    ~RecordingControllerFactory();

    // Elements every new controller of the type offers.
    QHash<int, QList<PixelMappingElement>> elementsOfType;
    QHash<int, QPointer<RecordingController>> made;
};

} // namespace orbeltest
