/*
 * Builds and encodes OSC bundles. A constructor without a time uses immediateTime, and encode
 * writes the "#bundle" string, a 64-bit time tag, then each owned packet's encoding preceded by
 * its size.
 */
#include "oscbundle.h"

#include "osc/oscwriter.h"

namespace {

// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr qint64 NtpEpochOffset = 2208988800LL;

} // namespace

OSCBundle::OSCBundle()
    : OSCBundle(immediateTime())
{
}

OSCBundle::OSCBundle(const QDateTime &time)
    : OSCPacket(true)
    , m_time(time)
{
}

OSCBundle::OSCBundle(const QList<OSCPacket *> &packets)
    : OSCBundle(immediateTime(), packets)
{
}

OSCBundle::OSCBundle(const QDateTime &time, const QList<OSCPacket *> &packets)
    : OSCPacket(true)
    , m_packets(packets)
    , m_time(time)
{
}

OSCBundle::~OSCBundle()
{
    qDeleteAll(m_packets);
}

void OSCBundle::addPacket(OSCPacket *packet)
{
    m_packets.append(packet);
    // The bundle's cached encoding no longer reflects its packets.
    invalidateEncoding();
}

const QDateTime &OSCBundle::immediateTime()
{
    static const QDateTime immediate(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    return immediate;
}

bool OSCBundle::isImmediate() const
{
    return m_time.isNull() || m_time == immediateTime();
}

void OSCBundle::encode(OSCWriter &writer) const
{
    writer.writeString(QStringLiteral("#bundle"));
    if (isImmediate()) {
        // A time tag of seconds 0 and fraction 1 is OSC's "immediately".
        writer.writeInt32(0);
        writer.writeInt32(1);
    } else {
        // The Unix epoch itself gives 0 + 2208988800 seconds. The sum is cut to 32 bits, and the
        // fraction is written as 0, so sub-second time is dropped.
        const quint32 seconds = quint32(quint64(m_time.toSecsSinceEpoch() + NtpEpochOffset));
        writer.writeInt32(qint32(seconds));
        writer.writeInt32(0);
    }
    for (const OSCPacket *packet : m_packets) {
        const QByteArray &bytes = packet->encoded();
        writer.writeInt32(bytes.size());
        writer.writeRaw(bytes);
    }
}
