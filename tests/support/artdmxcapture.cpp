#include "artdmxcapture.h"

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

QVector<ArtDmxPacket> ArtDmxCapture::packets()
{
    QVector<ArtDmxPacket> decoded;
    const QVector<QStringList> rows = m_capture.packets().mid(m_base);
    for (const QStringList &row : rows) {
        if (row.size() < 7)
            continue;
        ArtDmxPacket packet;
        packet.destination = row.at(0);
        packet.sequence = row.at(1).toInt();
        packet.physical = row.at(2).toInt();
        packet.universe = row.at(3).toInt();
        packet.length = row.at(4).toInt();
        packet.data = QByteArray::fromHex(row.at(5).toLatin1().replace(':', ""));
        packet.time = row.at(6).toDouble();
        decoded.append(packet);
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
