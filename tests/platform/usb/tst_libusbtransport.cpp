// The USB and FTDI layers over the system's libusb-1.0 and libftdi1, on the
// bus of the machine the tests run on (no DMX interface is attached there:
// the interfaces' own behaviour is tested through the fakes).
#include "ftdi/ftdiport.h"
#include "testsupport.h"
#include "usb/usbtransport.h"

#include <QSet>
#include <QtTest>

class TestLibUsbTransport : public QObject
{
    Q_OBJECT

private slots:
    void listsTheBus();
    void hotplugEventThreadStopsCleanly();
    void kernelDriverCallsOnTheBus();
    void ftdiListing();
};

// Two listings name the same devices with the same identities, which is
// what lets a departure notice find the object that drives the device.
void TestLibUsbTransport::listsTheBus()
{
    std::unique_ptr<UsbTransport> transport = createLibUsbTransport();
    if (!transport->isValid())
        QSKIP("libusb cannot start on this machine");
    const QList<UsbDevicePtr> first = transport->deviceList();
    const QList<UsbDevicePtr> second = transport->deviceList();
    QCOMPARE(second.size(), first.size());
    QSet<const void *> identities;
    for (const UsbDevicePtr &device : first) {
        QVERIFY(device->identity());
        identities.insert(device->identity());
    }
    for (const UsbDevicePtr &device : second)
        QVERIFY(identities.contains(device->identity()));
}

// Notices arrive only while a thread handles libusb's events: it starts
// with the registration and ends with the deregistration or the
// transport's destruction, every time, without waiting for an event.
void TestLibUsbTransport::hotplugEventThreadStopsCleanly()
{
    std::unique_ptr<UsbTransport> transport = createLibUsbTransport();
    if (!transport->isValid())
        QSKIP("libusb cannot start on this machine");
    for (int round = 0; round < 3; ++round) {
        const int result = transport->registerHotplug([](const UsbDevicePtr &, UsbTransport::HotplugEvent) {});
        if (result == UsbError::NotSupported)
            QSKIP("this libusb has no hot-plug");
        QCOMPARE(result, 0);
        transport->deregisterHotplug();
        // A second deregistration finds nothing to stop.
        transport->deregisterHotplug();
    }
    QCOMPARE(transport->registerHotplug([](const UsbDevicePtr &, UsbTransport::HotplugEvent) {}), 0);
    // Registering again replaces the handler and its thread.
    QCOMPARE(transport->registerHotplug([](const UsbDevicePtr &, UsbTransport::HotplugEvent) {}), 0);
    transport.reset();
}

// The kernel-driver calls on this machine's own devices, as far as it has
// any it may open. A bound driver is only looked at (the test leaves the
// system's drivers alone); an interface without one answers a detach with
// "not found", as libusb documents.
void TestLibUsbTransport::kernelDriverCallsOnTheBus()
{
    std::unique_ptr<UsbTransport> transport = createLibUsbTransport();
    if (!transport->isValid())
        QSKIP("libusb cannot start on this machine");
    const QList<UsbDevicePtr> devices = transport->deviceList();
    if (devices.isEmpty())
        QSKIP("this machine has no USB device: the kernel-driver calls cannot be tried on its bus");
    int freeInterfaces = 0;
    for (const UsbDevicePtr &device : devices) {
        int error = 0;
        const std::unique_ptr<UsbHandle> handle = device->open(&error);
        if (!handle)
            continue;
        UsbConfigDescriptor config;
        if (handle->activeConfigDescriptor(&config) != 0)
            continue;
        for (int number = 0; number < config.interfaces.size(); ++number) {
            const int active = handle->kernelDriverActive(number);
            QVERIFY2(active == 0 || active == 1, qPrintable(QString::number(active)));
            if (active == 1) {
                QVERIFY(!handle->kernelDriverName(number).isEmpty());
                continue;
            }
            QVERIFY(handle->kernelDriverName(number).isEmpty());
            QCOMPARE(handle->detachKernelDriver(number), UsbError::NotFound);
            ++freeInterfaces;
        }
    }
    if (freeInterfaces == 0)
        QSKIP("no interface without a kernel driver could be opened on this machine");
}

void TestLibUsbTransport::ftdiListing()
{
    std::unique_ptr<FtdiBus> bus = createLibFtdiBus();
    QList<QByteArray> serials{QByteArrayLiteral("stale")};
    const bool listed = bus->listSerials(&serials);
    // Asking either works or gives an empty list; nothing of the caller's
    // earlier list survives.
    QVERIFY(listed || serials.isEmpty());
    QVERIFY(!serials.contains(QByteArrayLiteral("stale")));
    std::unique_ptr<FtdiPort> port = bus->createPort();
    QVERIFY(!port->isOpen());
    if (serials.isEmpty()) {
        // No chip: opening fails and leaves the port closed and usable.
        QVERIFY(!port->openByIndex(0));
        QVERIFY(!port->openBySerial(QByteArrayLiteral("NOSUCHCHIP")));
        QVERIFY(!port->isOpen());
        unsigned char byte = 0;
        QCOMPARE(port->write(&byte, 1), -1);
        QCOMPARE(port->read(&byte, 1), -1);
    }
    port->close();
}

ORBEL_TEST_MAIN(TestLibUsbTransport)
#include "tst_libusbtransport.moc"
