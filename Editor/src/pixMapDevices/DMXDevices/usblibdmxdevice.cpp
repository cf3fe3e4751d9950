/*
 * Shared base for DMX interfaces driven through libusb: it opens and claims the device, detaches
 * kernel drivers and gives them back on close. A lazily started port thread sends the latest
 * channel values through the subclass's sendData. sendDMX stores channels under m_lock and wakes
 * the thread; the thread copies them and sends with the lock released. While m_sending is set,
 * close() leaves the handle to the thread, which releases it when the transfer ends. A start
 * refused during that time is announced again through readyToStart after the handle goes.
 * Identity, key and string descriptors are read once at start and cached under the same lock.
 */
#include "pixMapDevices/DMXDevices/usblibdmxdevice.h"

#include "sources/sourcesfactory.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

UsbLibDMXDevice::UsbLibDMXDevice(WorkContext *context, UsbDevicePtr device)
    : DMXDeviceBase(context)
    , m_device(std::move(device))
{
    // The generic kind; the manager overwrites it with the model's kind after construction.
    kind = UsbLibKind;
    std::memset(m_channels, 0, sizeof m_channels);
}

UsbLibDMXDevice::~UsbLibDMXDevice()
{
    // The thread joins before close, so no transfer uses the handle while it is released.
    stopPort();
    close();
    // Tracked through QPointer, so panels their owners already deleted are skipped.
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
    // Innermost lock: the caller's (a controller's) may be held; none is
    // taken inside, and it is held for the copy alone: the port thread sends.
    QMutexLocker locker(&m_lock);
    // The channels are stored even when nothing is sent below, so a later start sends them.
    const int n = copyChannels(m_channels, start, data);
    if (n == 0 || !isConnected() || !m_handle || m_stop)
        return;
    // The largest count since the last send wins: calls with 10 and then 4 channels before the
    // thread runs send 10.
    m_pendingCount = qMax(m_pendingCount, n);
    m_dirty = true;
    // The thread starts at the first send that passes the checks and runs until stopPort.
    if (!m_portThread.joinable())
        m_portThread = std::thread([this] { portLoop(); });
    m_idle.wakeAll();
}

bool UsbLibDMXDevice::portHasWork() const
{
    return m_dirty && isConnected() && m_handle;
}

void UsbLibDMXDevice::portLoop()
{
    QMutexLocker locker(&m_lock);
    while (!m_stop) {
        if (!portHasWork()) {
            // The wait releases m_lock, so sendDMX, flush and close can run meanwhile.
            m_idle.wait(&m_lock);
            continue;
        }
        m_sending = true;
        sendPending(locker);
        m_sending = false;
        // Wakes flush, waitForSender and others waiting for the transfer to end.
        m_idle.wakeAll();
    }
}

void UsbLibDMXDevice::sendPending(QMutexLocker &locker)
{
    unsigned char frame[ChannelCount];
    do {
        // Copied under the lock, so the send sees one consistent set even if sendDMX writes during
        // the transfer.
        std::memcpy(frame, m_channels, sizeof frame);
        const int count = m_pendingCount;
        m_pendingCount = 0;
        m_dirty = false;
        locker.unlock();
        // The handle stays open while m_sending is set: a close meanwhile
        // leaves it to this thread.
        if (sendData(frame, count))
            m_sentFrames.count(RateWindow::steadyMs());
        locker.relock();
    } while (m_dirty && isConnected() && m_handle && !m_closeWanted && !m_stop);
    if (!m_closeWanted)
        return;
    // Closed while the transfer ran: the handle goes now that it ended.
    m_closeWanted = false;
    // The interface number is read under the lock and the release runs without it, because
    // releasing talks to the device.
    QVector<int> detached = m_detached;
    m_detached.clear();
    std::unique_ptr<UsbHandle> handle = std::move(m_handle);
    const int interfaceNumber = m_interfaceNumber;
    locker.unlock();
    releaseAndClose(std::move(handle), detached, interfaceNumber);
    locker.relock();
    if (m_startRefused) {
        m_startRefused = false;
        locker.unlock();
        // Queued to the GUI thread; no lock of ours is held.
        emit readyToStart();
        locker.relock();
    }
}

