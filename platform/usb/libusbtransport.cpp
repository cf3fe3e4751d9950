/*
 * Implements UsbTransport over libusb-1.0. One shared Context holds the libusb context and is kept
 * by the transport, every device wrapper and every handle, so libusb_exit runs only after the last
 * of them is gone. LibUsbDevice keeps its own libusb device reference, and open gives a
 * LibUsbHandle that closes the device when destroyed. Descriptors are copied into the plain
 * structs and the libusb originals freed at once. Registering for hot-plug starts a thread that
 * pumps libusb events until deregistration stops and joins it.
 */
#include "usbtransport.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>

#include <libusb.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The context outlives every device and handle made from it.
struct Context
{
    // Null when libusb_init failed; isValid reads this.
    libusb_context *context = nullptr;
    ~Context()
    {
        if (context)
            libusb_exit(context);
    }
};

// Walks interfaces, then alternate settings, then endpoints, keeping only each endpoint's address
// and max packet size. It clears out first, so a reused struct holds only this configuration.
void copyConfig(const libusb_config_descriptor *config, UsbConfigDescriptor *out)
{
    out->interfaces.clear();
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &iface = config->interface[i];
        UsbInterfaceDescriptor copy;
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor &alt = iface.altsetting[a];
            UsbAltSetting setting;
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                setting.endpoints.append({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].wMaxPacketSize});
            copy.altSettings.append(setting);
        }
        out->interfaces.append(copy);
    }
}

class LibUsbHandle : public UsbHandle
{
public:
    // Takes over the open handle; the context pointer keeps the libusb context alive until this
    // handle is closed.
    LibUsbHandle(std::shared_ptr<Context> context, libusb_device_handle *handle)
        : m_context(std::move(context))
        , m_handle(handle)
    {
    }
    ~LibUsbHandle() override { libusb_close(m_handle); }

    int claimInterface(int number) override { return libusb_claim_interface(m_handle, number); }
    int releaseInterface(int number) override { return libusb_release_interface(m_handle, number); }
    int setConfiguration(int configuration) override { return libusb_set_configuration(m_handle, configuration); }
    int configuration(int *value) override { return libusb_get_configuration(m_handle, value); }
    // On a libusb error that code is returned unchanged and descriptor is left as it was.
    int activeConfigDescriptor(UsbConfigDescriptor *descriptor) override
    {
        libusb_config_descriptor *config = nullptr;
        const int result = libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config);
        if (result != 0)
            return result;
        copyConfig(config, descriptor);
        libusb_free_config_descriptor(config);
        return 0;
    }
    int stringDescriptorAscii(int index, unsigned char *data, int length) override
    {
        return libusb_get_string_descriptor_ascii(m_handle, quint8(index), data, length);
    }
    int controlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index, unsigned char *data,
                        quint16 length, unsigned timeoutMs) override
    {
        return libusb_control_transfer(m_handle, requestType, request, value, index, data, length, timeoutMs);
    }
    int bulkTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred, unsigned timeoutMs) override
    {
        return libusb_bulk_transfer(m_handle, endpoint, data, length, transferred, timeoutMs);
    }
    int interruptTransfer(quint8 endpoint, unsigned char *data, int length, int *transferred,
                          unsigned timeoutMs) override
    {
        return libusb_interrupt_transfer(m_handle, endpoint, data, length, transferred, timeoutMs);
    }
    int kernelDriverActive(int interfaceNumber) override
    {
        return libusb_kernel_driver_active(m_handle, interfaceNumber);
    }
    int detachKernelDriver(int interfaceNumber) override
    {
        return libusb_detach_kernel_driver(m_handle, interfaceNumber);
    }
    int attachKernelDriver(int interfaceNumber) override
    {
        return libusb_attach_kernel_driver(m_handle, interfaceNumber);
    }
    // libusb does not name drivers: Linux's sysfs does, under the
    // interface's name "bus-port.port:configuration.interface".
    QString kernelDriverName(int interfaceNumber) override
    {
        libusb_device *device = libusb_get_device(m_handle);
        quint8 ports[8];
        // The array holds eight port levels; a deeper device makes libusb return an error, and the
        // name is then empty.
        const int depth = libusb_get_port_numbers(device, ports, int(sizeof ports));
        int configuration = 0;
        if (depth < 0 || libusb_get_configuration(m_handle, &configuration) != 0)
            return QString();
        QStringList path;
        for (int i = 0; i < depth; ++i)
            path.append(QString::number(ports[i]));
        // Example: bus 1, ports 2 then 3, configuration 1, interface 0 give
        // /sys/bus/usb/devices/1-2.3:1.0/driver. A device with no ports uses "0" as the port part.
        const QString name = QStringLiteral("/sys/bus/usb/devices/%1-%2:%3.%4/driver")
                                 .arg(libusb_get_bus_number(device))
                                 .arg(depth > 0 ? path.join(QLatin1Char('.')) : QStringLiteral("0"))
                                 .arg(configuration)
                                 .arg(interfaceNumber);
        // No symlink (no driver bound, or no sysfs) gives an empty target and so an empty name;
        // otherwise the link's last path component is returned.
        const QString target = QFileInfo(name).symLinkTarget();
        return target.isEmpty() ? QString() : QFileInfo(target).fileName();
    }

private:
    std::shared_ptr<Context> m_context;
    libusb_device_handle *m_handle;
};

class LibUsbDevice : public UsbDevice
{
public:
    // Taking its own reference keeps the device valid after the device list is freed or the
    // hot-plug callback returns; the destructor drops it.
    LibUsbDevice(std::shared_ptr<Context> context, libusb_device *device)
        : m_context(std::move(context))
        , m_device(libusb_ref_device(device))
    {
    }
    ~LibUsbDevice() override { libusb_unref_device(m_device); }

