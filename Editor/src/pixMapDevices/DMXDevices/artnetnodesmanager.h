#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <array>
#include <map>
#include <memory>

class ArtNetNode;

// The Art-Net nodes of the process: at most one node per local address, each
// with up to four ports, one per universe in use on that address. Devices
// naming the same address, subnet and universe share a port. Ports and nodes
// are made on the first send and go with the last device using them.
//
// A send hands the node the universe's newest channels; the node puts them
// on the wire at most at the DMX refresh rate (the setting
// "ArtNetRefreshRate", 44 packets a second by default) and again unchanged
// at least once a second.
//
// Every operation holds the manager's lock. Lock order: a device's own
// lock, then the manager's, then a slot's send lock, then the node's; none
// of them is held across a wait (a node's sends do not wait).
class ArtNETNodesManager
{
public:
    struct ArtNetNodeSlot
    {
        QString address;
        QString addressAgain;
        // Shared by every used slot of one address; null while the slot is free.
        std::shared_ptr<ArtNetNode> node;
        quint8 port = 0;
        std::shared_ptr<QMutex> sendLock;
    };

    static ArtNETNodesManager *instance();

    void prepareAddress(const QString &ip);
    ArtNetNodeSlot *initArtNetSlot(const QString &ip, int subnet, int universe);
    // Sends channels 1 .. length of data as the universe's ArtDmx; to the
    // destination when it is not null, else to the adapter's broadcast.
    void sendData(const QString &ip, int subnet, int universe, const unsigned char *data, int length,
                  const QHostAddress &destination = QHostAddress());
    // The universe's last packet: sent at once, then its port is given up,
    // so that no keep-alive repeats it. Nothing when it has no port.
    void sendLast(const QString &ip, int subnet, int universe, const unsigned char *data, int length,
                  const QHostAddress &destination = QHostAddress());
    void releaseSlot(const QString &ip, int subnet, int universe);
    // Packets a second the universe's port sent in the last second; 0 when
    // it has no port.
    double packetRate(const QString &ip, int subnet, int universe) const;

    // The settings key of the refresh rate, and the rate it holds (1 .. 44).
    static const char *const RefreshRateKey;
    static int refreshRate();

    // For tests: the node behind an address, null when it has none.
    std::shared_ptr<ArtNetNode> nodeOf(const QString &ip) const;
    // For tests: the port a universe sends on, -1 when it has none.
    int portOf(const QString &ip, int subnet, int universe) const;

private:
    ArtNETNodesManager() = default;

    static int universeIndex(int subnet, int universe) { return (subnet & 15) * 16 + (universe & 15); }
    // The slot a universe of an address sends on, or null. Under m_lock.
    ArtNetNodeSlot *slotOf(const QString &ip, int subnet, int universe) const;

    using UniverseTable = std::array<ArtNetNodeSlot *, 256>;
    using SlotTable = std::array<ArtNetNodeSlot, 4>;

    mutable QRecursiveMutex m_lock;
    // Map nodes never move: the universe tables point into the slot tables.
    std::map<QString, UniverseTable> m_universes;
    std::map<QString, SlotTable> m_slots;
};
