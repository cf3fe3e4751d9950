#pragma once

#include "artnet/artdmxpacer.h"
#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixeltype.h"
#include "utils/coalescingmailbox.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QRecursiveMutex>
#include <QTimer>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class ButtonWidget;
class DeviceRegistry;
class PixelPusher;
class PusherStrip;
class QCheckBox;
class QLabel;
class QVBoxLayout;
class SlideBox;
class Slider;
class StripSettings;
struct PusherDeviceEntry;

// The pixel mapping's LED controllers on the network: it finds them
// (through its registry), keeps settings per controller and strip whether
// the controller is present or not, writes the mapped colours into the
// strips, builds each strip's correction chains (white levels, gammas, an
// optional logarithmic curve), sets the power budget, answers OSC under
// "/orbel/pixelpusher" and saves its settings in the pixel-mapping block.
//
// Device key: Qt's qHash of the MAC text with seed 0; projects hold it.
//
// Threads: the panel, the registry's signals, highlight, save and load
// run on the GUI thread; isReady and sendPixels on the pixel sender; the
// camera scan holds, fills and releases from its own. The controller's
// recursive lock guards the entries; the strips' setters take their
// record's lock after it. The pixel sender calls in holding no other lock
// (a pixel-mapping record's lock is let go first), so the GUI thread may
// read the mapping while it holds this one. OSC handlers check their values on the OSC
// thread and hand the change to the GUI thread.
class PixelPusherDevicesController : public PixelDeviceController
{
    Q_OBJECT

public:
    static constexpr int MaxStripsServed = 8;
    static constexpr int HighlightHoldMs = 2000;
    // How long the controller's end waits for its black frames to go out.
    static constexpr int LastFrameWaitMs = 500;
    // A picture that stays goes out again after this long, as Art-Net
    // universes do: a controller that restarted, or that dropped a
    // datagram, gets it back without anything changing.
    static constexpr int KeepAliveMs = int(ArtDmxPacer::KeepAliveUs / 1000);
    // A controller no pass has served for this long is bound no more: the
    // end of a hold sends its strips itself.
    static constexpr int PassGoneMs = 250;
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;
    static constexpr int ExtraDelayMs = 3;
    // Blocks from this version on carry each strip's start pixel.
    static constexpr qint32 StartPixelVersion = 0x20102;
    static constexpr int MaxResetSeconds = 3600;
    // Controllers' OSC addresses are registered for at most this many
    // pairs of group and controller ordinals.
    static constexpr int MaxDeviceAddressSets = 256;
    static constexpr QRgb HighlightFirst = 0xFFFF0000;
    static constexpr QRgb HighlightOther = 0xFF0000FF;

    explicit PixelPusherDevicesController(WorkContext *context);
    ~PixelPusherDevicesController() override;

    static quint32 deviceKey(const QString &mac);

    // The clock of the refresh and of the passes (a steady one unless a
    // test sets its own; null restores it). Before the output runs.
    void setClock(Clock clock);

