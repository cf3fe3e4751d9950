/*
 * Runs one Art-Net node for a local IPv4 address, using a UDP socket bound on all addresses and a
 * service thread that waits in poll until a packet falls due, a poll arrives or the eventfd is
 * written. setDmx only hands data to the port's pacer and wakes the thread when that brings a
 * packet due sooner, while sendDmx transmits at once and records the send in the pacer. Socket and
 * port state live under m_lock. A process-wide table of running nodes, whose lock is taken first,
 * lets a unicast poll taken by any node's socket reach the node it addressed. stop undoes start in
 * reverse.
 */
#include "artnetnode.h"

#include <QDebug>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The eight bytes that open every Art-Net packet, the closing zero included; receivePoll compares
// them and both packet builders copy them.
const char Id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr int PollReplySize = 239;

// A process-wide replacement for the system's adapter list, installed through setAdapterSource;
// while it is empty, adapters() asks the system.
std::function<QList<ArtNetAdapter>()> &adapterSource()
{
    static std::function<QList<ArtNetAdapter>()> source;
    return source;
}

// Gives one entry per IPv4 address of each running interface, so an interface with two addresses
// gives two adapters; IPv6 entries and stopped interfaces are left out.
QList<ArtNetAdapter> systemAdapters()
{
    QList<ArtNetAdapter> list;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            ArtNetAdapter adapter;
            adapter.name = iface.humanReadableName();
            adapter.address = entry.ip();
            adapter.broadcast = entry.broadcast();
            adapter.loopback = iface.flags() & QNetworkInterface::IsLoopBack;
            list.append(adapter);
        }
    }
    return list;
}

// Port and address go in network byte order; every other field is zeroed.
sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sa;
}

// Little-endian, as the opcodes travel: bytes 0x34 0x12 read as 0x1234.
quint16 readLe16(const unsigned char *p)
{
    return quint16(p[0] | (p[1] << 8));
}

// The channels as they go on the wire: an odd length gains one dark channel.
QByteArray evenChannels(int length, const unsigned char *data)
{
    // Length 3 gives 4 bytes, the fourth zero; length 512 stays 512.
    QByteArray channels(length + (length & 1), 0);
    std::memcpy(channels.data(), data, size_t(length));
    return channels;
}

// The running nodes by local address, so that a unicast poll that the
// kernel handed to another node's socket reaches the node it was sent to.
// Taken before any node's lock.
QMutex &runningLock()
{
    static QMutex lock;
    return lock;
}

// Keyed by the IPv4 address as a number. start inserts with emplace, which leaves an existing
// entry for the same address in place, and stop erases only an entry that points to itself.
std::map<quint32, ArtNetNode *> &runningNodes()
{
    static std::map<quint32, ArtNetNode *> nodes;
    return nodes;
}

} // namespace

void ArtNetNode::setAdapterSource(AdapterSource source)
{
    adapterSource() = std::move(source);
}

QList<ArtNetAdapter> ArtNetNode::adapters()
{
    // An installed source wins over the system list for every lookup made while it is set,
    // including the one each new node makes.
    return adapterSource() ? adapterSource()() : systemAdapters();
}

std::unique_ptr<ArtNetNode> ArtNetNode::create(const QHostAddress &local)
{
    // Only an IPv4 address gets a node; anything else gives a null pointer.
    if (local.protocol() != QAbstractSocket::IPv4Protocol)
        return nullptr;
    return std::unique_ptr<ArtNetNode>(new ArtNetNode(local));
}

ArtNetNode::ArtNetNode(const QHostAddress &local)
    : m_local(local)
{
    // When several adapters match the address, the last one with a broadcast address wins.
    for (const ArtNetAdapter &adapter : adapters()) {
        if (adapter.address == local && !adapter.broadcast.isNull())
            m_broadcast = adapter.broadcast;
    }
    // An adapter without a broadcast (loopback), or an address no adapter
    // has: packets stay with the address itself rather than flood a network
    // the user did not choose.
    if (m_broadcast.isNull())
        m_broadcast = local;
}

ArtNetNode::~ArtNetNode()
{
    stop();
}