    int deviceDescriptor(UsbDeviceDescriptor *descriptor) override
    {
        libusb_device_descriptor d;
        const int result = libusb_get_device_descriptor(m_device, &d);
        if (result != 0)
            return result;
        descriptor->idVendor = d.idVendor;
        descriptor->idProduct = d.idProduct;
        descriptor->iManufacturer = d.iManufacturer;
        descriptor->iProduct = d.iProduct;
        descriptor->iSerialNumber = d.iSerialNumber;
        return 0;
    }
    int configDescriptor(int index, UsbConfigDescriptor *descriptor) override
    {
        libusb_config_descriptor *config = nullptr;
        const int result = libusb_get_config_descriptor(m_device, quint8(index), &config);
        if (result != 0)
            return result;
        copyConfig(config, descriptor);
        libusb_free_config_descriptor(config);
        return 0;
    }
    int busNumber() override { return libusb_get_bus_number(m_device); }
    int deviceAddress() override { return libusb_get_device_address(m_device); }
    std::unique_ptr<UsbHandle> open(int *error) override
    {
        libusb_device_handle *handle = nullptr;
        const int result = libusb_open(m_device, &handle);
        if (error)
            *error = result;
        if (result != 0)
            return nullptr;
        return std::make_unique<LibUsbHandle>(m_context, handle);
    }

    // The libusb device pointer, shared by every wrapper of the same device while any reference
    // holds it.
    const void *identity() const override { return m_device; }

private:
    std::shared_ptr<Context> m_context;
    libusb_device *m_device;
};

class LibUsbTransport : public UsbTransport
{
public:
    LibUsbTransport()
        : m_context(std::make_shared<Context>())
    {
        // On failure the context is nulled, so isValid is false, deviceList returns empty and
        // registerHotplug reports NotSupported.
        const int result = libusb_init(&m_context->context);
        if (result != 0) {
            qDebug() << "libusb could not start, errorcode:" << result;
            m_context->context = nullptr;
        }
    }
    // Stopping and joining the event thread here keeps it from running on a destroyed transport.
    ~LibUsbTransport() override { deregisterHotplug(); }

    bool isValid() const override { return m_context->context != nullptr; }

    QList<UsbDevicePtr> deviceList() override
    {
        QList<UsbDevicePtr> list;
        if (!isValid())
            return list;
        libusb_device **devices = nullptr;
        // A negative count (an error) skips the loop and the list is not freed, since none was
        // given.
        const ssize_t count = libusb_get_device_list(m_context->context, &devices);
        for (ssize_t i = 0; i < count; ++i)
            list.append(std::make_shared<LibUsbDevice>(m_context, devices[i]));
        if (count >= 0)
            libusb_free_device_list(devices, 1);
        return list;
    }

    int registerHotplug(HotplugHandler handler) override
    {
        if (!isValid())
            return UsbError::NotSupported;
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
            return UsbError::NotSupported;
        // Only one handler and one event thread exist at a time, so any earlier registration is
        // undone first.
        deregisterHotplug();
        m_handler = std::move(handler);
        // Any vendor, product and class, arrivals and departures. Flags 0 leave out enumeration,
        // so devices already attached are not reported.
        const int result = libusb_hotplug_register_callback(
            m_context->context,
            libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &LibUsbTransport::callback, this, &m_callbackHandle);
        if (result != 0)
            return result;
        m_registered = true;
        // Cleared before the thread starts, so a previous stop does not end the new loop at once.
        m_stop = false;
        // Notices are delivered only while someone handles libusb's events.
        m_events = std::thread([this] {
            while (!m_stop.load()) {
                // The 200 ms timeout also makes the loop recheck m_stop at least that often.
                timeval tv = {0, 200000};
                libusb_handle_events_timeout_completed(m_context->context, &tv, nullptr);
            }
        });
        return 0;
    }

    void deregisterHotplug() override
    {
        if (!m_registered)
            return;
        // Set before deregistering so the woken loop exits and the callback ignores any notice
        // still coming.
        m_stop = true;
        // Deregistering wakes the event handler, which then sees the flag.
        libusb_hotplug_deregister_callback(m_context->context, m_callbackHandle);
        if (m_events.joinable())
            m_events.join();
        m_registered = false;
        // The handler is cleared only after the join, when no callback can still be using it.
        m_handler = nullptr;
    }

private:
    // libusb calls this inside its event handling, with its hot-plug lock
    // held: the handler only records (see HotplugHandler).
    static int LIBUSB_CALL callback(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                                    void *user)
    {
        auto *self = static_cast<LibUsbTransport *>(user);
        // Notices that arrive during deregistration are dropped.
        if (self->m_handler && !self->m_stop.load()) {
            const UsbDevicePtr wrapped = std::make_shared<LibUsbDevice>(self->m_context, device);
            self->m_handler(wrapped, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? DeviceArrived : DeviceLeft);
        }
        // Returning 0 keeps the callback registered; a non-zero value would make libusb remove it.
        return 0;
    }

    std::shared_ptr<Context> m_context;
    HotplugHandler m_handler;
    libusb_hotplug_callback_handle m_callbackHandle = 0;
    bool m_registered = false;
    std::atomic<bool> m_stop{false};
    std::thread m_events;
};

} // namespace

// The transport is returned even when libusb failed to start; callers check isValid.
std::unique_ptr<UsbTransport> createLibUsbTransport()
{
    return std::make_unique<LibUsbTransport>();
}
