#pragma once

#include <QtGlobal>

// The datagrams the system dropped on a UDP socket because its receive
// buffer was full, before the program could read them. The kernel counts
// them per socket and, once asked to (SO_RXQ_OVFL), hands the count out
// with each datagram. One per socket, used on the thread that reads it.
class UdpDropCount
{
public:
    // Asks the kernel for the count; false (errno says why) when it cannot.
    static bool enable(qintptr descriptor);

    // The drops since the last call, read from the datagram at the head of
    // the queue without taking it (its count is the socket's when it
    // arrived); 0 when none waits. Once per turn of reading is enough: the
    // count only grows.
    quint64 takeFresh(qintptr descriptor);

private:
    bool m_known = false;
    quint32 m_last = 0;
};
