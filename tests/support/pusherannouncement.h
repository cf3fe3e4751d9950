/*
 * Builds a controller's discovery datagram from named fields, so a test can change one field at a
 * time. header() lays out the identity part, devicePart() the strip and addressing part, and
 * bytes() joins the two. devicePartSize cuts the device part short to make truncated datagrams.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace orbeltest {

// The discovery datagram of an LED controller, field by field, with the
// values of a plain 8-strip controller on 127.0.0.1.
struct PusherAnnouncement
{
    // header() takes only the first six bytes; a shorter value makes the header short.
    QByteArray mac = QByteArray::fromHex("0004a31b2cff");
    quint32 ip = 0x7F000001;
    qint8 deviceType = 2;
    qint8 protocolVersion = 1;
    quint16 vendorId = 2;
    quint16 productId = 1;
    quint16 hardwareRevision = 3;
    quint16 softwareRevision = 121;
    quint32 linkSpeed = 100000000;
    quint8 strips = 8;
    quint8 maxStripsPerPacket = 2;
    quint16 pixelsPerStrip = 16;
    quint32 updatePeriod = 0;
    quint32 powerTotal = 0;
    quint32 deltaSequence = 0;
    qint32 controllerOrdinal = 1;
    qint32 groupOrdinal = 1;
    qint16 artnetUniverse = 0;
    qint16 artnetChannel = 0;
    qint16 port = 9798;
    QByteArray stripFlags = QByteArray(8, '\0');
    // Bytes of the device part kept (38 is all of it).
    int devicePartSize = 38;

    QByteArray header() const
    {
        QByteArray out = mac.left(6);
        char four[4];
        // Only the address is big-endian; every later multi-byte field is written little-endian
        // through append16 and append32.
        qToBigEndian(ip, four);
        out.append(four, 4);
        out.append(char(deviceType)).append(char(protocolVersion));
        append16(out, vendorId);
        append16(out, productId);
        append16(out, hardwareRevision);
        append16(out, softwareRevision);
        append32(out, linkSpeed);
        // 24 bytes: 6 of MAC, 4 of address, two single bytes, four 16-bit fields and one 32-bit
        // field.
        return out;
    }

    QByteArray devicePart() const
    {
        QByteArray out;
        out.append(char(strips)).append(char(maxStripsPerPacket));
        append16(out, pixelsPerStrip);
        append32(out, updatePeriod);
        append32(out, powerTotal);
        append32(out, deltaSequence);
        // Signed values are cast to unsigned so that their two's-complement bits are written
        // unchanged.
        append32(out, quint32(controllerOrdinal));
        append32(out, quint32(groupOrdinal));
        append16(out, quint16(artnetUniverse));
        append16(out, quint16(artnetChannel));
        append16(out, quint16(port));
        // The flags are padded with zeros or cut to exactly 8 bytes.
        out.append(stripFlags.leftJustified(8, '\0', true));
        // The full part is 38 bytes (2 + 2 + 5×4 + 3×2 + 8); a devicePartSize of 30 keeps
        // everything up to the port and drops the strip flags.
        return out.left(devicePartSize);
    }

    QByteArray bytes() const { return header() + devicePart(); }

    static void append16(QByteArray &out, quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }

    static void append32(QByteArray &out, quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
};

} // namespace orbeltest
