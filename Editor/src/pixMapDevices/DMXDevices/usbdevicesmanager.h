#pragma once

#include "ftdi/ftdiport.h"
#include "usb/usbtransport.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVector>
#include <QString>

#include <functional>
#include <memory>

class DMXDeviceBase;
class UsbLibDMXDevice;
class WorkContext;

// The DMX interfaces attached to the computer: the libusb ones (uDMX,
// Sunlite, Velleman, Eurolite), the DE USB DMX ones and the FTDI-based
// Enttec ones. It creates one object per physical interface the first time
// it sees it and keeps it for the rest of the run: an interface that is
// unplugged is marked disconnected (its sends do nothing, its holders are
// told through its signals) and is started again when it comes back.
//
// One process-wide instance (instance()), made by the first DMX output
// controller. Everything but the hot-plug handler runs on the GUI thread.
//
// The hot-plug handler runs inside the USB layer's event handling, where no
// transfer can finish: it only queues the notice. The GUI thread then marks
// the interfaces that left as disconnected and lists the bus again. Locks:
// the manager's lock guards its table alone and is never held while an
// interface is called (their locks and their USB calls come after it is let
// go), so neither the sender nor the window waits on the USB layer through
// it.
class UsbDevicesManager : public QObject
{
    Q_OBJECT

public:
    using TransportFactory = std::function<std::unique_ptr<UsbTransport>()>;
    using FtdiFactory = std::function<std::unique_ptr<FtdiBus>()>;
    // Settings key of the Sunlite firmware table file (none by default).
    static constexpr const char *SunliteFirmwareKey = "dmx/sunliteFirmware";

    // What the process-wide instance is made with (tests: fakes). Takes
    // effect for an instance made later.
    static void setBackendFactories(TransportFactory usb, FtdiFactory ftdi);
    static UsbDevicesManager *instance();
    static bool hasInstance();

    UsbDevicesManager(std::unique_ptr<UsbTransport> usb, std::unique_ptr<FtdiBus> ftdi, QObject *parent = nullptr);
    ~UsbDevicesManager() override;

    void setWorkContext(WorkContext *context) { m_context = context; }
    WorkContext *workContext() const { return m_context; }

    // Identifier -> display name of every interface connected and usable
    // now, in identifier order.
    QMap<unsigned int, QString> devices();
    // The interface with the key (low 32 bits) when its kind matches, else
    // the first of that kind; only kinds 200 .. 399.
    DMXDeviceBase *findDevice(int kind, qint64 key);
    // The object behind an identifier of devices(); null for none.
    DMXDeviceBase *device(unsigned int id) const;

    // The handler registered with the transport (event handling): queues
    // the notice for the GUI thread.
    int hotplugCallback(const UsbDevicePtr &device, UsbTransport::HotplugEvent event);

    // Vendor and product of every USB model the manager drives or programs,
    // the FTDI chips included: the driver table the udev rule must cover.
    struct Model
    {
        quint16 vendor;
        quint16 product;
        const char *name;
    };
    static QVector<Model> supportedModels();

signals:
    void devicesListChanged();

private:
    struct Notice
    {
        UsbDevicePtr device;
        UsbTransport::HotplugEvent event;
    };
    // GUI thread: the queued notices.
    void handleNotices();
    QList<DMXDeviceBase *> interfaces() const;
    QMap<quint32, UsbDevicePtr> enumerate();
    void addLibUsbDevices(QMap<unsigned int, QString> *list);
    // An interface without a serial number is known by its place on the
    // bus, which changes when it is plugged in again. A newcomer without one
    // takes up the object of an interface that went away when exactly one
    // such object looks the same (same model, no serial number, same maker
    // and product names), under the newcomer's identifier: its holders'
    // output goes on without the user choosing it again. Look-alikes that
    // cannot be told apart leave the newcomer an object of its own. Null
    // when there is no such object; *takenUp false when it could not start
    // now (then the device is not listed this time).
    UsbLibDMXDevice *takeUpReplugged(int kind, const UsbDevicePtr &device, unsigned int id, bool *takenUp);
    // Lists the bus again (a start was left for later).
    void relist();
    void addDeDevices(QMap<unsigned int, QString> *list);
    void addFtdiDevices(QMap<unsigned int, QString> *list);
    bool uploadSunliteFirmware();
    void insert(unsigned int id, DMXDeviceBase *device);

    std::unique_ptr<UsbTransport> m_usb;
    std::unique_ptr<FtdiBus> m_ftdi;
    WorkContext *m_context = nullptr;
    // Guards the table; read by other threads through device().
    mutable QMutex m_lock;
    QMap<unsigned int, DMXDeviceBase *> m_interfaces;
    // Notices from the event handling; its own lock, held for the queue alone.
    QMutex m_noticeLock;
    QList<Notice> m_notices;
};
