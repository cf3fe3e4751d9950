#include "artnetnode.h"

#include <QDebug>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char Id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr int PollReplySize = 239;

std::function<QList<ArtNetAdapter>()> &adapterSource()
{
    static std::function<QList<ArtNetAdapter>()> source;
    return source;
}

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

sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sa;
}

quint16 readLe16(const unsigned char *p)
{
    return quint16(p[0] | (p[1] << 8));
}

} // namespace

void ArtNetNode::setAdapterSource(AdapterSource source)
{
    adapterSource() = std::move(source);
}

QList<ArtNetAdapter> ArtNetNode::adapters()
{
    return adapterSource() ? adapterSource()() : systemAdapters();
}

std::unique_ptr<ArtNetNode> ArtNetNode::create(const QHostAddress &local)
{
    if (local.protocol() != QAbstractSocket::IPv4Protocol)
        return nullptr;
    return std::unique_ptr<ArtNetNode>(new ArtNetNode(local));
}

ArtNetNode::ArtNetNode(const QHostAddress &local)
    : m_local(local)
{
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
    state.addressed = true;
    state.net = quint8(net & 0x7F);
    state.subUni = quint8(((subnet & 0x0F) << 4) | (universe & 0x0F));
}

bool ArtNetNode::start()
{
    QMutexLocker locker(&m_lock);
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
    m_boundPort = ntohs(bound.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_receiver = std::thread([this] { receiverLoop(); });
    return true;
}

void ArtNetNode::stop()
{
    std::thread receiver;
    {
        QMutexLocker locker(&m_lock);
        if (m_socket < 0)
            return;
        const quint64 one = 1;
        if (::write(m_wakeFd, &one, sizeof one) < 0)
            qDebug() << "Art-Net node could not wake its receiver:" << std::strerror(errno);
        receiver = std::move(m_receiver);
    }
    // The receiver takes the lock to answer a poll: join outside it.
    if (receiver.joinable())
        receiver.join();
    QMutexLocker locker(&m_lock);
    ::close(m_socket);
    ::close(m_wakeFd);
    m_socket = -1;
    m_wakeFd = -1;
    m_boundPort = 0;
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

bool ArtNetNode::sendDmx(int port, int length, const unsigned char *data, const QHostAddress &destination)
{
    if (port < 0 || port >= MaxPorts || length < 1 || length > MaxChannels || !data)
        return false;
    QMutexLocker locker(&m_lock);
    PortState &state = m_ports[port];
    if (m_socket < 0 || !state.addressed)
        return false;
    unsigned char channels[MaxChannels] = {};
    std::memcpy(channels, data, size_t(length));
    const int even = length + (length & 1);
    state.sequence = quint8(state.sequence % 255 + 1);
    const QByteArray packet = artDmxPacket(state.sequence, quint8(port), state.subUni, state.net, channels, even);
    const QHostAddress to = destination.isNull() ? m_broadcast : destination;
    const sockaddr_in sa = socketAddress(to, UdpPort);
    const ssize_t sent = ::sendto(m_socket, packet.constData(), size_t(packet.size()), 0,
                                  reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    state.sent = sent == packet.size();
    return state.sent;
}

void ArtNetNode::receiverLoop()
{
    int socketFd, wakeFd;
    {
        QMutexLocker locker(&m_lock);
        socketFd = m_socket;
        wakeFd = m_wakeFd;
    }
    for (;;) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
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
        if (received < 12 || std::memcmp(buffer, Id, 8) != 0 || readLe16(buffer + 8) != OpPoll)
            continue;
        QHostAddress arrivedFor;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                arrivedFor = QHostAddress(ntohl(info.ipi_spec_dst.s_addr));
            }
        }
        if (arrivedFor != m_local)
            continue;
        answerPoll(QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    }
}

void ArtNetNode::answerPoll(const QHostAddress &to, quint16 port)
{
    QMutexLocker locker(&m_lock);
    const sockaddr_in sa = socketAddress(to, port);
    for (int i = 0; i < MaxPorts; ++i) {
        if (!m_ports[i].addressed)
            continue;
        const QByteArray reply = pollReply(i);
        ::sendto(m_socket, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<const sockaddr *>(&sa),
                 sizeof sa);
    }
}

QByteArray ArtNetNode::pollReply(int port) const
{
    const PortState &state = m_ports[port];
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
    std::memcpy(p + 207, p + 10, 4);
    p[211] = quint8(port + 1);
    p[212] = 0x08; // supports 15-bit port addresses
    return QByteArray(reinterpret_cast<const char *>(p), PollReplySize);
}
