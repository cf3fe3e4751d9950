#pragma once

#include "usb/usbtransport.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

namespace orbeltest {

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
    QStringList calls() const;
    void clearRecords();
    void record(const UsbTransferRecord &transfer);
    void call(const QString &what);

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
    // Result of every transfer while present (0 or an error); control
    // transfers answer with the length on 0.
    std::atomic<int> transferResult{0};
    std::atomic<bool> present{true};
    std::atomic<int> openHandles{0};

private:
    mutable QMutex m_lock;
    QVector<UsbTransferRecord> m_transfers;
    QStringList m_calls;
};

using FakeUsbDevicePtr = std::shared_ptr<FakeUsbDevice>;

// The bus: plugged devices, and hot-plug notices on demand (from whatever
// thread calls plug or unplug, as libusb's event thread would).
class FakeUsbTransport : public UsbTransport
{
public:
    bool isValid() const override { return true; }
    QList<UsbDevicePtr> deviceList() override;
    int registerHotplug(HotplugHandler handler) override;
    void deregisterHotplug() override;

    void plug(const FakeUsbDevicePtr &device, bool notify = true);
    void unplug(const FakeUsbDevicePtr &device, bool notify = true);
    bool hotplugRegistered() const;

    int hotplugResult = 0;

private:
    mutable QMutex m_lock;
    QList<FakeUsbDevicePtr> m_devices;
    HotplugHandler m_handler;
};

// A configuration with one interface holding the given endpoints.
UsbConfigDescriptor oneInterface(std::initializer_list<UsbEndpointDescriptor> endpoints);

} // namespace orbeltest