    void sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element) override;
    QWidget *initUI() override;
    // Lights the hovered LEDs over the picture, which every other LED keeps
    // (on the wire at once); the highlight ends after HighlightHoldMs, at
    // endHighlight or at the next highlight's start.
    void highlight(const PixelMappingElement &element, int sensorPixel) override;
    void endHighlight() override;
    void blackElement(const PixelMappingElement &element) override;
    void setCorrectionEnabled(bool enabled) override;
    void fillElement(const PixelMappingElement &element, QRgb colour) override;
    void fillPixel(const PixelMappingElement &element, int position, QRgb colour) override;
    QString elementText(const PixelMappingElement &element) override;
    QWidget *elementWidget(const PixelMappingElement &element) override;
    void selectElement(const PixelMappingElement &element) override;
    bool hasElementDevice(const PixelMappingElement &element) override;
    QList<PixelMappingElement> elements() override;
    void holdOutput() override;
    void releaseOutput() override;
    void stopOutput() override;
    // The strips keep their last frame over a load, as Art-Net universes
    // do: nothing goes out until the new project's passes (the pixel
    // mapping darkens what it no longer binds).
    void suspendOutputForLoad() override {}
    // The LEDs go black in the strip, and the controller gets its frame at
    // once.
    void darkenUnbound(const PixelMappingElement &element, int firstLed) override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, qint32 version) override;
    void hideUI() override;
    void endFrame() override;
    bool isReady(const PixelMappingElement &element) override;
    // The passes put the picture on the wire, as for Art-Net: a pass's end
    // makes a frame ready for every controller whose written strips it
    // changed, and for one whose last frame is KeepAliveMs old (not while
    // held). A controller with no strip written gets no frame.
    void beginPass() override;
    void endPass() override;
    // Frames a second that reached the busiest controller.
    double outputRate() const override;

    // Global settings. fromWidget false (OSC, load) also moves the slider.
    void setWhiteLevel(int level, bool fromWidget);
    void setGamma(float gamma, bool fromWidget);
    void setRedGamma(float gamma, bool fromWidget);
    void setGreenGamma(float gamma, bool fromWidget);
    void setBlueGamma(float gamma, bool fromWidget);
    // A fraction of the pixels' full power; 1 or more means no limit.
    void setPowerLimit(double fraction, bool fromWidget);
    void setAutoThrottle(bool on);
    void setLogCorrection(bool on);

    // Strip settings, from the strip dialog or OSC.
    void setStripPixelType(PusherDeviceEntry *entry, int strip, const PixelType &type);
    void setStripPixelCount(PusherDeviceEntry *entry, int strip, int count);
    void setStripStartPixel(PusherDeviceEntry *entry, int strip, int start);
    void setStripWhiteLevel(PusherDeviceEntry *entry, int strip, int level);
    void setStripGamma(PusherDeviceEntry *entry, int strip, double gamma);
    void setDeviceWhiteLevel(PusherDeviceEntry *entry, int level);

    // The strips' four chains from the current tables and the log switch.
    void applyCorrection(PusherDeviceEntry *entry);
    // Full power of every present strip: pixels x 765.
    qint64 totalPixelPower();
    void updateDeviceCount();
    void updateDeviceInfo(PusherDeviceEntry *entry);
    void collapseAll();
    void showStripSettings(PusherDeviceEntry *entry, int strip);
    // The element of a strip as the panel emits it.
    PixelMappingElement stripElement(const PusherDeviceEntry &entry, int strip) const;

    DeviceRegistry *registry() const { return m_registry; }
    PusherDeviceEntry *entry(quint32 key) const;
    QList<quint32> entryKeys() const;
    bool isHeld() const { return m_hold; }
    QTimer *holdTimer() { return &m_holdTimer; }
    QTimer *highlightTimer() { return &m_highlightTimer; }
    StripSettings *stripSettings() const { return m_stripSettings; }
    int whiteLevel() const;
    double gamma() const;
    double redGamma() const;
    double greenGamma() const;
    double blueGamma() const;

    // The panel's widgets while the panel exists.
    QWidget *panel() const;
    QLabel *countLabel() const;
    SlideBox *commonBox() const;
    ButtonWidget *collapseButton() const;
    QCheckBox *autoThrottleBox() const;
    QCheckBox *logCorrectionBox() const;
    Slider *powerSlider() const;
    Slider *whiteSlider() const;
    Slider *gammaSlider() const;
    Slider *redSlider() const;
    Slider *greenSlider() const;
    Slider *blueSlider() const;
    SlideBox *groupBox(int group) const;
    QWidget *deviceBox(int group, int controller) const;

public slots:
    void newDevice(const QString &mac);
    void removeDevice(const QString &mac);
    void updateDevice(const QString &mac);

