/*
 * Turns the rows of a tshark capture into ArtDmxPacket values and filters them against a start
 * mark. decodeNewRows appends only rows added since its last call, so an index into m_decoded is
 * also an index into the capture's rows. packets() keeps rows from m_base on whose universe
 * decoded and whose capture time is not before m_since. mark sets both of those bounds.
 */
#include "artdmxcapture.h"

#include <QDateTime>
#include <QDeadlineTimer>

namespace orbeltest {

QStringList ArtDmxCapture::fields()
{
    return {QStringLiteral("ip.dst"),
            QStringLiteral("artnet.output.sequence"),
            QStringLiteral("artnet.output.physical"),
            QStringLiteral("artnet.output.universe"),
            QStringLiteral("artnet.output.length"),
            QStringLiteral("dmx_chan.data_filter"),
            QStringLiteral("frame.time_epoch")};
}

void ArtDmxCapture::decodeNewRows()
{
    const QVector<QStringList> rows = m_capture.packets();
    for (int i = m_decoded.size(); i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        ArtDmxPacket packet;
        if (row.size() >= 7) {
            packet.destination = row.at(0);
            packet.sequence = row.at(1).toInt();
            packet.physical = row.at(2).toInt();
            packet.universe = row.at(3).toInt();
            packet.length = row.at(4).toInt();
            // tshark prints the channel bytes as colon-separated hex: "ff:00:80" becomes the three
            // bytes 0xff 0x00 0x80.
            packet.data = QByteArray::fromHex(row.at(5).toLatin1().replace(':', ""));
            packet.time = row.at(6).toDouble();
        }
        // A row tshark could not decode stays in place as universe -1.
        m_decoded.append(packet);
    }
}

void ArtDmxCapture::mark()
{
    m_base = m_capture.packets().size();
    m_since = QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

bool ArtDmxCapture::waitForPackets(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (packets().size() < count) {
        const int rows = m_capture.packets().size();
        // Asks for one more raw row on each turn, because a new row may still be filtered out. It
        // gives up when the deadline passes or the capture times out.
        if (deadline.hasExpired() || !m_capture.waitForPackets(rows + 1, int(deadline.remainingTime())))
            return false;
    }
    return true;
}

QVector<ArtDmxPacket> ArtDmxCapture::packets()
{
    decodeNewRows();
    QVector<ArtDmxPacket> decoded;
    for (int i = m_base; i < m_decoded.size(); ++i) {
        if (m_decoded.at(i).universe >= 0 && m_decoded.at(i).time >= m_since)
            decoded.append(m_decoded.at(i));
    }
    return decoded;
}

QVector<ArtDmxPacket> ArtDmxCapture::packetsOf(int universe)
{
    QVector<ArtDmxPacket> selected;
    for (const ArtDmxPacket &packet : packets()) {
        if (packet.universe == universe)
            selected.append(packet);
    }
    return selected;
}

} // namespace orbeltest
