/*
 * Simulates a libusb-style USB stack for tests. FakeUsbTransport owns the list of plugged devices
 * and one event thread that hands queued hot-plug notices to the registered handler. FakeUsbDevice
 * answers descriptor queries and opens FakeUsbHandle objects, which share ownership of the device.
 * Each handle operation checks presence, follows the kernel-driver and claim rules kept in the
 * device's maps, and logs into the device's records under the device's mutex. Opening, closing and
 * transfers first ask the transport that plug set on the device whether event handling is free, so
 * a test can catch a transfer that would block during hot-plug handling.
 */
#include "fakeusb.h"

#include <QDebug>
#include <QMutexLocker>

#include <chrono>
#include <cstring>

namespace orbeltest {

// Claims live on the device, not the handle, so two handles on one device share them.
class FakeUsbHandle : public UsbHandle
{
public:
    explicit FakeUsbHandle(std::shared_ptr<FakeUsbDevice> device)
        : m_device(std::move(device))
    {
        ++m_device->openHandles;
        m_device->call(QStringLiteral("open"));
    }
    // The wait result is ignored, so a handle still closes after a deadlock was counted. Closing
    // drops every claim on the device.
    ~FakeUsbHandle() override
    {
        // libusb_close takes the event lock.
        if (FakeUsbTransport *bus = m_device->transport.load())
            bus->waitUntilEventsFree(false);
        {
            QMutexLocker locker(&m_device->m_lock);
            m_device->m_claimed.clear();
        }
        --m_device->openHandles;
        m_device->call(QStringLiteral("close"));
    }

