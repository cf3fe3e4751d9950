#pragma once

#include "artdmxpacer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One network adapter as the Art-Net node sees it.
struct ArtNetAdapter
{
    QString name;
    QHostAddress address;
    // The adapter's directed broadcast address; null where the adapter has
    // none (loopback), and packets then go to the adapter's own address.
    QHostAddress broadcast;
    bool loopback = false;
};

// An Art-Net node of our own: a sender of DMX universes over UDP 6454 with up
// to four ports, each bound to one 15-bit port address (net, subnet,
// universe). It sends ArtDmx and answers ArtPoll with one ArtPollReply per
// port. The node sends from the local address it was made for; a packet
// goes to that adapter's directed broadcast unless the caller names a
// unicast destination.
//
// setDmx hands a port its newest channels and returns at once: the node's
// own thread puts them on the wire at the pace of ArtDmxPacer, so callers
// may write as often as they like without flooding the network. sendDmx
// sends one packet at once.
//
// Every node of the process bound to 6454 shares the port with the others
// (all on the wildcard address, so that broadcast polls reach each); the
// kernel hands a unicast poll to one of them, which passes it to the node of
// the address it was sent to, and that node answers from its own socket.
//
// Thread safety: every operation takes the node's own lock. Lock order: the
// process-wide table of running nodes, then a node's lock; nothing waits or
// blocks under either (sends do not wait: MSG_DONTWAIT). The node's thread
// (polls and paced output) runs between start() and stop().
class ArtNetNode
{
public:
    static constexpr quint16 UdpPort = 6454;
    static constexpr int MaxPorts = 4;
    static constexpr int MaxChannels = 512;
    static constexpr quint16 OpPoll = 0x2000;
    static constexpr quint16 OpPollReply = 0x2100;
    static constexpr quint16 OpDmx = 0x5000;
    static constexpr quint8 ProtocolVersion = 14;
    // Node types as the callers name them; a server sends DMX to the network.
    enum NodeType { Server = 0, Node = 1 };
    // Port settings: the port can send DMX onto the network.
    static constexpr quint8 PortCanInput = 0x40;

    using AdapterSource = std::function<QList<ArtNetAdapter>()>;
    // Replaces the adapter list process-wide (tests; CI has only loopback);
    // an empty function restores the system's list.
    static void setAdapterSource(AdapterSource source);
    // The running adapters with their IPv4 addresses.
    static QList<ArtNetAdapter> adapters();

    // A node for the local IPv4 address; null for an address that is not
    // IPv4. Nothing is opened before start().
    static std::unique_ptr<ArtNetNode> create(const QHostAddress &local);
    ~ArtNetNode();

    void setShortName(const QByteArray &name);
    void setLongName(const QByteArray &name);
    void setNodeType(NodeType type);
    // The port address (net and subnet) ports take until they get their own.
    void setSubnet(int subnet);
    void setPortType(int port, quint8 settings, quint8 dataCode);
    // The port's universe inside the subnet and net given; a port sends only
    // once it has one.
    void setPortAddress(int port, int net, int subnet, int universe);

    // Opens the socket and starts answering polls; true when the node can
    // send. A second start does nothing.
    bool start();
    void stop();
    bool isRunning() const;

    // One ArtDmx of the port's universe with the first `length` channels of
    // data (1 .. 512; an odd length gains one zero channel, as the protocol
    // wants even lengths). To the destination when it is not null, else to
    // the adapter's broadcast.
    bool sendDmx(int port, int length, const unsigned char *data, const QHostAddress &destination = QHostAddress());
    // The port's newest channels (the same arguments as sendDmx, refused
    // alike); the node's thread sends them when they are due.
    bool setDmx(int port, int length, const unsigned char *data, const QHostAddress &destination = QHostAddress());
    // Packets a second of every port's paced output (1 .. 44).
    void setRefreshRate(int hz);
    int refreshRate() const;
    // Packets the port sent in the last second.
    double packetRate(int port) const;
    // The port is given up: no longer advertised in poll replies, its paced
    // output dropped. setPortAddress takes it into use again.
    void releasePort(int port);

    QHostAddress localAddress() const { return m_local; }
    // Where packets without a destination go.
    QHostAddress broadcastAddress() const { return m_broadcast; }
    // The UDP port the node sends from (6454, or a free one when another
    // program holds 6454 exclusively); 0 while stopped.
    quint16 boundPort() const;

    // The wire form of one ArtDmx packet; length must be even, 2 .. 512.
    static QByteArray artDmxPacket(quint8 sequence, quint8 physical, quint8 subUni, quint8 net,
                                   const unsigned char *data, int length);

private:
    struct PortState
    {
        bool addressed = false;
        quint8 settings = 0;
        quint8 dataCode = 0;
        quint8 net = 0;
        quint8 subUni = 0;
        // 1 .. 255, 0 never (0 tells receivers not to reorder).
        quint8 sequence = 0;
        bool sent = false;
        ArtDmxPacer pacer;
    };

    explicit ArtNetNode(const QHostAddress &local);
    static qint64 nowUs();
    void serviceLoop();
    void receivePoll(int socketFd);
    // Microseconds until the next paced packet is due; -1 for none. Under
    // the lock.
    qint64 nextDueLocked(qint64 now) const;
    void sendDuePackets();
    // Builds, numbers and sends one ArtDmx of the port. Under the lock.
    bool transmitLocked(int port, const QByteArray &channels, const QHostAddress &destination, qint64 now);
    void wakeLocked();
    void answerPoll(const QHostAddress &to, quint16 port);
    QByteArray pollReply(int port) const;
    static bool validArguments(int port, int length, const unsigned char *data);

    QHostAddress m_local;
    QHostAddress m_broadcast;
    mutable QMutex m_lock;
    QByteArray m_shortName;
    QByteArray m_longName;
    NodeType m_type = Server;
    quint8 m_defaultSubnet = 0;
    std::array<PortState, MaxPorts> m_ports;
    int m_socket = -1;
    quint16 m_boundPort = 0;
    int m_wakeFd = -1;
    bool m_stopping = false;
    // When the thread means to wake next for paced output (-1: never);
    // a change due earlier wakes it.
    qint64 m_plannedWake = -1;
    int m_refreshRate = ArtDmxPacer::DefaultRefreshRate;
    std::thread m_receiver;
};
