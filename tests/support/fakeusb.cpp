#include "fakeusb.h"

#include <QMutexLocker>

#include <cstring>

namespace orbeltest {

namespace {

class FakeUsbHandle : public UsbHandle
{
public:
    explicit FakeUsbHandle(std::shared_ptr<FakeUsbDevice> device)
        : m_device(std::move(device))
    {
        ++m_device->openHandles;
        m_device->call(QStringLiteral("open"));
    }
    ~FakeUsbHandle() override
    {
        --m_device->openHandles;
        m_device->call(QStringLiteral("close"));
    }

    int claimInterface(int number) override
    {
        m_device->call(QStringLiteral("claim %1").arg(number));
        return gone() ? UsbError::NoDevice : m_device->claimError;
    }
    int releaseInterface(int number) override
    {
        m_device->call(QStringLiteral("release %1").arg(number));
        return gone() ? UsbError::NoDevice : 0;
    }
    int setConfiguration(int configuration) override
    {
        m_device->call(QStringLiteral("configuration %1").arg(configuration));
        return gone() ? UsbError::NoDevice : m_device->setConfigurationError;
    }
    int activeConfigDescriptor(UsbConfigDescriptor *descriptor) override
    {
        if (gone())
            return UsbError::NoDevice;
        if (m_device->activeConfigError)
            return m_device->activeConfigError;
        *descriptor = m_device->config;
        return 0;
    }
    int stringDescriptorAscii(int index, unsigned char *data, int length) override
    {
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
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, unsigned char *data,
                        quint16 length, unsigned timeoutMs) override
    {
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

private:
    bool gone() const { return !m_device->present.load(); }
    int dataTransfer(UsbTransferRecord::Kind kind, quint8 endpoint, unsigned char *data, int length,
                     int *transferred, unsigned timeoutMs)
    {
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

} // namespace

FakeUsbDevice::FakeUsbDevice(quint16 vendor, quint16 product, const QString &serial)
    : vendor(vendor)
    , product(product)
    , serial(serial)
{
}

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

int FakeUsbDevice::configDescriptor(int index, UsbConfigDescriptor *descriptor)
{
    if (configError || index != 0)
        return configError ? configError : UsbError::NotFound;
    *descriptor = config;
    return 0;
}

std::unique_ptr<UsbHandle> FakeUsbDevice::open(int *error)
{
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
    m_transfers.append(transfer);
}

void FakeUsbDevice::call(const QString &what)
{
    QMutexLocker locker(&m_lock);
    m_calls.append(what);
}

QList<UsbDevicePtr> FakeUsbTransport::deviceList()
{
    QMutexLocker locker(&m_lock);
    QList<UsbDevicePtr> list;
    for (const FakeUsbDevicePtr &device : m_devices)
        list.append(device);
    return list;
}

int FakeUsbTransport::registerHotplug(HotplugHandler handler)
{
    if (hotplugResult != 0)
        return hotplugResult;
    QMutexLocker locker(&m_lock);
    m_handler = std::move(handler);
    return 0;
}

void FakeUsbTransport::deregisterHotplug()
{
    QMutexLocker locker(&m_lock);
    m_handler = nullptr;
}

bool FakeUsbTransport::hotplugRegistered() const
{
    QMutexLocker locker(&m_lock);
    return bool(m_handler);
}

void FakeUsbTransport::plug(const FakeUsbDevicePtr &device, bool notify)
{
    HotplugHandler handler;
    {
        QMutexLocker locker(&m_lock);
        device->present = true;
        m_devices.append(device);
        handler = m_handler;
    }
    if (notify && handler)
        handler(device, DeviceArrived);
}

void FakeUsbTransport::unplug(const FakeUsbDevicePtr &device, bool notify)
{
    HotplugHandler handler;
    {
        QMutexLocker locker(&m_lock);
        device->present = false;
        m_devices.removeAll(device);
        handler = m_handler;
    }
    if (notify && handler)
        handler(device, DeviceLeft);
}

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
