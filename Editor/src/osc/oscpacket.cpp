/*
 * Caches a packet's wire bytes: encoded() runs the virtual encode once into m_encodedData and
 * reuses them until invalidateEncoding is called.
 */
#include "oscpacket.h"

#include "osc/oscwriter.h"

OSCPacket::OSCPacket(bool isBundle)
    : m_isBundle(isBundle)
{
}

OSCPacket::~OSCPacket() = default;

const QByteArray &OSCPacket::encoded() const
{
    if (!m_encodedValid) {
        m_encodedData.clear();
        OSCWriter writer(&m_encodedData);
        encode(writer);
        m_encodedValid = true;
    }
    return m_encodedData;
}

void OSCPacket::encode(OSCWriter &) const
{
}
