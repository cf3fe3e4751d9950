#pragma once

#include "osc/oscmessage.h"

#include <vector>

// The messages of one received datagram, as OSCParser found them: where
// each lies in the datagram's bytes, in datagram order, bundles flattened.
// Nothing is decoded or copied; a message is made on the stack when it is
// delivered. Reused from datagram to datagram, it keeps its capacity.
class OSCDatagram
{
public:
    bool isBundle() const { return m_bundle; }
    int messageCount() const { return int(m_layouts.size()); }
    // A view over the parsed bytes, which must still be there.
    OSCMessage message(int index) const { return OSCMessage(m_wire, m_layouts[size_t(index)]); }

    void clear();

private:
    friend class OSCParser;

    const uchar *m_wire = nullptr;
    bool m_bundle = false;
    std::vector<OSCMessage::Layout> m_layouts;
};