bool UsbLibDMXDevice::flush(int timeoutMs)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(timeoutMs);
    // Pending work counts only while a running thread will send it; without a thread, flush
    // returns at once.
    while (m_sending || m_closeWanted || (portHasWork() && m_portThread.joinable() && !m_stop)) {
        // False on timeout, with the lock held again by the wait.
        if (!m_idle.wait(&m_lock, deadline))
            return false;
    }
    return true;
}

void UsbLibDMXDevice::stopPort()
{
    {
        QMutexLocker locker(&m_lock);
        // m_stop is never cleared in this class, so the object sends no more after this.
        m_stop = true;
        m_idle.wakeAll();
    }
    // The one wait for a transfer: the thread calls into the object.
    if (m_portThread.joinable())
        m_portThread.join();
}

double UsbLibDMXDevice::sentFrameRate() const
{
    return m_sentFrames.rate(RateWindow::steadyMs());
}

qint64 UsbLibDMXDevice::key() const
{
    UsbDevicePtr device;
    {
        QMutexLocker locker(&m_lock);
        // Once a start succeeded, the cached key is returned without touching the device.
        if (m_keyKnown)
            return m_key;
        device = m_device;
    }
    // Never started: nobody sends through it, so asking the device holds
    // up no output.
    return device ? deviceKey(device.get(), nullptr) : 0;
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
    // Started twice: the first handle goes first.
    close();
    UsbDevicePtr device;
    {
        QMutexLocker locker(&m_lock);
        if (m_handle) {
            // The sender sees this flag after releasing the handle and emits readyToStart, which
            // makes the manager list again.
            m_startRefused = true;
            qDebug() << title() << "is still finishing a transfer: it starts on the next listing";
            return false;
        }
        device = m_device;
    }
    if (!device)
        return false;
    int error = 0;
    std::unique_ptr<UsbHandle> handle = device->open(&error);
    if (!handle) {
        qDebug() << "Failed to open usb device";
        return false;
    }
    USBDeviceInformation info;
    UsbDeviceDescriptor descriptor;
    qint64 key = 0;
    if (device->deviceDescriptor(&descriptor) == 0) {
        deviceInfo(handle.get(), descriptor, &info);
        // When the descriptor cannot be read, the key stays 0 and the strings stay empty.
        key = keyFor(descriptor, info.serialNumber, device->busNumber(), device->deviceAddress());
    }
    // Subclass setup before the interface is claimed; it runs even if a later step fails.
    prepareStart();
    QVector<int> detached = detachKernelDrivers(handle.get());
    // On every failure from here, the detached kernel drivers are given back before the handle
    // closes.
    if (!setConfiguration(handle.get(), &detached)) {
        closeHandle(std::move(handle), detached);
        return false;
    }
    if (handle->claimInterface(m_interfaceNumber) != 0) {
        qDebug() << "Failed to claim usb device";
        closeHandle(std::move(handle), detached);
        return false;
    }
    // Subclass check after the claim; refusal releases the claimed interface first.
    if (!interfaceClaimed(handle.get())) {
        handle->releaseInterface(m_interfaceNumber);
        closeHandle(std::move(handle), detached);
        return false;
    }
    QMutexLocker locker(&m_lock);
    m_handle = std::move(handle);
    m_detached = detached;
    m_info = info;
    m_key = key;
    // From now on key() answers from the cache.
    m_keyKnown = true;
    return true;
}

bool UsbLibDMXDevice::interfaceClaimed(UsbHandle *)
{
    // The default accepts every claimed interface.
    return true;
}

void UsbLibDMXDevice::configurationFailed(int error)
{
    qDebug() << "Setting the configuration of" << title() << "failed, with libusb error code" << error;
}

