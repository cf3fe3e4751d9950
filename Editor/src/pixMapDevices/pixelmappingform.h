#pragma once

#include "destinations/pixelframeconsumer.h"
#include "osc/osclistener.h"
#include "pixMapDevices/pixelmappingblock.h"
#include "pixMapDevices/pixelmappingelement.h"
#include "utils/loadreport.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class AutoPixelMappingProcess;
class AutomapScreen;
class ButtonWidget;
class PixelDeviceController;
class PixelDevicesView;
class PixelMapping;
class PixelMappingView;
class PixelSenderThread;
class QLabel;
class QOpenGLFramebufferObject;
class Sensor;
class WorkContext;

namespace Ui {
class PixelMappingForm;
}

// The window "Pixel mapping" and the controller of the pixel-mapping side:
// one record and one editor per sensor of the project, the devices panel
// with the two device switches, the sampling of every sensor once per
// rendered frame, the pixel sender, and the project's pixel-mapping block.
// The pixel output owns the one form, shows it when it starts, hides it when
// it stops and hands it every rendered frame. Everything here runs on the
// GUI thread; the sender reads the records' colours and bindings on its own.
class PixelMappingForm : public QWidget, public OSCListener, public PixelFrameConsumer
{
    Q_OBJECT

public:
    explicit PixelMappingForm(WorkContext *context, QWidget *parent = nullptr);
    ~PixelMappingForm() override;

    // The per-frame driver: every controller's beginFrame, one sampling pass
    // per sensor, every controller's endFrame; the caller's framebuffer
    // binding is restored. The frame's GL context must be current.
    void processFrame(QOpenGLFramebufferObject *frame) override;
    // What the pixel output's start and bring-to-front do.
    void showAndActivate() override;

    // What the rebuild timer runs, 400 ms after the last change of the
    // project's primitives or sensors: stops the sender, recreates every
    // record and editor, reads the block, starts a new sender.
    void rebuild();

