/*
 * Keeps one table from a 32-bit identifier to the object of each DMX interface seen during the
 * run, filled by three listings: libusb models, DE USB DMX and FTDI. A listing runs when devices()
 * is called, on hot-plug notices, and when a refused start becomes possible again. Hot-plug
 * notices arrive on the transport's thread and are only queued there; the GUI thread drains the
 * queue, disconnects the objects whose device left, and lists again. The table lock guards only
 * the map: code that calls into interfaces works on a copy taken under the lock. At construction,
 * an unprogrammed Sunlite on the bus gets the firmware named in the settings.
 */
#include "pixMapDevices/DMXDevices/usbdevicesmanager.h"

#include "editorsettings.h"
#include "pixMapDevices/DMXDevices/anymadevice.h"
#include "pixMapDevices/DMXDevices/deusbdmxdevice.h"
#include "pixMapDevices/DMXDevices/euroliteprodevice.h"
#include "pixMapDevices/DMXDevices/ftdibaseddmxdevice.h"
#include "pixMapDevices/DMXDevices/sunlitedevice.h"
#include "pixMapDevices/DMXDevices/vellemandevice.h"
#include "sources/sourcesfactory.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QSet>

namespace {

// Vendor in the high half, product in the low half: 0x0962 and 0x2001 give 0x09622001.
constexpr quint32 model(quint16 vendor, quint16 product)
{
    return (quint32(vendor) << 16) | product;
}

// Empty unless setBackendFactories set it; instance() then falls back to the libusb transport.
UsbDevicesManager::TransportFactory &transportFactory()
{
    static UsbDevicesManager::TransportFactory factory;
    return factory;
}

UsbDevicesManager::FtdiFactory &ftdiFactory()
{
    static UsbDevicesManager::FtdiFactory factory;
    return factory;
}

// Returned by reference so the destructor can clear it when the process-wide instance goes.
UsbDevicesManager *&processInstance()
{
    static UsbDevicesManager *manager = nullptr;
    return manager;
}

// The libusb interface of a model: its object and kind code.
UsbLibDMXDevice *createLibUsbDevice(quint32 id, WorkContext *context, const UsbDevicePtr &device)
{
    // Must list the same models as libUsbKind below: addLibUsbDevices only calls this for ids that
    // libUsbKind knows, and it uses the returned object without a null check.
    switch (id) {
    case model(VellemanDevice::VendorId, VellemanDevice::ProductId): {
        qDebug() << "Found Velleman USB device";
        auto *velleman = new VellemanDevice(context, device);
        velleman->kind = DMXDeviceBase::VellemanKind;
        // Only the Velleman model gets a packet size here.
        velleman->setPacketSize(8);
        return velleman;
    }
    case model(SunliteDevice::VendorId, SunliteDevice::ProductId): {
        qDebug() << "Found Sunlite device";
        auto *sunlite = new SunliteDevice(context, device);
        sunlite->kind = DMXDeviceBase::SunliteKind;
        return sunlite;
    }
    case model(AnymaDevice::VendorId, AnymaDevice::ProductId): {
        qDebug() << "Found Anyma device";
        auto *anyma = new AnymaDevice(context, device);
        anyma->kind = DMXDeviceBase::AnymaKind;
        return anyma;
    }
    case model(EuroliteProDevice::VendorId, EuroliteProDevice::ProductId): {
        qDebug() << "Found EUROLITE device";
        auto *eurolite = new EuroliteProDevice(context, device);
        eurolite->kind = DMXDeviceBase::EuroliteProKind;
        return eurolite;
    }
    default:
        return nullptr;
    }
}

// The kind code of a libusb model's objects; NoKind for other models.
int libUsbKind(quint32 id)
{
    switch (id) {
    case model(VellemanDevice::VendorId, VellemanDevice::ProductId): return DMXDeviceBase::VellemanKind;
    case model(SunliteDevice::VendorId, SunliteDevice::ProductId): return DMXDeviceBase::SunliteKind;
    case model(AnymaDevice::VendorId, AnymaDevice::ProductId): return DMXDeviceBase::AnymaKind;
    case model(EuroliteProDevice::VendorId, EuroliteProDevice::ProductId): return DMXDeviceBase::EuroliteProKind;
    default: return DMXDeviceBase::NoKind;
    }
}

bool isLibUsbModel(quint32 id)
{
    return libUsbKind(id) != DMXDeviceBase::NoKind;
}

} // namespace

