#pragma once

#include "osc/oscpacket.h"

#include <QDateTime>
#include <QList>

// An OSC bundle. It owns its packets. Time tags are not acted on: the
// messages of a bundle are handled at once, in order.
class OSCBundle : public OSCPacket
{
public:
    OSCBundle();
    explicit OSCBundle(const QDateTime &time);
    explicit OSCBundle(const QList<OSCPacket *> &packets);
    OSCBundle(const QDateTime &time, const QList<OSCPacket *> &packets);
    ~OSCBundle() override;

    // Takes ownership.
    void addPacket(OSCPacket *packet);

    const QList<OSCPacket *> &packets() const { return m_packets; }
    const QDateTime &time() const { return m_time; }

    // "Immediately": 1970-01-01 00:00 local time, or a null date-time.
    static const QDateTime &immediateTime();
    bool isImmediate() const;

    void encode(OSCWriter &writer) const override;

private:
    QList<OSCPacket *> m_packets;
    QDateTime m_time;
};
