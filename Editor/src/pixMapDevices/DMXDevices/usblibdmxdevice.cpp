#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

#include "sources/sourcesfactory.h"

#include <QDebug>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

UsbLibDMXDevice::UsbLibDMXDevice(WorkContext *context, UsbDevicePtr device)
    : DMXDeviceBase(context)
    , m_device(std::move(device))
{
    kind = UsbLibKind;
    std::memset(m_channels, 0, sizeof m_channels);
}

UsbLibDMXDevice::~UsbLibDMXDevice()
{
    {
        QMutexLocker locker(&m_lock);
        closeLocked();
    }
    for (const QPointer<QWidget> &panel : qAsConst(m_panels)) {
        if (panel)
            panel->deleteLater();
    }
}

QWidget *UsbLibDMXDevice::settingsWidget()
{
    auto *panel = new QWidget;
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    panel->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_panels.append(panel);
    return panel;
}

void UsbLibDMXDevice::sendDMX(int start, const QVector<unsigned char> &data)
{
    QMutexLocker locker(&m_lock);
    const int n = copyChannels(m_channels, start, data);
    if (n == 0 || !isConnected() || !m_handle)
        return;
    sendData(m_channels, n);
}

qint64 UsbLibDMXDevice::key() const
{
    QMutexLocker locker(&m_lock);
    if (!m_device)
        return 0;
    return deviceKey(m_device.get(), m_handle.get());
}

QString UsbLibDMXDevice::title() const
{
    return QString();
}

QString UsbLibDMXDevice::description() const
{
    return title();
}

void UsbLibDMXDevice::save(QDataStream &) {}

void UsbLibDMXDevice::load(QDataStream &, int) {}

bool UsbLibDMXDevice::deviceStart()
{
    QMutexLocker locker(&m_lock);
    return startLocked();
}

bool UsbLibDMXDevice::startLocked()
{
    if (!m_device)
        return false;
    int error = 0;
    m_handle = m_device->open(&error);
    if (!m_handle) {
        qDebug() << "Failed to open usb device";
        return false;
    }
    UsbDeviceDescriptor descriptor;
    if (m_device->deviceDescriptor(&descriptor) == 0)
        deviceInfo(m_handle.get(), descriptor, &m_info);
    if (m_handle->claimInterface(m_interfaceNumber) != 0) {
        qDebug() << "Failed to claim usb device";
        m_handle.reset();
        return false;
    }
    return true;
}

void UsbLibDMXDevice::close()
{
    QMutexLocker locker(&m_lock);
    closeLocked();
}

void UsbLibDMXDevice::closeLocked()
{
    if (!m_handle)
        return;
    m_handle->releaseInterface(m_interfaceNumber);
    m_handle.reset();
}

void UsbLibDMXDevice::disconnectDevice()
{
    {
        QMutexLocker locker(&m_lock);
        closeLocked();
    }
    setConnected(false);
}

bool UsbLibDMXDevice::reconnect(UsbDevicePtr device)
{
    bool started;
    {
        QMutexLocker locker(&m_lock);
        closeLocked();
        m_device = std::move(device);
        started = startLocked();
    }
    setConnected(started);
    return started;
}

const void *UsbLibDMXDevice::deviceIdentity() const
{
    QMutexLocker locker(&m_lock);
    return m_device ? m_device->identity() : nullptr;
}

USBDeviceInformation UsbLibDMXDevice::information() const
{
    QMutexLocker locker(&m_lock);
    return m_info;
}

bool UsbLibDMXDevice::stringDescriptor(UsbHandle *handle, int index, QString *text)
{
    unsigned char buffer[512];
    const int length = handle->stringDescriptorAscii(index, buffer, int(sizeof buffer));
    if (length < 1)
        return false;
    *text = QString::fromLatin1(reinterpret_cast<const char *>(buffer), qMin(length, int(sizeof buffer)));
    return true;
}

void UsbLibDMXDevice::deviceInfo(UsbHandle *handle, const UsbDeviceDescriptor &descriptor,
                                 USBDeviceInformation *info)
{
    if (!stringDescriptor(handle, descriptor.iManufacturer, &info->manufacturer))
        qDebug() << "Failed to get manufacturer name";
    if (!stringDescriptor(handle, descriptor.iProduct, &info->product))
        qDebug() << "Failed to get product name";
    if (!stringDescriptor(handle, descriptor.iSerialNumber, &info->serialNumber))
        qDebug() << "Failed to read serial number, the device probably doesn't " << "have one";
}

qint64 UsbLibDMXDevice::deviceKey(UsbDevice *device, UsbHandle *handle)
{
    UsbDeviceDescriptor descriptor;
    if (device->deviceDescriptor(&descriptor) != 0)
        return 0;
    QString serial;
    if (handle) {
        stringDescriptor(handle, descriptor.iSerialNumber, &serial);
    } else {
        int error = 0;
        const std::unique_ptr<UsbHandle> temporary = device->open(&error);
        if (temporary)
            stringDescriptor(temporary.get(), descriptor.iSerialNumber, &serial);
    }
    if (!serial.isEmpty())
        return qint64(quint32(SourcesFactory::keyHash(serial)));
    const qint32 key = qint32((quint32(device->busNumber()) << 24) | (quint32(device->deviceAddress()) << 16)
                              | descriptor.idProduct);
    return qint64(key);
}