    // The call is logged before any check. A kernel-bound interface gives Busy before claimError
    // is consulted. A nonzero claimError is returned without claiming, and claiming the same
    // interface again does not list it twice.
    int claimInterface(int number) override
    {
        m_device->call(QStringLiteral("claim %1").arg(number));
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        if (m_device->m_bound.contains(number))
            return UsbError::Busy;
        if (m_device->claimError == 0 && !m_device->m_claimed.contains(number))
            m_device->m_claimed.append(number);
        return m_device->claimError;
    }
    // Releasing an interface that is not claimed gives NotFound.
    int releaseInterface(int number) override
    {
        m_device->call(QStringLiteral("release %1").arg(number));
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        return m_device->m_claimed.removeAll(number) > 0 ? 0 : UsbError::NotFound;
    }
    // Gives Busy while any interface is claimed or bound. On success every configured driver is
    // bound again. For example, with a driver for interface 0, detaching it and then setting a
    // configuration leaves interface 0 bound, so claiming it gives Busy until it is detached once
    // more.
    int setConfiguration(int configuration) override
    {
        m_device->call(QStringLiteral("configuration %1").arg(configuration));
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        if (!m_device->m_claimed.isEmpty() || !m_device->m_bound.isEmpty())
            return UsbError::Busy;
        if (m_device->setConfigurationError)
            return m_device->setConfigurationError;
        m_device->activeConfiguration = configuration;
        // The kernel probes the new configuration's interfaces.
        m_device->m_bound = m_device->m_drivers;
        return 0;
    }
    // Not logged; reports the last value stored, whether setConfiguration or a test stored it.
    int configuration(int *value) override
    {
        if (gone())
            return UsbError::NoDevice;
        *value = m_device->activeConfiguration.load();
        return 0;
    }
    // Hands back the same config descriptor whatever configuration is active.
    int activeConfigDescriptor(UsbConfigDescriptor *descriptor) override
    {
        if (gone())
            return UsbError::NoDevice;
        if (m_device->activeConfigError)
            return m_device->activeConfigError;
        *descriptor = m_device->config;
        return 0;
    }
    // Passes the stall before the presence check. Indexes 1 to 3 match the ones deviceDescriptor
    // hands out. An empty string, such as the serial of a device made without one, gives Io just
    // as an unknown index does. Text is cut to length bytes with no terminating zero, and the byte
    // count is returned.
    int stringDescriptorAscii(int index, unsigned char *data, int length) override
    {
        m_device->stall.pass();
        if (gone())
            return UsbError::NoDevice;
        QString text;
        switch (index) {
        case 1: text = m_device->manufacturer; break;
        case 2: text = m_device->productName; break;
        case 3: text = m_device->serial; break;
        default: return UsbError::Io;
        }
        if (text.isEmpty())
            return UsbError::Io;
        const QByteArray latin = text.toLatin1().left(length);
        std::memcpy(data, latin.constData(), size_t(latin.size()));
        return latin.size();
    }
    // Checks run in this order: event thread, stall, presence. The buffer is only copied into the
    // record, never written, so an inbound request reads back whatever the caller put there.
    // Success returns length; otherwise transferResult is returned as the error.
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, unsigned char *data,
                        quint16 length, unsigned timeoutMs) override
    {
        if (!transferMayRun())
            return UsbError::Busy;
        m_device->stall.pass();
        if (gone())
            return UsbError::NoDevice;
        UsbTransferRecord r;
        r.kind = UsbTransferRecord::Control;
        r.requestType = requestType;
        r.request = request;
        r.value = value;
        r.index = index;
        r.data = QByteArray(reinterpret_cast<const char *>(data), length);
        r.timeoutMs = timeoutMs;
        m_device->record(r);
        const int result = m_device->transferResult.load();
        return result == 0 ? length : result;
    }
    int bulkTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred, unsigned timeoutMs) override
    {
        return dataTransfer(UsbTransferRecord::Bulk, endpoint, data, length, transferred, timeoutMs);
    }
    int interruptTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred,
                          unsigned timeoutMs) override
    {
        return dataTransfer(UsbTransferRecord::Interrupt, endpoint, data, length, transferred, timeoutMs);
    }
    // NotSupported is checked before presence, so such a device reports it even when unplugged.
    // Not logged.
    int kernelDriverActive(int number) override
    {
        if (m_device->kernelDriversUnsupported)
            return UsbError::NotSupported;
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        return m_device->m_bound.contains(number) ? 1 : 0;
    }
    // Gives NotFound when no driver is bound to the interface.
    int detachKernelDriver(int number) override
    {
        m_device->call(QStringLiteral("detach %1").arg(number));
        if (m_device->kernelDriversUnsupported)
            return UsbError::NotSupported;
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        return m_device->m_bound.remove(number) > 0 ? 0 : UsbError::NotFound;
    }
    // Gives NotFound when the configuration has no driver for the interface, and Busy when that
    // driver is already bound or the interface is claimed.
    int attachKernelDriver(int number) override
    {
        m_device->call(QStringLiteral("attach %1").arg(number));
        if (m_device->kernelDriversUnsupported)
            return UsbError::NotSupported;
        if (gone())
            return UsbError::NoDevice;
        QMutexLocker locker(&m_device->m_lock);
        if (!m_device->m_drivers.contains(number))
            return UsbError::NotFound;
        if (m_device->m_bound.contains(number) || m_device->m_claimed.contains(number))
            return UsbError::Busy;
        m_device->m_bound.insert(number, m_device->m_drivers.value(number));
        return 0;
    }
    // Gives an empty string when nothing is bound. Unlike the other operations it still answers
    // while the device is gone.
    QString kernelDriverName(int number) override
    {
        QMutexLocker locker(&m_device->m_lock);
        return m_device->m_bound.value(number);
    }

private:
    bool gone() const { return !m_device->present.load(); }
    // A device on no bus, or whose bus was destroyed, runs its transfers at once.
    bool transferMayRun()
    {
        FakeUsbTransport *bus = m_device->transport.load();
        return !bus || bus->waitUntilEventsFree(true);
    }
    // transferred is zeroed first so every failure reports nothing moved; a zero transferResult
    // reports the whole length moved.
    int dataTransfer(UsbTransferRecord::Kind kind, quint8 endpoint, unsigned char *data, int length,
                     int *transferred, unsigned timeoutMs)
    {
        *transferred = 0;
        if (!transferMayRun())
            return UsbError::Busy;
        m_device->stall.pass();
        if (gone())
            return UsbError::NoDevice;
        UsbTransferRecord r;
        r.kind = kind;
        r.endpoint = endpoint;
        r.data = QByteArray(reinterpret_cast<const char *>(data), length);
        r.timeoutMs = timeoutMs;
        m_device->record(r);
        const int result = m_device->transferResult.load();
        *transferred = result == 0 ? length : 0;
        return result;
    }

    std::shared_ptr<FakeUsbDevice> m_device;
};

FakeUsbDevice::FakeUsbDevice(quint16 vendor, quint16 product, const QString &serial)
    : vendor(vendor)
    , product(product)
    , serial(serial)
{
}