QVector<UsbDevicesManager::Model> UsbDevicesManager::supportedModels()
{
    // The bare Sunlite product is listed though no object drives it: it is only programmed.
    QVector<Model> models = {
        {AnymaDevice::VendorId, AnymaDevice::ProductId, "uDMX"},
        {VellemanDevice::VendorId, VellemanDevice::ProductId, "Velleman DMX"},
        {SunliteDevice::VendorId, SunliteDevice::ProductId, "Sunlite"},
        {SunliteDevice::VendorId, SunliteDevice::BareProductId, "Sunlite without firmware"},
        {EuroliteProDevice::VendorId, EuroliteProDevice::ProductId, "Eurolite DMX512 Pro"},
    };
    for (const FtdiChipModel &chip : ftdiChipModels())
        models.append({chip.vendor, chip.product, "FTDI chip"});
    return models;
}

void UsbDevicesManager::setBackendFactories(TransportFactory usb, FtdiFactory ftdi)
{
    transportFactory() = std::move(usb);
    ftdiFactory() = std::move(ftdi);
}

UsbDevicesManager *UsbDevicesManager::instance()
{
    UsbDevicesManager *&manager = processInstance();
    if (!manager) {
        // The factories are read only when the first instance is made; later calls to
        // setBackendFactories do not change it.
        manager = new UsbDevicesManager(transportFactory() ? transportFactory()() : createLibUsbTransport(),
                                        ftdiFactory() ? ftdiFactory()() : createLibFtdiBus());
    }
    return manager;
}

bool UsbDevicesManager::hasInstance()
{
    return processInstance() != nullptr;
}

UsbDevicesManager::UsbDevicesManager(std::unique_ptr<UsbTransport> usb, std::unique_ptr<FtdiBus> ftdi,
                                     QObject *parent)
    : QObject(parent)
    , m_usb(std::move(usb))
    , m_ftdi(std::move(ftdi))
{
    if (m_usb) {
        // The handler captures this, which is why the destructor deregisters before anything else.
        const int result = m_usb->registerHotplug(
            [this](const UsbDevicePtr &device, UsbTransport::HotplugEvent event) { hotplugCallback(device, event); });
        if (result == UsbError::NotSupported)
            qDebug() << "USB hotplug not supported or unimplemented on this platform, errorcode:" << result;
        else if (result != 0)
            qDebug() << "Error creating a hotplug callback, errorcode:" << result;
    }
    // Runs once, here; an unprogrammed Sunlite attached later is not programmed by this object.
    uploadSunliteFirmware();
}

UsbDevicesManager::~UsbDevicesManager()
{
    // No handler may run past this point.
    if (m_usb)
        m_usb->deregisterHotplug();
    if (processInstance() == this)
        processInstance() = nullptr;
    QMap<unsigned int, DMXDeviceBase *> table;
    {
        QMutexLocker locker(&m_lock);
        // Swapped out under the lock so that device() on other threads sees an empty table from
        // here on.
        table.swap(m_interfaces);
    }
    // Their closing waits for transfers and talks to the devices: not under
    // the table's lock.
    qDeleteAll(table);
}

QMap<quint32, UsbDevicePtr> UsbDevicesManager::enumerate()
{
    QMap<quint32, UsbDevicePtr> found;
    if (!m_usb)
        return found;
    for (const UsbDevicePtr &device : m_usb->deviceList()) {
        UsbDeviceDescriptor descriptor;
        if (device->deviceDescriptor(&descriptor) != 0)
            continue;
        // One interface of each model: a later one replaces an earlier one.
        found.insert(model(descriptor.idVendor, descriptor.idProduct), device);
    }
    return found;
}

