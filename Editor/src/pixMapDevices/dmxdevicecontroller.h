#pragma once

#include "GUI/popupbuttonwidget.h"
#include "GUI/slidebox.h"
#include "pixMapDevices/pixeldevicecontroller.h"
#include "pixMapDevices/pixeltype.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRecursiveMutex>
#include <QVBoxLayout>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <limits>

class DMXDeviceBase;
class DMXDeviceHolder;
class QLabel;
class QTimer;
struct DMXFixture;

// The pixel-mapping output that drives LED fixtures through DMX interfaces:
// a table of holders (one interface each, with its fixtures), the
// conversion of sampled colours into channel bytes, the DMX panel, and the
// holders' part of the pixel-mapping block.
//
// sendPixels runs on the pixel sender thread; the fills, holding and the
// element list may run on a camera scan's thread; the rest on the GUI
// thread. The controller's lock guards the holder tables, then a holder's
// fixture lock its fixtures, then its output lock the call into its
// interface (see write). Every thread takes them in that order; none is
// held while a signal is emitted or a button clicked, and holders leave
// the tables before they are freed.
class DMXDeviceController : public PixelDeviceController
{
    Q_OBJECT

public:
    static constexpr int HoldMs = 2000;
    // What the passes wrote counts as the picture of bound LEDs while the
    // last pass is no older than this: a fixture no pass writes any more
    // is bound no more.
    static constexpr int PassGoneMs = 250;
    // Milliseconds of a steady clock: when a highlight's hold ends.
    using Clock = std::function<qint64()>;

    explicit DMXDeviceController(WorkContext *context);
    ~DMXDeviceController() override;

    // The clock the hold is measured on (a steady one unless a test sets
    // its own; null restores it). Before the output runs.
    void setClock(Clock clock);

    void sendPixels(const QVector<QRgb> &colours, const PixelMappingElement &element) override;
    QWidget *initUI() override;
    // While a highlight lasts the passes go on writing every channel it
    // did not light; a camera scan's hold keeps them all off the wire.
    void highlight(const PixelMappingElement &element, int sensorPixel) override;
    void endHighlight() override;
    void blackElement(const PixelMappingElement &element) override;
    // The channels go black in the picture too, so that no hold's end
    // brings them back.
    void darkenUnbound(const PixelMappingElement &element, int firstLed) override;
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
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, qint32 version) override;
    // The busiest interface's frames a second.
    double outputRate() const override;
    void beginPass() override;
    void endPass() override;
    void stopOutput() override;
    // The interfaces keep their last frame: load darkens the ones it does
    // not read again.
    void suspendOutputForLoad() override {}

    // The bytes of one colour for a channel order (letter by letter), with
    // the holder's corrections unless corrected is false.
    static void channelsFromColor(DMXDeviceHolder *holder, unsigned char *out, const PixelType &type, QRgb colour,
                                  bool corrected);

    void addHolder(DMXDeviceHolder *holder);
    void clearHolders();
    // Whether two interfaces put their frames on the same wire: the same
    // object (a USB interface that the manager hands out again), or the
    // same kind and key and, for Art-Net, the same adapter and destination.
    static bool drivesSameOutput(const DMXDeviceBase *a, const DMXDeviceBase *b);
    // "+ArtNet": a holder with a new Art-Net interface.
    DMXDeviceHolder *addArtNetHolder();
    // An entry of the "+USB DMX" list.
    DMXDeviceHolder *addUsbHolder(unsigned int deviceId);

    QList<int> holderIds() const;
    DMXDeviceHolder *holder(int id) const;
    SlideBox *holderBox(int id) const;
    bool isHeld() const { return m_hold.load(); }
    QTimer *holdTimer() const { return m_holdTimer; }
    ButtonWidget *artNetButton() const { return m_artNetButton; }
    PopupButtonWidget *usbButton() const { return m_usbPopup; }

public slots:
    void choicedDeviceSlot(PixelMappingElement element);
    void removingElementSlot(PixelMappingElement element);
    void hoverFixtureSlot(PixelMappingElement element, bool hovered);
    void removingDeviceSlot();

