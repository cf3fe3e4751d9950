#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The first 24 bytes of a discovery datagram that LED controllers send to
// UDP port 7331, and the device part that follows them. Every field is
// taken as it stands on the wire; whether the announcement is to be
// believed (its source, its counts) is for its readers to judge.
class DeviceHeader
{
public:
    static constexpr int Size = 24;
    static constexpr int PixelPusherType = 2;

    // Null, with "Pixelpusher deviceheader is failed!" logged, for a
    // datagram shorter than the header.
    static std::unique_ptr<DeviceHeader> parse(const QByteArray &datagram);

    QString macAddressString() const { return macText; }
    // "2: MAC(00-04-a3-1b-2c-ff), IP(192.168.1.10), Protocol Ver(1)...".
    QString toString() const;
    // The IPv4 address as dotted text, first octet first.
    QString ipText() const;

    QByteArray macAddress;
    // Two lower-case hexadecimal digits per byte, joined by "-": the key of
    // a controller everywhere.
    QString macText;
    // First octet in the most significant byte.
    quint32 ipAddress = 0;
    int deviceType = 0;
    int protocolVersion = 0;
    int vendorId = 0;
    int productId = 0;
    int hardwareRevision = 0;
    int softwareRevision = 0;
    qint64 linkSpeed = 0;
    // Every byte after the header.
    QByteArray packetRemainder;
};