bool UsbLibDMXDevice::setConfiguration(UsbHandle *handle, QVector<int> *detached)
{
    const int wanted = wantedConfiguration();
    int active = -1;
    // A wanted configuration of 0 or less leaves the device as it is, as does an active
    // configuration that already matches.
    if (wanted <= 0 || (handle->configuration(&active) == 0 && active == wanted))
        return true;
    const int result = handle->setConfiguration(wanted);
    if (result != 0) {
        configurationFailed(result);
        return false;
    }
    // The kernel binds its drivers to the new configuration's interfaces.
    for (int number : detachKernelDrivers(handle)) {
        // Merged without duplicates, so each interface is given back once.
        if (!detached->contains(number))
            detached->append(number);
    }
    return true;
}

QVector<int> UsbLibDMXDevice::detachKernelDrivers(UsbHandle *handle)
{
    // Every interface, not only the one claimed: a driver that binds two of
    // them (cdc_acm) lets go of both when one is detached, and comes back
    // only through the one it was bound by first.
    UsbConfigDescriptor config;
    int count = 1;
    if (handle->activeConfigDescriptor(&config) == 0)
        count = qMax(config.interfaces.size(), m_interfaceNumber + 1);
    else
        count = m_interfaceNumber + 1;
    QVector<int> detached;
    for (int number = 0; number < count; ++number) {
        // Only an answer of 1 means a driver is bound; errors are skipped like "no driver".
        if (handle->kernelDriverActive(number) != 1)
            continue;
        QString name = handle->kernelDriverName(number);
        if (name.isEmpty())
            name = QStringLiteral("(unnamed)");
        const int result = handle->detachKernelDriver(number);
        if (result == 0) {
            qDebug().noquote() << QStringLiteral("Detached kernel driver %1 from interface %2 of %3")
                                      .arg(name)
                                      .arg(number)
                                      .arg(title());
            detached.append(number);
        } else if (result != UsbError::NotFound) {
            qDebug().noquote() << QStringLiteral("Could not detach kernel driver %1 from interface %2 of %3, "
                                                 "libusb error code %4")
                                      .arg(name)
                                      .arg(number)
                                      .arg(title())
                                      .arg(result);
        }
    }
    return detached;
}

void UsbLibDMXDevice::giveBackKernelDrivers(UsbHandle *handle, const QVector<int> &interfaces)
{
    for (int number : interfaces) {
        const int result = handle->attachKernelDriver(number);
        if (result == 0) {
            qDebug().noquote()
                << QStringLiteral("Gave interface %1 of %2 back to its kernel driver").arg(number).arg(title());
        } else if (result != UsbError::NoDevice && result != UsbError::Busy) {
            // Busy: the driver came back already through another interface.
            qDebug().noquote() << QStringLiteral("Could not give interface %1 of %2 back to its kernel driver, "
                                                 "libusb error code %3")
                                      .arg(number)
                                      .arg(title())
                                      .arg(result);
        }
    }
}

// The caller must hold m_lock; each wait releases it until the sender wakes m_idle.
void UsbLibDMXDevice::waitForSender() const
{
    while (m_sending)
        m_idle.wait(&m_lock);
}

void UsbLibDMXDevice::closeHandle(std::unique_ptr<UsbHandle> handle, const QVector<int> &detached)
{
    if (!handle)
        return;
    giveBackKernelDrivers(handle.get(), detached);
    // Closes the handle after the drivers are back.
    handle.reset();
}

// The caller holds m_lock; a non-null result leaves the object without a handle.
std::unique_ptr<UsbHandle> UsbLibDMXDevice::takeHandleUnlessSending(QVector<int> *detached)
{
    if (!m_handle)
        return nullptr;
    // The sender owns the handle for its transfer, so only the request is recorded, and
    // sendPending honours it.
    if (m_sending) {
        m_closeWanted = true;
        return nullptr;
    }
    *detached = m_detached;
    m_detached.clear();
    return std::move(m_handle);
}

// Called without m_lock, because releasing the interface talks to the device.
void UsbLibDMXDevice::releaseAndClose(std::unique_ptr<UsbHandle> handle, const QVector<int> &detached,
                                      int interfaceNumber)
{
    if (handle)
        handle->releaseInterface(interfaceNumber);
    closeHandle(std::move(handle), detached);
}

