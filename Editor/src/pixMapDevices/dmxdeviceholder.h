#pragma once

#include "GUI/slider.h"
#include "processors/parameter.h"
#include "pixMapDevices/correctionchain.h"
#include "pixMapDevices/dmxfixture.h"
#include "pixMapDevices/lookuptable.h"
#include "pixMapDevices/pixelmappingelement.h"
#include "utils/ratewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QVBoxLayout>

class DMXDeviceBase;
class QWidget;
class SlideBox;
class WorkContext;

// One DMX output of the DMX controller: an interface (or none), the
// fixtures it feeds and the colour corrections shared by them, with its
// widget in the DMX panel and its saved block.
//
// GUI thread, but for the controller's conversions, which read the
// fixtures, the interface and the chains under fixtureLock and then send
// through the interface under outputLock.
//
// Lock order (the controller's lock comes first): fixtureLock, then
// outputLock, then the interface's own lock. The holder emits no signal and
// touches no widget while it holds fixtureLock: the receivers reach the
// pixel mapping and the controllers, which the pixel sender locks in this
// order.
class DMXDeviceHolder : public QObject
{
    Q_OBJECT

public:
    // The default fixture: 170 RGB pixels from DMX channel 1.
    static constexpr int DefaultPixels = 170;

    DMXDeviceHolder(WorkContext *context, DMXDeviceBase *device);
    ~DMXDeviceHolder() override;

    QWidget *buildWidget();
    SlideBox *createSettingsBox();
    void createFixtureWidget(DMXFixture *fixture);
    void updateFixtureCaption(DMXFixture *fixture);
    QString elementText(int fixtureKey);
    PixelMappingElement makeElement(int fixtureKey) const;
    void addFixture(int startChannel, int pixels);
    // A frame went out through the interface (under outputLock); counted
    // here for an interface that does not pace its own output.
    void countFrame(const DMXDeviceBase *device);
    // Frames a second that went out in the last second.
    double outputRate() const;
    void deleteFixture();
    void clearFixtures();

    void setWhiteLevel(int level, bool fromWidget);
    void setGamma(double g, bool fromWidget);
    void setRedGamma(double g, bool fromWidget);
    void setGreenGamma(double g, bool fromWidget);
    void setBlueGamma(double g, bool fromWidget);
    void setLogCorrection(bool on);

    void save(QDataStream &stream);
    // Reads the block. A value out of range is held to its range; a fixture
    // count past the bytes left, or an interface kind whose settings cannot
    // be placed, fails the stream with a logged reason (false) so that the
    // blocks after it are not misread.
    bool load(QDataStream &stream, int version);

    int id = 0;
    bool deviceSelectable = true;
    int currentFixture = -1;
    // Set as the last fixture's removal takes the device with it: the
    // device's own removal gives its LEDs their black frame. GUI thread.
    bool leaving = false;

    DMXDeviceBase *device() const;
    QWidget *widget() const { return m_widget; }
    QComboBox *deviceCombo() const { return m_combo; }
    QCheckBox *logCheckBox() const { return m_logBox; }
    Slider *whiteSlider() const { return m_whiteSlider; }
    Slider *gammaSlider() const { return m_gammaSlider; }
    Slider *redSlider() const { return m_redSlider; }
    Slider *greenSlider() const { return m_greenSlider; }
    Slider *blueSlider() const { return m_blueSlider; }

    int whiteLevel() const { return m_whiteLevel; }
    double gamma() const { return m_gamma; }
    double redGamma() const { return m_redGamma; }
    double greenGamma() const { return m_greenGamma; }
    double blueGamma() const { return m_blueGamma; }
    bool logCorrection() const { return m_log; }

    // Guards fixtures, the records, the interface pointer and the chains.
    QRecursiveMutex fixtureLock;
    // Held around every call into the interface (sendDMX), taken before
    // fixtureLock is let go; whoever frees or replaces the interface takes
    // it first, so that no send is still inside it.
    QMutex outputLock;
    QMap<int, DMXFixture *> fixtures;
    CorrectionChain redChain;
    CorrectionChain greenChain;
    CorrectionChain blueChain;
    CorrectionChain whiteChain;

signals:
    void titleChanged();
    void choicedDevice(PixelMappingElement element);
    void hoverDevice(PixelMappingElement element, bool hovered);
    void removingElement(PixelMappingElement element);
    void removingDevice();

public:
    // Tells the fixture chosen now again (after the holder's id changed).
    void emitCurrentChoice();

public slots:
    void deviceChanged(int index);
    void addFixtureButonClick();

private:
    void takeDevice(DMXDeviceBase *device);
    void clearDeviceArea();
    void fillDeviceCombo(qint64 key, bool upperHalfMustBeZero);
    void invalidateChains();
    void fillChains();
    void dropFixture(int key);
    // The fixture's widgets leave the list (outside fixtureLock).
    static void dropWidgets(DMXFixture *fixture);
    // Waits for a send that may be inside the interface.
    void waitForOutput();
    bool skipSettings(QDataStream &stream, int kind, int version);

    WorkContext *m_context;
    DMXDeviceBase *m_device = nullptr;
    QPointer<QWidget> m_widget;
    QPointer<QComboBox> m_combo;
    QPointer<QWidget> m_comboRow;
    // Inside the widget, which the controller's panel may delete first.
    QPointer<QVBoxLayout> m_deviceArea;
    QPointer<QVBoxLayout> m_fixtureList;
    QPointer<QWidget> m_addButton;

    int m_whiteLevel = 255;
    double m_gamma = 1.0;
    double m_redGamma = 1.0;
    double m_greenGamma = 1.0;
    double m_blueGamma = 1.0;
    bool m_log = false;

    LookupTable *m_whiteTable;
    LookupTable *m_gammaTable;
    LookupTable *m_redTable;
    LookupTable *m_greenTable;
    LookupTable *m_blueTable;
    LookupTable *m_logTable;

    QPointer<QCheckBox> m_logBox;
    QPointer<Slider> m_whiteSlider;
    QPointer<Slider> m_gammaSlider;
    QPointer<Slider> m_redSlider;
    QPointer<Slider> m_greenSlider;
    QPointer<Slider> m_blueSlider;

    RateWindow m_frames;
};
