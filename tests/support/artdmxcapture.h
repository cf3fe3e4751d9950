#pragma once

#include "tsharkcapture.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace orbeltest {

// One ArtDmx packet as tshark's Art-Net dissector decoded it.
struct ArtDmxPacket
{
    QString destination;
    int sequence = -1;
    int physical = -1;
    // The 15-bit port address: net << 8 | subnet << 4 | universe.
    int universe = -1;
    int length = -1;
    QByteArray data;
};

// ArtDmx packets on the test's loopback, decoded by tshark.
class ArtDmxCapture
{
public:
    bool start() { return m_capture.start(QStringLiteral("udp port 6454"), QStringLiteral("artnet.output"), fields()); }
    // From now on packets() and waitForPackets count only later packets.
    void mark() { m_base = m_capture.packets().size(); }
    bool waitForPackets(int count, int timeoutMs = 20000) { return m_capture.waitForPackets(m_base + count, timeoutMs); }
    QVector<ArtDmxPacket> packets();
    // The packets of one port address, in order.
    QVector<ArtDmxPacket> packetsOf(int universe);
    void stop() { m_capture.stop(); }
    QString error() const { return m_capture.error(); }

private:
    static QStringList fields();
    TsharkCapture m_capture;
    int m_base = 0;
};

} // namespace orbeltest