void ArtNetNode::setShortName(const QByteArray &name)
{
    QMutexLocker locker(&m_lock);
    // Cut to 17 bytes: pollReply copies it into a zeroed 18-byte field, so the field always ends
    // in a zero; the long name keeps 63 bytes of 64 for the same reason.
    m_shortName = name.left(17);
}

void ArtNetNode::setLongName(const QByteArray &name)
{
    QMutexLocker locker(&m_lock);
    m_longName = name.left(63);
}

void ArtNetNode::setNodeType(NodeType type)
{
    QMutexLocker locker(&m_lock);
    m_type = type;
}

void ArtNetNode::setSubnet(int subnet)
{
    QMutexLocker locker(&m_lock);
    // Only the low four bits are kept: 18 becomes 2.
    m_defaultSubnet = quint8(subnet & 0x0F);
}

void ArtNetNode::setPortType(int port, quint8 settings, quint8 dataCode)
{
    if (port < 0 || port >= MaxPorts)
        return;
    QMutexLocker locker(&m_lock);
    m_ports[port].settings = settings;
    m_ports[port].dataCode = dataCode;
}

void ArtNetNode::setPortAddress(int port, int net, int subnet, int universe)
{
    if (port < 0 || port >= MaxPorts)
        return;
    QMutexLocker locker(&m_lock);
    PortState &state = m_ports[port];
    // Only addressed ports send, count toward the next wake and answer polls.
    state.addressed = true;
    state.net = quint8(net & 0x7F);
    // Net keeps seven bits; subnet takes the high nibble and universe the low one, so subnet 2
    // with universe 5 gives 0x25.
    state.subUni = quint8(((subnet & 0x0F) << 4) | (universe & 0x0F));
}

bool ArtNetNode::start()
{
    QMutexLocker locker(&m_lock);
    // Already running: a second start changes nothing and reports success.
    if (m_socket >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Which local address a datagram arrived for: polls are answered only
    // by the node of that address.
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Bound to every address so that broadcast polls reach the node too.
    sockaddr_in any = socketAddress(QHostAddress(QHostAddress::AnyIPv4), UdpPort);
    // When the Art-Net port cannot be bound, a port of the kernel's choice is taken so that
    // sending still works; boundPort reports which.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        qDebug() << "Art-Net port" << UdpPort << "is taken by another program; sending from a free port";
        any.sin_port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
            ::close(fd);
            return false;
        }
    }
    sockaddr_in bound;
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    // Read back because after the fallback bind only the kernel knows the port.
    m_boundPort = ntohs(bound.sin_port);
    // Non-blocking so the thread's read of a wake-up never stalls; each write adds to one counter,
    // so several wake-ups drain in a single read.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ::close(fd);
        return false;
    }
    // Set only once both descriptors exist, so any failure above leaves m_socket negative and the
    // node stopped.
    m_socket = fd;
    m_stopping = false;
    // The thread first takes m_lock, which is still held here, so it reads the descriptors only
    // after they are stored.
    m_receiver = std::thread([this] { serviceLoop(); });
    // Released before the running lock is taken, keeping the order in which the running lock
    // always comes first.
    locker.unlock();
    QMutexLocker running(&runningLock());
    runningNodes().emplace(m_local.toIPv4Address(), this);
    return true;
}

void ArtNetNode::stop()
{
    {
        // First out of the table: no other node's thread passes a poll to
        // this one from now on.
        QMutexLocker running(&runningLock());
        const auto it = runningNodes().find(m_local.toIPv4Address());
        if (it != runningNodes().end() && it->second == this)
            runningNodes().erase(it);
    }
    std::thread receiver;
    {
        QMutexLocker locker(&m_lock);
        if (m_socket < 0)
            return;
        // The thread sees m_stopping on its next pass under the lock; the wake-up cuts short a
        // poll that could otherwise last up to a minute.
        m_stopping = true;
        wakeLocked();
        receiver = std::move(m_receiver);
    }
    // The receiver takes the lock to answer a poll: join outside it.
    if (receiver.joinable())
        receiver.join();
    // The descriptors are closed only after the join, so the thread never polls a closed
    // descriptor.
    QMutexLocker locker(&m_lock);
    ::close(m_socket);
    ::close(m_wakeFd);
    m_socket = -1;
    m_wakeFd = -1;
    m_boundPort = 0;
    // Cleared so that setDmx after a later start wakes the new thread instead of trusting a stale
    // plan.
    m_plannedWake = -1;
}