private:
    // The four combined tables of a holder, taken once per run of pixels;
    // empty tables pass values through.
    struct Corrections
    {
        QVector<quint8> red, green, blue, white;
    };
    static Corrections corrections(DMXDeviceHolder *holder, bool corrected);
    static void convert(const Corrections &tables, unsigned char *out, const PixelType &type, QRgb colour);

    // What the controller last wrote into each channel of one holder's
    // interface. A universe goes out from here, all of it that changed at
    // once, so a fixture not written in the same pass keeps its last
    // values rather than going out blank. Under the controller's lock.
    struct HolderOutput
    {
        std::array<unsigned char, 512> channels{};
        // Written and not sent yet: [dirtyLow, dirtyHigh).
        int dirtyLow = 512;
        int dirtyHigh = 0;
        // Every channel ever written since the output last stopped.
        int everLow = 512;
        int everHigh = 0;
        // Lit by a highlight or a fill; when the hold ends they go back to
        // the picture where a binding writes them, else to black.
        std::bitset<512> lit;
        // What the passes write, also while a hold keeps it off the wire:
        // the values, the channels the last whole pass wrote (bound), and
        // those the pass under way has written so far.
        std::array<unsigned char, 512> picture{};
        std::bitset<512> bound;
        std::bitset<512> written;
        void markDirty(int low, int high);
    };
    enum class WriteKind { Pass, Fill, Unbound };

    DMXFixture *fixtureOf(const PixelMappingElement &element, DMXDeviceHolder **holder = nullptr) const;
    // Converts into a buffer of the element's fixture (convert returns the
    // end of the bytes it filled and may move their start, its last
    // argument, from 0) and writes them into the holder's channels; a fill
    // goes out at once, a write of a pass at the pass's end, and unbound
    // channels at once unless a pass is under way.
    template<typename Convert>
    void write(const PixelMappingElement &element, Convert convert, WriteKind kind);
    // Sends what changed of the holder's channels (the last of the output
    // when last is set: the interface then stays silent). Called with the
    // controller's lock held by locker; returns with it let go.
    void flush(QMutexLocker &locker, DMXDeviceHolder *holder, bool last = false);
    // Every holder's changes go out; under no lock.
    void flushAll();
    qint64 now() const { return m_clock(); }
    // Whether a highlight's hold has lasted its time.
    bool holdIsDue() const;
    // The hold timer's expiry: ends the hold when its time is over by the
    // clock, else waits again. GUI thread.
    void holdTimerExpired();
    // One black frame over what the holder's interface was sent, then
    // silence. GUI thread.
    void blackOut(DMXDeviceHolder *holder);
    void fill(const PixelMappingElement &element, QRgb colour, int onlyPixel);
    // The LED at position to the colour, the fixture's other channels as
    // they are.
    void lightPixel(const PixelMappingElement &element, int position, QRgb colour);
    void setBoxTitle(SlideBox *box, DMXDeviceHolder *holder);
    // After a load: the fixture chosen before it if it was read again (ids
    // are kept in the file), else the last holder's.
    void chooseAfterLoad(const PixelMappingElement &before, DMXDeviceHolder *lastRead);
    // The holders a load replaces: out of the tables (no send finds them),
    // their outputs' records kept until they go.
    struct FormerHolders
    {
        QList<DMXDeviceHolder *> holders;
        QList<QPointer<SlideBox>> boxes;
    };
    FormerHolders takeHolders();
    // After a load: the former holders whose interfaces no holder drives
    // now get their black frame, then all of them go.
    void dropFormerHolders(const FormerHolders &former);

    QPointer<QWidget> m_panel;
    QPointer<QVBoxLayout> m_holderListLayout;
    QPointer<QLabel> m_title;
    QPointer<ButtonWidget> m_artNetButton;
    QPointer<PopupButtonWidget> m_usbPopup;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_correctionDisabled{false};
    std::atomic<bool> m_inPass{false};
    // Set by stopOutput until a pass, a highlight or a hold runs the
    // output again: fills meanwhile change the channels but send nothing.
    std::atomic<bool> m_stopped{false};
    QTimer *m_holdTimer;
    // When a highlight's hold ends on the clock; NoDeadline while a hold
    // lasts until released (a camera scan's) or none is held.
    static constexpr qint64 NoDeadline = std::numeric_limits<qint64>::max();
    std::atomic<qint64> m_holdUntil{NoDeadline};
    QElapsedTimer m_steadyClock;
    Clock m_clock;
    // When a pass last wrote or began, on the clock. Under the lock.
    qint64 m_lastPassMs = std::numeric_limits<qint64>::min() / 2;
    QHash<const DMXDeviceHolder *, HolderOutput> m_outputs;
    QHash<int, DMXDeviceHolder *> m_holders;
    // The boxes are the panel's children: they may go with it first.
    QHash<int, QPointer<SlideBox>> m_holderBoxes;
    mutable QRecursiveMutex m_lock;
    // GUI thread. The fixture last told as chosen; while holders are read
    // their choices are not told: they carry provisional ids.
    PixelMappingElement m_lastChoice;
    bool m_loading = false;
};