void UsbLibDMXDevice::close()
{
    QVector<int> detached;
    std::unique_ptr<UsbHandle> handle;
    int interfaceNumber = 0;
    {
        QMutexLocker locker(&m_lock);
        handle = takeHandleUnlessSending(&detached);
        interfaceNumber = m_interfaceNumber;
    }
    releaseAndClose(std::move(handle), detached, interfaceNumber);
}

void UsbLibDMXDevice::disconnectDevice()
{
    // Sends stop at once; the handle goes now, or when a transfer under way
    // ends.
    setConnected(false);
    // Only after the flag is cleared: sendDMX and the port thread check it and stop sending.
    close();
}

bool UsbLibDMXDevice::reconnect(UsbDevicePtr device)
{
    close();
    {
        QMutexLocker locker(&m_lock);
        // Still held means close() left it to a running transfer, so this start is deferred, as in
        // deviceStart.
        if (m_handle) {
            m_startRefused = true;
            qDebug() << title() << "is still finishing a transfer: it starts on the next listing";
            return false;
        }
        // The new device replaces the old one only once no handle of the old one remains.
        m_device = std::move(device);
    }
    const bool started = deviceStart();
    // A failed start marks the object disconnected, which keeps the takeover logic able to pick it
    // again.
    setConnected(started);
    if (started) {
        // Channels written before it left go out on the new handle.
        QMutexLocker locker(&m_lock);
        m_idle.wakeAll();
    }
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
    // On failure, text keeps what it held before.
    if (length < 1)
        return false;
    *text = QString::fromLatin1(reinterpret_cast<const char *>(buffer), qMin(length, int(sizeof buffer)));
    return true;
}

void UsbLibDMXDevice::deviceInfo(UsbHandle *handle, const UsbDeviceDescriptor &descriptor,
                                 USBDeviceInformation *info)
{
    // Each string is read on its own, so one failing leaves only its field unchanged.
    if (!stringDescriptor(handle, descriptor.iManufacturer, &info->manufacturer))
        qDebug() << "Failed to get manufacturer name";
    if (!stringDescriptor(handle, descriptor.iProduct, &info->product))
        qDebug() << "Failed to get product name";
    if (!stringDescriptor(handle, descriptor.iSerialNumber, &info->serialNumber))
        qDebug() << "Failed to read serial number, the device probably doesn't " << "have one";
}

bool UsbLibDMXDevice::readInformation(UsbDevice *device, USBDeviceInformation *info)
{
    UsbDeviceDescriptor descriptor;
    if (device->deviceDescriptor(&descriptor) != 0)
        return false;
    int error = 0;
    // A temporary handle, closed when the function returns.
    const std::unique_ptr<UsbHandle> handle = device->open(&error);
    if (!handle)
        return false;
    deviceInfo(handle.get(), descriptor, info);
    return true;
}

qint64 UsbLibDMXDevice::deviceKey(UsbDevice *device, UsbHandle *handle)
{
    UsbDeviceDescriptor descriptor;
    if (device->deviceDescriptor(&descriptor) != 0)
        return 0;
    QString serial;
    // With a handle the serial is read through it; otherwise a temporary handle is opened, and if
    // that fails the key falls back to bus and address.
    if (handle) {
        stringDescriptor(handle, descriptor.iSerialNumber, &serial);
    } else {
        int error = 0;
        const std::unique_ptr<UsbHandle> temporary = device->open(&error);
        if (temporary)
            stringDescriptor(temporary.get(), descriptor.iSerialNumber, &serial);
    }
    return keyFor(descriptor, serial, device->busNumber(), device->deviceAddress());
}

qint64 UsbLibDMXDevice::keyFor(const UsbDeviceDescriptor &descriptor, const QString &serial, int bus, int address)
{
    // A serial number makes the key independent of where the device is plugged.
    if (!serial.isEmpty())
        return qint64(quint32(SourcesFactory::keyHash(serial)));
    // Bus 3, address 7, product 0x2001 give 0x03072001; a bus of 128 or more sets the sign bit,
    // and the manager's quint32 cast recovers the same 32 bits.
    const qint32 key = qint32((quint32(bus) << 24) | (quint32(address) << 16) | descriptor.idProduct);
    return qint64(key);
}