// The identifier decides where the object lives; an id already in the table gets the new object in
// its place.
void UsbDevicesManager::insert(unsigned int id, DMXDeviceBase *device)
{
    // A start refused while a sender still held the handle is tried again
    // once the sender let go of it (the signal comes from the sender's thread).
    if (auto *usb = qobject_cast<UsbLibDMXDevice *>(device))
        connect(usb, &UsbLibDMXDevice::readyToStart, this, &UsbDevicesManager::relist, Qt::QueuedConnection);
    QMutexLocker locker(&m_lock);
    m_interfaces.insert(id, device);
}

void UsbDevicesManager::relist()
{
    // The listing restarts any object whose start was refused, as addLibUsbDevices reconnects
    // known objects that are not connected.
    devices();
    emit devicesListChanged();
}

DMXDeviceBase *UsbDevicesManager::device(unsigned int id) const
{
    QMutexLocker locker(&m_lock);
    // Null when the id is absent.
    return m_interfaces.value(id);
}

QMap<unsigned int, QString> UsbDevicesManager::devices()
{
    // All three listings fill one map, so an identifier shared between kinds keeps the later
    // kind's name.
    QMap<unsigned int, QString> list;
    addLibUsbDevices(&list);
    addDeDevices(&list);
    addFtdiDevices(&list);
    return list;
}

void UsbDevicesManager::addLibUsbDevices(QMap<unsigned int, QString> *list)
{
    const QMap<quint32, UsbDevicePtr> found = enumerate();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!isLibUsbModel(it.key()))
            continue;
        // deviceKey opens a temporary handle to read the serial number. With one, the id is its
        // hash; without, it is the bus, address and product: bus 1, address 5, product 0x2001 give
        // 0x01052001.
        const unsigned int id = quint32(UsbLibDMXDevice::deviceKey(it.value().get(), nullptr));
        if (auto *known = qobject_cast<UsbLibDMXDevice *>(device(id))) {
            // Found again after it was unplugged (or plugged anew without a
            // notice): it starts on the device as it is now.
            if (known->deviceIdentity() != it.value()->identity() || !known->isConnected()) {
                // A failed reconnect, including one refused because a transfer still runs, leaves
                // the device out of this listing.
                if (!known->reconnect(it.value()))
                    continue;
            }
            list->insert(id, known->title());
            continue;
        }
        bool takenUp = false;
        // Any result other than null means the newcomer belongs to an old object, so no new object
        // is made, even when it could not start yet.
        if (UsbLibDMXDevice *replugged = takeUpReplugged(libUsbKind(it.key()), it.value(), id, &takenUp)) {
            if (takenUp)
                list->insert(id, replugged->title());
            continue;
        }
        UsbLibDMXDevice *created = createLibUsbDevice(it.key(), m_context, it.value());
        // A device that cannot be opened or claimed gets no object and is tried again on the next
        // listing.
        if (!created->deviceStart()) {
            delete created;
            continue;
        }
        insert(id, created);
        list->insert(id, created->title());
    }
}

UsbLibDMXDevice *UsbDevicesManager::takeUpReplugged(int kind, const UsbDevicePtr &device, unsigned int id,
                                                    bool *takenUp)
{
    *takenUp = false;
    USBDeviceInformation info;
    // Only newcomers whose strings could be read and that have no serial number qualify; with a
    // serial number the id itself finds the old object.
    if (!UsbLibDMXDevice::readInformation(device.get(), &info) || !info.serialNumber.isEmpty())
        return nullptr;
    QSet<const void *> onTheBus;
    // Identities of what is on the bus now, so that objects never told of an unplug still count as
    // gone.
    for (const UsbDevicePtr &present : m_usb->deviceList())
        onTheBus.insert(present->identity());
    QMap<unsigned int, DMXDeviceBase *> table;
    {
        QMutexLocker locker(&m_lock);
        // A copy: the candidates are called below, and the table lock is not held while interfaces
        // are called.
        table = m_interfaces;
    }
    UsbLibDMXDevice *candidate = nullptr;
    unsigned int candidateId = 0;
    int matches = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        auto *usb = qobject_cast<UsbLibDMXDevice *>(it.value());
        // Gone: marked so by a notice, or no longer on the bus (platforms
        // without hot-plug notices).
        if (!usb || usb->kind != kind || (usb->isConnected() && onTheBus.contains(usb->deviceIdentity())))
            continue;
        const USBDeviceInformation known = usb->information();
        if (!known.serialNumber.isEmpty() || known.manufacturer != info.manufacturer || known.product != info.product)
            continue;
        candidate = usb;
        candidateId = it.key();
        ++matches;
    }
    // None, or more than one look-alike, means no take-up; the caller then creates an object for
    // the newcomer.
    if (matches != 1) {
        if (matches > 1)
            qDebug() << matches << "interfaces without a serial number that went away look like the one plugged in:"
                     << "it gets an object of its own";
        return nullptr;
    }
    // Not started now (its last transfer still runs): it is tried again on
    // the next listing, which its closing asks for.
    if (!candidate->reconnect(device))
        return candidate;
    *takenUp = true;
    {
        // Its place on the bus is its identifier: it moves with the replug.
        QMutexLocker locker(&m_lock);
        // The caller found no object under id, so the move cannot overwrite another interface.
        m_interfaces.remove(candidateId);
        m_interfaces.insert(id, candidate);
    }
    qDebug().noquote() << QStringLiteral("%1 without a serial number plugged in again at bus %2, address %3: it "
                                         "takes up the output it had")
                              .arg(candidate->title())
                              .arg(device->busNumber())
                              .arg(device->deviceAddress());
    return candidate;
}