    const QHash<int, PixelMapping *> &records() const { return m_records; }
    PixelMapping *record(int sensorId) const { return m_records.value(sensorId); }
    PixelDevicesView *devicesView() const { return m_devicesView; }
    // Not named sender(): that would hide QObject::sender() from the slots.
    PixelSenderThread *pixelSender() const { return m_sender; }
    ButtonWidget *dmxButton() const { return m_dmxButton; }
    ButtonWidget *pixelPusherButton() const { return m_pixelPusherButton; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QTimer *infoTimer() { return &m_infoTimer; }
    QTimer *rebuildTimer() { return &m_rebuildTimer; }
    int totalPixels() const { return m_totalPixels; }

public slots:
    void mhide() override;
    // Writes the block into the project's named blocks.
    void save();
    // Reads the block and restores bindings, switched pixels and devices.
    // False when the block is damaged: the records hold less than it.
    bool load();
    void changeCurrentDevice();
    void removingElementSlot(uint key);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // A sender that did not end in its bounded wait, with the records it
    // may still read: both are freed once it has finished.
    struct RetiredSender
    {
        PixelSenderThread *thread;
        QList<PixelMapping *> records;
    };
    // A camera scan that did not end in its bounded wait, with the screen
    // it reads (hidden, out of the layout): both go once it has ended.
    struct RetiredScan
    {
        AutoPixelMappingProcess *scan;
        QPointer<AutomapScreen> screen;
    };

    // What a change of the project's primitives does at once (the rebuild
    // follows after its delay): the records of sensors that went stop
    // sending, and their LEDs go dark.
    void primitivesChanged();
    // The LEDs the output drives: per binding slot, the element bound to a
    // sensor that exists, the one with the longest pixel list where several
    // sensors bind the slot.
    QHash<uint, PixelMappingElement> drivenElements() const;
    // After an edit of the bindings or the sensors: the LEDs no binding
    // writes any more go black on the wire; every other keeps the picture.
    void darkenUnbound();
    // Until a pass that took its copies of the bindings before now has
    // ended, at most SenderWaitMs; false when it goes on (a device call
    // blocks).
    bool waitForPass();
    // A sensor an undo or a redo brought back has no record until the
    // rebuild: it gets one at once, so that its LEDs take the picture in
    // the next frames.
    void takeBackSensors();
    void buildTopRow();
    void deviceSwitch(int type, ButtonWidget *button, bool on);
    void updateInfo();
    void stopSender();
    void startSender();
    // The load's report, held open for the block, is given (from the event
    // loop) once the block has been read.
    void giveLoadReport();
    void reapRetiredSenders();
    void rebuildRecords();
    void clearRecords();
    void addSensorRecord(Sensor *sensor);
    void addCameraSensorRecord(Sensor *sensor);
    PixelMappingElement cameraPointElement(int sensorId, int point, int *led) const;
    void hoverOnCameraSensor(int sensorId, int point);
    // Every controller's highlight ends: the pointer left what it hovered.
    void endHighlights();
    void clickOnCameraSensor(int sensorId, int point);
    void saveCameraMapping(int sensorId);
    // What a camera screen's Scan and Stop ask for; a screen is answered
    // with its completion even when no scan could start for it.
    void startScanning(AutomapScreen *screen);
    void stopScanning(const AutomapScreen *screen);
    // Stops a running scan and waits for its end, at most ScanWaitMs; false
    // when it goes on (a device call blocks): it is retired with its
    // screen, and the controllers it uses must stay.
    bool endScan();
    void reapRetiredScans();
    // The record's editor and camera screen leave the window.
    void detachEditors(PixelMapping *record);
    // The busiest device's frames a second.
    double outputRate() const;
    void insertEditor(QWidget *editor);
    void forgetController(PixelDeviceController *controller);
    void applyEntry(PixelMapping *record, const PixelMappingSensorEntry &entry, const Sensor *sensor);
    PixelMappingSensorEntry entryOf(const PixelMapping *record) const;
    // The record's bindings kept for when its sensor, gone now, comes back.
    void keepBindingsOfGone(const PixelMapping *record);
    // The kept entry without the bindings whose device was removed, or whose
    // device family was switched off, since the sensor went.
    PixelMappingSensorEntry withPresentDevices(PixelMappingSensorEntry entry) const;
    PixelDeviceController *blockController(int type);
    void clearFormerDevices();
    // The former project's devices that the block did not name go, as
    // they go when the new project has no block.
    void dropFormerDevices(const QList<int> &namedTypes);
    // Each switch shows whether its device family has a controller.
    void showSwitches();
    // Keys of named blocks one bit away from the pixel mapping's: its own
    // block, its name damaged.
    QStringList damagedBlockNames() const;
    // A file's entry for a sensor that it does not hold: its bindings have
    // nothing to take them, and go (logged, and noted in the load's report).
    void tellBindingsOfMissingSensor(const PixelMappingSensorEntry &entry) const;
    bool sensorExists(int sensorId) const;
    Sensor *sensorOf(int sensorId) const;

    // Editing handlers of a mapping view, looked up by sensor id when they
    // run (the record may have been rebuilt meanwhile).
    void connectViewHandlers(int sensorId, PixelMappingView *view);
    PixelMapping *viewRecord(int sensorId, const PixelMappingView *view) const;
    void bindSelection(PixelMapping *record, PixelMappingView *view, int dragDirection, int lineDirection);
    void relayElements(PixelMapping *record, PixelMappingView *view);
    void removeElementsAt(PixelMapping *record, PixelMappingView *view, int x, int y);
    void chooseElementAt(PixelMapping *record, PixelMappingView *view, int x, int y);
    void showPixelLeds(PixelMapping *record, PixelMappingView *view, int x, int y);
    void sendBlack(PixelMapping *record);
    void refreshMatrix(PixelMapping *record, const PixelMappingElement &current);

    Ui::PixelMappingForm *ui;
    int m_totalPixels = 0;
    WorkContext *m_context;
    PixelSenderThread *m_sender = nullptr;
    AutoPixelMappingProcess *m_scan = nullptr;
    // The screen the running scan reads and reports to.
    QPointer<AutomapScreen> m_scanScreen;
    QLabel *m_infoLabel = nullptr;
    ButtonWidget *m_pixelPusherButton = nullptr;
    ButtonWidget *m_dmxButton = nullptr;
    PixelDevicesView *m_devicesView = nullptr;
    QHash<int, PixelMapping *> m_records;
    QTimer m_rebuildTimer;
    QList<RetiredSender> m_retired;
    QList<RetiredScan> m_retiredScans;
    // "FPS output" follows the devices while the window shows, frames or not.
    QTimer m_infoTimer;
    // Set by a project load until the next rebuild: the records still
    // describe the former project, and a save now would write them over the
    // block just loaded.
    bool m_recordsStale = false;
    // The pixel output was stopped: no sender runs until it starts again.
    bool m_outputStopped = false;
    // Sensors whose "Send black" is down.
    QSet<int> m_heldBlack;
    // What drivenElements gave after the last edit: the LEDs that may show
    // a picture now.
    QHash<uint, PixelMappingElement> m_driven;
    // Each sensor's entry as the block last held it, kept after the sensor
    // is gone: an undo or redo brings a sensor back with the same id, and
    // its bindings with it (the undo states leave the block out). Forgotten
    // when the history is cleared (a load): nothing can bring them back then,
    // and the ids start over with the file.
    QHash<int, PixelMappingSensorEntry> m_lastEntries;
    // The devices the former project had, from a project change until the
    // rebuild that takes in the new one: a device switched on in between
    // belongs to the new project.
    QList<QPointer<PixelDeviceController>> m_formerDevices;
    // The report of a project file's load, held open from the load until
    // the rebuild that reads its block: what it cannot read is told with
    // the rest of the load.
    LoadReport::Deferral m_loadReport;
};
