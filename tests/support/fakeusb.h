#pragma once

#include "portstall.h"
#include "usb/usbtransport.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orbeltest {

class FakeUsbTransport;

// One transfer a fake device received, as the host sent it.
struct UsbTransferRecord
{
    enum Kind { Control, Bulk, Interrupt };
    Kind kind = Control;
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;
    quint8 endpoint = 0;
    QByteArray data;
    unsigned timeoutMs = 0;
};

// A USB DMX box as the host sees it through the transport: descriptors,
// strings, and transfers it records and answers as the device would. While
// unplugged every handle operation fails with "no device".
//
// Kernel drivers as Linux has them: an interface named in kernelDrivers is
// bound to that driver until detached; claiming it fails with Busy, and so
// does a new configuration while any interface is bound or claimed. A new
// configuration binds the drivers again, as the kernel's probing does.
class FakeUsbDevice : public UsbDevice, public std::enable_shared_from_this<FakeUsbDevice>
{
public:
    FakeUsbDevice(quint16 vendor, quint16 product, const QString &serial = QString());

    int deviceDescriptor(UsbDeviceDescriptor *descriptor) override;
    int configDescriptor(int index, UsbConfigDescriptor *descriptor) override;
    int busNumber() override { return bus; }
    int deviceAddress() override { return address; }
    const void *identity() const override { return this; }
    std::unique_ptr<UsbHandle> open(int *error) override;

    QVector<UsbTransferRecord> transfers() const;
    int transferCount() const;
    QStringList calls() const;
    void clearRecords();
    void record(const UsbTransferRecord &transfer);
    void call(const QString &what);

    // Kernel drivers: interface number -> driver bound now.
    QMap<int, QString> boundDrivers() const;
    void setKernelDrivers(const QMap<int, QString> &drivers);

    quint16 vendor;
    quint16 product;
    QString serial;
    QString manufacturer = QStringLiteral("Fake maker");
    QString productName = QStringLiteral("Fake DMX");
    int bus = 1;
    int address = 7;
    UsbConfigDescriptor config;
    bool descriptorFails = false;
    int openError = 0;
    int claimError = 0;
    int setConfigurationError = 0;
    int activeConfigError = 0;
    int configError = 0;
    // Where kernel drivers do not exist (not Linux).
    bool kernelDriversUnsupported = false;
    std::atomic<int> activeConfiguration{1};
    // Result of every transfer while present (0 or an error); control
    // transfers answer with the length on 0.
    std::atomic<int> transferResult{0};
    std::atomic<bool> present{true};
    std::atomic<int> openHandles{0};
    // Transfers and string reads (control transfers too) pass through it.
    PortStall stall;
    // Set by the bus it is plugged into: transfers, opening and closing
    // follow its event handling.
    std::atomic<FakeUsbTransport *> transport{nullptr};

private:
    friend class FakeUsbHandle;

    mutable QMutex m_lock;
    QVector<UsbTransferRecord> m_transfers;
    int m_transferCount = 0;
    QStringList m_calls;
    // Drivers the device's configuration binds, and those bound now.
    QMap<int, QString> m_drivers;
    QMap<int, QString> m_bound;
    QVector<int> m_claimed;
};

using FakeUsbDevicePtr = std::shared_ptr<FakeUsbDevice>;

// The bus, with libusb's rules for its event handling: hot-plug notices run
// on its own event thread, one at a time, and while one runs that thread is
// "handling events". A synchronous transfer cannot finish then (libusb
// completes it only through event handling), so it waits until the thread
// is free; opening and closing a handle wait the same way (libusb takes the
// event lock for them) unless they come from the event thread itself. A
// transfer from the event thread never finishes in libusb: here it counts as
// a violation and fails. A wait that lasts past a generous bound is a
// deadlock: it counts, and the operation fails, so a test reports it rather
// than hang.
class FakeUsbTransport : public UsbTransport
{
public:
    FakeUsbTransport();
    ~FakeUsbTransport() override;

    bool isValid() const override { return true; }
    QList<UsbDevicePtr> deviceList() override;
    int registerHotplug(HotplugHandler handler) override;
    void deregisterHotplug() override;

    // Puts the device on the bus (or takes it off) at once; with notify the
    // notice follows on the event thread.
    void plug(const FakeUsbDevicePtr &device, bool notify = true);
    void unplug(const FakeUsbDevicePtr &device, bool notify = true);
    bool hotplugRegistered() const;
    // Waits until every notice given so far was handled; false after ms.
    bool waitForNotices(int ms);

    // For the fake handles: returns false (and counts) when the wait failed.
    bool waitUntilEventsFree(bool isTransfer);
    int violations() const { return m_violations.load(); }
    int deadlocks() const { return m_deadlocks.load(); }
    // Transfers waiting for the event thread now.
    int waitingTransfers() const { return m_waiting.load(); }

    int hotplugResult = 0;
    // How long a transfer waits for the event thread before it counts as a
    // deadlock.
    int deadlockMs = 20000;

private:
    struct Notice
    {
        FakeUsbDevicePtr device;
        HotplugEvent event;
    };
    void eventLoop();

    mutable QMutex m_lock;
    QList<FakeUsbDevicePtr> m_devices;

    // Event handling: the queue, the handler and the busy flag.
    mutable std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    std::deque<Notice> m_notices;
    HotplugHandler m_handler;
    bool m_handling = false;
    bool m_stop = false;
    std::thread::id m_eventThreadId;
    std::thread m_eventThread;
    std::atomic<int> m_violations{0};
    std::atomic<int> m_deadlocks{0};
    std::atomic<int> m_waiting{0};
};

// A configuration with one interface holding the given endpoints.
UsbConfigDescriptor oneInterface(std::initializer_list<UsbEndpointDescriptor> endpoints);

} // namespace orbeltest