void UsbDevicesManager::addDeDevices(QMap<unsigned int, QString> *list)
{
    // DE interfaces are counted from 1 in their titles but fetched from 0.
    const int count = DEUSBDMXDevice::connectedCount();
    QSet<unsigned int> present;
    for (int i = 1; i <= count; ++i) {
        int position = 0;
        const QString serial = DEUSBDMXDevice::serialAt(i - 1, &position);
        // An interface without a serial number has no stable identifier and is left out.
        if (serial.isEmpty())
            continue;
        const unsigned int id = SourcesFactory::keyHash(serial);
        DMXDeviceBase *object = device(id);
        if (!object) {
            // An object found again keeps the position it was made with.
            object = new DEUSBDMXDevice(m_context, position);
            insert(id, object);
        }
        object->setConnected(true);
        present.insert(id);
        // The first keeps its plain title and the others get their count: the second shows as the
        // title followed by 2.
        list->insert(id, i == 1 ? object->title() : QStringLiteral("%1 %2").arg(object->title()).arg(i));
    }
    QMap<unsigned int, DMXDeviceBase *> table;
    {
        QMutexLocker locker(&m_lock);
        table = m_interfaces;
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // DE objects not found in this listing are marked disconnected but stay in the table.
        if (it.value()->kind == DMXDeviceBase::DEUSBKind && !present.contains(it.key()))
            it.value()->setConnected(false);
    }
}

void UsbDevicesManager::addFtdiDevices(QMap<unsigned int, QString> *list)
{
    const QMap<QString, int> identifiers = FTDIBasedDMXDevice::listDevices(m_ftdi.get());
    QSet<unsigned int> present;
    for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it) {
        const unsigned int id = SourcesFactory::keyHash(it.key());
        auto *object = qobject_cast<FTDIBasedDMXDevice *>(device(id));
        if (!object) {
            object = new FTDIBasedDMXDevice(m_context, it.key(), m_ftdi.get());
            insert(id, object);
        } else if (!object->isConnected()) {
            // Only an object marked absent is told it is present again, so a present one is not
            // disturbed.
            object->setPresent(true);
        }
        present.insert(id);
        list->insert(id, object->title());
    }
    QMap<unsigned int, DMXDeviceBase *> table;
    {
        QMutexLocker locker(&m_lock);
        table = m_interfaces;
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // The kind check is what the static_cast to FTDIBasedDMXDevice relies on.
        if (it.value()->kind == DMXDeviceBase::FTDIKind && !present.contains(it.key()) && it.value()->isConnected())
            static_cast<FTDIBasedDMXDevice *>(it.value())->setPresent(false);
    }
}

