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
// Every operation holds the manager's lock, also across the sends.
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
    void releaseSlot(const QString &ip, int subnet, int universe);

    // For tests: the node behind an address, null when it has none.
    std::shared_ptr<ArtNetNode> nodeOf(const QString &ip) const;
    // For tests: the port a universe sends on, -1 when it has none.
    int portOf(const QString &ip, int subnet, int universe) const;

private:
    ArtNETNodesManager() = default;

    static int universeIndex(int subnet, int universe) { return (subnet & 15) * 16 + (universe & 15); }

    using UniverseTable = std::array<ArtNetNodeSlot *, 256>;
    using SlotTable = std::array<ArtNetNodeSlot, 4>;

    mutable QRecursiveMutex m_lock;
    // Map nodes never move: the universe tables point into the slot tables.
    std::map<QString, UniverseTable> m_universes;
    std::map<QString, SlotTable> m_slots;
};
