/*
 * Reads the kernel's per-socket overflow counter by peeking at the control data of the datagram at
 * the head of the queue, and reports how much it grew since the previous reading.
 */
#include "utils/udpdropcount.h"

#include <cstring>
#include <sys/socket.h>

bool UdpDropCount::enable(qintptr descriptor)
{
    const int on = 1;
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

quint64 UdpDropCount::takeFresh(qintptr descriptor)
{
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(quint32))];
    struct msghdr message = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Peeking with no data buffer leaves the datagram queued. With MSG_DONTWAIT an empty queue
    // fails at once, and the call returns 0.
    if (::recvmsg(int(descriptor), &message, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC) < 0)
        return 0;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL || c->cmsg_len < CMSG_LEN(sizeof(quint32)))
            continue;
        quint32 count = 0;
        std::memcpy(&count, CMSG_DATA(c), sizeof count);
        // The count wraps at 2^32: the difference in unsigned arithmetic
        // stays right across the wrap.
        const quint32 fresh = m_known ? count - m_last : count;
        m_known = true;
        m_last = count;
        return fresh;
    }
    return 0;
}
