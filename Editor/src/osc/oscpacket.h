#pragma once

#include <QByteArray>

class OSCWriter;

// Base of every OSC packet: a message or a bundle. A packet caches its wire
// encoding the first time it is asked for, since a packet sent to several
// destinations is encoded once.
class OSCPacket
{
public:
    virtual ~OSCPacket();

    bool isBundle() const { return m_isBundle; }

    // The packet's OSC 1.0 encoding, made on first use and cached until the
    // packet changes.
    const QByteArray &encoded() const;

    // Appends the packet's encoding; the base has nothing to write.
    virtual void encode(OSCWriter &writer) const;

protected:
    explicit OSCPacket(bool isBundle);
    void invalidateEncoding() { m_encodedValid = false; }

private:
    Q_DISABLE_COPY(OSCPacket)

    bool m_isBundle;
    mutable bool m_encodedValid = false;
    mutable QByteArray m_encodedData;
};
