#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// The USB operations the DMX interfaces use, as a small interface of our
// own: the editor speaks to it, libusb-1.0 implements it (LibUsbTransport),
// and tests put a fake device behind it. Error codes are libusb's
// (negative; 0 or a byte count on success).

struct UsbDeviceDescriptor
{
    quint16 idVendor = 0;
    quint16 idProduct = 0;
    quint8 iManufacturer = 0;
    quint8 iProduct = 0;
    quint8 iSerialNumber = 0;
};

struct UsbEndpointDescriptor
{
    quint8 address = 0;
    quint16 maxPacketSize = 0;
};

struct UsbAltSetting
{
    QVector<UsbEndpointDescriptor> endpoints;
};

struct UsbInterfaceDescriptor
{
    QVector<UsbAltSetting> altSettings;
};

struct UsbConfigDescriptor
{
    QVector<UsbInterfaceDescriptor> interfaces;
};

namespace UsbError {
constexpr int Io = -1;
constexpr int InvalidParam = -2;
constexpr int Access = -3;
constexpr int NoDevice = -4;
constexpr int NotFound = -5;
constexpr int Busy = -6;
constexpr int Timeout = -7;
constexpr int Pipe = -9;
constexpr int NotSupported = -12;
}

// An open device. Closed when destroyed.
class UsbHandle
{
public:
    virtual ~UsbHandle() = default;
    virtual int claimInterface(int number) = 0;
    virtual int releaseInterface(int number) = 0;
    // Linux refuses a new configuration while any interface is claimed or
    // bound to a kernel driver (Busy).
    virtual int setConfiguration(int configuration) = 0;
    // The active configuration's value (0: unconfigured) into *value.
    virtual int configuration(int *value) = 0;
    virtual int activeConfigDescriptor(UsbConfigDescriptor *descriptor) = 0;
    // ASCII string descriptor into data (at most length bytes); the byte
    // count or an error.
    virtual int stringDescriptorAscii(int index, unsigned char *data, int length) = 0;
    // Bytes moved or an error.
    virtual int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                                unsigned char *data, quint16 length, unsigned timeoutMs) = 0;
    // 0 or an error; *transferred gets the bytes moved.
    virtual int bulkTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred,
                             unsigned timeoutMs) = 0;
    virtual int interruptTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred,
                                  unsigned timeoutMs) = 0;

    // Kernel drivers bound to an interface (usbhid, cdc_acm) keep it from
    // being claimed. Active: 1 bound, 0 free, or an error (NotSupported on
    // platforms without kernel drivers). Detach: 0, NotFound when no driver
    // was bound, InvalidParam for an interface the device has not. Attach
    // gives the interface back to the kernel (Busy when a driver already
    // took it again).
    virtual int kernelDriverActive(int interfaceNumber) = 0;
    virtual int detachKernelDriver(int interfaceNumber) = 0;
    virtual int attachKernelDriver(int interfaceNumber) = 0;
    // The bound driver's name for the log; empty when the system cannot tell.
    virtual QString kernelDriverName(int interfaceNumber) = 0;
};

// A device on the bus, held by reference: whoever keeps the pointer keeps
// the device record alive, also after it was unplugged.
class UsbDevice
{
public:
    virtual ~UsbDevice() = default;
    virtual int deviceDescriptor(UsbDeviceDescriptor *descriptor) = 0;
    virtual int configDescriptor(int index, UsbConfigDescriptor *descriptor) = 0;
    virtual int busNumber() = 0;
    virtual int deviceAddress() = 0;
    // The same for every wrapper of one device (a hot-plug notice names the
    // device that a list gave earlier), while anyone holds a wrapper of it.
    virtual const void *identity() const = 0;
    // The open handle, or null with the error in *error.
    virtual std::unique_ptr<UsbHandle> open(int *error) = 0;
};

using UsbDevicePtr = std::shared_ptr<UsbDevice>;

// The bus: the device list and hot-plug notices.
class UsbTransport
{
public:
    enum HotplugEvent { DeviceArrived = 1, DeviceLeft = 2 };
    // Runs inside the transport's event handling: on its event thread, or on
    // any thread that handles events meanwhile (with libusb, one waiting in
    // a synchronous transfer). While it runs, no synchronous transfer of the
    // bus can finish. So a handler only records the notice and returns: no
    // transfer, no opening or closing, no waiting, no lock that a thread
    // holds across a transfer.
    using HotplugHandler = std::function<void(const UsbDevicePtr &device, HotplugEvent event)>;

    virtual ~UsbTransport() = default;
    virtual bool isValid() const = 0;
    virtual QList<UsbDevicePtr> deviceList() = 0;
    // Registers the one handler for arrivals and departures and starts
    // delivering them; 0 or an error (UsbError::NotSupported where the
    // platform has no hot-plug).
    virtual int registerHotplug(HotplugHandler handler) = 0;
    // Stops delivering; when it returns no handler call is under way.
    virtual void deregisterHotplug() = 0;
};

// The system's bus over libusb-1.0.
std::unique_ptr<UsbTransport> createLibUsbTransport();
