/*
 * Resets a datagram for reuse; clearing the vector keeps its capacity.
 */
#include "oscdatagram.h"

void OSCDatagram::clear()
{
    m_wire = nullptr;
    m_bundle = false;
    m_layouts.clear();
}