// Serial index 0 tells callers there is no serial. Answers whether or not the device is present.
int FakeUsbDevice::deviceDescriptor(UsbDeviceDescriptor *descriptor)
{
    if (descriptorFails)
        return UsbError::Io;
    descriptor->idVendor = vendor;
    descriptor->idProduct = product;
    descriptor->iManufacturer = 1;
    descriptor->iProduct = 2;
    descriptor->iSerialNumber = serial.isEmpty() ? 0 : 3;
    return 0;
}

// Only index 0 exists; a nonzero configError is returned for any index, ahead of NotFound.
int FakeUsbDevice::configDescriptor(int index, UsbConfigDescriptor *descriptor)
{
    if (configError || index != 0)
        return configError ? configError : UsbError::NotFound;
    *descriptor = config;
    return 0;
}

// shared_from_this requires the device to be owned by a shared_ptr. error may be null. An
// unplugged device gives NoDevice whatever openError holds.
std::unique_ptr<UsbHandle> FakeUsbDevice::open(int *error)
{
    // libusb_open takes the event lock.
    if (FakeUsbTransport *bus = transport.load())
        bus->waitUntilEventsFree(false);
    const int result = present.load() ? openError : UsbError::NoDevice;
    if (error)
        *error = result;
    if (result != 0)
        return nullptr;
    // The handle keeps the device record alive, as libusb's do.
    return std::make_unique<FakeUsbHandle>(shared_from_this());
}

QVector<UsbTransferRecord> FakeUsbDevice::transfers() const
{
    QMutexLocker locker(&m_lock);
    return m_transfers;
}

int FakeUsbDevice::transferCount() const
{
    QMutexLocker locker(&m_lock);
    return m_transferCount;
}

QStringList FakeUsbDevice::calls() const
{
    QMutexLocker locker(&m_lock);
    return m_calls;
}

void FakeUsbDevice::clearRecords()
{
    QMutexLocker locker(&m_lock);
    m_transfers.clear();
    m_calls.clear();
}

void FakeUsbDevice::record(const UsbTransferRecord &transfer)
{
    QMutexLocker locker(&m_lock);
    ++m_transferCount;
    // A sender at full rate makes many: the count goes on, the records stop.
    if (m_transfers.size() < 100000)
        m_transfers.append(transfer);
}

// The call log stops at 100000 entries as well, with no count kept past that.
void FakeUsbDevice::call(const QString &what)
{
    QMutexLocker locker(&m_lock);
    if (m_calls.size() < 100000)
        m_calls.append(what);
}

QMap<int, QString> FakeUsbDevice::boundDrivers() const
{
    QMutexLocker locker(&m_lock);
    return m_bound;
}

// Every named interface starts out bound, as after the kernel's probing.
void FakeUsbDevice::setKernelDrivers(const QMap<int, QString> &drivers)
{
    QMutexLocker locker(&m_lock);
    m_drivers = drivers;
    m_bound = drivers;
}

// Blocks until the thread has stored its id, so from the first call waitUntilEventsFree can tell
// the event thread from other threads.
FakeUsbTransport::FakeUsbTransport()
{
    m_eventThread = std::thread([this] { eventLoop(); });
    std::unique_lock<std::mutex> lock(m_eventLock);
    m_eventChanged.wait(lock, [this] { return m_eventThreadId != std::thread::id(); });
}

// Notices still queued are dropped when the thread stops. Devices still on the bus then lose their
// transport pointer, so their handles stop waiting on it.
FakeUsbTransport::~FakeUsbTransport()
{
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_stop = true;
        m_eventChanged.notify_all();
    }
    m_eventThread.join();
    QMutexLocker locker(&m_lock);
    for (const FakeUsbDevicePtr &device : qAsConst(m_devices))
        device->transport = nullptr;
}

// The notice and a copy of the handler are taken under the lock. The lock is then released for the
// call, so the handler can plug, unplug or deregister without blocking on itself. The copy keeps
// the function alive if deregistration clears m_handler meanwhile. With no handler set, a notice
// is consumed without a call. Clearing m_handling and notifying wakes the waiters in
// waitUntilEventsFree, deregisterHotplug and waitForNotices.
void FakeUsbTransport::eventLoop()
{
    std::unique_lock<std::mutex> lock(m_eventLock);
    m_eventThreadId = std::this_thread::get_id();
    m_eventChanged.notify_all();
    for (;;) {
        m_eventChanged.wait(lock, [this] { return m_stop || !m_notices.empty(); });
        // Stop is checked before the queue, so no queued notice is delivered once shutdown begins.
        if (m_stop)
            return;
        const Notice notice = m_notices.front();
        m_notices.pop_front();
        const HotplugHandler handler = m_handler;
        m_handling = true;
        lock.unlock();
        if (handler)
            handler(notice.device, notice.event);
        lock.lock();
        m_handling = false;
        m_eventChanged.notify_all();
    }
}

