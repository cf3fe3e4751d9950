#pragma once

#include "pixMapDevices/dmxdevicebase.h"
#include "usb/usbtransport.h"

#include <QList>
#include <QMutex>
#include <QPointer>

struct USBDeviceInformation
{
    QString manufacturer;
    QString product;
    QString serialNumber;
};

// A DMX interface driven directly over USB: the 512-channel buffer, the
// opening and claiming of the device, and one device-specific transfer of
// the whole frame per sendDMX. The USB device manager owns the objects.
//
// An unplugged device is marked disconnected: sends do nothing until the
// manager finds the device again and starts it anew (reconnect).
class UsbLibDMXDevice : public DMXDeviceBase
{
    Q_OBJECT

public:
    UsbLibDMXDevice(WorkContext *context, UsbDevicePtr device);
    ~UsbLibDMXDevice() override;

    QWidget *settingsWidget() override;
    void sendDMX(int start, const QVector<unsigned char> &data) override;
    qint64 key() const override;
    QString title() const override;
    QString description() const override;
    void save(QDataStream &stream) override;
    void load(QDataStream &stream, int version) override;

    // Opens and claims the device; false (logged, nothing left open) on failure.
    virtual bool deviceStart();
    // The class's transfer of channels 1 .. n of the buffer.
    virtual bool sendData(unsigned char *buffer, int n) = 0;
    virtual void close();

    // Marks the object disconnected and lets go of the handle; any thread,
    // never during a transfer.
    void disconnectDevice();
    // Takes the device found again and starts it; connected when it started.
    bool reconnect(UsbDevicePtr device);
    // The device this object drives (its identity for hot-plug notices).
    const void *deviceIdentity() const;

    USBDeviceInformation information() const;

    static void deviceInfo(UsbHandle *handle, const UsbDeviceDescriptor &descriptor, USBDeviceInformation *info);
    static qint64 deviceKey(UsbDevice *device, UsbHandle *handle);
    static bool stringDescriptor(UsbHandle *handle, int index, QString *text);

protected:
    // Called with the lock held.
    virtual bool startLocked();
    void closeLocked();

    mutable QMutex m_lock;
    unsigned char m_channels[ChannelCount];
    UsbDevicePtr m_device;
    int m_interfaceNumber = 0;
    std::unique_ptr<UsbHandle> m_handle;
    USBDeviceInformation m_info;

private:
    QList<QPointer<QWidget>> m_panels;
};