DMXDeviceBase *UsbDevicesManager::findDevice(int kind, qint64 key)
{
    // Kinds outside 200 .. 399 are not kept by this manager.
    if (kind < 200 || kind > 399)
        return nullptr;
    // Lists first, so an interface plugged in since the last listing can be found.
    devices();
    QMutexLocker locker(&m_lock);
    // Only the low 32 bits of the key are compared, as the table's identifiers are 32-bit.
    DMXDeviceBase *exact = m_interfaces.value(quint32(key));
    if (exact && exact->kind == kind)
        return exact;
    // The fallback is the first object of the kind in ascending identifier order.
    for (DMXDeviceBase *object : qAsConst(m_interfaces)) {
        if (object->kind == kind)
            return object;
    }
    return nullptr;
}

bool UsbDevicesManager::uploadSunliteFirmware()
{
    // enumerate keeps one device per model, so only one unprogrammed Sunlite is programmed.
    const QMap<quint32, UsbDevicePtr> found = enumerate();
    const UsbDevicePtr bare = found.value(model(SunliteDevice::VendorId, SunliteDevice::BareProductId));
    // False only when no unprogrammed Sunlite is attached; every other outcome returns true.
    if (!bare)
        return false;
    const QString path = editorSettings().value(QLatin1String(SunliteFirmwareKey)).toString();
    if (path.isEmpty()) {
        qDebug() << "An unprogrammed Sunlite interface is attached and no firmware file is configured"
                 << "(settings value" << SunliteFirmwareKey << "); it is left as it is";
        return true;
    }
    QFile file(path);
    // A firmware table is a few kilobytes; a larger file is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
        qDebug() << "Sunlite firmware file cannot be read:" << path;
        return true;
    }
    QVector<SunliteDevice::FirmwareRecord> records;
    QString error;
    if (!SunliteDevice::readFirmware(file.readAll(), &records, &error)) {
        qDebug() << "Sunlite firmware file" << path << "refused:" << error;
        return true;
    }
    // The upload's result is only logged inside loadFirmware.
    SunliteDevice::loadFirmware(bare.get(), records);
    return true;
}

int UsbDevicesManager::hotplugCallback(const UsbDevicePtr &device, UsbTransport::HotplugEvent event)
{
    // Only arrival and departure events are queued; other events are dropped.
    if (event != UsbTransport::DeviceArrived && event != UsbTransport::DeviceLeft)
        return 0;
    bool first;
    {
        // A leaf lock, held for the queue alone (never with the table's).
        QMutexLocker locker(&m_noticeLock);
        first = m_notices.isEmpty();
        m_notices.append({device, event});
    }
    // One queued call handles every notice that came before it runs.
    if (first)
        QMetaObject::invokeMethod(this, &UsbDevicesManager::handleNotices, Qt::QueuedConnection);
    return 0;
}

void UsbDevicesManager::handleNotices()
{
    QList<Notice> notices;
    {
        QMutexLocker locker(&m_noticeLock);
        notices.swap(m_notices);
    }
    if (notices.isEmpty())
        return;
    // One snapshot for all notices; the objects are only disconnected, never deleted, so the
    // pointers stay valid.
    const QList<DMXDeviceBase *> objects = interfaces();
    for (const Notice &notice : qAsConst(notices)) {
        if (notice.event == UsbTransport::DeviceArrived) {
            qDebug() << "Arrived new USB Device";
            continue;
        }
        qDebug() << "USB Device is left";
        // A departure without a device cannot be matched to an object.
        if (!notice.device)
            continue;
        // Sends stop at once; the object stays for its holders and for the
        // device's return.
        for (DMXDeviceBase *object : objects) {
            auto *usb = qobject_cast<UsbLibDMXDevice *>(object);
            // Matched by the device's identity, not by identifier, since an object without a
            // serial number changes its identifier when replugged.
            if (usb && usb->deviceIdentity() == notice.device->identity())
                usb->disconnectDevice();
        }
    }
    // Arrivals start again here, and the lists of the other kinds are read.
    devices();
    emit devicesListChanged();
}

QList<DMXDeviceBase *> UsbDevicesManager::interfaces() const
{
    // The table's lock is let go before any interface is called.
    QMutexLocker locker(&m_lock);
    // A copy of the pointers, so callers iterate and call the interfaces without the table lock.
    return m_interfaces.values();
}
