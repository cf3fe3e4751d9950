/*
 * Decodes the fixed 24-byte header of a controller's discovery datagram into fields and formats
 * them as text.
 */
#include "pixMapDevices/pixelpusher/discovery/deviceheader.h"

#include <QDebug>
#include <QtEndian>

namespace {

// Little-endian reads at a byte offset; parse calls them only after checking the datagram holds
// the whole header.
quint16 u16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

quint32 u32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

} // namespace

std::unique_ptr<DeviceHeader> DeviceHeader::parse(const QByteArray &datagram)
{
    if (datagram.size() < Size) {
        qCritical() << "Pixelpusher deviceheader is failed!";
        return nullptr;
    }
    auto header = std::make_unique<DeviceHeader>();
    header->macAddress = datagram.left(6);
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(quint8(datagram.at(i)), 2, 16, QLatin1Char('0'));
    header->macText = parts.join(QLatin1Char('-'));
    // Read big-endian, unlike the other fields: bytes c0 a8 01 0a give 0xC0A8010A, which ipText
    // writes as 192.168.1.10.
    header->ipAddress = qFromBigEndian<quint32>(datagram.constData() + 6);
    // Bytes 10 and 11 are read as signed, so values above 127 come out negative.
    header->deviceType = qint8(datagram.at(10));
    header->protocolVersion = qint8(datagram.at(11));
    header->vendorId = u16(datagram, 12);
    header->productId = u16(datagram, 14);
    header->hardwareRevision = u16(datagram, 16);
    header->softwareRevision = u16(datagram, 18);
    header->linkSpeed = qint64(u32(datagram, 20));
    // Empty for a datagram of exactly 24 bytes.
    header->packetRemainder = datagram.mid(Size);
    return header;
}

QString DeviceHeader::ipText() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ipAddress >> 24)
        .arg((ipAddress >> 16) & 0xFF)
        .arg((ipAddress >> 8) & 0xFF)
        .arg(ipAddress & 0xFF);
}

QString DeviceHeader::toString() const
{
    return QString::number(deviceType) + QStringLiteral(": MAC(") + macText + QStringLiteral("), ")
         + QStringLiteral("IP(%1), ").arg(ipText()) + QStringLiteral("Protocol Ver(%1)").arg(protocolVersion)
         + QStringLiteral("Vendor ID(%1)").arg(vendorId) + QStringLiteral("Product ID(%1)").arg(productId)
         + QStringLiteral("HW Rev(%1)").arg(hardwareRevision) + QStringLiteral("SW Rev(%1)").arg(softwareRevision)
         + QStringLiteral("Link Spd(%1)").arg(linkSpeed);
}