bool ArtNetNode::isRunning() const
{
    QMutexLocker locker(&m_lock);
    return m_socket >= 0;
}

quint16 ArtNetNode::boundPort() const
{
    QMutexLocker locker(&m_lock);
    return m_boundPort;
}

QByteArray ArtNetNode::artDmxPacket(quint8 sequence, quint8 physical, quint8 subUni, quint8 net,
                                    const unsigned char *data, int length)
{
    // 18 header bytes, then the channels, so 512 channels make a 530-byte packet. The opcode is
    // written low byte first, the length high byte first.
    QByteArray packet(18 + length, 0);
    unsigned char *p = reinterpret_cast<unsigned char *>(packet.data());
    std::memcpy(p, Id, 8);
    p[8] = quint8(OpDmx & 0xFF);
    p[9] = quint8(OpDmx >> 8);
    p[10] = 0;
    p[11] = ProtocolVersion;
    p[12] = sequence;
    p[13] = physical;
    p[14] = subUni;
    p[15] = net;
    p[16] = quint8(length >> 8);
    p[17] = quint8(length & 0xFF);
    std::memcpy(p + 18, data, size_t(length));
    return packet;
}

bool ArtNetNode::validArguments(int port, int length, const unsigned char *data)
{
    // Rejects a null buffer, an empty one and more than MaxChannels channels.
    return port >= 0 && port < MaxPorts && length >= 1 && length <= MaxChannels && data;
}