// Waits only for the handler call under way, not for queued notices: between two notices the flag
// clears and waiters may go ahead. m_waiting counts transfers only, for waitingTransfers().
bool FakeUsbTransport::waitUntilEventsFree(bool isTransfer)
{
    std::unique_lock<std::mutex> lock(m_eventLock);
    // On the event thread, opening and closing pass at once.
    if (std::this_thread::get_id() == m_eventThreadId) {
        if (!isTransfer)
            return true;
        // A synchronous transfer inside event handling waits for itself.
        ++m_violations;
        qWarning() << "Fake USB: a synchronous transfer on the event thread";
        return false;
    }
    if (isTransfer)
        ++m_waiting;
    const bool free =
        m_eventChanged.wait_for(lock, std::chrono::milliseconds(deadlockMs), [this] { return !m_handling; });
    if (isTransfer)
        --m_waiting;
    if (free)
        return true;
    ++m_deadlocks;
    qWarning() << "Fake USB: the event thread stayed busy for" << deadlockMs << "ms: deadlock";
    return false;
}

// Returns a copy in plug order; devices unplugged later stay valid through their shared pointers.
QList<UsbDevicePtr> FakeUsbTransport::deviceList()
{
    QMutexLocker locker(&m_lock);
    QList<UsbDevicePtr> list;
    for (const FakeUsbDevicePtr &device : qAsConst(m_devices))
        list.append(device);
    return list;
}

// A nonzero hotplugResult is returned without installing the handler; otherwise any earlier
// handler is replaced.
int FakeUsbTransport::registerHotplug(HotplugHandler handler)
{
    if (hotplugResult != 0)
        return hotplugResult;
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_handler = std::move(handler);
    return 0;
}

// Queued notices are discarded, not delivered. Called from inside a handler, it returns without
// waiting, since it would be waiting for itself.
void FakeUsbTransport::deregisterHotplug()
{
    std::unique_lock<std::mutex> lock(m_eventLock);
    m_handler = nullptr;
    m_notices.clear();
    // No handler call may be under way when this returns.
    if (std::this_thread::get_id() != m_eventThreadId)
        m_eventChanged.wait(lock, [this] { return !m_handling; });
}

bool FakeUsbTransport::hotplugRegistered() const
{
    std::lock_guard<std::mutex> lock(m_eventLock);
    return bool(m_handler);
}

// Returns true at once when nothing is queued or running.
bool FakeUsbTransport::waitForNotices(int ms)
{
    std::unique_lock<std::mutex> lock(m_eventLock);
    return m_eventChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                   [this] { return m_notices.empty() && !m_handling; });
}

// The device is present and listed before its notice is handled. A notice handled while no handler
// is registered is consumed unheard. Plugging twice lists the device twice.
void FakeUsbTransport::plug(const FakeUsbDevicePtr &device, bool notify)
{
    {
        QMutexLocker locker(&m_lock);
        device->present = true;
        device->transport = this;
        m_devices.append(device);
    }
    if (notify) {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_notices.push_back({device, DeviceArrived});
        m_eventChanged.notify_all();
    }
}

// Presence clears at once, so open handles fail with NoDevice before the notice runs; the
// transport pointer stays set.
void FakeUsbTransport::unplug(const FakeUsbDevicePtr &device, bool notify)
{
    {
        QMutexLocker locker(&m_lock);
        device->present = false;
        m_devices.removeAll(device);
    }
    if (notify) {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_notices.push_back({device, DeviceLeft});
        m_eventChanged.notify_all();
    }
}

// Builds one interface with one alternate setting holding the endpoints in the order given.
UsbConfigDescriptor oneInterface(std::initializer_list<UsbEndpointDescriptor> endpoints)
{
    UsbAltSetting alt;
    for (const UsbEndpointDescriptor &e : endpoints)
        alt.endpoints.append(e);
    UsbInterfaceDescriptor iface;
    iface.altSettings.append(alt);
    UsbConfigDescriptor config;
    config.interfaces.append(iface);
    return config;
}

} // namespace orbeltest
