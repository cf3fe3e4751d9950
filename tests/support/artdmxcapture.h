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
    // When the packet was captured, in seconds (the capture's own clock).
    double time = 0;
};

// ArtDmx packets on the test's loopback, decoded by tshark. Only packets
// sent into the given network (a loopback /24 of the test's own, such as
// "127.0.35.0/24") count: tests running at the same time, and any program
// that sends Art-Net to 127.0.0.1, stay out of the capture.
class ArtDmxCapture
{
public:
    bool start(const QString &network)
    {
        return m_capture.start(QStringLiteral("udp dst port 6454 and dst net %1").arg(network),
                               QStringLiteral("artnet.output"), fields());
    }
    // From now on packets() and waitForPackets count only later packets:
    // those captured from now on (tshark may still be printing earlier ones).
    void mark();
    bool waitForPackets(int count, int timeoutMs = 20000);
    QVector<ArtDmxPacket> packets();
    // The packets of one port address, in order.
    QVector<ArtDmxPacket> packetsOf(int universe);
    void stop() { m_capture.stop(); }
    QString error() const { return m_capture.error(); }

private:
    static QStringList fields();
    // Rows are decoded once, as they come: a long capture is read often.
    void decodeNewRows();
    TsharkCapture m_capture;
    QVector<ArtDmxPacket> m_decoded;
    int m_base = 0;
    // Seconds since the epoch, the capture's clock.
    double m_since = 0;
};

} // namespace orbeltest