qint64 ArtNetNode::nowUs()
{
    // steady_clock, so the pacer's times never jump when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ArtNetNode::transmitLocked(int port, const QByteArray &channels, const QHostAddress &destination, qint64 now)
{
    PortState &state = m_ports[port];
    // Runs from 1 to 255 and wraps back to 1, never 0: 255 % 255 + 1 = 1.
    state.sequence = quint8(state.sequence % 255 + 1);
    const QByteArray packet = artDmxPacket(state.sequence, quint8(port), state.subUni, state.net,
                                           reinterpret_cast<const unsigned char *>(channels.constData()),
                                           channels.size());
    // A null destination goes to the node's broadcast address, but the pacer records the null
    // itself, so a later setDmx with null compares equal.
    const QHostAddress to = destination.isNull() ? m_broadcast : destination;
    const sockaddr_in sa = socketAddress(to, UdpPort);
    // Never waits: a full send buffer drops this packet, and the pacing
    // sends the universe again.
    const ssize_t sent = ::sendto(m_socket, packet.constData(), size_t(packet.size()), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    // A failed or short send leaves state.sent false, which the poll reply shows, and is not
    // recorded in the pacer, so the universe stays due and the thread tries again on its next
    // pass.
    state.sent = sent == packet.size();
    if (state.sent)
        state.pacer.sent(channels, destination, now);
    return state.sent;
}

bool ArtNetNode::sendDmx(int port, int length, const unsigned char *data, const QHostAddress &destination)
{
    if (!validArguments(port, length, data))
        return false;
    QMutexLocker locker(&m_lock);
    if (m_socket < 0 || !m_ports[port].addressed)
        return false;
    // Bypasses the pacing but is recorded in the pacer, so it counts in the rate and restarts the
    // period.
    return transmitLocked(port, evenChannels(length, data), destination, nowUs());
}

bool ArtNetNode::setDmx(int port, int length, const unsigned char *data, const QHostAddress &destination)
{
    if (!validArguments(port, length, data))
        return false;
    QMutexLocker locker(&m_lock);
    PortState &state = m_ports[port];
    if (m_socket < 0 || !state.addressed)
        return false;
    const QByteArray channels = evenChannels(length, data);
    // The same data for the same destination changes nothing and wakes nobody.
    if (channels == state.pacer.latest() && destination == state.pacer.destination())
        return true;
    state.pacer.update(channels, destination);
    // The thread sleeps until its planned wake: a packet due sooner wakes it.
    const qint64 due = state.pacer.nextDue();
    // The thread is woken only when the new due time comes before its planned wake; with no plan
    // (-1) it is always woken.
    if (m_plannedWake < 0 || due < m_plannedWake)
        wakeLocked();
    return true;
}

void ArtNetNode::setRefreshRate(int hz)
{
    QMutexLocker locker(&m_lock);
    // Every port takes the node's rate; the new period counts from the next nextDue.
    m_refreshRate = qBound(1, hz, ArtDmxPacer::MaxRefreshRate);
    for (PortState &state : m_ports)
        state.pacer.setRefreshRate(m_refreshRate);
}

int ArtNetNode::refreshRate() const
{
    QMutexLocker locker(&m_lock);
    return m_refreshRate;
}

double ArtNetNode::packetRate(int port) const
{
    if (port < 0 || port >= MaxPorts)
        return 0;
    QMutexLocker locker(&m_lock);
    return m_ports[port].pacer.rate(nowUs());
}

void ArtNetNode::releasePort(int port)
{
    if (port < 0 || port >= MaxPorts)
        return;
    QMutexLocker locker(&m_lock);
    PortState &state = m_ports[port];
    // The pacer's data and history go too, so a port addressed again starts with nothing due.
    state.addressed = false;
    state.sent = false;
    state.pacer.reset();
}

void ArtNetNode::wakeLocked()
{
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    // Adds one to the eventfd counter; a failed write is only logged.
    if (::write(m_wakeFd, &one, sizeof one) < 0)
        qDebug() << "Art-Net node could not wake its thread:" << std::strerror(errno);
}

qint64 ArtNetNode::nextDueLocked(qint64 now) const
{
    qint64 next = -1;
    for (const PortState &state : m_ports) {
        if (!state.addressed)
            continue;
        const qint64 due = state.pacer.nextDue();
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    }
    // Returns how long to wait, not a time: a due time already past gives 0, and -1 means no
    // addressed port has data.
    return next < 0 ? -1 : qMax<qint64>(0, next - now);
}

void ArtNetNode::sendDuePackets()
{
    QMutexLocker locker(&m_lock);
    if (m_socket < 0)
        return;
    const qint64 now = nowUs();
    // Every addressed port that is due is sent in one hold of the lock, with one shared now.
    for (int port = 0; port < MaxPorts; ++port) {
        PortState &state = m_ports[port];
        if (state.addressed && state.pacer.isDue(now))
            transmitLocked(port, state.pacer.latest(), state.pacer.destination(), now);
    }
}

void ArtNetNode::serviceLoop()
{
    int socketFd, wakeFd;
    {
        QMutexLocker locker(&m_lock);
        // Copied once, because stop closes these only after joining this thread, so the copies
        // stay valid for the thread's whole life.
        socketFd = m_socket;
        wakeFd = m_wakeFd;
    }
    for (;;) {
        int timeoutMs = -1;
        {
            QMutexLocker locker(&m_lock);
            if (m_stopping)
                return;
            const qint64 now = nowUs();
            const qint64 waitUs = nextDueLocked(now);
            // Read by setDmx, which wakes the thread only for a packet due before this.
            m_plannedWake = waitUs < 0 ? -1 : now + waitUs;
            // Rounded up: waking early would only find nothing due yet.
            timeoutMs = waitUs < 0 ? -1 : int(qMin<qint64>((waitUs + 999) / 1000, 60000));
        }
        // The rhythm of the paced output, and the wait for polls and for
        // changes that fall due sooner: not a wait for another thread.
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        // Any poll error other than an interrupted call ends the thread.
        if (ready < 0 && errno != EINTR)
            return;
        // Drained so that the next poll does not return at once for the same wake-up; EAGAIN means
        // nothing was left to read.
        if (ready > 0 && fds[1].revents) {
            quint64 count = 0;
            if (::read(wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
                qDebug() << "Art-Net node could not read its wake-up:" << std::strerror(errno);
        }
        // Takes one datagram per pass; any still queued make the next poll return at once.
        if (ready > 0 && (fds[0].revents & POLLIN))
            receivePoll(socketFd);
        // Runs on every pass, whatever woke the thread, so a timeout, a wake-up or a poll all end
        // by sending what is due.
        sendDuePackets();
    }
}

void ArtNetNode::receivePoll(int socketFd)
{
    unsigned char buffer[1024];
    char control[256];
    sockaddr_in from;
    iovec io = {buffer, sizeof buffer};
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = ::recvmsg(socketFd, &message, MSG_DONTWAIT);
    // A datagram of fewer than 12 bytes, with another header or with any opcode but OpPoll is
    // dropped without reply.
    if (received < 12 || std::memcmp(buffer, Id, 8) != 0 || readLe16(buffer + 8) != OpPoll)
        return;
    // The local address the datagram arrived for, and the address in its
    // header: the same for a unicast poll, a broadcast address otherwise.
    QHostAddress arrivedFor, sentTo;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            arrivedFor = QHostAddress(ntohl(info.ipi_spec_dst.s_addr));
            sentTo = QHostAddress(ntohl(info.ipi_addr.s_addr));
        }
    }
    const QHostAddress poller(ntohl(from.sin_addr.s_addr));
    const quint16 pollerPort = ntohs(from.sin_port);
    // Without the IP_PKTINFO control message nothing tells which address was meant, so the poll
    // goes unanswered.
    if (arrivedFor.isNull())
        return;
    if (sentTo != arrivedFor) {
        // A broadcast reaches every node's socket: each answers for itself.
        if (arrivedFor == m_local)
            answerPoll(poller, pollerPort);
        return;
    }
    // A unicast poll comes to one socket only: the node of its address
    // answers, whichever socket took it.
    QMutexLocker running(&runningLock());
    // This thread holds no node lock here, so taking the target node's lock inside the running
    // lock keeps the one order both locks follow.
    const auto it = runningNodes().find(arrivedFor.toIPv4Address());
    if (it != runningNodes().end())
        it->second->answerPoll(poller, pollerPort);
}

void ArtNetNode::answerPoll(const QHostAddress &to, quint16 port)
{
    QMutexLocker locker(&m_lock);
    const sockaddr_in sa = socketAddress(to, port);
    // Sends one reply per addressed port to the poller's address and source port; a node with no
    // addressed port stays silent.
    for (int i = 0; i < MaxPorts; ++i) {
        if (!m_ports[i].addressed)
            continue;
        const QByteArray reply = pollReply(i);
        ::sendto(m_socket, reply.constData(), size_t(reply.size()), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
}

QByteArray ArtNetNode::pollReply(int port) const
{
    const PortState &state = m_ports[port];
    // Zeroed first, so every byte not set below, the padding after each name included, goes out as
    // zero.
    unsigned char p[PollReplySize] = {};
    std::memcpy(p, Id, 8);
    p[8] = quint8(OpPollReply & 0xFF);
    p[9] = quint8(OpPollReply >> 8);
    const quint32 ip = m_local.toIPv4Address();
    p[10] = quint8(ip >> 24);
    p[11] = quint8(ip >> 16);
    p[12] = quint8(ip >> 8);
    p[13] = quint8(ip);
    p[14] = quint8(UdpPort & 0xFF);
    p[15] = quint8(UdpPort >> 8);
    p[17] = 1; // firmware version
    p[18] = state.net;
    p[19] = quint8(state.subUni >> 4);
    p[23] = 0xD0; // indicators normal, addresses set from the network
    std::memcpy(p + 26, m_shortName.constData(), size_t(m_shortName.size()));
    std::memcpy(p + 44, m_longName.constData(), size_t(m_longName.size()));
    const QByteArray report = QByteArrayLiteral("#0001 [0000] Power On Tests successful");
    std::memcpy(p + 108, report.constData(), size_t(report.size()));
    p[173] = 1; // one port per reply: each port answers with its own address
    p[174] = state.settings | state.dataCode;
    p[178] = state.sent ? 0x80 : 0x00;
    p[186] = quint8(state.subUni & 0x0F);
    p[200] = m_type == Server ? 0x01 : 0x00; // controller or plain node
    // Repeats the node's address from bytes 10 to 13.
    std::memcpy(p + 207, p + 10, 4);
    // Ports are reported counting from 1.
    p[211] = quint8(port + 1);
    p[212] = 0x08; // supports 15-bit port addresses
    return QByteArray(reinterpret_cast<const char *>(p), PollReplySize);
}
