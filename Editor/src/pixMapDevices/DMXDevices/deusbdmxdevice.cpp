/*
 * Drives a DE USB DMX interface through the shared vendor library. The static helpers read the
 * library's fixed-size serial list to count and list connected interfaces. Each object picks one
 * entry by list position, opens a link on it and hands the library its own output and input
 * arrays. After that a send only copies channels into the output array under the lock. The
 * destructor closes the link only if the constructor opened one and the library is still usable.
 */
#include "pixMapDevices/DMXDevices/deusbdmxdevice.h"

#include "pixMapDevices/DMXDevices/deusbdmxlibrary.h"
#include "sources/sourcesfactory.h"

#include <QDebug>
#include <QMap>
#include <QMutexLocker>

#include <cstring>

namespace {

// The library ends its serial list with an entry of SerialLength '0' characters, and an entry
// equal to this one stops the scan.
const QByteArray Terminator(DEUSBDMXDevice::SerialLength, '0');

} // namespace

bool DEUSBDMXDevice::loadLibrary()
{
    DEUSBDMXLibrary::instance()->load();
    return DEUSBDMXLibrary::instance()->isUsable();
}

QList<QByteArray> DEUSBDMXDevice::readSerialList()
{
    QList<QByteArray> serials;
    if (!loadLibrary())
        return serials;
    // Room for MaxInterfaces entries of SerialLength bytes (32 * 16 = 512) plus one final byte,
    // all zero-initialised.
    char list[SerialLength * MaxInterfaces + 1] = {};
    DEUSBDMXLibrary::instance()->getAllConnectedInterfaces(list);
    // At most MaxInterfaces entries are read, so a list whose first entry is the terminator gives
    // no serials.
    for (int i = 0; i < MaxInterfaces; ++i) {
        const QByteArray entry(list + i * SerialLength, SerialLength);
        if (entry == Terminator)
            break;
        serials.append(entry);
    }
    return serials;
}

int DEUSBDMXDevice::connectedCount()
{
    const QList<QByteArray> serials = readSerialList();
    // Repeated serials count once, so the entries A, B, A give 2.
    return QSet<QByteArray>(serials.begin(), serials.end()).size();
}

QString DEUSBDMXDevice::serialAt(int index, int *listPosition)
{
    const QList<QByteArray> serials = readSerialList();
    // Text order; a serial listed twice keeps its last position.
    QMap<QString, int> ordered;
    for (int i = 0; i < serials.size(); ++i)
        ordered.insert(QString::fromLatin1(serials.at(i)), i);
    // Example: entries "B", "A", "B" give A->1 and B->2, so index 0 returns "A" with position 1,
    // index 1 returns "B" with position 2, and index 2 returns an empty string.
    if (index < 0 || index >= ordered.size())
        return QString();
    auto it = ordered.begin() + index;
    if (listPosition)
        *listPosition = it.value();
    return it.key();
}

// The position is clamped to 0..MaxInterfaces-1, so -1 becomes 0 and 40 becomes 31.
DEUSBDMXDevice::DEUSBDMXDevice(WorkContext *context, int listPosition)
    : DMXDeviceBase(context)
    , m_listPosition(qBound(0, listPosition, MaxInterfaces - 1))
{
    kind = DEUSBKind;
    qDebug() << "Created DE USB DMX Device";
    DEUSBDMXLibrary *library = DEUSBDMXLibrary::instance();
    // Without the library the object stays unlinked: m_serial stays empty and the destructor skips
    // closeLink.
    if (!loadLibrary())
        return;
    char list[SerialLength * MaxInterfaces + 1] = {};
    library->getAllConnectedInterfaces(list);
    std::memcpy(m_serialList, list, sizeof m_serialList);
    // m_linkSerial has one more byte than the copy, and that byte stays zero, so the chosen entry
    // is handed to the library as a terminated string.
    std::memcpy(m_linkSerial, m_serialList + m_listPosition * SerialLength, SerialLength);
    m_serial = QString::fromLatin1(m_linkSerial, SerialLength);
    // The library keeps pointers to this object's m_output and m_input, so they must stay in place
    // until closeLink runs in the destructor.
    library->openLink(m_linkSerial, m_output, m_input);
    library->setInterfaceMode(m_linkSerial, 2);
    m_linked = true;
}

DEUSBDMXDevice::~DEUSBDMXDevice()
{
    qDebug() << "Destruction DE USB DMX Device";
    if (m_linked && DEUSBDMXLibrary::instance()->isUsable())
        DEUSBDMXLibrary::instance()->closeLink(m_linkSerial);
}

QWidget *DEUSBDMXDevice::settingsWidget()
{
    return nullptr;
}

void DEUSBDMXDevice::sendDMX(int start, const QVector<unsigned char> &data)
{
    if (data.isEmpty())
        return;
    // The lock keeps output() from reading the array while it is half written.
    QMutexLocker locker(&m_lock);
    if (!isConnected())
        return;
    copyChannels(m_output, start, data);
}

QByteArray DEUSBDMXDevice::output() const
{
    QMutexLocker locker(&m_lock);
    return QByteArray(reinterpret_cast<const char *>(m_output), ChannelCount);
}

qint64 DEUSBDMXDevice::key() const
{
    // Casting through quint32 keeps the key in 0..2^32-1.
    return qint64(quint32(SourcesFactory::keyHash(m_serial)));
}

QString DEUSBDMXDevice::title() const
{
    return QStringLiteral("Digital Enlightenment/FX5");
}

QString DEUSBDMXDevice::description() const
{
    return title() + QStringLiteral("[") + m_serial + QStringLiteral("]");
}

// Nothing is written or read for this device.
void DEUSBDMXDevice::save(QDataStream &) {}

void DEUSBDMXDevice::load(QDataStream &, int) {}