private:
    // Every strip of every controller to black (under m_lock).
    void clearStrips();
    // Waits, at most LastFrameWaitMs in all, until the frames made ready
    // have gone out. GUI thread, under no lock.
    void sendPendingFrames();
    // What the strips hold goes out with the devices' next frame (under
    // m_lock).
    void markFramesReady();
    void markFrameReady(PusherDeviceEntry *entry);
    // What the device's next frame would carry: nothing (no strip is
    // written), the picture of its last frame, or a changed one.
    enum class Picture { None, Same, Changed };
    static Picture pictureOf(const PixelPusher &device);
    // Every strip shows what is written again (under m_lock); whether one
    // was lit.
    bool clearHighlights();
    qint64 now() const { return m_clock(); }
    PusherDeviceEntry *entryOf(const PixelMappingElement &element) const;
    // The strip of the element when its entry has a device and the strip
    // is served; null otherwise. Under the lock.
    static PusherStrip *servedStrip(const PusherDeviceEntry &entry, int strip);
    PusherDeviceEntry *createEntry(quint32 key);
    // An entry whose device went and that holds nothing of its own is let
    // go (once its panel widgets are gone). Under the lock.
    void dropEntryIfBare(PusherDeviceEntry *entry);
    // The entry of the device last seen with the ordinals of an address
    // base; null when it is gone.
    PusherDeviceEntry *addressOwner(const QString &base) const;
    void createPPDeviceItem(const std::shared_ptr<PixelPusher> &device);
    void buildTables(PusherDeviceEntry *entry);
    void registerGlobalAddresses();
    void registerDeviceAddresses(PusherDeviceEntry *entry);
    void createDeviceBox(PusherDeviceEntry *entry);
    // A device box leaves the panel's tables, and its group's box goes with
    // the group's last device: ordinals from the network make no widgets
    // that stay.
    void forgetDeviceBox(SlideBox *box);
    SlideBox *groupBoxFor(int group);
    QWidget *createCommonSettings();
    Slider *createSlider(QWidget *parent, const QString &caption, float minimum, float maximum, float value);
    void setGlobalGamma(LookupTable &table, double &field, float gamma, Slider *slider, bool fromWidget);
    void moveSlider(Slider *slider, float value);
    void startHoldTimer(int ms);
    // Runs f on the GUI thread: at once there, queued from elsewhere.
    void onGuiThread(std::function<void()> f);
    // On the OSC thread: the handler runs with the message's first argument
    // on the GUI thread; its false logs the value as refused.
    void postChecked(OSCMessage *message, std::function<bool(const QVariant &)> handler);
    bool projectLoading() const;
    void refreshStripDialog(const PusherDeviceEntry *entry, int strip);

    mutable QRecursiveMutex m_lock;
    QMap<quint32, PusherDeviceEntry *> m_entries;
    // Controllers' OSC addresses, by the base of their ordinals: the key of
    // the device each answers, and every full address registered (each
    // once, so its help line too). Under the lock.
    QHash<QString, quint32> m_addressOwners;
    QSet<QString> m_deviceAddresses;
    bool m_addressCapTold = false;
    DeviceRegistry *m_registry = nullptr;
    std::atomic<bool> m_hold{false};
    // Ends a hold asked for a time (OSC's ready-for-reset).
    QTimer m_holdTimer;
    QTimer m_highlightTimer;
    // A hold's end clears the strips (what it lit and no binding writes goes
    // black), and no frame may go out before a pass has written the bound
    // LEDs over them again: that would flash the whole fixture black. Each
    // clearing counts up; only a pass that began after the last one makes
    // frames ready.
    std::atomic<quint64> m_clearings{0};
    quint64 m_passClearings = 0; // the pixel sender's own
    // When a pass last began, on the clock (under m_lock).
    qint64 m_lastPassMs = std::numeric_limits<qint64>::min() / 2;
    QElapsedTimer m_steadyClock;
    Clock m_clock;
    int m_whiteLevel = 255;
    double m_gamma = 1.0;
    double m_redGamma = 1.0;
    double m_greenGamma = 1.0;
    double m_blueGamma = 1.0;
    bool m_autoThrottle = false;
    bool m_logCorrection = false;
    LookupTable m_logTable;
    LookupTable m_whiteTable;
    LookupTable m_gammaTable;
    LookupTable m_redTable;
    LookupTable m_greenTable;
    LookupTable m_blueTable;
    StripSettings *m_stripSettings = nullptr;
    CoalescingMailbox m_oscMailbox{QStringLiteral("OSC"), CoalescingMailbox::DefaultCapacity, this};

    QPointer<QWidget> m_panel;
    QPointer<QVBoxLayout> m_panelLayout;
    QPointer<QLabel> m_countLabel;
    QPointer<SlideBox> m_commonBox;
    QPointer<ButtonWidget> m_collapseButton;
    QPointer<QCheckBox> m_autoThrottleBox;
    QPointer<QCheckBox> m_logCorrectionBox;
    QPointer<Slider> m_powerSlider;
    QPointer<Slider> m_whiteSlider;
    QPointer<Slider> m_gammaSlider;
    QPointer<Slider> m_redSlider;
    QPointer<Slider> m_greenSlider;
    QPointer<Slider> m_blueSlider;
    QMap<int, QPointer<SlideBox>> m_groupBoxes;
    QMap<int, QMap<int, QPointer<QWidget>>> m_deviceBoxes;
};
